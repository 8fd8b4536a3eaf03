#!/bin/bash
# The cgroups of process PID in the unified and the pids hierarchies, with every folder below
# the unit or scope that holds them: its type (v2), how many processes it holds, the
# controllers it hands down and its pids bound. What a booted run shows of the layout, whatever
# its checks say.
pid=$1
[ -r "/proc/$pid/cgroup" ] || { echo "  no process $pid"; exit 0; }
unified=/sys/fs/cgroup
[ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ] || unified=/sys/fs/cgroup/unified
echo "  cgroups of pid $pid:"
while IFS= read -r line; do
  case "$line" in
    0::*) base=$unified ;;
    *:pids:*) base=/sys/fs/cgroup/pids ;;
    *) continue ;;
  esac
  path=${line#*:*:} top=${line#*:*:}
  # From the unit or scope that holds it: the service's own leaf and the attempts beside it.
  while [ -n "$top" ] && [ "$top" != / ]; do case ${top##*/} in *.service|*.scope) break;; esac; top=${top%/*}; done
  [ -n "$top" ] && [ "$top" != / ] || top=$path
  echo "    $line"
  find "$base$top" -type d 2>/dev/null | while read -r d; do
    printf '    %s type=%s procs=%s' "${d#/sys/fs/cgroup}" "$(cat "$d/cgroup.type" 2>/dev/null || echo -)" "$(wc -l <"$d/cgroup.procs" 2>/dev/null)"
    [ -f "$d/cgroup.subtree_control" ] && printf ' subtree_control=[%s]' "$(cat "$d/cgroup.subtree_control")"
    [ -f "$d/pids.max" ] && printf ' pids.max=%s pids.current=%s' "$(cat "$d/pids.max")" "$(cat "$d/pids.current")"
    echo
  done
done <"/proc/$pid/cgroup"

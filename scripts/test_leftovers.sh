#!/usr/bin/env bash
# test_leftovers.sh MARKS: what the tests whose marks are in the folder MARKS made and left, one
# line each (nothing when they left nothing). The test processes mark what they make
# (tests/support/test_leftovers.h): "process <pid>" for the network namespaces
# (orvt-<tag>-<pid> under /run/netns), mounts, folders and scratch cgroups (orvt-[<tag>-]<pid>-XXXXXX)
# named by that pid, "display <n> <pid>" for an X server they started, and "x11-folder absent" /
# "x11-folder in-use" for /tmp/.X11-unix. The lock files of fixed names they share in /tmp
# are counted when they stand and nobody uses them. What another program on the machine makes meanwhile
# (its own X server, another checkout's tests) carries none of these marks and is not counted.
set -uo pipefail
marks=${1:?usage: test_leftovers.sh MARKS}
file=$marks/marks
tmp=${TMPDIR:-/tmp}
x11=/tmp # the X server's files are there whatever TMPDIR says

# The files of fixed names the tests make in /tmp, each with the file whose lock says it is in
# use (itself, or its family's ".inuse" file, held by every test process using the family): its
# last holder removes it. One that stands while no process holds a lock on it or on that file is
# left; looked at twice a moment apart, since another checkout's test may be between making it
# and locking it. The locks are read from /proc/locks: none is taken here, so no test that asks
# whether it is the last one is misled. (ORVANE_TEST_FIXED_TMP: another folder, for the test of
# this check.)
fixed_tmp=${ORVANE_TEST_FIXED_TMP:-/tmp}
declare -A in_use_by=(
  [orvt-users.lock]=orvt-users.inuse [orvt-users.inuse]=orvt-users.inuse
  [orvt-displays.lock]=orvt-displays.inuse [orvt-displays.inuse]=orvt-displays.inuse
  [orvt-softhsm-system-tokens.lock]=orvt-softhsm-system-tokens.lock
  [orvt-typed-by-her]=orvt-users.inuse
)
locked() { # whether a process holds or waits for a lock on file $1
  local id
  id=$(stat -L -c '%Hd %Ld %i' "$1" 2>/dev/null) || return 1
  read -r major minor inode <<<"$id"
  grep -qE " $(printf '%02x:%02x' "$major" "$minor"):$inode " /proc/locks 2>/dev/null
}
left_unheld() {
  local name=$1 f=$fixed_tmp/$1
  [ -e "$f" ] || return 1
  ! locked "$f" && ! locked "$fixed_tmp/${in_use_by[$name]}"
}
candidates=()
for name in "${!in_use_by[@]}"; do
  left_unheld "$name" && candidates+=("$name")
done
[ ${#candidates[@]} -gt 0 ] && sleep 1
for name in "${candidates[@]}"; do
  left_unheld "$name" && echo "file $fixed_tmp/$name"
done

[ -f "$file" ] || exit 0
declare -A ours=()
while read -r kind a _; do
  [ "$kind" = process ] && [[ $a =~ ^[0-9]+$ ]] && ours[$a]=1
done <"$file"

# The pid in a name orvt-<tag>-<pid> or orvt-[<tag>-]<pid>-XXXXXX, if the name is of that form.
pid_of() {
  local name=${1##*/}
  if [[ $name =~ ^orvt-([A-Za-z]+-)?([0-9]+)-[A-Za-z0-9]{6}$ ]]; then echo "${BASH_REMATCH[2]}"
  elif [[ $name =~ ^orvt-[A-Za-z0-9]+-([0-9]+)$ ]]; then echo "${BASH_REMATCH[1]}"
  fi
}
is_ours() { local p; p=$(pid_of "$1"); [ -n "$p" ] && [ -n "${ours[$p]:-}" ]; }

for name in $(ls -A /run/netns 2>/dev/null); do
  is_ours "$name" && echo "namespace /run/netns/$name"
done
# A mount is ours when a folder on its path is.
while read -r point; do
  IFS=/ read -ra parts <<<"$point"
  for part in "${parts[@]}"; do
    if is_ours "$part"; then echo "mount $point"; break; fi
  done
done < <(awk '$5 ~ /\/orvt-/ {print $5}' /proc/self/mountinfo)
for name in $(ls -A "$tmp" 2>/dev/null | grep '^orvt-'); do
  is_ours "$name" && echo "folder $tmp/$name"
done
# The tests' scratch cgroups (tests/support/scratch_cgroup.h), at any depth of each cgroup
# hierarchy mounted here, each hierarchy looked through once. (ORVANE_TEST_MOUNTINFO: another
# table, for the test of this check.)
while read -r point; do
  while read -r folder; do
    is_ours "$folder" && echo "cgroup $folder"
  done < <(find "$point" -mindepth 1 -type d -name 'orvt-*' 2>/dev/null)
done < <(awk '{ for (i = 7; i <= NF && $i != "-"; i++); if ($(i + 1) ~ /^cgroup2?$/ && !seen[$3 " " $4]++) print $5 }' \
  "${ORVANE_TEST_MOUNTINFO:-/proc/self/mountinfo}")

# A display's socket and lock file (which holds its server's pid as padded text; Xvfb given
# -displayfd makes none) are the tests' unless another server holds the display now: the
# lock names another pid, or another process listens on the socket.
lock_pid() { [ -f "$1" ] && tr -dc 0-9 <"$1" 2>/dev/null | sed 's/^0*//'; }
listening=$(ss -xlpn 2>/dev/null)
listener() { # the pids listening on socket path $1
  awk -v path="$1" '$5 == path' <<<"$listening" | grep -o 'pid=[0-9]*' | cut -d= -f2 | sort -u
}
while read -r kind n pid; do
  [ "$kind" = display ] && [[ $n =~ ^[0-9]+$ ]] && [[ $pid =~ ^[0-9]+$ ]] || continue
  lock=$x11/.X$n-lock socket=$x11/.X11-unix/X$n
  holder=$(lock_pid "$lock")
  [ -n "$holder" ] && [ "$holder" != "$pid" ] && continue
  others=$(listener "$socket" | grep -vx "$pid")
  [ -n "$others" ] && continue
  [ "$holder" = "$pid" ] && echo "display :$n's $lock (server $pid)"
  { [ -e "$socket" ] || [ -L "$socket" ]; } && echo "display :$n's $socket (server $pid)"
done <"$file"
# The folder, when the tests' server made it and nobody else's display kept it: left empty.
if grep -qx 'x11-folder absent' "$file" && ! grep -qx 'x11-folder in-use' "$file" &&
  [ -d "$x11/.X11-unix" ] && [ -z "$(ls -A "$x11/.X11-unix" 2>/dev/null)" ]; then
  echo "display's folder $x11/.X11-unix"
fi
exit 0

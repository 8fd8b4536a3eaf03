#!/usr/bin/env bash
# test_leftovers.sh MARKS: what the tests whose marks are in the folder MARKS made and left, one
# line each (nothing when they left nothing). The test processes mark what they make
# (tests/support/test_leftovers.h): "process <pid>" for the network namespaces
# (orvt-<tag>-<pid> under /run/netns), mounts and folders (orvt-[<tag>-]<pid>-XXXXXX) named by
# that pid, "display <n> <pid>" for an X server they started, and "x11-folder absent" /
# "x11-folder in-use" for /tmp/.X11-unix. What another program on the machine makes meanwhile
# (its own X server, another checkout's tests) carries none of these marks and is not counted.
set -uo pipefail
marks=${1:?usage: test_leftovers.sh MARKS}
file=$marks/marks
tmp=${TMPDIR:-/tmp}
x11=/tmp # the X server's files are there whatever TMPDIR says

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

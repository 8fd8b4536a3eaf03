#!/usr/bin/env bash
# The test command's leftover check (scripts/test_leftovers.sh) counts what the marked test
# processes made and left, and nothing another program made meanwhile: a display another
# program runs (also on a number a test's server had before), a folder or scratch cgroup named
# by another process. A marked X server killed outright leaves its socket (and a lock file, where it makes
# one), and they are counted; once they are gone, nothing is.
set -uo pipefail
check=$(cd "$(dirname "$0")/.." && pwd)/scripts/test_leftovers.sh
command -v Xvfb >/dev/null || { echo "needs Xvfb (Debian package xvfb)"; exit 77; }
work=$(mktemp -d) || exit 1
marks=$work/marks.d
mkdir "$marks"
# The lock files of fixed names are looked for here, not in the /tmp the tests beside it share.
export ORVANE_TEST_FIXED_TMP=$work/fixed
mkdir "$ORVANE_TEST_FIXED_TMP"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  [ -n "${killed_n:-}" ] && remove_killed
  rm -rf "$work" "${ours_folder:-}" "${others_folder:-}"
  # Made by Xvfb here: removed, or kept while another display is in it (and the test command's
  # leftover check told so, as the tests' own display support does).
  if [ -z "${x11_folder_was:-}" ] && ! rmdir /tmp/.X11-unix 2>/dev/null && [ -d /tmp/.X11-unix ]; then
    outer_mark "x11-folder in-use"
  fi
}
trap cleanup EXIT
# Run by the test command, this test's own displays are marked for its leftover check too.
outer_mark() { [ -n "${ORVANE_TEST_MARKS:-}" ] && echo "$1" >>"$ORVANE_TEST_MARKS/marks"; }
if [ -d /tmp/.X11-unix ]; then x11_folder_was=there; else outer_mark "x11-folder absent"; fi
# The killed server's files, while no other server has taken its display since.
remove_killed() {
  local lock=/tmp/.X$killed_n-lock
  [ -f "$lock" ] && [ "$(tr -dc 0-9 <"$lock" | sed 's/^0*//')" != "$killed_pid" ] && return
  rm -f "$lock" "/tmp/.X11-unix/X$killed_n"
}
fail() { echo "FAILED: $*" >&2; exit 1; }

# An X server on a free display; its number is in $display, its pid in $server.
start_display() {
  local out=$work/display.$RANDOM
  : >"$out"
  Xvfb -displayfd 3 -screen 0 64x64x24 -nolisten tcp -auth /dev/null 3>"$out" >/dev/null 2>&1 &
  server=$!
  pids+=("$server")
  for _ in $(seq 300); do
    grep -q . "$out" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || fail "Xvfb ended before it gave its display"
    sleep 0.1
  done
  display=$(tr -dc 0-9 <"$out")
  [ -n "$display" ] || fail "Xvfb gave no display"
  outer_mark "display $display $server"
}

# Another program's display, and a folder named by another process (the display's server).
start_display
other_n=$display other_pid=$server
outer_mark "process $other_pid"
others_folder=$(mktemp -d "/tmp/orvt-$other_pid-XXXXXX")
# This test's own marks: its process, and a display it then kills outright.
outer_mark "process $$"
ours_folder=$(mktemp -d "/tmp/orvt-$$-XXXXXX")
echo "process $$" >>"$marks/marks"
start_display
killed_n=$display killed_pid=$server
echo "display $display $server" >>"$marks/marks"
kill -KILL "$server"
wait "$server" 2>/dev/null
# A display number the tests' server had before the other program's server took it.
echo "display $other_n $killed_pid" >>"$marks/marks"

left=$(bash "$check" "$marks" | sort)
# (Xvfb given -displayfd makes no lock file; a server that makes one leaves it too.)
expected=$( {
  echo "folder $ours_folder"
  echo "display :$killed_n's /tmp/.X11-unix/X$killed_n (server $killed_pid)"
  [ -f "/tmp/.X$killed_n-lock" ] && echo "display :$killed_n's /tmp/.X$killed_n-lock (server $killed_pid)"
} | sort)
[ "$left" = "$expected" ] || fail "left:
$left
expected:
$expected"
[ -S "/tmp/.X11-unix/X$other_n" ] || fail "the other program's display :$other_n has no socket to leave uncounted"

# Once what the tests left is gone, nothing is counted while the other display still runs.
remove_killed
rm -rf "$ours_folder"
left=$(bash "$check" "$marks")
[ -z "$left" ] || fail "counted after removal: $left"
kill -0 "$other_pid" 2>/dev/null || fail "the other display ended early"

# A scratch cgroup a marked test left is counted at any depth of a cgroup hierarchy, once however
# often the hierarchy is mounted; one named by another process is not, nor a folder of that name
# in a file system of another type. (The hierarchies are folders here, named by a table of
# mounts of the test's own.)
mkdir -p "$work/cg1/a/b" "$work/cg2" "$work/plain"
ours_cgroup=$(mktemp -d "$work/cg1/a/b/orvt-$$-XXXXXX")
ours_top=$(mktemp -d "$work/cg2/orvt-$$-XXXXXX")
mktemp -d "$work/cg1/orvt-$other_pid-XXXXXX" >/dev/null
mktemp -d "$work/plain/orvt-$$-XXXXXX" >/dev/null
cat >"$work/mountinfo" <<TABLE
30 1 0:26 / $work/cg1 rw,nosuid - cgroup cgroup rw,pids
31 1 0:26 / $work/cg1/a rw,nosuid - cgroup cgroup rw,pids
32 1 0:27 / $work/cg2 rw,nosuid shared:9 - cgroup2 cgroup2 rw
33 1 0:28 / $work/plain rw - tmpfs tmpfs rw
TABLE
left=$(ORVANE_TEST_MOUNTINFO=$work/mountinfo bash "$check" "$marks" | sort)
[ "$left" = "$(printf 'cgroup %s\ncgroup %s' "$ours_cgroup" "$ours_top" | sort)" ] || fail "scratch cgroups, left: $left"
rmdir "$ours_cgroup" "$ours_top"
left=$(ORVANE_TEST_MOUNTINFO=$work/mountinfo bash "$check" "$marks")
[ -z "$left" ] || fail "counted once the scratch cgroups were removed: $left"

# A lock file of a fixed name is left when it stands and no process holds it, nor its family's
# in-use file; held, or while the family is in use, it is not counted.
fixed=$ORVANE_TEST_FIXED_TMP
: >"$fixed/orvt-softhsm-system-tokens.lock"
: >"$fixed/orvt-users.lock"
left=$(bash "$check" "$marks" | sort)
[ "$left" = "$(printf 'file %s\nfile %s' "$fixed/orvt-softhsm-system-tokens.lock" "$fixed/orvt-users.lock")" ] ||
  fail "unheld lock files, left: $left"
: >"$fixed/orvt-users.inuse"
exec {in_use}<"$fixed/orvt-users.inuse" {tokens}<"$fixed/orvt-softhsm-system-tokens.lock"
flock -s "$in_use"
flock "$tokens"
left=$(bash "$check" "$marks")
[ -z "$left" ] || fail "held lock files counted: $left"
exec {in_use}<&- {tokens}<&-
left=$(bash "$check" "$marks" | sort)
[ "$left" = "$(printf 'file %s\nfile %s\nfile %s' "$fixed/orvt-softhsm-system-tokens.lock" "$fixed/orvt-users.inuse" \
  "$fixed/orvt-users.lock")" ] || fail "lock files once released, left: $left"
echo "passed"

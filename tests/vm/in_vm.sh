#!/bin/bash
# shellcheck disable=SC2154 # check.env gives member, p12_password, pin, prefix, socket
# Run by vm_machine.sh boot inside the booted machine booted_check.sh made (as root, from /root):
# a member's attempts through the installed unit, then through a hand start in a scope systemd
# made and did not delegate; each check prints one line "PASS|FAIL <hierarchy> <start> <check>".
# Its files and her settings are in /usr/local/lib/orvane-check (check.env).
set -u
lib=/usr/local/lib/orvane-check
. $lib/check.env # member, p12_password, pin, prefix, socket
driver=$lib/member.py
unit=OrvaneVPNSvc.service
if [ "$(stat -fc %T /sys/fs/cgroup)" = cgroup2fs ]; then hier=v2; else hier=v1; fi
home=$(getent passwd "$member" | cut -d: -f6)
failed=0 passed=0
form=

check() { # name, then the command whose status decides
  local name=$1; shift
  if "$@"; then echo "PASS $hier $form $name"; passed=$((passed + 1)); else echo "FAIL $hier $form $name"; failed=$((failed + 1)); fi
}
# The cgroup folders a start of the service left or made, in every hierarchy mounted.
orvane_folders() { find /sys/fs/cgroup -mindepth 1 -type d \( -iname '*orvane*' \) 2>/dev/null; }
# Nothing of hers runs; what does is shown.
none_of_hers() { ! pgrep -u "$member" >/dev/null || { ps -o pid,ppid,stat,cmd -u "$member" | sed 's/^/  hers: /'; false; }; }
layout() { bash $lib/cgroup_tree.sh "$1"; }

ended_ok() { [ "$(tail -n 1 <<<"$1" | cut -d: -f1)" = ok ]; } # the driver's last line
attempts() { # the member's attempts against the service on $socket; $1 the service's pid
  local out
  export CHECK_SNAPSHOT="bash $lib/cgroup_tree.sh $1" # while her attempt is up
  for a in "p12 password $p12_password loopback-p12.ovpn" "token-key pin $pin loopback-key.ovpn" \
           "token-storage pin $pin loopback-storage.ovpn"; do
    set -- $a
    out=$(python3 $driver connect "$member" "$socket" "$home/$4" "$2" "$3" 2>&1 | tee -a /run/orvane-check-told)
    echo "$out" | sed 's/^/  /'
    check "connect-$1" ended_ok "$out"
  done
  out=$(python3 $driver bounded "$member" "$socket" "$home/loopback-sleepers.ovpn" 2>&1 | tee -a /run/orvane-check-told)
  echo "$out" | sed 's/^/  /'
  check sleepers-bounded grep -q '^bounded:' <<<"$out"
  check sleepers-told-by-bound ended_ok "$out"
}

# The journal of this boot.
journal_since() { journalctl -b --no-pager -o cat; }

echo "== $hier: $(uname -r), systemd $(systemctl --version | sed -n '1s/systemd \([0-9]*\).*/\1/p'), $(stat -fc %T /sys/fs/cgroup) at /sys/fs/cgroup"
python3 $driver starter /run/orvane-check-starter & starter=$!

# The installed unit, started at boot.
form=unit
check service-active systemctl is-active --quiet $unit
pid=$(systemctl show -P MainPID $unit)
echo "  ControlGroup $(systemctl show -P ControlGroup $unit), MainPID $pid, Delegate $(systemctl show -P Delegate $unit) $(systemctl show -P DelegateControllers $unit)"
[ "$pid" -gt 0 ] 2>/dev/null && layout "$pid"
attempts "$pid"
check service-still-active systemctl is-active --quiet $unit
[ "$pid" -gt 0 ] 2>/dev/null && layout "$pid"
# Killed by SIGKILL, as an OOM kill would, while her client is linked with her attempts up: her
# client is told within $told_s s that the service is gone, systemd starts it again
# (Restart=on-failure), and 5 s later no attempt's folder of the killed run is left, nor anything
# of hers. `main` kills the service's process alone, `unit` every process of the unit
# (systemctl kill -s KILL).
told_s=5
killed_while_linked() { # main|unit, then (config password|pin secret)... of her attempts
  local how=$1 holder now gone left; shift
  rm -f /run/orvane-check-held /run/orvane-check-killed
  python3 $driver hold "$member" "$socket" /run/orvane-check-held "$@" >/run/orvane-check-hold.out 2>&1 & holder=$!
  for _ in $(seq 240); do [ -s /run/orvane-check-held ] && break; kill -0 $holder 2>/dev/null || break; sleep 1; done
  check "attempts-up-before-kill-$how" grep -q "^up $(($# / 3))\$" /run/orvane-check-held
  layout "$pid"
  date +%s.%N >/run/orvane-check-killed
  case $how in
    main) kill -KILL "$pid" ;;
    unit) systemctl kill -s KILL $unit ;;
  esac
  for _ in $(seq 60); do
    now=$(systemctl show -P MainPID $unit)
    [ "$now" != "$pid" ] && [ "$now" != 0 ] && systemctl is-active --quiet $unit && break
    sleep 1
  done
  check "restarted-after-kill-$how" test "$now" != "$pid" -a "$now" != 0
  # Her client tells when it learnt that the service went; one told later is waited for up to
  # 30 s to show how late, then ended here, so it is not counted as hers.
  for _ in $(seq 30); do kill -0 $holder 2>/dev/null || break; sleep 1; done
  kill -0 $holder 2>/dev/null && { echo "  her client was not told within 30 s that the service went"; kill $holder; }
  wait $holder
  sed 's/^/  /' /run/orvane-check-hold.out | tail -n 3
  gone=$(awk 'NR == FNR { killed = $1; next } $1 == "lost" { printf "%.1f", $2 - killed }' \
           /run/orvane-check-killed /run/orvane-check-held 2>/dev/null)
  if [ -n "$gone" ]; then echo "  her client was told the service went $gone s after the kill ($how)"
  else echo "  her client was not told that the service went ($how)"; fi
  check "her-client-told-gone-within-${told_s}s-$how" awk -v s="${gone:-}" -v b="$told_s" 'BEGIN { exit !(s != "" && s <= b) }'
  sleep 5
  left=$(find /sys/fs/cgroup -type d -name '*attempt-*' 2>/dev/null)
  [ -n "$left" ] && echo "$left" | sed 's/^/  left: /'
  check "no-attempt-folder-5s-after-restart-$how" test -z "$left"
  check "nothing-of-hers-5s-after-restart-$how" none_of_hers
  pid=$now
  layout "$pid"
}
killed_while_linked main "$home/loopback-p12.ovpn" password "$p12_password" "$home/loopback-key.ovpn" pin "$pin"
killed_while_linked unit "$home/loopback-p12.ovpn" password "$p12_password"
journalctl -b -u $unit --no-pager -o cat | grep -iE 'previous run|left behind' | sed 's/^/  | /'
layout "$pid"
systemctl stop $unit
sleep 2
check nothing-of-hers-after-stop none_of_hers
left=$(orvane_folders); [ -n "$left" ] && echo "$left" | sed 's/^/  left: /'
check no-cgroup-folder-after-stop test -z "$left"
serving=$(journalctl -b -u $unit --no-pager -o cat | grep -c 'Serving on')
starts=$(journalctl -b -u $unit --no-pager -o cat | grep -c "^Started $unit")
echo "  \"Serving on\" lines of the unit: $serving in $starts starts"
check serving-on-once-a-start test "$serving" = "$starts"
pkill -KILL -u "$member" 2>/dev/null

# A hand start in a scope systemd made and did not delegate, the unit stopped: `scope` holds the
# service alone (systemd-run --scope of the program), `login` also a process not the service's,
# as a root login's session scope holds her shell.
by_hand() {
  form=$1
  local scope=orvane-$1.scope out=/run/orvane-$1.out pidfile=/run/orvane-$1.pid pid left serving
  # shellcheck disable=SC2016 # expanded by the scope's shell
  systemd-run --scope --unit="$scope" --description="OrvaneVPNSvc by hand ($1)" \
    bash -c 'echo $$ >"$1"; shift; [ "$1" = login ] && { sleep infinity & }; shift; exec "$@"' - "$pidfile" "$1" \
    "$prefix/OrvaneVPNSvc" --backend standard --socket "$socket" --group orvanevpn >"$out" 2>&1 &
  for _ in $(seq 60); do grep -q 'Serving on' "$out" 2>/dev/null && break; sleep 1; done
  pid=$(cat "$pidfile" 2>/dev/null)
  echo "  scope $(systemctl show -P ControlGroup "$scope"), service pid $pid, Delegate $(systemctl show -P Delegate "$scope")"
  check service-serving grep -q 'Serving on' "$out"
  # Where it makes no cgroup for the attempts, its log says so and what bounds them instead.
  [ "$1" = login ] && check fallback-said-in-log grep -q RLIMIT_NPROC "$out"
  [ -n "$pid" ] && layout "$pid"
  attempts "$pid"
  check service-still-running kill -0 "$pid"
  [ -n "$pid" ] && layout "$pid"
  # Stopped as its starter stops it (SIGTERM, as Ctrl-C or kill does).
  kill -TERM "$pid"; for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
  check service-ended bash -c "! kill -0 $pid 2>/dev/null"
  sleep 2
  check nothing-of-hers-after-stop none_of_hers
  # The login's scope stays with its shell: nothing of the service's may stay in it.
  left=$(orvane_folders | grep -v "/$scope\$")
  [ -n "$left" ] && echo "$left" | sed 's/^/  left: /'
  check no-cgroup-folder-after-stop test -z "$left"
  serving=$(grep -c 'Serving on' "$out")
  echo "  \"Serving on\" lines of the hand start: $serving"
  check serving-on-once-a-start test "$serving" = 1
  systemctl stop "$scope" 2>/dev/null
  echo "  the hand start's output:"; tail -n 15 "$out" | sed 's/^/  | /'
  pkill -KILL -u "$member" 2>/dev/null
}
by_hand scope
by_hand login

# The whole boot.
form=boot
kill -TERM $starter; wait $starter
echo "  root's starter: $(cat /run/orvane-check-starter)"
check root-never-refused grep -q ' refused 0$' /run/orvane-check-starter
# What she was told: never her rights for what her rights did not cause.
check no-reason-blames-her-rights bash -c "! grep \"with the user's rights\" /run/orvane-check-told"
warnings=$(journal_since | grep -c 'reception only permitted for main PID')
journal_since | grep 'reception only permitted for main PID' | head -3 | sed 's/^/  | /'
check no-notify-warning test "$warnings" = 0
echo "  what the boot's journal says of cgroups and bounds:"
journal_since | grep -iE 'cgroup|pids|RLIMIT|bound' | grep -v 'reception only' | sort | uniq -c | sort -rn | head -n 20 | sed 's/^/  | /'
echo "  the unit's journal (last lines):"
journalctl -b -u $unit --no-pager -o cat | tail -n 25 | sed 's/^/  | /'
echo "RESULT $hier: $passed passed, $failed failed"
[ $failed = 0 ]

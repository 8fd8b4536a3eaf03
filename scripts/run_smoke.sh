#!/usr/bin/env bash
# The main job as a newcomer runs it: scripts/run.sh brings up the service and an offscreen
# client in a fresh home; the client must reach the service. Both are stopped afterwards.
# They run on a socket, pid files and a service log of their own (ORVANE_RUN_DIR), noted in a
# record of runs of their own (ORVANE_RUN_RECORD): a service an earlier scripts/run.sh left on
# build/run/tessaly.sock keeps running, and that is checked. A second run in another folder
# ends the first one's service. After a rebuild (a source of the service touched, so run.sh's build
# links its program anew) a run still ends the earlier run's service, whose program is then the
# replaced one: in another folder, and in the default one (build/run) when no service of an earlier
# run.sh serves it; one service of the test's runs is left each time. run.sh runs under umask 077 and makes the missing run folder
# (and its missing parent) with mode 0755 all the same: as root, an ordinary member of the
# service's group (orvt-smoke) then reaches the service with her own client too: the build's,
# or where she cannot enter the checkout (one under /root), the client installed from it
# outside.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/support/test_users.sh
. tests/support/test_users.sh
home=$(realpath "$(mktemp -d)")
chmod 755 "$home"
run_dir="$home/svc/run"
second_dir="$home/svc/second"
her_client=
# The first word of pid file $1: the pid run.sh noted (its start time follows).
noted_pid() { [ -f "$1" ] && read -r p _ <"$1" && echo "$p"; }
program=$(readlink -f build/svc/OrvaneVPNSvc)
# Whether pid $1 is the build's service program, or the one a rebuild since replaced.
is_service() {
  local exe
  [ -n "$1" ] && exe=$(readlink "/proc/$1/exe" 2>/dev/null) && { [ "$exe" = "$program" ] || [ "$exe" = "$program (deleted)" ]; }
}
default_dir=$(realpath -m build/run)
default_used=0 default_made=0
[ -d "$default_dir" ] || default_made=1
# The services of the test's runs that still run, one pid a line: the build's program, or the one
# a rebuild replaced, serving a socket of theirs.
services_left() {
  local p sock
  for p in /proc/[0-9]*; do
    is_service "${p#/proc/}" || continue
    sock=$(tr '\0' '\n' <"$p/cmdline" 2>/dev/null | sed -n '/^--socket$/{n;p;q}')
    case "$sock" in
      "$home"/*) echo "${p#/proc/}" ;;
      "$default_dir/tessaly.sock") [ $default_used = 0 ] || echo "${p#/proc/}" ;;
    esac
  done
}
earlier=
if [ -d /proc/self ]; then
  earlier=$(noted_pid build/run/service.pid || true)
  is_service "$earlier" || earlier=
fi
cleanup() {
  if [ -n "$her_client" ]; then
    kill "$her_client" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$her_client" 2>/dev/null || break; sleep 0.1; done
  fi
  local noted=("$run_dir/client.pid" "$run_dir/service.pid" "$second_dir/client.pid" "$second_dir/service.pid")
  [ $default_used = 0 ] || noted+=("$default_dir/service.pid")
  # With the services no pid file names any longer (a run.sh that lost one).
  for p in $(for f in "${noted[@]}"; do noted_pid "$f"; done) $(services_left); do
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  if [ $default_used = 1 ]; then
    rm -f "$default_dir/service.pid"
    [ $default_made = 0 ] || rm -rf "$default_dir"
  fi
  rm -rf "$home"
  test_users_release
}
trap cleanup EXIT
mkdir -p "$home/run"; chmod 700 "$home/run"
# run_sh DIR OUT [bare]: run.sh as a newcomer runs it, under umask 077, its service in DIR (the
# default folder when DIR is empty), with an offscreen client unless "bare".
run_sh() {
  local env=(HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
    XDG_RUNTIME_DIR="$home/run" ORVANE_RUN_RECORD="$home/runs")
  [ -z "$1" ] || env+=(ORVANE_RUN_DIR="$1")
  [ "${3:-}" = bare ] || env+=(QT_QPA_PLATFORM=offscreen)
  env -u ORVANE_RUN_DIR -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "${env[@]}" \
    bash -c 'umask 077 && exec bash scripts/run.sh' >"$2" 2>&1 8>&- 9>&- || {
    cat "$2"; echo "run.sh failed" >&2; exit 1; }
}
run_sh "$run_dir" "$home/run.out"
# Whether the client whose log is $1 linked to the service within 30 s.
reaches() {
  for _ in $(seq 300); do
    client_linked "$1" "$run_dir/tessaly.sock" && return 0
    sleep 0.1
  done
  return 1
}
# must_reach LOG OUT WHO: the client WHO names, logging to LOG with its output in OUT, reached the
# service; else what it wrote is shown and the run fails.
must_reach() {
  if ! reaches "$1"; then
    cat "$2"; [ -f "$1" ] && tail -20 "$1"
    echo "run.sh: $3 did not reach the service" >&2
    exit 1
  fi
  echo "run.sh: $3 reached the service"
}
must_reach "$home/.local/share/Orvane/Tessaly_Client/Tessaly_Client.log" "$home/run.out" "the client"
for d in "$home/svc" "$run_dir"; do
  [ "$(stat -c %a "$d")" = 755 ] || { echo "run.sh made $d with mode $(stat -c %a "$d") under umask 077, not 755" >&2; exit 1; }
done
if [ "$(id -u)" = 0 ]; then
  user=orvt-smoke
  test_user "$user" orvanevpn
  client=build/client/orvanevpn
  if ! setpriv --reuid="$user" --regid=orvt-users --init-groups test -x "$client"; then
    # A checkout she cannot enter (one under /root): as the README has her do, the client
    # installed from it, outside it.
    echo "$user cannot run $client here (a checkout she cannot enter): her client is the one installed in $home/opt"
    (umask 077 && cmake --install build --prefix "$home/opt" >/dev/null)
    client="$home/opt/orvanevpn"
    setpriv --reuid="$user" --regid=orvt-users --init-groups test -x "$client" || {
      echo "$user cannot run the installed client $client either" >&2; exit 1; }
  fi
  her="$home/her"
  test_user_client "$user" "$her" "$run_dir/tessaly.sock" "$client" "$home/her.out"
  her_client=$!
  must_reach "$her/.local/share/Orvane/Tessaly_Client/Tessaly_Client.log" "$home/her.out" \
    "the client of $user, a member of the service's group,"
fi
# Its service logs beside its socket, not into the log of the service run.sh starts by default.
grep -qF "Serving on $run_dir/tessaly.sock" "$run_dir/log.txt" 2>/dev/null || {
  echo "the service's log is not in $run_dir" >&2; exit 1; }
! grep -qF "$run_dir" build/svc/log.txt 2>/dev/null || {
  echo "the service wrote into build/svc/log.txt" >&2; exit 1; }
# A run in another folder ends the service of the run before it (of the same record), and its
# own serves.
first=$(noted_pid "$run_dir/service.pid")
run_sh "$second_dir" "$home/second.out"
grep -qF "Stopping the service of an earlier run (pid $first, $(realpath -m "$run_dir")/service.pid)" "$home/second.out" &&
  ! is_service "$first" || { cat "$home/second.out"; echo "run.sh in $second_dir left pid $first of the run in $run_dir running" >&2; exit 1; }
second=$(noted_pid "$second_dir/service.pid")
is_service "$second" || { echo "the service of the run in $second_dir does not run" >&2; exit 1; }
echo "run.sh in another folder ended the earlier run's service (pid $first) and serves with its own (pid $second)"
# after_rebuild DIR WHAT: touches a source of the service and runs run.sh in DIR (empty: the
# default folder), whose build replaces the program the earlier run's service runs; that service
# is stopped and the new one is the only one left.
after_rebuild() {
  local dir=${1:-$default_dir} before prev out="$home/rebuilt.out"
  prev=$(services_left)
  [ "$(wc -w <<<"$prev")" = 1 ] || { echo "before the rebuild, services $prev run, not one" >&2; exit 1; }
  before=$(stat -c %i build/svc/OrvaneVPNSvc)
  touch service/main.cpp
  run_sh "$1" "$out" bare
  [ "$(stat -c %i build/svc/OrvaneVPNSvc)" != "$before" ] || {
    cat "$out"; echo "the build did not replace build/svc/OrvaneVPNSvc: nothing to check" >&2; exit 1; }
  grep -qF "Stopping the service of an earlier run (pid $prev," "$out" && [ "$(services_left)" = "$(noted_pid "$dir/service.pid")" ] || {
    cat "$out"; echo "run.sh $2 after a rebuild: services $(services_left | xargs) run, not only its own" >&2; exit 1; }
  echo "run.sh $2 after a rebuild ended the earlier run's service (pid $prev); its own (pid $(services_left)) alone serves"
}
after_rebuild "$run_dir" "in another folder"
if [ -z "$earlier" ] && [ ! -e "$default_dir/service.pid" ] && [ ! -S "$default_dir/tessaly.sock" ]; then
  default_used=1
  after_rebuild "" "in the default folder, after one in another,"
  after_rebuild "" "in the default folder, after one there,"
else
  echo "build/run is an earlier run.sh's: run.sh in the default folder after a rebuild is not tried"
fi
if [ -n "$earlier" ]; then
  is_service "$earlier" && [ "$(noted_pid build/run/service.pid)" = "$earlier" ] || {
    echo "the service of the earlier run.sh (pid $earlier) no longer runs" >&2; exit 1; }
  echo "the service of the earlier run.sh (pid $earlier) still runs"
fi

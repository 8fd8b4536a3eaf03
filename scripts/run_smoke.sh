#!/usr/bin/env bash
# The main job as a newcomer runs it: scripts/run.sh brings up the service and an offscreen
# client in a fresh home; the client must reach the service. Both are stopped afterwards.
# They run on a socket, pid files and a service log of their own (ORVANE_RUN_DIR): a service an
# earlier scripts/run.sh left on build/run/tessaly.sock keeps running, and that is checked.
# run.sh runs under umask 077 and makes the missing run folder (and its missing parent) with
# mode 0755 all the same: as root, an ordinary member of the service's group (orvt-smoke) then
# reaches the service with her own client too.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/support/test_users.sh
. tests/support/test_users.sh
home=$(mktemp -d)
chmod 755 "$home"
run_dir="$home/svc/run"
her_client=
earlier=
if [ -f build/run/service.pid ] && [ -d /proc/self ]; then
  earlier=$(cat build/run/service.pid)
  [ "$(readlink -f "/proc/$earlier/exe" 2>/dev/null)" = "$(readlink -f build/svc/OrvaneVPNSvc)" ] || earlier=
fi
cleanup() {
  if [ -n "$her_client" ]; then
    kill "$her_client" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$her_client" 2>/dev/null || break; sleep 0.1; done
  fi
  for f in "$run_dir/client.pid" "$run_dir/service.pid"; do
    [ -f "$f" ] || continue
    p=$(cat "$f")
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$home"
  test_users_release
}
trap cleanup EXIT
mkdir -p "$home/run"; chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen ORVANE_RUN_DIR="$run_dir" \
  bash -c 'umask 077 && exec bash scripts/run.sh' >"$home/run.out" 2>&1 8>&- 9>&- || {
  cat "$home/run.out"; echo "run.sh failed" >&2; exit 1; }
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
  if ! setpriv --reuid="$user" --regid=orvt-users --init-groups test -x build/client/orvanevpn; then
    echo "$user cannot run build/client/orvanevpn here (a checkout she cannot enter): her client is not tried"
  else
    her="$home/her"
    test_user_client "$user" "$her" "$run_dir/tessaly.sock" build/client/orvanevpn "$home/her.out"
    her_client=$!
    must_reach "$her/.local/share/Orvane/Tessaly_Client/Tessaly_Client.log" "$home/her.out" \
      "the client of $user, a member of the service's group,"
  fi
fi
# Its service logs beside its socket, not into the log of the service run.sh starts by default.
grep -qF "Serving on $run_dir/tessaly.sock" "$run_dir/log.txt" 2>/dev/null || {
  echo "the service's log is not in $run_dir" >&2; exit 1; }
! grep -qF "$run_dir" build/svc/log.txt 2>/dev/null || {
  echo "the service wrote into build/svc/log.txt" >&2; exit 1; }
if [ -n "$earlier" ]; then
  [ "$(readlink -f "/proc/$earlier/exe" 2>/dev/null)" = "$(readlink -f build/svc/OrvaneVPNSvc)" ] &&
    [ "$(cat build/run/service.pid 2>/dev/null)" = "$earlier" ] || {
    echo "the service of the earlier run.sh (pid $earlier) no longer runs" >&2; exit 1; }
  echo "the service of the earlier run.sh (pid $earlier) still runs"
fi

#!/usr/bin/env bash
# The main job as a newcomer runs it: scripts/run.sh brings up the service and an offscreen
# client in a fresh home; the client must reach the service. Both are stopped afterwards.
# They run on a socket, pid files and a service log of their own (ORVANE_RUN_DIR): a service an
# earlier scripts/run.sh left on build/run/tessaly.sock keeps running, and that is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
home=$(mktemp -d)
run_dir="$home/svc"
earlier=
if [ -f build/run/service.pid ] && [ -d /proc/self ]; then
  earlier=$(cat build/run/service.pid)
  [ "$(readlink -f "/proc/$earlier/exe" 2>/dev/null)" = "$(readlink -f build/svc/OrvaneVPNSvc)" ] || earlier=
fi
cleanup() {
  for f in "$run_dir/client.pid" "$run_dir/service.pid"; do
    [ -f "$f" ] || continue
    p=$(cat "$f")
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/run"; chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen ORVANE_RUN_DIR="$run_dir" \
  bash scripts/run.sh >"$home/run.out" 2>&1 || {
  cat "$home/run.out"; echo "run.sh failed" >&2; exit 1; }
log="$home/.local/share/Orvane/Tessaly_Client/Tessaly_Client.log"
reached=0
for _ in $(seq 300); do
  # The client logs (in its interface language) that it linked to the service at this socket.
  # (its failure line names the socket too, but with the reason after it).
  [ -f "$log" ] && awk -v s="$run_dir/tessaly.sock" 'substr($0, length($0) - length(s) + 1) == s { f = 1 } END { exit !f }' "$log" &&
    { reached=1; break; }
  sleep 0.1
done
if [ $reached = 0 ]; then
  cat "$home/run.out"; [ -f "$log" ] && tail -20 "$log"
  echo "run.sh: the client did not reach the service" >&2
  exit 1
fi
echo "run.sh: the client reached the service"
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

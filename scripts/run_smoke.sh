#!/usr/bin/env bash
# The main job as a newcomer runs it: scripts/run.sh brings up the service and an offscreen
# client in a fresh home; the client must reach the service. Both are stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
home=$(mktemp -d)
cleanup() {
  for f in build/run/client.pid build/run/service.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
    rm -f "$f"
  done
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/run"; chmod 700 "$home/run"
HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen bash scripts/run.sh >"$home/run.out" 2>&1 || {
  cat "$home/run.out"; echo "run.sh failed" >&2; exit 1; }
log="$home/.local/share/Orvane/Tessaly_Client/Tessaly_Client.log"
for _ in $(seq 300); do
  # The client logs (in its interface language) that it linked to the service at this socket.
  # (its failure line names the socket too, but with the reason after it).
  [ -f "$log" ] && awk -v s="$PWD/build/run/tessaly.sock" 'substr($0, length($0) - length(s) + 1) == s { f = 1 } END { exit !f }' "$log" &&
    { echo "run.sh: the client reached the service"; exit 0; }
  sleep 0.1
done
cat "$home/run.out"; [ -f "$log" ] && tail -20 "$log"
echo "run.sh: the client did not reach the service" >&2
exit 1

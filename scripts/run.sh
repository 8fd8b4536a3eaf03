#!/usr/bin/env bash
# Sets up, builds and runs the main job: the real openssl tool loads the engine and shows
# its identity and the self-test report; then the VPN service starts (in the background,
# serving its interface on build/run/tessaly.sock; ORVANE_FOREGROUND=1 keeps it in the
# foreground until Ctrl-C), and the client with it when a display is available.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export OPENSSL_ENGINES="$PWD/build/engines"
openssl engine -t -c orvane_engine
build/tools/orvane_selftest

# Only root, the service's user and members of this group may use the service.
getent group orvanevpn >/dev/null || groupadd --system orvanevpn

socket="$PWD/build/run/tessaly.sock"
service=(build/svc/OrvaneVPNSvc --backend standard --socket "$socket" --group orvanevpn)
if [ "${ORVANE_FOREGROUND:-0}" = "1" ]; then
  exec "${service[@]}" --terminal
fi
if [ -f build/run/service.pid ] && kill -0 "$(cat build/run/service.pid)" 2>/dev/null; then
  kill "$(cat build/run/service.pid)"
  sleep 1
fi
"${service[@]}" >build/svc/service.out 2>&1 &
pid=$!
for _ in $(seq 50); do
  [ -S "$socket" ] && break
  kill -0 "$pid" 2>/dev/null || { cat build/svc/service.out; echo "The service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -S "$socket" ] || { echo "The service did not start" >&2; exit 1; }
echo "$pid" >build/run/service.pid
echo "OrvaneVPNSvc runs (pid $pid) on $socket; log: build/svc/log.txt; stop: kill $pid"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ] && [ -x build/client/orvanevpn ]; then
  # The client finds this hand-started service by its socket (systemd does not know it).
  ORVANE_SERVICE_SOCKET="$socket" build/client/orvanevpn >/dev/null 2>&1 &
  echo "$!" >build/run/client.pid
  echo "orvanevpn started (pid $!)"
fi

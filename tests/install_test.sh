#!/usr/bin/env bash
# `cmake --install` lays out the folder the systemd unit expects: the service, its VPN
# program, the TAP tool under driver/<arch>/, the engine, the client and its translations;
# the installed service starts from there and serves its socket.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
svc=
cleanup() { [ -n "$svc" ] && kill "$svc" 2>/dev/null; wait 2>/dev/null; rm -rf "$prefix"; }
trap cleanup EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
for f in OrvaneVPNSvc Tessaly_serv orvane_engine.so share/systemd/OrvaneVPNSvc.service; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
ls "$prefix"/driver/*/tapctl >/dev/null 2>&1 || { echo "missing: driver/<arch>/tapctl"; fail=1; }
if [ -e "$build/client/orvanevpn" ]; then
  [ -x "$prefix/orvanevpn" ] || { echo "missing: orvanevpn"; fail=1; }
  ls "$prefix"/*.qm >/dev/null 2>&1 || { echo "missing: the client's translations"; fail=1; }
fi
grep -q "ExecStart=/opt/orvanevpn/OrvaneVPNSvc" "$prefix/share/systemd/OrvaneVPNSvc.service" || { echo "unit without ExecStart"; fail=1; }
[ $fail = 0 ] || exit 1
# The installed program runs from its folder (no path into the build tree).
sock="$prefix/run/tessaly.sock"
mkdir -p "$prefix/run"
"$prefix/OrvaneVPNSvc" --backend standard --socket "$sock" >"$prefix/service.out" 2>&1 &
svc=$!
for _ in $(seq 300); do
  [ -S "$sock" ] && { echo "installed service serves $sock"; exit 0; }
  kill -0 "$svc" 2>/dev/null || break
  sleep 0.1
done
cat "$prefix/service.out"
echo "the installed service did not serve its socket" >&2
exit 1

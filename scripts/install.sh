#!/usr/bin/env bash
# Installs the built service, its VPN program, the TAP tool, the engine and the client into
# /opt/orvanevpn (or $1), creates the group "orvanevpn" of the users who may use the service,
# and installs and starts the systemd unit where systemd runs. Run as root after
# scripts/build.sh (it builds first when build/ is missing).
set -euo pipefail
# What it makes (the unit, the folders) is for every user whatever the caller's umask: members
# run the client from the prefix, systemd reads the unit.
umask 022
cd "$(dirname "$0")/.."
prefix=${1:-/opt/orvanevpn}
[ "$(id -u)" = 0 ] || { echo "install.sh: run as root" >&2; exit 1; }
[ -x build/svc/OrvaneVPNSvc ] || bash scripts/build.sh
cmake --install build --prefix "$prefix" >/dev/null
# The service loads the engine and starts the programs of this folder as root: only root may
# change them.
chown -R root:root "$prefix"
chmod -R go-w "$prefix"
# Its folders are entered by members (the client, its libraries and translations); the files
# have the modes the install rules give them.
find "$prefix" -type d -exec chmod 0755 {} +
# A log's writer runs as its user: one she may read she may trace (see service/CMakeLists.txt).
chmod 0711 "$prefix/orvane_log_writer"
getent group orvanevpn >/dev/null || groupadd --system orvanevpn
ln -sf "$prefix/orvanevpn" /usr/local/bin/orvanevpn
echo "Installed in $prefix; the client is /usr/local/bin/orvanevpn."
unit=/etc/systemd/system/OrvaneVPNSvc.service
sed "s|/opt/orvanevpn|$prefix|g" "$prefix/share/systemd/OrvaneVPNSvc.service" >"$unit"
if [ -d /run/systemd/system ]; then
  systemctl daemon-reload
  systemctl enable --now OrvaneVPNSvc.service
  echo "OrvaneVPNSvc is enabled and running (systemctl status OrvaneVPNSvc)."
else
  echo "systemd does not run here: the unit is in $unit; start the service by hand with"
  echo "  $prefix/OrvaneVPNSvc --backend standard --socket /run/orvanevpn/tessaly.sock --group orvanevpn"
  echo "The client (orvanevpn) finds it on that socket."
fi
echo "Add each user of the VPN to the group: usermod -aG orvanevpn USER (effective at their next login)."

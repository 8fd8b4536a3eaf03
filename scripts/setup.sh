#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quiet
# when everything is already there; otherwise it names what it installs and shows apt's
# progress a tenth at a time.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  libssl-dev openssl
  qt6-base-dev qt6-base-dev-tools qt6-remoteobjects-dev qt6-5compat-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-l10n-tools libqt6remoteobjects6-bin qt6-translations-l10n
  libquazip1-qt6-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgmp-dev libgcrypt20-dev nettle-dev libcrypto++-dev valgrind
  libsystemd-dev
  softhsm2 opensc p11-kit libp11-kit-dev
  openvpn iproute2
  libfuse3-dev fuse3
  xvfb xauth unzip libx11-dev x11-xkb-utils
  strace python3
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "setup: installing ${missing[*]}"
  echo "setup: updating the package lists"
  apt-get update -qq
  count=$(apt-get install -s --no-install-recommends "${missing[@]}" | grep -c '^Inst ' || true)
  echo "setup: ${#missing[@]} packages and what they need, $count in all (a few minutes on a fresh system)"
  # apt's status lines ("dlstatus:item:percent:text", "pmstatus:package:percent:text") on fd 3.
  apt-get install -y -qq --no-install-recommends -o APT::Status-Fd=3 "${missing[@]}" 3>&1 >/dev/null |
    awk -F: '$1 == "dlstatus" || $1 == "pmstatus" {
      step = int($3 / 10)
      if (!($1 in last) || step != last[$1]) {
        last[$1] = step
        printf "setup: %s %d %%\n", ($1 == "dlstatus" ? "downloaded" : "installed"), step * 10
        fflush()
      }
    }'
  echo "setup: done"
fi
# Any user may mount a FUSE file system of her own, as on a desktop (udev makes /dev/fuse 0666
# there); a container without udev leaves it root's, and the tests of users' mounts need it.
if [ -c /dev/fuse ] && [ "$(stat -c %a /dev/fuse)" != 666 ]; then
  chmod 0666 /dev/fuse
fi

#!/usr/bin/env bash
# The Debian 12 machine the booted check boots: a bookworm root made with debootstrap from
# Debian's packages, a build installed into it as scripts/install.sh installs one, a loopback
# OpenVPN server and members in it, and a boot of it under qemu that runs one script as root
# and hands back its output and exit status. Run as root.
#
#   vm_machine.sh setup                  installs debootstrap, qemu-system-x86 and e2fsprogs
#                                        where the host lacks them (apt-get)
#   vm_machine.sh make DIR               a minbase bookworm root in DIR (absent, empty, or a make
#                                        cut short, which it completes): systemd, Debian's kernel,
#                                        openvpn, SoftHSM2, OpenSC, p11-kit, python3 and the Qt 6
#                                        runtime the installed programs link
#   vm_machine.sh layer BASE DIR         DIR: BASE with changes of its own (an overlay mount)
#   vm_machine.sh unlayer DIR            unmounts DIR and drops its changes
#   vm_machine.sh install DIR BUILD      BUILD installed into DIR's /opt/orvanevpn, the unit enabled
#   vm_machine.sh server DIR             a loopback OpenVPN server started at boot, and its CA
#   vm_machine.sh user DIR NAME PASSWORD a member: in the service's group, home 0700, her SoftHSM2
#                                        folder, her PKCS#12 file and a profile for the server
#   vm_machine.sh boot DIR v2|v1 SCRIPT  boots DIR (cgroup v2, or the v1 hierarchies); SCRIPT runs
#                                        as root after the service's start; its output comes here
#                                        as it runs, its exit status is this one's (124: no end
#                                        within VM_TIMEOUT, 125: the script left no status)
#
# Environment: VM_MIRROR (Debian's mirror; by default the first of this host's apt sources),
# VM_TIMEOUT (s, 1500), VM_MEM (MiB, 2048), VM_CPUS (2), VM_ACCEL (tcg; kvm where nested KVM
# boots), VM_WORK (the boot's disk image and console log; a new folder under /var/tmp by default,
# removed after a boot that ended well unless VM_KEEP=1).
set -u
me=vm_machine
die() { echo "$me: $*" >&2; exit 2; }
say() { echo "$me: $*" >&2; }
[ "$(id -u)" = 0 ] || die "run as root"

prefix=/opt/orvanevpn
group=orvanevpn
unit=OrvaneVPNSvc.service
# Inside the root: the mark of a finished make, the boot's runner and the CA of the server.
made_mark=/var/lib/vmcheck/made
runner_dir=/usr/local/lib/vmcheck
ca_dir=/etc/vmcheck/ca

# The host packages each tool comes from.
host_tools="debootstrap:debootstrap qemu-system-x86_64:qemu-system-x86 mkfs.ext4:e2fsprogs debugfs:e2fsprogs"
# A booted machine, the programs a member's connection uses, and the Qt 6 runtime of the
# installed service, VPN program and client.
root_packages="systemd systemd-sysv udev dbus kmod linux-image-amd64 initramfs-tools util-linux
  procps iproute2 openssl ca-certificates python3 openvpn softhsm2 opensc p11-kit p11-kit-modules
  libqt6core6 libqt6network6 libqt6remoteobjects6 libqt6dbus6 libqt6gui6 libqt6widgets6 libqt6xml6
  libqt6core5compat6 qt6-qpa-plugins libquazip1-qt6-1 libqt6keychain1"

in_root() { # DIR, then a command run in it with a plain environment
  local d=$1; shift
  env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive chroot "$d" "$@"
}
made_root() { # DIR: its absolute path, or the command ends
  local d
  d=$(readlink -f "$1") && [ -f "$d$made_mark" ] && [ -x "$d/bin/sh" ] || die "$1 is no root '$me make' finished"
  echo "$d"
}

cmd_setup() {
  local want="" t
  for t in $host_tools; do
    command -v "${t%%:*}" >/dev/null || PATH=$PATH:/usr/sbin:/sbin command -v "${t%%:*}" >/dev/null || want="$want ${t#*:}"
  done
  command -v cmake >/dev/null || want="$want cmake"
  [ -z "$want" ] && return 0
  # shellcheck disable=SC2086 # a list of package names
  want=$(printf '%s\n' $want | sort -u | paste -sd ' ')
  say "installing from Debian: $want"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $want >&2 ||
    { apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $want >&2; } ||
    die "apt-get install $want failed"
}

host_mirror() {
  [ -n "${VM_MIRROR:-}" ] && { echo "$VM_MIRROR"; return; }
  local f m
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    m=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' "$f" | grep -v security | head -1)
    [ -n "$m" ] && { echo "$m"; return; }
  done
  m=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' | grep -v security | head -1)
  [ -n "$m" ] || die "this host's apt sources name no Debian mirror: set VM_MIRROR"
  echo "$m"
}

mounts=()
unmount_all() {
  local i
  for (( i=${#mounts[@]}-1; i>=0; i-- )); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
  mounts=()
}

cmd_make() {
  [ $# = 1 ] || die "usage: $me make DIR"
  command -v debootstrap >/dev/null || die "no debootstrap: run '$me setup'"
  mkdir -p "$1" || die "cannot make $1"
  local d; d=$(readlink -f "$1")
  [ -f "$d$made_mark" ] && { say "$d is made already"; return 0; }
  local log=$d.make.log t0=$SECONDS mirror
  mirror=$(host_mirror) || exit 2
  if [ -f "$d/etc/debian_version" ] && [ -d "$d/var/lib/dpkg/info" ] && [ -x "$d/usr/bin/apt-get" ]; then
    say "completing the make that was cut short in $d (log $log)"
  elif [ -n "$(ls -A "$d")" ]; then
    die "$d holds files that are not a root of an earlier make"
  else
    say "debootstrap bookworm (minbase) from $mirror into $d (log $log)"
    timeout 1800 debootstrap --variant=minbase bookworm "$d" "$mirror" >"$log" 2>&1 ||
      { tail -n 5 "$log" >&2; die "debootstrap failed (log $log)"; }
  fi
  # The root's apt reads the mirror the root came from, and the security updates this host reads.
  {
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    cat /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null | sed -n 's/^\(URIs:\|deb\)[[:space:]].*\(http[^[:space:]]*-security\).*/\2/p' |
      head -1 | while read -r u; do echo "deb $u bookworm-security main"; done
  } >"$d/etc/apt/sources.list"
  trap unmount_all EXIT
  mount -t proc proc "$d/proc" && mounts+=("$d/proc") &&
    mount --bind /dev "$d/dev" && mounts+=("$d/dev") &&
    mount --bind /dev/pts "$d/dev/pts" && mounts+=("$d/dev/pts") &&
    mount -t sysfs sysfs "$d/sys" && mounts+=("$d/sys") || die "cannot mount proc, dev and sys in $d"
  # Daemons the packages bring are not started in the host.
  printf '#!/bin/sh\nexit 101\n' >"$d/usr/sbin/policy-rc.d" && chmod 755 "$d/usr/sbin/policy-rc.d"
  say "apt-get install in $d: a booted machine, openvpn, SoftHSM2 and the Qt 6 runtime"
  # shellcheck disable=SC2086
  timeout 2400 env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    chroot "$d" sh -c 'apt-get update -q && apt-get install -y -q --no-install-recommends "$@" && apt-get clean' - $root_packages \
    >>"$log" 2>&1 || { tail -n 8 "$log" >&2; die "apt-get install in $d failed (log $log)"; }
  rm -f "$d/usr/sbin/policy-rc.d"
  unmount_all
  trap - EXIT
  ls "$d"/boot/vmlinuz-* "$d"/boot/initrd.img-* >/dev/null 2>&1 || die "$d has no kernel or initramfs (log $log)"
  echo vmcheck >"$d/etc/hostname"
  printf '127.0.0.1\tlocalhost\n127.0.1.1\tvmcheck\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$d/etc/hosts"
  echo '/dev/vda / ext4 rw,relatime 0 1' >"$d/etc/fstab"
  # No network reaches it: root's console login needs no password. The journal is kept on disk.
  in_root "$d" passwd -d root >/dev/null
  mkdir -p "$d/var/log/journal" "$(dirname "$d$made_mark")"
  echo "bookworm $(basename "$(ls "$d"/boot/vmlinuz-* | sort -V | tail -1)") $(date -u +%FT%TZ)" >"$d$made_mark"
  mv "$log" "$d/var/log/vmcheck-make.log"
  say "made $d in $((SECONDS - t0)) s"
}

cmd_layer() {
  [ $# = 2 ] || die "usage: $me layer BASE DIR"
  local base dir=$2
  base=$(made_root "$1") || exit 2
  mkdir -p "$dir" "$dir.changes/upper" "$dir.changes/work" || die "cannot make $dir"
  dir=$(readlink -f "$dir")
  mountpoint -q "$dir" && die "$dir is mounted already"
  mount -t overlay overlay -o "lowerdir=$base,upperdir=$dir.changes/upper,workdir=$dir.changes/work" "$dir" ||
    die "cannot mount an overlay of $base on $dir"
}

cmd_unlayer() {
  [ $# = 1 ] || die "usage: $me unlayer DIR"
  local dir; dir=$(readlink -f "$1")
  if mountpoint -q "$dir"; then umount "$dir" || die "cannot unmount $dir"; fi
  rm -rf --one-file-system "$dir.changes"
  rmdir "$dir" 2>/dev/null
  return 0
}

cmd_install() {
  [ $# = 2 ] || die "usage: $me install DIR BUILD"
  local d b=$2 lacking
  d=$(made_root "$1") || exit 2
  [ -f "$b/cmake_install.cmake" ] || die "$b is no configured build folder"
  umask 022
  rm -rf "${d:?}$prefix"
  DESTDIR=$d cmake --install "$b" --prefix "$prefix" >/dev/null || die "cmake --install $b failed"
  # As scripts/install.sh leaves it: root alone changes what the service runs as root; the log
  # writer, run as her, may be run but not read.
  chown -R root:root "$d$prefix" && chmod -R go-w "$d$prefix" && chmod 0711 "$d$prefix/orvane_log_writer" ||
    die "cannot set the owner and modes of $d$prefix"
  in_root "$d" sh -c "getent group $group >/dev/null || groupadd --system $group" || die "cannot make the group $group"
  mkdir -p "$d/usr/local/bin" && ln -sfn "$prefix/orvanevpn" "$d/usr/local/bin/orvanevpn"
  [ -f "$d$prefix/share/systemd/$unit" ] || die "$b installs no $unit"
  cp "$d$prefix/share/systemd/$unit" "$d/etc/systemd/system/$unit"
  in_root "$d" systemctl enable "$unit" >/dev/null 2>&1 || die "systemctl enable $unit failed in $d"
  # A library the installed programs need and the root lacks would stop the unit at boot.
  lacking=$(find "$d$prefix" -type f \( -perm -u+x -o -name '*.so*' \) | while read -r f; do
              [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = 177ELF ] || continue
              in_root "$d" ldd "${f#"$d"}" 2>/dev/null | awk -v f="${f#"$d"}" '/not found/ { print f ": " $1 }'
            done | sort -u)
  [ -z "$lacking" ] || { printf '  %s\n' "$lacking" >&2; die "the root lacks libraries the build links (add their packages to the make)"; }
  say "installed $b into $d$prefix, $unit enabled"
}

cmd_server() {
  [ $# = 1 ] || die "usage: $me server DIR"
  local d; d=$(made_root "$1") || exit 2
  local c=$d$ca_dir
  if [ ! -f "$c/server.crt" ]; then
    mkdir -p "$c" && chmod 700 "$c" || die "cannot make $c"
    ( cd "$c" &&
      openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.crt \
        -subj /CN=vmcheck-ca -days 3650 &&
      openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
        -subj /CN=vmcheck-server &&
      openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 3650 -out server.crt \
        -extfile <(printf 'keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n') ) >/dev/null 2>&1 ||
      die "openssl could not make the server's CA and certificate"
    chmod 644 "$c/ca.crt"
  fi
  # TLS on the loopback and no tunnel device: her connection reaches "connected" and changes no route.
  cat >"$d/etc/systemd/system/vmcheck-openvpn.service" <<EOF
[Unit]
Description=Loopback OpenVPN server of the booted check
Before=vmcheck-run.service
[Service]
ExecStart=/usr/sbin/openvpn --dev null --local 127.0.0.1 --lport 1194 --proto udp --tls-server --dh none --ca $ca_dir/ca.crt --cert $ca_dir/server.crt --key $ca_dir/server.key --verb 3
[Install]
WantedBy=multi-user.target
EOF
  in_root "$d" systemctl enable vmcheck-openvpn.service >/dev/null 2>&1 || die "cannot enable the loopback server"
  say "loopback server 127.0.0.1:1194 udp in $d, CA $ca_dir/ca.crt"
}

cmd_user() {
  [ $# = 3 ] || die "usage: $me user DIR NAME PASSWORD"
  local d u=$2 pw=$3 home
  d=$(made_root "$1") || exit 2
  [ -f "$d$ca_dir/ca.key" ] || die "no server in $d: run '$me server' first"
  in_root "$d" sh -c "getent group $group >/dev/null || groupadd --system $group; id -u $u >/dev/null 2>&1 || useradd -m -s /bin/bash -G $group $u" || die "cannot add $u"
  home=$(in_root "$d" getent passwd "$u" | cut -d: -f6)
  local h=$d$home
  chmod 700 "$h"
  mkdir -p "$h/.config/softhsm2" "$h/tokens"
  printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$home" >"$h/.config/softhsm2/softhsm2.conf"
  local w; w=$(mktemp -d /var/tmp/vmcheck-user.XXXXXX) || die "no scratch folder"
  ( cd "$w" &&
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout her.key -out her.csr -subj "/CN=$u" &&
    openssl x509 -req -in her.csr -CA "$d$ca_dir/ca.crt" -CAkey "$d$ca_dir/ca.key" -CAcreateserial -days 3650 -out her.crt \
      -extfile <(printf 'keyUsage=digitalSignature\nextendedKeyUsage=clientAuth\n') &&
    openssl pkcs12 -export -inkey her.key -in her.crt -certfile "$d$ca_dir/ca.crt" -passout "pass:$pw" -out "$h/$u.p12" ) \
    >/dev/null 2>&1 || { rm -rf "$w"; die "openssl could not make $u's PKCS#12 file"; }
  rm -rf "$w"
  cp "$d$ca_dir/ca.crt" "$h/ca.crt"
  printf '%s\n' 'dev null' 'remote 127.0.0.1 1194' 'proto udp' 'tls-client' 'ca ca.crt' 'remote-cert-tls server' 'verb 3' \
    "pkcs12 $u.p12" >"$h/loopback-p12.ovpn"
  in_root "$d" chown -R "$u:" "$home"
  say "$u in $group: home $home, ~/$u.p12 (password $pw), ~/loopback-p12.ovpn"
}

# What a boot adds to the root: a target after multi-user.target that runs the script once the
# service's and the server's starts have ended, and powers off; the script's output goes to the
# second serial port, its exit status to the disk. No unit of the machine's own is named like the
# service's, whose cgroup folders the check looks for by name.
add_runner() {
  local d=$1 script=$2
  mkdir -p "$d$runner_dir"
  install -m 755 "$script" "$d$runner_dir/script"
  cat >"$d$runner_dir/run" <<EOF
#!/bin/bash
stty -F /dev/ttyS1 raw -echo 2>/dev/null
rm -f $runner_dir/rc
cd /root && $runner_dir/script >/dev/ttyS1 2>&1 </dev/null
echo \$? >$runner_dir/rc
sync
EOF
  chmod 755 "$d$runner_dir/run"
  cat >"$d/etc/systemd/system/vmcheck-run.service" <<EOF
[Unit]
Description=The booted check's script
After=multi-user.target $unit vmcheck-openvpn.service
SuccessAction=poweroff
FailureAction=poweroff
[Service]
Type=oneshot
ExecStart=$runner_dir/run
TimeoutStartSec=infinity
EOF
  cat >"$d/etc/systemd/system/vmcheck.target" <<EOF
[Unit]
Description=multi-user.target and then the booted check's script
Requires=multi-user.target vmcheck-run.service
After=multi-user.target vmcheck-run.service
AllowIsolate=yes
EOF
}

cmd_boot() {
  [ $# = 3 ] || die "usage: $me boot DIR v2|v1 SCRIPT"
  local d mode=$2 script=$3 cg=
  d=$(made_root "$1") || exit 2
  case $mode in v2) ;; v1) cg=systemd.unified_cgroup_hierarchy=0 ;; *) die "no hierarchy $mode (v2 or v1)" ;; esac
  [ -f "$script" ] || die "no script $script"
  command -v qemu-system-x86_64 >/dev/null || die "no qemu-system-x86_64: run '$me setup'"
  local kernel initrd
  kernel=$(ls "$d"/boot/vmlinuz-* | sort -V | tail -1) && initrd=$(ls "$d"/boot/initrd.img-* | sort -V | tail -1) ||
    die "no kernel or initramfs in $d/boot"
  local work own=0
  if [ -n "${VM_WORK:-}" ]; then work=$VM_WORK; mkdir -p "$work" || die "cannot make $work"
  else work=$(mktemp -d /var/tmp/vmcheck-boot.XXXXXX) || die "no folder for the disk image"; own=1; fi
  add_runner "$d" "$script"
  # Each boot writes to a copy of the root: what it changes never reaches DIR.
  local img=$work/disk.img size
  size=$(( $(du -sm --one-file-system "$d" | cut -f1) + 1536 ))
  rm -f "$img"
  mkfs.ext4 -q -F -L vmcheck -d "$d" "$img" "${size}M" >/dev/null || die "mkfs.ext4 -d $d failed"
  : >"$work/out.log"
  local accel=${VM_ACCEL:-tcg} cpu=max
  [ "$accel" = kvm ] && cpu=host
  timeout -k 10 "${VM_TIMEOUT:-1500}" qemu-system-x86_64 -machine "q35,accel=$accel" -cpu "$cpu" \
    -m "${VM_MEM:-2048}" -smp "${VM_CPUS:-2}" -kernel "$kernel" -initrd "$initrd" \
    -drive "file=$img,format=raw,if=virtio" -device virtio-rng-pci -net none -display none -no-reboot -monitor none \
    -serial "file:$work/console.log" -chardev "file,id=script,path=$work/out.log" -serial chardev:script \
    -append "root=/dev/vda rw console=ttyS0 panic=-1 systemd.unit=vmcheck.target $cg" \
    </dev/null >"$work/qemu.log" 2>&1 &
  local qemu=$! rc
  trap 'kill $qemu 2>/dev/null' EXIT
  trap 'kill $qemu 2>/dev/null; wait $qemu; [ $own = 1 ] && rm -rf "$work"; exit 130' INT TERM
  tail -n +1 -F --pid=$qemu "$work/out.log" 2>/dev/null &
  local follower=$!
  wait $qemu; rc=$?
  wait $follower 2>/dev/null
  trap - EXIT INT TERM
  if [ $rc = 124 ] || [ $rc = 137 ]; then
    say "the machine did not power off within ${VM_TIMEOUT:-1500} s ($mode); console: $work/console.log"
    tail -n 15 "$work/console.log" | tr -d '\r' >&2; exit 124
  fi
  local status
  status=$(debugfs -R "cat $runner_dir/rc" "$img" 2>/dev/null | tr -dc 0-9)
  if [ -z "$status" ]; then
    say "the script left no exit status (qemu ended $rc, $mode); console: $work/console.log"
    tail -n 15 "$work/console.log" | tr -d '\r' >&2; cat "$work/qemu.log" >&2; exit 125
  fi
  [ $own = 1 ] && [ "${VM_KEEP:-0}" != 1 ] && rm -rf "$work"
  exit "$status"
}

[ $# -ge 1 ] || { sed -n '/^#   vm_machine.sh/,/^#$/s/^# \{0,3\}//p' "$0" >&2; exit 2; }
verb=$1; shift
case $verb in
  setup|make|layer|unlayer|install|server|user|boot) "cmd_$verb" "$@" ;;
  *) die "no verb $verb (setup, make, layer, unlayer, install, server, user, boot)" ;;
esac

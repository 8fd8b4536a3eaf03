#!/usr/bin/env bash
# A member's attempts on a booted Debian 12 (systemd 252, Debian's kernel, under qemu), with
# cgroup v2 as it boots and with the v1 hierarchies: the installed unit, and a hand start in a
# scope systemd made. Our suite runs in containers without systemd; this is where the unit's
# Delegate=, Type=notify and each attempt's pids cgroup meet a hierarchy systemd owns.
#
#   tests/vm/booted_check.sh [BUILD] [v2|v1]...    (as root; both hierarchies by default)
#
# BUILD is a configured build folder with the tests' programs (scripts/build.sh's build, the
# checkout's build/ by default). The machine is vm_machine.sh's: the host's tools it needs are
# installed first (its setup), its root is made once in VM_BASE (/var/tmp/orvane-debian12) when
# missing and layered for each run, so the made root stays clean. Each boot prints
# "PASS|FAIL <v1|v2> <unit|scope|login|boot> <check>" lines and a RESULT line; the exit status is
# 0 when every boot passed. Not run by CI: a boot takes minutes under emulation and needs qemu.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
me=booted_check
die() { echo "$me: $*" >&2; exit 2; }
[ "$(id -u)" = 0 ] || die "run as root"
build=$repo/build
case ${1:-} in v1|v2|'') ;; *) build=$1; shift ;; esac
[ -d "$build" ] || die "no build folder $build (bash scripts/build.sh makes build/)"
build=$(readlink -f "$build")
modes=("$@"); [ ${#modes[@]} -gt 0 ] || modes=(v2 v1)
for m in "${modes[@]}"; do case $m in v1|v2) ;; *) die "no hierarchy $m (v1 or v2)";; esac; done

vm=$here/vm_machine.sh
base=${VM_BASE:-/var/tmp/orvane-debian12}
"$vm" setup || die "the host lacks the machine's tools"

client=$build/service/orvane_ro_client
sleepers=$build/service/liborvane_hostile_module.so
[ -x "$client" ] && [ -f "$sleepers" ] || die "$build lacks the tests' client or hostile module (build orvane_ro_client and orvane_hostile_module)"

# Her settings in the machine.
member=alice p12_password=alice-p12 pin=12345678 so_pin=87654321
prefix=/opt/orvanevpn socket=/run/orvanevpn/tessaly.sock
softhsm=/usr/lib/softhsm/libsofthsm2.so proxy=/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so

if [ ! -f "$base/var/lib/vmcheck/made" ]; then
  echo "$me: making the machine's root in $base (once, a few minutes)"
  "$vm" make "$base" || die "cannot make the machine in $base"
fi

t=$(mktemp -d /var/tmp/orvane-booted.XXXXXX) || die "no folder for the root"
rmdir "$t"
work=$(mktemp -d /var/tmp/orvane-booted-work.XXXXXX) || die "no work folder"
chmod 755 "$work"
mounts=()
cleanup() {
  local i
  for (( i=${#mounts[@]}-1; i>=0; i-- )); do umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}"; done
  "$vm" unlayer "$t" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$vm" layer "$base" "$t" || die "cannot layer $base"
"$vm" install "$t" "$build" || die "cannot install $build"
"$vm" server "$t" || die "no loopback server"
"$vm" user "$t" "$member" "$p12_password" || die "no member $member"

inroot() { env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 chroot "$t" "$@"; }
# As her in the root, with the home and groups her login has (SoftHSM2 reads ~/.config/softhsm2).
ashers() { env -i HOME="$home" PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 chroot --userspec="$member:$member" \
             --groups="$(inroot id -Gn "$member" | tr ' ' ,)" "$t" sh -c "cd $home && $*"; }
home=$(inroot getent passwd "$member" | cut -d: -f6)
h=$t$home
for m in proc dev sys; do
  case $m in proc) mount -t proc proc "$t/proc";; dev) mount --bind /dev "$t/dev";; sys) mount -t sysfs sysfs "$t/sys";; esac ||
    die "cannot mount $m in the root"
  mounts+=("$t/$m")
done

# The tests' client of the remote interface and the driver, where root in the machine runs them.
lib=$t/usr/local/lib/orvane-check
mkdir -p "$lib"
install -m 755 "$client" "$lib/orvane_ro_client"
install -m 755 "$here/member.py" "$here/cgroup_tree.sh" "$lib/"
printf 'member=%s\np12_password=%s\npin=%s\nprefix=%s\nsocket=%s\n' "$member" "$p12_password" "$pin" "$prefix" "$socket" >"$lib/check.env"
missing=$(inroot ldd /usr/local/lib/orvane-check/orvane_ro_client | grep 'not found')
[ -z "$missing" ] || die "the root lacks libraries of the client: $missing"

# Her token in her own SoftHSM2 folder: her key and certificate (from her PKCS#12 file) under id
# 01, and in its storage a container of them the PIN opens, as her client writes one.
openssl pkcs12 -in "$h/$member.p12" -passin "pass:$p12_password" -nocerts -nodes 2>/dev/null |
  openssl pkcs8 -topk8 -nocrypt -outform DER -out "$h/key.der" || die "cannot read her key"
openssl pkcs12 -in "$h/$member.p12" -passin "pass:$p12_password" -clcerts -nokeys 2>/dev/null |
  openssl x509 -outform DER -out "$h/cert.der" || die "cannot read her certificate"
openssl pkcs12 -in "$h/$member.p12" -passin "pass:$p12_password" -nodes 2>/dev/null >"$work/both.pem" &&
  openssl pkcs12 -export -in "$work/both.pem" -passout "pass:$pin" -out "$h/storage.p12" || die "cannot make her container"
rm -f "$work/both.pem"
inroot chown "$member:" "$home/key.der" "$home/cert.der" "$home/storage.p12"
onToken="pkcs11-tool --module $softhsm --token-label $member --login --pin $pin"
ashers "softhsm2-util --init-token --free --label $member --so-pin $so_pin --pin $pin" >/dev/null || die "softhsm2-util --init-token failed"
ashers "$onToken --write-object key.der --type privkey --id 01 --label vpn" >/dev/null &&
  ashers "$onToken --write-object cert.der --type cert --id 01 --label vpn" >/dev/null &&
  ashers "$onToken --write-object storage.p12 --type data --label key_container --application-label ccx509 --private" >/dev/null ||
  die "pkcs11-tool cannot write her token"
rm -f "$h/key.der" "$h/storage.p12"
id=$(ashers "openvpn --show-pkcs11-ids $softhsm" | sed -n 's/^[[:space:]]*Serialized id:[[:space:]]*//p' | head -1)
[ -n "$id" ] || die "openvpn shows no pkcs11-id of her token"
echo "$me: her token $member, key $id"

# Her configurations: as `user` wrote the PKCS#12 one, with her token key, with her token's
# storage, and one whose module (hers, through p11-kit's proxy) forks sleepers until refused.
common=$(sed '/^pkcs12 /d' "$h/loopback-p12.ovpn")
printf '%s\npkcs11-providers %s\npkcs11-id %s\n' "$common" "$softhsm" "'$id'" >"$h/loopback-key.ovpn"
printf '%s\nP12storage #\npkcs11-id-management\npkcs11-providers %s\n' "$common" "$softhsm" >"$h/loopback-storage.ovpn"
printf '%s\npkcs11-providers %s\npkcs11-id %s\n' "$common" "$proxy" "'her/token/1/card/01'" >"$h/loopback-sleepers.ovpn"
mkdir -p "$h/.config/pkcs11/modules"
install -m 755 "$sleepers" "$h/her-sleepers.so"
printf 'module: %s/her-sleepers.so\n' "$home" >"$h/.config/pkcs11/modules/her.module"
inroot chown -R "$member:" "$home"

for (( i=${#mounts[@]}-1; i>=0; i-- )); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
mounts=()

status=0
for m in "${modes[@]}"; do
  echo "== booting $m ($(date -u +%T))"
  VM_TIMEOUT=${VM_TIMEOUT:-1500} "$vm" boot "$t" "$m" "$here/in_vm.sh"; rc=$?
  echo "== $m ended with $rc ($(date -u +%T))"
  [ $rc = 0 ] || status=1
done
exit $status

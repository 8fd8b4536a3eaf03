#!/usr/bin/env bash
# What Bouncy Castle's ordinary JCA/PKIX route makes on the ten DSTU 4145 curves
# (tests/oracles/dstu4145_jca_fixtures.txt), read by the openssl tool with the engine:
# certificates signed with GOST3411WITHDSTU4145 verify, and the PKCS#8 private keys read back
# to the certificates' public keys and sign what those keys verify. The fixture's certificates
# and CMS signed with GOST3411WITHDSTU4145LE are not checked here: they pair the little-endian
# signature identifier with a key under the big-endian one, and OpenSSL 3 requires an issuer's
# key type to be the one its signature identifier names.
set -euo pipefail
export OPENSSL_ENGINES="$1"
fixtures="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
E=(-engine orvane_engine)
quiet() { "$@" >"$c.log" 2>&1 || { cat "$c.log"; echo "FAILED: $*"; exit 1; }; }
unhex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }

id=
while read -r tag value; do
  case $tag in
  msg) unhex "$value" >"$work/msg" ;;
  id) id=$value ;;
  der) unhex "$value" >"$work/$id.der" ;;
  esac
done <"$fixtures"

one() { # curve number
  local n=$1 c="$work/curve$1" size
  quiet openssl x509 "${E[@]}" -inform DER -in "$c-cert-be.der" -out "$c.crt"
  quiet openssl verify "${E[@]}" -check_ss_sig -CAfile "$c.crt" "$c.crt"
  # A changed signature is refused.
  cp "$c-cert-be.der" "$c-bad.der"
  size=$(stat -c %s "$c-bad.der")
  printf '\x55' | env -u LD_PRELOAD dd of="$c-bad.der" bs=1 seek=$((size - 3)) conv=notrunc status=none
  if openssl x509 "${E[@]}" -inform DER -in "$c-bad.der" -out "$c-bad.crt" 2>/dev/null &&
    openssl verify "${E[@]}" -check_ss_sig -CAfile "$c-bad.crt" "$c-bad.crt" >/dev/null 2>&1; then
    echo "curve$n: a changed signature verified"
    exit 1
  fi
  # The PKCS#8 key is the certificate's key.
  quiet openssl pkey "${E[@]}" -inform DER -in "$c-pkcs8.der" -out "$c.key"
  quiet openssl pkey "${E[@]}" -in "$c.key" -pubout -outform DER -out "$c.key.pub"
  openssl x509 "${E[@]}" -in "$c.crt" -pubkey -noout 2>/dev/null >"$c.crt.pem"
  quiet openssl pkey "${E[@]}" -pubin -in "$c.crt.pem" -outform DER -out "$c.crt.pub"
  cmp -s "$c.key.pub" "$c.crt.pub" || { echo "curve$n: the PKCS#8 key is not the certificate's"; exit 1; }
  quiet openssl dgst "${E[@]}" -dstu34311 -sign "$c.key" -out "$c.sig" "$work/msg"
  quiet openssl dgst "${E[@]}" -dstu34311 -verify "$c.crt.pem" -signature "$c.sig" "$work/msg"
}

pids=()
for n in 0 1 2 3 4 5 6 7 8 9; do
  [[ -s "$work/curve$n-cert-be.der" && -s "$work/curve$n-pkcs8.der" ]] || { echo "fixture of curve$n missing"; exit 1; }
  (one "$n") &
  pids+=($!)
done
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done
((fail == 0))
echo "Bouncy Castle JCA fixtures ok"

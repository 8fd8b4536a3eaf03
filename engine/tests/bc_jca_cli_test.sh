#!/usr/bin/env bash
# What Bouncy Castle's ordinary JCA/PKIX route makes on the ten DSTU 4145 curves
# (tests/oracles/dstu4145_jca_fixtures.txt), read by the openssl tool with the engine. Its keys
# are written under the big-endian identifier; certificates signed with GOST3411WITHDSTU4145
# (big-endian) and GOST3411WITHDSTU4145LE (little-endian) and the CMS signed with the latter
# verify, a changed signature is refused, and the PKCS#8 private keys read back to the
# certificates' public keys, keep their identifier and sign what those keys verify.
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

# Writes 0x55 over the byte at offset $2 of file $1.
poke() { printf '\x55' | env -u LD_PRELOAD dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

one() { # curve number
  local n=$1 c="$work/curve$1" size order at
  for order in be le; do
    quiet openssl x509 "${E[@]}" -inform DER -in "$c-cert-$order.der" -out "$c-$order.crt"
    quiet openssl verify "${E[@]}" -check_ss_sig -CAfile "$c-$order.crt" "$c-$order.crt"
    # A changed signature is refused.
    cp "$c-cert-$order.der" "$c-bad.der"
    size=$(stat -c %s "$c-bad.der")
    poke "$c-bad.der" $((size - 3))
    if openssl x509 "${E[@]}" -inform DER -in "$c-bad.der" -out "$c-bad.crt" 2>/dev/null &&
      openssl verify "${E[@]}" -check_ss_sig -CAfile "$c-bad.crt" "$c-bad.crt" >/dev/null 2>&1; then
      echo "curve$n: a changed $order signature verified"
      exit 1
    fi
  done
  cp "$c-be.crt" "$c.crt"
  # The CMS verifies against its certificate and gives the message; with a byte of its
  # signature (the last OCTET STRING) changed it is refused.
  quiet openssl cms "${E[@]}" -verify -inform DER -in "$c-cms-le.der" -CAfile "$c-le.crt" -out "$c.content"
  cmp -s "$c.content" "$work/msg" || { echo "curve$n: the CMS content differs"; exit 1; }
  at=$(openssl asn1parse -inform DER -in "$c-cms-le.der" | grep 'OCTET STRING' | tail -1 |
    sed -E 's/^ *([0-9]+):.*hl= *([0-9]+) l= *([0-9]+).*/\1 + \2 + \3 \/ 2/')
  cp "$c-cms-le.der" "$c-bad.cms"
  poke "$c-bad.cms" $((at))
  if openssl cms "${E[@]}" -verify -inform DER -in "$c-bad.cms" -CAfile "$c-le.crt" -out /dev/null >/dev/null 2>&1; then
    echo "curve$n: a changed CMS signature verified"
    exit 1
  fi
  # The PKCS#8 key is the certificate's key.
  quiet openssl pkey "${E[@]}" -inform DER -in "$c-pkcs8.der" -out "$c.key"
  quiet openssl pkey "${E[@]}" -in "$c.key" -pubout -outform DER -out "$c.key.pub"
  openssl x509 "${E[@]}" -in "$c.crt" -pubkey -noout 2>/dev/null >"$c.crt.pem"
  quiet openssl pkey "${E[@]}" -pubin -in "$c.crt.pem" -outform DER -out "$c.crt.pub"
  cmp -s "$c.key.pub" "$c.crt.pub" || { echo "curve$n: the PKCS#8 key is not the certificate's"; exit 1; }
  # Written back, the public key is Bouncy Castle's own SubjectPublicKeyInfo, identifier and all.
  hex() { od -An -tx1 "$1" | tr -d ' \n'; }
  [[ $(hex "$c-cert-be.der") == *"$(hex "$c.key.pub")"* ]] || { echo "curve$n: the key is written otherwise"; exit 1; }
  quiet openssl dgst "${E[@]}" -dstu34311 -sign "$c.key" -out "$c.sig" "$work/msg"
  quiet openssl dgst "${E[@]}" -dstu34311 -verify "$c.crt.pem" -signature "$c.sig" "$work/msg"
}

pids=()
for n in 0 1 2 3 4 5 6 7 8 9; do
  for what in cert-be cert-le cms-le pkcs8; do
    [[ -s "$work/curve$n-$what.der" ]] || { echo "fixture curve$n-$what missing"; exit 1; }
  done
  (one "$n") &
  pids+=($!)
done
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done
((fail == 0))
echo "Bouncy Castle JCA fixtures ok"

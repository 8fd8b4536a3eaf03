#!/usr/bin/env bash
# Curves the library does not serve, with the engine as the tool's EC engine: keys are made,
# signatures and shared secrets agree with OpenSSL's own code (its method serves them).
set -euo pipefail
export OPENSSL_ENGINES="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
e=(-engine orvane_engine)
head -c 3000 /dev/urandom >"$work/msg"
for curve in secp256k1 sect571k1; do
  d="$work/$curve"
  mkdir "$d"
  openssl genpkey "${e[@]}" -algorithm EC -pkeyopt ec_paramgen_curve:$curve -out "$d/eng.pem" 2>/dev/null
  openssl pkey -in "$d/eng.pem" -pubout -out "$d/eng.pub"
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$curve -out "$d/own.pem"
  openssl pkey -in "$d/own.pem" -pubout -out "$d/own.pub"
  # Signed with the engine, verified by OpenSSL alone; and the other way round.
  openssl dgst "${e[@]}" -sha256 -sign "$d/eng.pem" -out "$d/sig1" "$work/msg" 2>/dev/null
  openssl dgst -sha256 -verify "$d/eng.pub" -signature "$d/sig1" "$work/msg" >/dev/null
  openssl dgst -sha256 -sign "$d/own.pem" -out "$d/sig2" "$work/msg"
  openssl dgst "${e[@]}" -sha256 -verify "$d/own.pub" -signature "$d/sig2" "$work/msg" 2>/dev/null | grep -q "Verified OK"
  # A wrong signature is still refused.
  ! openssl dgst "${e[@]}" -sha256 -verify "$d/eng.pub" -signature "$d/sig2" "$work/msg" >/dev/null 2>&1
  openssl pkeyutl "${e[@]}" -sign -inkey "$d/eng.pem" -in <(head -c 32 "$work/msg") -out "$d/sig3" 2>/dev/null
  openssl pkeyutl -verify -pubin -inkey "$d/eng.pub" -in <(head -c 32 "$work/msg") -sigfile "$d/sig3" >/dev/null
  # ECDH: both sides reach one secret.
  openssl pkeyutl "${e[@]}" -derive -inkey "$d/eng.pem" -peerkey "$d/own.pub" -out "$d/z1" 2>/dev/null
  openssl pkeyutl -derive -inkey "$d/own.pem" -peerkey "$d/eng.pub" -out "$d/z2"
  [[ -s "$d/z1" ]] && cmp -s "$d/z1" "$d/z2" || { echo "FAIL $curve derive"; exit 1; }
done
echo ok

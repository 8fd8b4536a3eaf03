#!/usr/bin/env bash
# DSTU 4145 keys through the real openssl tool with the engine: key generation on every
# curve, printing, self-signed certificates with GOST 34.311-95 and their verification,
# message signatures in both forms, signed data and key agreement.
set -euo pipefail
export OPENSSL_ENGINES="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
E=(-engine orvane_engine)
quiet() { "$@" >/dev/null 2>"$work/err" || { cat "$work/err"; return 1; }; }
# (dd runs without the sanitizer runtimes a sanitized build preloads: they refuse its
# aligned_alloc.)
flip() { # file, position counted from the end: one bit of that byte changes
  local size off byte
  size=$(stat -c %s "$1")
  off=$((size - $2))
  byte=$(od -An -tu1 -j "$off" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 1)))" | env -u LD_PRELOAD dd of="$1" bs=1 seek="$off" conv=notrunc status=none
}
fails() { if "$@" >/dev/null 2>&1; then echo "unexpected success: $*"; return 1; fi; }

printf 'message signed by the engine\n' >"$work/msg"
printf 'message signed by the engine!\n' >"$work/other"
sbox=$(printf '%s' 04 79 C5 FA B8 6D 3E 12 D0 9F 17 2C EA 64 B5 38 64 A3 DE C1 0B 5F 97 28 3A B4 15 C6 0D 72 E9 F8 \
  17 4E CA 25 F0 6B D9 38 1D 29 37 C0 A4 EB 58 F6 AD 5E 1F 23 7B 96 C4 80 82 70 3C F1 45 EB D6 A9)

for curve in uacurve163 uacurve167 uacurve173 uacurve179 uacurve191 uacurve233 uacurve257 uacurve307 uacurve367 uacurve431; do
  key="$work/$curve.pem"
  quiet openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt "curve:$curve" -out "$key"
  text=$(openssl pkey "${E[@]}" -in "$key" -text -noout 2>/dev/null)
  grep -q "Private-Key:" <<<"$text"
  grep -q "ASN1 OID" <<<"$text"
  quiet openssl pkey "${E[@]}" -in "$key" -pubout -out "$work/$curve.pub"
  # DER and plain forms of a message signature; another message does not verify.
  quiet openssl dgst "${E[@]}" -dstu34311 -sign "$key" -out "$work/$curve.sig" "$work/msg"
  quiet openssl dgst "${E[@]}" -dstu34311 -verify "$work/$curve.pub" -signature "$work/$curve.sig" "$work/msg"
  fails openssl dgst "${E[@]}" -dstu34311 -verify "$work/$curve.pub" -signature "$work/$curve.sig" "$work/other"
  quiet openssl dgst "${E[@]}" -dstu34311 -sign "$key" -sigopt plain_on:1 -out "$work/$curve.plain" "$work/msg"
  der=$(stat -c %s "$work/$curve.sig")
  plain=$(stat -c %s "$work/$curve.plain")
  [[ $der -eq $((plain + 2)) ]] || { echo "$curve: DER $der bytes, plain $plain"; exit 1; }
  quiet openssl dgst "${E[@]}" -dstu34311 -verify "$work/$curve.pub" -signature "$work/$curve.plain" "$work/msg"
done

# Hash values through pkeyutl (which asks for the size first), both forms.
head -c 32 /dev/urandom >"$work/hash"
quiet openssl pkeyutl "${E[@]}" -sign -inkey "$work/uacurve257.pem" -in "$work/hash" -out "$work/hash.sig"
quiet openssl pkeyutl "${E[@]}" -sign -inkey "$work/uacurve257.pem" -in "$work/hash" -pkeyopt plain_on:1 \
  -out "$work/hash.plain"
[[ $(stat -c %s "$work/hash.sig") -eq 66 && $(stat -c %s "$work/hash.plain") -eq 64 ]]
for sig in hash.sig hash.plain; do
  quiet openssl pkeyutl "${E[@]}" -verify -pubin -inkey "$work/uacurve257.pub" -in "$work/hash" -sigfile "$work/$sig"
done

# Key agreement: both sides derive the same ceil(m/8) bytes.
for curve in uacurve163 uacurve257 uacurve431; do
  quiet openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt "curve:$curve" -out "$work/peer-$curve.pem"
  quiet openssl pkey "${E[@]}" -in "$work/peer-$curve.pem" -pubout -out "$work/peer-$curve.pub"
  quiet openssl pkeyutl "${E[@]}" -derive -inkey "$work/$curve.pem" -peerkey "$work/peer-$curve.pub" -out "$work/ab"
  quiet openssl pkeyutl "${E[@]}" -derive -inkey "$work/peer-$curve.pem" -peerkey "$work/$curve.pub" -out "$work/ba"
  cmp -s "$work/ab" "$work/ba"
  m=${curve#uacurve}
  [[ $(stat -c %s "$work/ab") -eq $(((m + 7) / 8)) ]]
done

# Big-endian and Kupyna key types: generation, printing and the public key's round trip.
for type in dstu4145be k_dstu4145le; do
  quiet openssl genpkey "${E[@]}" -algorithm "$type" -pkeyopt curve:uacurve233 -out "$work/$type.pem"
  quiet openssl pkey "${E[@]}" -in "$work/$type.pem" -text -noout
  quiet openssl pkey "${E[@]}" -in "$work/$type.pem" -pubout -outform DER -out "$work/$type.der"
  quiet openssl pkey "${E[@]}" -pubin -inform DER -in "$work/$type.der" -outform DER -out "$work/$type.again"
  cmp -s "$work/$type.der" "$work/$type.again"
done
# Each type signs requests and certificates under its own signature identifier (GOST 34.311-95
# for the big-endian type, Kupyna-256 for the Kupyna type), checked by OpenSSL's own code.
for run in "dstu4145be dstu34311 1.2.804.2.1.1.1.1.3.1.1.1.1" "k_dstu4145le Dstu7564_256 1.2.804.2.1.1.1.1.3.6.1.1"; do
  read -r type md oid <<<"$run"
  quiet openssl req "${E[@]}" -new -key "$work/$type.pem" "-$md" -subj "/CN=$type" -out "$work/$type.csr"
  quiet openssl req "${E[@]}" -verify -noout -in "$work/$type.csr"
  quiet openssl req "${E[@]}" -new -x509 -key "$work/$type.pem" "-$md" -subj "/CN=$type" -days 1 -out "$work/$type.crt"
  quiet openssl verify "${E[@]}" -check_ss_sig -CAfile "$work/$type.crt" "$work/$type.crt"
  openssl asn1parse -genstr "OID:$oid" -noout -out "$work/oid.der"
  openssl x509 -in "$work/$type.crt" -outform DER | od -An -tx1 | tr -d ' \n' | grep -q "$(od -An -tx1 "$work/oid.der" | tr -d ' \n')" ||
    { echo "$type: no signature identifier $oid"; exit 1; }
done

# Self-signed certificates signed with GOST 34.311-95: with the default S-box and with a key
# of its own S-box (which the certificate's key parameters then carry).
quiet openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt "sbox:$sbox" -out "$work/sbox.pem"
for key in uacurve257 uacurve431 sbox; do
  quiet openssl req "${E[@]}" -new -x509 -key "$work/$key.pem" -dstu34311 -subj "/CN=DSTU $key" -days 30 \
    -out "$work/$key.crt"
  quiet openssl verify "${E[@]}" -check_ss_sig -CAfile "$work/$key.crt" "$work/$key.crt"
  # One bit of the signature changed: refused.
  openssl x509 -in "$work/$key.crt" -outform DER -out "$work/$key.crt.der"
  cp "$work/$key.crt.der" "$work/$key.crt.der.bad"
  flip "$work/$key.crt.der.bad" 5
  openssl x509 -inform DER -in "$work/$key.crt.der.bad" -out "$work/$key.bad.crt"
  fails openssl verify "${E[@]}" -check_ss_sig -CAfile "$work/$key.bad.crt" "$work/$key.bad.crt"
done
openssl asn1parse -in "$work/sbox.crt" | grep -q "OCTET STRING.*\[HEX DUMP\]:${sbox}"
# Issued across identifiers: the little-endian CA signs the big-endian key's request and the
# big-endian CA a little-endian key's. Both chains verify at authentication level 1, which
# rates the signatures (GOST 34.311-95, 128 bits).
quiet openssl req "${E[@]}" -new -key "$work/uacurve431.pem" -dstu34311 -subj "/CN=le by be" -out "$work/le.csr"
for run in "dstu4145be.csr uacurve257" "le.csr dstu4145be"; do
  read -r csr ca <<<"$run"
  quiet openssl x509 "${E[@]}" -req -in "$work/$csr" -CA "$work/$ca.crt" -CAkey "$work/$ca.pem" -dstu34311 -days 1 \
    -out "$work/issued.crt"
  quiet openssl verify "${E[@]}" -auth_level 1 -CAfile "$work/$ca.crt" "$work/issued.crt"
done

# Signed data: CMS and PKCS#7 signer infos name GOST 34.311-95 and the key's type; changed
# content is refused. (OpenSSL's PKCS#7 verifier hashes the signed attributes without the key,
# so there only keys with the default S-box verify; CMS hashes with the key.)
for run in "cms sbox" "cms uacurve257" "smime uacurve257"; do
  read -r tool key <<<"$run"
  quiet openssl "$tool" "${E[@]}" -sign -signer "$work/$key.crt" -inkey "$work/$key.pem" -in "$work/msg" -binary \
    -md dstu34311 -outform DER -out "$work/msg.$tool"
  quiet openssl "$tool" "${E[@]}" -verify -CAfile "$work/$key.crt" -in "$work/msg.$tool" -inform DER -binary \
    -content "$work/msg" -out /dev/null
  fails openssl "$tool" "${E[@]}" -verify -CAfile "$work/$key.crt" -in "$work/msg.$tool" -inform DER -binary \
    -content "$work/other" -out /dev/null
done
openssl cms -cmsout -print -inform DER -in "$work/msg.cms" | grep -q "algorithm: DSTU 4145-2002 little endian"
# The big-endian and Kupyna keys sign CMS under their own signature identifiers too; changed
# content is refused.
for run in "dstu4145be dstu34311 1.2.804.2.1.1.1.1.3.1.1.1.1" "k_dstu4145le Dstu7564_256 1.2.804.2.1.1.1.1.3.6.1.1"; do
  read -r type md oid <<<"$run"
  quiet openssl cms "${E[@]}" -sign -signer "$work/$type.crt" -inkey "$work/$type.pem" -in "$work/msg" -binary \
    -md "$md" -outform DER -out "$work/$type.cms"
  quiet openssl cms "${E[@]}" -verify -CAfile "$work/$type.crt" -in "$work/$type.cms" -inform DER -binary \
    -content "$work/msg" -out /dev/null
  fails openssl cms "${E[@]}" -verify -CAfile "$work/$type.crt" -in "$work/$type.cms" -inform DER -binary \
    -content "$work/other" -out /dev/null
  openssl cms "${E[@]}" -cmsout -print -inform DER -in "$work/$type.cms" 2>/dev/null | grep -A1 signatureAlgorithm |
    grep -qF "($oid)" || { echo "$type: CMS not signed under $oid"; exit 1; }
done

# A custom curve, described explicitly in the key's parameters: NIST B-233 over the trinomial
# x^233 + x^74 + 1 (a = 1), with b and the compressed base point little-endian as the
# dstu4145le type writes them (values of OpenSSL's sect233r1, point compression of DSTU 4145).
# Two keys of chosen scalars are built with openssl's own DER generator; the engine computes
# their public points, signs, verifies, certifies and agrees over the curve's values.
custom_conf() { # scalar (little-endian hex), order (hex)
  cat <<EOF
asn1=SEQUENCE:p8
[p8]
version=INTEGER:0
alg=SEQUENCE:alg
key=FORMAT:HEX,OCTETSTRING:$1
[alg]
type=OID:1.2.804.2.1.1.1.1.3.1.1
params=SEQUENCE:params
[params]
curve=SEQUENCE:curve
[curve]
field=SEQUENCE:field
a=INTEGER:1
b=FORMAT:HEX,OCTETSTRING:AD908F7D5F11FE8142CEE9203B333B2158BB23098C7F2C336CDE7E646600
n=INTEGER:0x$2
bp=FORMAT:HEX,OCTETSTRING:8A55FD7173EBF8F8368B1F39BC65EF5F75BBF13921BB1383ACCBDFC9FA00
[field]
m=INTEGER:233
k=INTEGER:74
EOF
}
n233=01000000000000000000000000000013E974E72F8A6922031D2603CFE0D7
custom_key() { # scalar, order, output
  custom_conf "$1" "$2" >"$work/p8.cnf"
  quiet openssl asn1parse -genconf "$work/p8.cnf" -out "$work/p8.der"
  quiet openssl pkey "${E[@]}" -inform DER -in "$work/p8.der" -out "$3"
}
custom_key 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789 $n233 "$work/custom.pem"
custom_key FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210FEDCBA9876 $n233 "$work/custom-peer.pem"
openssl pkey "${E[@]}" -in "$work/custom.pem" -text -noout 2>/dev/null | grep -q "Private-Key:"
quiet openssl pkey "${E[@]}" -in "$work/custom.pem" -pubout -out "$work/custom.pub"
quiet openssl pkey "${E[@]}" -in "$work/custom-peer.pem" -pubout -out "$work/custom-peer.pub"
quiet openssl dgst "${E[@]}" -dstu34311 -sign "$work/custom.pem" -out "$work/custom.sig" "$work/msg"
quiet openssl dgst "${E[@]}" -dstu34311 -verify "$work/custom.pub" -signature "$work/custom.sig" "$work/msg"
fails openssl dgst "${E[@]}" -dstu34311 -verify "$work/custom.pub" -signature "$work/custom.sig" "$work/other"
fails openssl dgst "${E[@]}" -dstu34311 -verify "$work/custom-peer.pub" -signature "$work/custom.sig" "$work/msg"
quiet openssl req "${E[@]}" -new -x509 -dstu34311 -key "$work/custom.pem" -subj "/CN=custom curve" -days 1 \
  -out "$work/custom.crt"
quiet openssl verify "${E[@]}" -check_ss_sig -CAfile "$work/custom.crt" "$work/custom.crt"
quiet openssl pkeyutl "${E[@]}" -derive -inkey "$work/custom.pem" -peerkey "$work/custom-peer.pub" -out "$work/ab"
quiet openssl pkeyutl "${E[@]}" -derive -inkey "$work/custom-peer.pem" -peerkey "$work/custom.pub" -out "$work/ba"
cmp -s "$work/ab" "$work/ba"
[[ $(stat -c %s "$work/ab") -eq 30 ]]
# The same description with the order 2n: OpenSSL's group checks pass ((2n) G = O), but an
# even order is no DSTU 4145 curve: the library refuses it and signing fails with the
# engine's error.
n233x2=02000000000000000000000000000027D2E9CE5F14D244063A4C079FC1AE
custom_key 0123456789ABCDEF $n233x2 "$work/bad.pem"
out=$(openssl dgst "${E[@]}" -dstu34311 -sign "$work/bad.pem" -out "$work/bad.sig" "$work/msg" 2>&1) \
  && { echo "signature over an invalid curve"; exit 1; }
grep -q "invalid custom curve for signature" <<<"$out" || { echo "$out"; exit 1; }

echo "dstu4145 cli ok"

#!/usr/bin/env bash
# The real openssl tool finds the module by id in OPENSSL_ENGINES and uses its generator.
set -euo pipefail
export OPENSSL_ENGINES="$1"
out=$(openssl engine -t -c orvane_engine)
echo "$out"
grep -q "(orvane_engine) OrvEngine 1.1.5 OrvPlus v2.5.7.1" <<<"$out"
grep -q "\[ available \]" <<<"$out"
hex=$(openssl rand -engine orvane_engine -hex 32 2>&1 | tail -n 1)
echo "$hex"
[[ "$hex" =~ ^[0-9a-f]{64}$ ]]
# Two processes draw from their own, independently seeded generators.
hex2=$(openssl rand -engine orvane_engine -hex 32 2>&1 | tail -n 1)
[[ "$hex2" =~ ^[0-9a-f]{64}$ && "$hex2" != "$hex" ]]
# Through an OpenSSL configuration file, as the client loads it.
cfg=$(mktemp)
cat >"$cfg" <<CFG
openssl_conf = conf
[conf]
engines = engines_sect
[engines_sect]
orvane = orvane_sect
[orvane_sect]
engine_id = orvane_engine
dynamic_path = $1/orvane_engine.so
default_algorithms = RAND
init = 1
CFG
OPENSSL_CONF="$cfg" openssl rand -hex 16 | grep -Eq '^[0-9a-f]{32}$'

work=$(mktemp -d)
trap 'rm -rf "$cfg" "$work"' EXIT

# Digests through "openssl dgst -engine": SHA as OpenSSL's own, GOST 34.311-95 and Kupyna as
# the published values.
digest() { # name, message file -> hex digest computed by the engine
  openssl dgst -engine orvane_engine "-$1" -r -out "$work/md" "$2" >/dev/null 2>&1
  cut -d' ' -f1 "$work/md"
}
head -c 100000 /dev/urandom >"$work/random"
for sha in sha1 sha224 sha256 sha384 sha512; do
  own=$(openssl dgst "-$sha" -r "$work/random" | cut -d' ' -f1)
  [[ "$(digest "$sha" "$work/random")" == "$own" ]] || { echo "engine $sha differs"; exit 1; }
done
: >"$work/empty"
printf 'abc' >"$work/abc"
counting() { printf "$(printf '\\%03o' $(seq 0 $(($1 - 1))))"; } # bytes 00, 01, ... of a length
counting 64 >"$work/m512"
counting 95 >"$work/m760"
check() { # name, file, expected hex
  local got
  got=$(digest "$1" "$2")
  [[ "${got^^}" == "$3" ]] || { echo "engine $1 of $2: $got"; exit 1; }
}
check dstu34311 "$work/empty" DA37BDF41145E39E34111775B40646E8059C2E969C1460BB98ABCCB26F0F76A5
check dstu34311 "$work/abc" A34A53504D8BA070CB73A583146167A0A3C226D793440D9CEA24465FE02251F2
check Dstu7564_256 "$work/m512" 08F4EE6F1BE6903B324C4E27990CB24EF69DD58DBE84813EE0A52F6631239875
check Dstu7564_384 "$work/m760" D9021692D84E5175735654846BA751E6D0ED0FAC36DFBC0841287DCB0B5584C75016C3DECC2A6E47C50B2F3811E351B8
check Dstu7564_512 "$work/m512" 3813E2109118CDFB5A6D5E72F7208DCCC80A2DFB3AFDFB02F46992B5EDBE536B3560DD1D7E29C6F53978AF58B444E37BA685C0DD910533BA5D78EFFFC13DE62A

# "openssl enc" works in 8 KiB chunks: stream ciphers round-trip a long file.
key32=$(printf '%064x' 7)
enc() { openssl enc -engine orvane_engine "$@" 2>/dev/null >/dev/null; }
enc -Gost28147cfb -K "$key32" -iv 0001020304050607 -in "$work/random" -out "$work/c1"
enc -d -dstu28147-cfb -K "$key32" -iv 0001020304050607 -in "$work/c1" -out "$work/p1"
cmp -s "$work/random" "$work/p1"
enc -Dstu7624ctr_128 -K "$(printf '%032x' 3)" -iv "$(printf '%032x' 4)" -in "$work/random" -out "$work/c2"
enc -d -Dstu7624ctr_128 -K "$(printf '%032x' 3)" -iv "$(printf '%032x' 4)" -in "$work/c2" -out "$work/p2"
cmp -s "$work/random" "$work/p2"
! cmp -s "$work/c1" "$work/c2"

# A key in PKCS#8 under PBES2 with the GOST 28147-89 CFB cipher and hmacWithDstu34311.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.pem" 2>/dev/null
openssl pkcs8 -topk8 -engine orvane_engine -in "$work/key.pem" -out "$work/key8.pem" \
  -v2 Gost28147cfb -v2prf hmacWithDstu34311 -passout pass:orvane >/dev/null 2>&1
parsed=$(openssl asn1parse -in "$work/key8.pem")
grep -q "HMAC DSTU Gost 34311-95" <<<"$parsed"
grep -q "DSTU Gost 28147-2009 CFB mode" <<<"$parsed"
openssl pkcs8 -engine orvane_engine -in "$work/key8.pem" -passin pass:orvane -out "$work/back.pem" >/dev/null 2>&1
cmp -s <(openssl pkey -in "$work/key.pem" -outform DER) <(openssl pkey -in "$work/back.pem" -outform DER)
! openssl pkcs8 -engine orvane_engine -in "$work/key8.pem" -passin pass:wrong -out "$work/bad.pem" >/dev/null 2>&1
echo "engine cli ok"

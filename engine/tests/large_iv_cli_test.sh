#!/usr/bin/env bash
# Ciphers whose IV is longer than the 16 bytes OpenSSL's own code keeps (Kalyna-256/512,
# Strumok) through every IV path of the openssl tool: each is refused with the engine's
# reason, never an abort and never a ciphertext under a cut or overrun IV.
set -uo pipefail
export OPENSSL_ENGINES="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1000 /dev/urandom >"$work/pt"
# A salted file as "enc -pass" writes it, so decryption gets as far as the cipher.
{ printf 'Salted__'; head -c 1008 /dev/urandom; } >"$work/salted"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.pem" 2>/dev/null
openssl req -x509 -new -key "$work/key.pem" -subj /CN=recipient -days 1 -out "$work/recipient.crt" 2>/dev/null

refused() { # what, command... (output goes to $dir/out)
  local what=$1 rc size
  shift
  rm -f "$dir/out"
  "$@" >"$dir/log" 2>&1
  rc=$?
  size=$(stat -c %s "$dir/out" 2>/dev/null || echo 0)
  # At most the 16-byte salt header that enc writes before it sets up the cipher.
  if ((rc == 0 || rc >= 128 || size > 16)) || ! grep -q "declare its length first" "$dir/log"; then
    echo "FAIL $what: rc $rc, $size bytes out"
    cat "$dir/log"
    return 1
  fi
}

one() { # cipher
  local c=$1 keylen=32 full=32 ok=0
  dir="$work/$c"
  mkdir -p "$dir"
  [[ $c == *512 ]] && keylen=64
  [[ $c == Dstu7624*512 ]] && full=64
  local key
  key=$(openssl rand -hex $keylen)
  refused "$c enc -iv (16 bytes)" openssl enc -engine orvane_engine "-$c" -K "$key" -iv "$(openssl rand -hex 16)" -in "$work/pt" -out "$dir/out" || ok=1
  refused "$c enc -iv (whole)" openssl enc -engine orvane_engine "-$c" -K "$key" -iv "$(openssl rand -hex $full)" -in "$work/pt" -out "$dir/out" || ok=1
  refused "$c enc -d -iv (whole)" openssl enc -d -engine orvane_engine "-$c" -K "$key" -iv "$(openssl rand -hex $full)" -in "$work/pt" -out "$dir/out" || ok=1
  refused "$c enc -pass" openssl enc -engine orvane_engine "-$c" -pass pass:secret -in "$work/pt" -out "$dir/out" || ok=1
  refused "$c enc -pbkdf2" openssl enc -engine orvane_engine "-$c" -pbkdf2 -pass pass:secret -in "$work/pt" -out "$dir/out" || ok=1
  refused "$c enc -d -pbkdf2" openssl enc -d -engine orvane_engine "-$c" -pbkdf2 -pass pass:secret -in "$work/salted" -out "$dir/out" || ok=1
  refused "$c pkcs8 -v2" openssl pkcs8 -engine orvane_engine -topk8 -v2 "$c" -passout pass:secret -in "$work/key.pem" -out "$dir/out" || ok=1
  refused "$c cms -encrypt" openssl cms -engine orvane_engine -encrypt -binary "-$c" -in "$work/pt" -out "$dir/out" "$work/recipient.crt" || ok=1
  return $ok
}

pids=()
for c in Dstu7624cbc_256 Dstu7624cfb_256 Dstu7624ofb_256 Dstu7624ctr_256 Dstu7624cbc_512 Dstu7624cfb_512 \
  Dstu7624ofb_512 Dstu7624ctr_512 Dstu8845_256 Dstu8845_512; do
  one "$c" &
  pids+=($!)
done
fail=0
for p in "${pids[@]}"; do wait "$p" || fail=1; done

# ECB reads no IV: the tool's key-only form works and decrypts back.
key=$(openssl rand -hex 64)
head -c 640 /dev/urandom >"$work/blocks"
openssl enc -engine orvane_engine -Dstu7624ecb_512 -nopad -K "$key" -in "$work/blocks" -out "$work/ecb" 2>/dev/null &&
  openssl enc -d -engine orvane_engine -Dstu7624ecb_512 -nopad -K "$key" -in "$work/ecb" -out "$work/back" 2>/dev/null &&
  cmp -s "$work/blocks" "$work/back" && ! cmp -s "$work/blocks" "$work/ecb" || { echo "FAIL ECB key-only"; fail=1; }
exit $fail

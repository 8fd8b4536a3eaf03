#!/usr/bin/env bash
# The engine's ECB ciphers through the real openssl tool with a key alone (ECB takes no IV):
# known answers and round trips both ways; and controls the tool reaches that the engine
# refuses, each leaving the engine's reason on the error queue the tool prints.
set -euo pipefail
export OPENSSL_ENGINES="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
E=(-engine orvane_engine)
hexof() { od -An -tx1 -v "$1" | tr -d ' \n' | tr a-f A-F; }
fromhex() { printf "$(sed 's/../\\x&/g' <<<"$1")"; }

# cipher, key, plaintext, ciphertext (hex). Kalyna-128/128: DSTU 7624:2014's own example (the
# authors' reference code). GOST 28147-89 under the DSTU 4145-2002 default S-box, the one the
# tool's contexts use: tests/oracles/gost_ref.py (written from the standard; it reproduces the
# GOST 34.311-95 appendix's published encryptions).
known() {
  local c=$1 key=$2 pt=$3 ct=$4
  fromhex "$pt" >"$work/$c.pt"
  openssl enc "${E[@]}" "-$c" -nopad -K "$key" -in "$work/$c.pt" -out "$work/$c.ct" 2>"$work/err" ||
    { echo "FAIL $c encryption without -iv"; cat "$work/err"; return 1; }
  [[ "$(hexof "$work/$c.ct")" == "$ct" ]] || { echo "FAIL $c known answer: $(hexof "$work/$c.ct")"; return 1; }
  openssl enc -d "${E[@]}" "-$c" -nopad -K "$key" -in "$work/$c.ct" -out "$work/$c.back" 2>"$work/err" ||
    { echo "FAIL $c decryption without -iv"; cat "$work/err"; return 1; }
  cmp -s "$work/$c.pt" "$work/$c.back" || { echo "FAIL $c decryption"; return 1; }
}
known Dstu7624ecb_128 000102030405060708090A0B0C0D0E0F 101112131415161718191A1B1C1D1E1F \
  81BF1C7D779BAC20E1C9EA39B4D2AD06
known Gost28147ecb 000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F \
  101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F \
  8C8107A80B43A79E6F2C0B28D2BEA063226930659ACC0E1CC609077E4812456B

# Round trips over more than the tool's 8 KiB chunk: whole blocks for GOST ECB (no padding
# with it), OpenSSL's padding for Kalyna-128 ECB.
head -c 20000 /dev/urandom >"$work/blocks"
head -c 20001 /dev/urandom >"$work/odd"
roundtrip() { # cipher, key bytes, input, enc options
  local c=$1 key in=$3
  key=$(openssl rand -hex "$2")
  shift 3
  openssl enc "${E[@]}" "-$c" "$@" -K "$key" -in "$in" -out "$work/rt.ct" 2>"$work/err" &&
    openssl enc -d "${E[@]}" "-$c" "$@" -K "$key" -in "$work/rt.ct" -out "$work/rt.back" 2>>"$work/err" &&
    cmp -s "$in" "$work/rt.back" && ! cmp -s "$in" "$work/rt.ct" ||
    { echo "FAIL $c round trip $*"; cat "$work/err"; return 1; }
}
roundtrip Gost28147ecb 32 "$work/blocks" -nopad
roundtrip Dstu7624ecb_128 16 "$work/odd"
roundtrip Dstu7624ecb_128 16 "$work/blocks" -nopad

# Refused key controls: the tool fails and prints the engine's reason.
refused() { # what, command...
  local what=$1
  shift
  if "$@" >"$work/out" 2>"$work/err"; then
    echo "FAIL $what: accepted"
    return 1
  fi
  grep -q "control refused" "$work/err" || { echo "FAIL $what: no reason"; cat "$work/err"; return 1; }
}
refused "unknown curve" openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt curve:uacurve999 -out "$work/k.pem"
refused "short S-box" openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt sbox:0102 -out "$work/k.pem"
refused "unknown control" openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt nosuch:1 -out "$work/k.pem"
# An S-box of the right size whose rows are no permutations: refused with the library's reason,
# and no key is written (signing with it would fail only later).
if openssl genpkey "${E[@]}" -algorithm dstu4145le -pkeyopt curve:uacurve163 \
  -pkeyopt "sbox:$(printf '1%.0s' {1..128})" -out "$work/bad.pem" >"$work/out" 2>"$work/err"; then
  echo "FAIL S-box that is no permutation: accepted"
  exit 1
fi
grep -q "S-box refused by GOST 28147-89" "$work/err" || { echo "FAIL S-box that is no permutation: no reason"; cat "$work/err"; exit 1; }
[[ ! -s "$work/bad.pem" ]] || { echo "FAIL S-box that is no permutation: a key was written"; exit 1; }
echo "engine ecb cli ok"

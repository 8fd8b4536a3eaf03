#!/usr/bin/env bash
# Input of Dstu4145Certificates.java: self-signed certificates that the engine makes through
# the openssl tool, one "id hex-DER" per line on standard output.
#   tests/oracles/make_dstu4145_certificates.sh build/engines > /tmp/ours.txt
set -euo pipefail
export OPENSSL_ENGINES="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
E=(-engine orvane_engine)
# The default S-box's bytes in reverse order.
sbox=0479C5FAB86D3E12D09F172CEA64B53864A3DEC10B5F97283AB415C60D72E9F8174ECA25F06BD9381D2937C0A4EB58F6AD5E1F237B96C48082703CF145EBD6A9
make() { # id, genpkey options
  local id=$1
  shift
  openssl genpkey "${E[@]}" -algorithm dstu4145le "$@" -out "$work/$id.pem" 2>/dev/null
  openssl req "${E[@]}" -new -x509 -key "$work/$id.pem" -dstu34311 -subj "/CN=engine $id" -days 3650 \
    -outform DER -out "$work/$id.der" 2>/dev/null
  echo "$id $(od -An -v -tx1 "$work/$id.der" | tr -d ' \n')"
}
make m163 -pkeyopt curve:uacurve163
make m257 -pkeyopt curve:uacurve257
make m431 -pkeyopt curve:uacurve431
make m257-sbox -pkeyopt curve:uacurve257 -pkeyopt "sbox:$sbox"

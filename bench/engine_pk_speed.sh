#!/usr/bin/env bash
# "openssl speed rsa2048 ecdsap256" through the engine's RSA and EC key methods, and the same
# run with OpenSSL's own code, one after the other on this machine.
# Usage: bench/engine_pk_speed.sh [build dir] [algorithms...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
algs=("${@:-rsa2048 ecdsap256}")
export OPENSSL_ENGINES="$build/engines"
secs="${SECONDS_PER_ALG:-3}"
echo "== orvane_engine"
openssl speed -engine orvane_engine -seconds "$secs" ${algs[*]} 2>/dev/null | grep -E '^ *(rsa|[0-9]+ bits ecdsa)|sign/s'
echo "== OpenSSL"
openssl speed -seconds "$secs" ${algs[*]} 2>/dev/null | grep -E '^ *(rsa|[0-9]+ bits ecdsa)|sign/s'

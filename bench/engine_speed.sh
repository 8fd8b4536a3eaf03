#!/usr/bin/env bash
# "openssl speed -evp" at 8 KiB blocks for the engine's Kupyna-256, GOST 34.311-95, Kalyna-128
# CTR and GOST 28147-89 CFB. The engine is loaded through a configuration file, so that its
# names exist when speed reads its options. Compare with orvane_bench's BM_Library* figures
# (the library called directly): build/bench/orvane_bench --benchmark_filter='Library|Engine'.
# Usage: bench/engine_speed.sh [build dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cfg=$(mktemp)
trap 'rm -f "$cfg"' EXIT
cat >"$cfg" <<CFG
openssl_conf = conf
[conf]
engines = engines_sect
[engines_sect]
orvane = orvane_sect
[orvane_sect]
engine_id = orvane_engine
dynamic_path = $build/engines/orvane_engine.so
default_algorithms = ALL
init = 1
CFG
for alg in Dstu7564_256 dstu34311 Dstu7624ctr_128 Gost28147cfb; do
  OPENSSL_CONF="$cfg" openssl speed -evp "$alg" -bytes 8192 -seconds "${SECONDS_PER_ALG:-3}" 2>/dev/null | tail -n 1
done

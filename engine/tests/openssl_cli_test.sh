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
trap 'rm -f "$cfg"' EXIT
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
echo "engine cli ok"

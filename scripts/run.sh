#!/usr/bin/env bash
# Sets up, builds and runs the main job: the real openssl tool loads the engine and shows
# its identity and the self-test report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export OPENSSL_ENGINES="$PWD/build/engines"
openssl engine -t -c orvane_engine
build/tools/orvane_selftest

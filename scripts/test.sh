#!/usr/bin/env bash
# Sets up, builds and runs every test. With ORVANE_SANITIZE=1 the cryptographic tests and the
# service's packet fuzz test run once more under AddressSanitizer and UBSan; by default that
# happens when the machine has the cores to fit it in the CI time budget (the sanitizer build
# is the longest step).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)
bash scripts/run_smoke.sh
if [ -z "${ORVANE_SANITIZE:-}" ]; then
  if [ "$jobs" -ge 6 ]; then ORVANE_SANITIZE=1; else ORVANE_SANITIZE=0; fi
fi
if [ "$ORVANE_SANITIZE" != "1" ]; then
  echo "Sanitizer pass skipped on $jobs cores (ORVANE_SANITIZE=1 forces it)."
else
  # The service is built too (not the client window), for the packet fuzz test against the
  # sanitized service program.
  BUILD_DIR=build-asan bash scripts/build.sh -DORVANE_SANITIZE=ON -DORVANE_BUILD_GUI=ON -DORVANE_BUILD_CLIENT=OFF \
    -DORVANE_BUILD_BENCH=OFF
  (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" -L 'crypto|engine|service-fuzz' --timeout 900)
fi

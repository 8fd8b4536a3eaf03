#!/usr/bin/env bash
# Sets up, builds and runs every test. A failed setup or build ends the script (nothing after
# them can run); the test stages run whatever an earlier one gave (a failing ctest does not
# hide the smoke test or the sanitizer stage), except that a failed sanitizer build skips its
# tests. The script reports every stage and exits non-zero if any failed.
# With ORVANE_SANITIZE=1 the cryptographic and engine tests and the service's packet fuzz and
# stress tests run once more under AddressSanitizer and UBSan; by default that happens when the
# machine has the cores to fit it in the CI time budget (6 or more). Only what runs there is
# built there.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
export QT_QPA_PLATFORM=offscreen
# CI builds treat warnings as errors (the normal build; GCC warns falsely under the sanitizers);
# elsewhere they are only shown.
werror=OFF
[ -n "${CI:-}" ] && werror=ON

# The tests' network namespaces (orvt-<tag>-<pid>, each with an nsfs mount under /run/netns),
# their mounts and folders (orvt-...), and their X servers' files: each test process marks what
# it makes in the folder ORVANE_TEST_MARKS, and the last stage checks that nothing so marked is
# left (scripts/test_leftovers.sh, tests/support/test_leftovers.h).
# What another program makes meanwhile (its own X display, another checkout's tests) is not
# the tests'.
marks=$(mktemp -d "${TMPDIR:-/tmp}/orvane-test-marks.XXXXXX") || { echo "no folder for the tests' marks" >&2; exit 1; }
trap 'rm -rf "$marks"' EXIT
export ORVANE_TEST_MARKS=$marks

declare -a names=() results=()
stage() { # stage NAME COMMAND...
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then results+=("passed"); else results+=("FAILED"); fi
  names+=("$name ($((SECONDS - start)) s)")
}
report() {
  local failed=0
  echo "=== stages"
  for i in "${!names[@]}"; do
    echo "${results[$i]}: ${names[$i]}"
    [ "${results[$i]}" = passed ] || failed=1
  done
  return $failed
}

# Setup and the build come first: nothing after them runs without them.
start=$SECONDS
bash scripts/setup.sh || { echo "setup failed ($((SECONDS - start)) s)" >&2; exit 1; }
names+=("setup ($((SECONDS - start)) s)"); results+=("passed")
start=$SECONDS
if ! bash scripts/build.sh -DORVANE_WERROR=$werror; then
  echo "the build failed ($((SECONDS - start)) s)" >&2
  exit 1
fi
names+=("build ($((SECONDS - start)) s)"); results+=("passed")
# Tests that measure round trips (label "timing") run after the parallel run, on a quiet machine.
stage "ctest" bash -c "cd build && ctest --output-on-failure -j $jobs --timeout 600 -LE timing"
stage "ctest, timing" bash -c "cd build && ctest --output-on-failure --timeout 600 -L timing"
stage "run.sh smoke test" bash scripts/run_smoke.sh

if [ -z "${ORVANE_SANITIZE:-}" ]; then
  if [ "$jobs" -ge 6 ]; then ORVANE_SANITIZE=1; else ORVANE_SANITIZE=0; fi
fi
if [ "$ORVANE_SANITIZE" != "1" ]; then
  echo "Sanitizer pass skipped on $jobs cores (ORVANE_SANITIZE=1 forces it)."
else
  # Optimised with line tables only (reports name files and lines; no full debug info), and
  # only the targets whose tests run here: the crypto and engine tests, the service program
  # and its packet fuzz and stress tests. The client window is not built; the primitives
  # library is shared, not copied whole into each test program.
  stage "sanitizer build" env BUILD_DIR=build-asan BUILD_TARGET=orvane_sanitized_tests bash scripts/build.sh \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g1" -DCMAKE_C_FLAGS_RELEASE="-O2 -g1" \
    -DORVANE_SANITIZE=ON -DORVANE_BUILD_GUI=ON -DORVANE_BUILD_CLIENT=OFF -DORVANE_BUILD_BENCH=OFF \
    -DORVANE_SHARED_CRYPTOLIB=ON
  if [ "${results[-1]}" = passed ]; then
    stage "sanitizer pass" bash -c "cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $jobs -L 'crypto|engine|service-fuzz' --timeout 1800"
  fi
fi
# The tests' users and group go when the last test using them ends (service/tests/service_users.h).
stage "test users removed" bash -c 'left=$(getent passwd | grep "^orvt-"; getent group orvt-users)
  [ -z "$left" ] || { echo "$left"; echo "left behind: userdel each orvt- user, then groupdel orvt-users" >&2; exit 1; }'
stage "test namespaces, mounts, folders, displays and lock files removed" bash -c 'left=$(bash scripts/test_leftovers.sh "$1")
  [ -z "$left" ] || { echo "$left"; echo "left behind by the tests" >&2; exit 1; }' - "$marks"
report

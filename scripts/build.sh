#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# As many compilers as there are cores, but no more than the memory holds: one takes up to
# about 1.2 GB here, so a VM with many cores and little memory would otherwise run out.
# BUILD_JOBS sets the count outright.
jobs=$(nproc 2>/dev/null || echo 2)
avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)
if [ -n "$avail_kb" ]; then
  by_memory=$((avail_kb / (1200 * 1024)))
  [ "$by_memory" -ge 1 ] || by_memory=1
  [ "$by_memory" -ge "$jobs" ] || jobs=$by_memory
fi
jobs=${BUILD_JOBS:-$jobs}
launcher=()
if command -v ccache >/dev/null; then
  # Paths relative to the checkout, so that another clone of it reuses the cache.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
# BUILD_TARGET builds one target (and what it needs) instead of everything.
cmake --build "$BUILD_DIR" -j "$jobs" ${BUILD_TARGET:+--target "$BUILD_TARGET"}

#!/usr/bin/env bash
# orvane_selftest over the built module: the report header, then one "[Ok]" line per suite
# built into the library (the full run's suites as they land), exit status 0.
set -euo pipefail
tool="$1"
module="$2/orvane_engine.so"
want_suites="$3"
out=$("$tool" "$module")
header=$(head -n1 <<<"$out")
if [[ "$header" != "Testing Orvane Cryptographic Performance Primitives Library v"* ]]; then
  echo "bad header: $header"
  exit 1
fi
lines=$(tail -n +2 <<<"$out")
ok=$(grep -c '^    \[Ok\]    ' <<<"$lines" || true)
all=$(wc -l <<<"$lines")
if [[ "$ok" != "$all" || "$ok" -lt "$want_suites" ]]; then
  echo "expected at least $want_suites [Ok] lines and nothing else:"
  echo "$out"
  exit 1
fi
echo "$ok suites ok"

#!/usr/bin/env bash
# The module exports its OpenSSL entry points and the self-test functions, nothing else:
# no library function, no weak or unique template symbol.
set -euo pipefail
module="$1/orvane_engine.so"
got=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
want=$(printf '%s\n' bind_engine crypto_self_test crypto_self_test_buff v_check)
if [[ "$got" != "$want" ]]; then
  echo "unexpected exports of $module:"
  diff <(echo "$want") <(echo "$got") | head -40
  exit 1
fi
echo "exports ok"

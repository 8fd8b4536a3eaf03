#!/usr/bin/env bash
# What the tests make under fixed names is what the README and the leftover check name: the
# users the tests make by name (svcusers::ensureUser, a script's user=) are the README's list of
# test users, both ways (the numbered ones, made in loops, are named there as ranges), and every
# file of a fixed name the tests make in /tmp is one scripts/test_leftovers.sh looks for.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
fail=0
sources=$(git ls-files '*.cpp' '*.h' '*.sh' 2>/dev/null) || sources=$(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' \) -print)

made=$( {
  grep -ohE 'ensureUser\(QStringLiteral\("orvt-[a-z0-9-]+"' $sources | grep -oE 'orvt-[a-z0-9-]+'
  grep -ohE '^\s*user=orvt-[a-z0-9-]+' $sources | grep -oE 'orvt-[a-z0-9-]+'
} | sort -u)
# The README's paragraph of test users: from the group to where they are removed.
paragraph=$(awk '/make ordinary users in a group/ { on = 1 } on { print } /The last test process using them/ { exit }' README.md)
listed=$(grep -oE '`orvt-[a-z0-9-]+`' <<<"$paragraph" | tr -d '`' | grep -vx 'orvt-users' | grep -vE '[0-9]{2}$' | sort -u)
[ -n "$paragraph" ] && [ -n "$made" ] || { echo "FAILED: no README paragraph or no test users found"; exit 1; }
missing=$(comm -23 <(echo "$made") <(echo "$listed"))
extra=$(comm -13 <(echo "$made") <(echo "$listed"))
[ -z "$missing" ] || { echo "FAILED: users the tests make that the README does not list:" $missing; fail=1; }
[ -z "$extra" ] || { echo "FAILED: users the README lists that no test makes:" $extra; fail=1; }

# Whole string literals of a /tmp path of the orvt- prefix in the code, and such paths in the scripts.
fixed=$( {
  grep -ohE '"/tmp/orvt-[A-Za-z0-9.-]+"' $(grep -E '\.(cpp|h)$' <<<"$sources") | tr -d '"'
  grep -ohE '/tmp/orvt-[A-Za-z0-9.-]+' $(grep -E '\.sh$' <<<"$sources" | grep -v 'test_leftovers.sh$')
} | sed 's|^/tmp/||' | sort -u)
[ -n "$fixed" ] || { echo "FAILED: no fixed names found"; exit 1; }
for name in $fixed; do
  grep -qF "[$name]=" scripts/test_leftovers.sh || { echo "FAILED: scripts/test_leftovers.sh does not look for /tmp/$name"; fail=1; }
done
[ $fail = 0 ] && echo "passed: users" $made "; fixed files" $fixed
exit $fail

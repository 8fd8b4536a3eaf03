#!/usr/bin/env bash
# Every user-visible text of the client must have its Ukrainian translation: lupdate runs
# over the client's sources into a copy of the translation file, and no message may be left
# unfinished.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lupdate=${LUPDATE:-/usr/lib/qt6/bin/lupdate}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$root/client/app/translations/orvanevpn_uk.ts" "$tmp/uk.ts"
(cd "$root" && find client -path '*/tests' -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.ui' \) -print) \
  | sed "s|^|$root/|" >"$tmp/files"
"$lupdate" -no-obsolete -locations none @"$tmp/files" -ts "$tmp/uk.ts" >/dev/null
python3 - "$tmp/uk.ts" <<'PY'
import sys
import xml.etree.ElementTree as ET
left = [f"{c.find('name').text}: {m.find('source').text!r}"
        for c in ET.parse(sys.argv[1]).getroot().findall("context")
        for m in c.findall("message")
        if m.find("translation").get("type") == "unfinished" or not (m.find("translation").text or "").strip()]
for line in left:
    print("untranslated:", line)
print(f"{len(left)} untranslated client texts")
sys.exit(1 if left else 0)
PY

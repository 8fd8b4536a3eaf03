#!/usr/bin/env bash
# Containers the openssl tool exported (EC P-256 key, self-signed certificate, password
# "12345678"), each with one safe's content type changed to an OID that names nothing
# (1.2.840.113549.1.7.99): their MAC then fails, while a part her password opens is left as it
# was. Damaged, whatever the changed field names. Run once; the outputs are kept beside it.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout "$tmp/k.pem" -out "$tmp/c.pem" \
  -subj /CN=damaged -days 3650 2>/dev/null
openssl pkcs12 -export -inkey "$tmp/k.pem" -in "$tmp/c.pem" -passout pass:12345678 -out "$tmp/aes.p12"
openssl pkcs12 -export -legacy -inkey "$tmp/k.pem" -in "$tmp/c.pem" -passout pass:12345678 -out "$tmp/legacy.p12"
# The nth occurrence (from 1) of the content type `oid` (its last byte) made 99.
change() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
oid = bytes.fromhex("06092a864886f70d0107" + sys.argv[2])
at = -1
for _ in range(int(sys.argv[3])):
    at = data.index(oid, at + 1)
data[at + len(oid) - 1] = 99
open(sys.argv[4], "wb").write(data)
PY
}
# openssl's order: the PFX's own data, the certificates' encryptedData (its content data), the
# key's data safe.
change "$tmp/aes.p12" 06 1 unknown-encrypted-safe-type.p12
change "$tmp/aes.p12" 01 3 unknown-data-safe-type.p12
change "$tmp/legacy.p12" 06 1 legacy-unknown-encrypted-safe-type.p12

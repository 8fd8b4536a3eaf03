#!/usr/bin/env python3
"""Prints the PBMAC1 and PBES2 self-test records (PBKDF2 over HMAC-GOST 34.311-95, the GOST
28147-89 MAC and CFB, every S-box the DSTU 4145 default) in the vector-file format, each only
when gost_ref.py and PbesPbmac.java (Bouncy Castle) agree. From the repository root:

    javac -d /tmp/pb -cp /usr/share/java/bcprov.jar tests/oracles/PbesPbmac.java
    python3 tests/oracles/pbes_pbmac_records.py /tmp/pb > cryptolib/selftest/tools/pbes_pbmac.txt

The first PBES2 plaintext is a DER PKCS #12 SafeContents holding one certificate bag; its
certificate is made here deterministically (Ed25519 from a fixed seed, fixed serial and dates)
with the Python cryptography package.
"""
import datetime
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import gost_ref as ref  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ref.selfcheck(os.path.join(ROOT, 'tests', 'vectors', 'gost.txt'))
SBOX = None
for block in open(os.path.join(ROOT, 'tests', 'vectors', 'gost.txt')).read().split('\n\n'):
    if 'id = gost28147-sbox-dstu4145-default' in block:
        SBOX = bytes.fromhex([l for l in block.splitlines() if l.startswith('sbox =')][0].split('=')[1].strip())
ref.selfcheck_pbkdf2(os.path.join(ROOT, 'tests', 'vectors', 'kdf.txt'), SBOX)


def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        ln = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        head = bytes([0x80 | len(ln)]) + ln
    return bytes([tag]) + head + body


def oid(text):
    parts = [int(x) for x in text.split('.')]
    body = bytes([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        enc = [p & 0x7F]
        p >>= 7
        while p:
            enc.append(0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(reversed(enc))
    return der(0x06, body)


def certificate(pad):
    from cryptography import x509
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    from cryptography.x509.oid import NameOID
    key = Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
    name = x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, 'UA'), x509.NameAttribute(NameOID.COMMON_NAME, 'Orvane self-test certificate')])
    # host names bring the certificate to the wanted size
    hosts = ['vpn%d.%s.orvane.example' % (i, 'a' * 60) for i in range(6)] + ['p%s.orvane.example' % ('b' * pad)]
    start = datetime.datetime(2025, 1, 1, tzinfo=datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(0x1F2E3D4C).not_valid_before(start).not_valid_after(start + datetime.timedelta(days=730))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(h) for h in hosts]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(True, False, True, True, False, False, False, False, False), critical=True)
            .sign(key, None))
    return cert.public_bytes(serialization.Encoding.DER)


def safe_contents(pad):
    cert_bag = der(0x30, oid('1.2.840.113549.1.9.22.1') + der(0xA0, der(0x04, certificate(pad))))
    bag = der(0x30, oid('1.2.840.113549.1.12.10.1.3') + der(0xA0, cert_bag))
    return der(0x30, bag)


def safe_contents_of_length(n):
    for pad in range(1, 60):
        data = safe_contents(pad)
        if len(data) == n:
            return data
        if len(data) > n:
            break
    sys.exit('no certificate gives a %d-byte SafeContents' % n)


def text(pattern, n):
    return (pattern * (n // len(pattern) + 1))[:n].encode()


PW = {8: text('password', 8), 24: text('passwordPASSWORD', 24), 40: text('passwordPASSWORD', 40)}


def salt(n):
    return text('saltSALT', n)


def pattern(n, start):
    return bytes((start + 3 * i) & 0xFF for i in range(n))


mac_forms = [(8, 32, 8, 1000), (8, 64, 12, 2000), (8, 128, 16, 4096), (8, 60, 24, 10000), (24, 96, 32, 4096),
             (40, 2, 32, 4096)]
pbes_forms = [(8, 907, 32, 10000), (8, 32, 8, 1000), (8, 64, 12, 2000), (8, 128, 16, 4096), (8, 60, 24, 10000),
              (24, 96, 32, 4096)]
mac_recs = [('pbmac1-gost-p%d-m%d-s%d-%d' % f, PW[f[0]], pattern(f[1], 0x11 * (i + 1)), salt(f[2]), f[3])
            for i, f in enumerate(mac_forms)]
pbes_recs = []
for i, f in enumerate(pbes_forms):
    pt = safe_contents_of_length(907) if i == 0 else pattern(f[1], 0x29 * (i + 1))
    iv = bytes((0xA0 + 0x10 * i + j) & 0xFF for j in range(8))
    pbes_recs.append(('pbes2-gost-p%d-d%d-s%d-%d' % f, PW[f[0]], iv, pt, salt(f[2]), f[3]))

lines = [' '.join(['mac', SBOX.hex(), pw.hex(), s.hex(), str(it), msg.hex()]) for _, pw, msg, s, it in mac_recs]
lines += [' '.join(['pbes', SBOX.hex(), pw.hex(), s.hex(), str(it), iv.hex(), pt.hex()])
          for _, pw, iv, pt, s, it in pbes_recs]
java = subprocess.run(['java', '-cp', '/usr/share/java/bcprov.jar:' + sys.argv[1], 'PbesPbmac'], input='\n'.join(lines),
                      capture_output=True, text=True, check=True).stdout.split()

keys = {}


def key(pw, s, it):
    if (pw, s, it) not in keys:
        keys[(pw, s, it)] = ref.pbkdf2(SBOX, pw, s, it, 32)
    return keys[(pw, s, it)]


bc_version = os.path.basename(os.path.realpath('/usr/share/java/bcprov.jar'))
print('# PBMAC1 (PBKDF2-HMAC-GOST 34.311-95, GOST 28147-89 MAC) and PBES2 (the same PBKDF2, GOST 28147-89 CFB),')
print('# every S-box the DSTU 4145 default, 32-byte keys. Generated by tests/oracles/pbes_pbmac_records.py:')
print('# gost_ref.py and PbesPbmac.java (%s) agree.' % bc_version)
bad = 0
for (rid, pw, msg, s, it), theirs in zip(mac_recs, java[:len(mac_recs)]):
    ours = ref.gost28147_mac(SBOX, key(pw, s, it), msg).hex().upper()
    if ours != theirs:
        print('%s: the references disagree' % rid, file=sys.stderr)
        bad = 1
        continue
    print('\nid = %s\nalg = PBMAC1-GOST28147\nsource = computed\ncheck = gost_ref.py and BC agree' % rid)
    print('password = %s\nsalt = %s\niterations = %d\nmsg = %s\nmac = %s\nalgid = 0x0A7F0384' % (
        pw.hex().upper(), s.hex().upper(), it, msg.hex().upper(), ours))
for (rid, pw, iv, pt, s, it), theirs in zip(pbes_recs, java[len(mac_recs):]):
    ours = ref.gost28147_cfb(SBOX, key(pw, s, it), iv, pt).hex().upper()
    if ours != theirs:
        print('%s: the references disagree' % rid, file=sys.stderr)
        bad = 1
        continue
    print('\nid = %s\nalg = PBES2-GOST28147-CFB\nsource = computed\ncheck = gost_ref.py and BC agree' % rid)
    print('password = %s\nsalt = %s\niterations = %d\niv = %s\npt = %s\nct = %s\nalgid = 0x09031083' % (
        pw.hex().upper(), s.hex().upper(), it, iv.hex().upper(), pt.hex().upper(), ours))
sys.exit(bad)

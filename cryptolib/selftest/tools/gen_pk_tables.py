#!/usr/bin/env python3
"""Writes the public-key known-answer tables (pk_tables.cpp) from the vector files in
tests/vectors and the oracle records in this folder. Published values (RFC 8032, RFC 7748,
PKCS #1 v2.1, the DSTU 4145-2002 example) are taken as they stand; the RSA records that no
publication fixes come from tests/oracles/rsa_selftest_records.py. Numbers are turned least
significant byte first here, never by hand.

    python3 cryptolib/selftest/tools/gen_pk_tables.py   (from the repository root)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..'))
VEC = lambda name: os.path.join(ROOT, 'tests', 'vectors', name)
OUT = os.path.join(ROOT, 'cryptolib', 'selftest', 'pk_tables.cpp')


def load_file(path):
    recs, cur = {}, None
    for line in open(path, encoding='utf-8'):
        line = line.rstrip('\n')
        if not line.strip():
            cur = None
            continue
        if line.startswith('#'):
            continue
        k, _, v = line.partition('=')
        k, v = k.strip(), v.strip()
        if k == 'id':
            cur = {'id': v}
            recs[v] = cur
        elif cur is not None:
            cur[k] = v
    return recs


class Emitter:
    def __init__(self):
        self.lines, self.n = [], 0

    def raw(self, data):
        if not data:
            return 'nullptr', 0
        self.n += 1
        name = 'k%d' % self.n
        self.lines.append('const uint8_t %s[] = {%s};' % (name, ','.join('0x%02X' % b for b in data)))
        return name, len(data)

    def field(self, data):
        name, ln = self.raw(data)
        return '%d, %s' % (ln, name)

    def params(self, items):
        """items: (type, format, bytes)"""
        if not items:
            return '0, nullptr'
        self.n += 1
        name = 'q%d' % self.n
        parts = []
        for t, f, data in items:
            b, ln = self.raw(data)
            parts.append('{%d, %d, %d, %s}' % (t, f, ln, b))
        self.lines.append('const STestParam %s[] = {%s};' % (name, ', '.join(parts)))
        return '%d, %s' % (len(items), name)


E = Emitter()
tables = []


def le(hexstr, n=None):
    b = bytes.fromhex(hexstr)[::-1]
    if n is not None:
        b = b[:n] if len(b) > n else b + bytes(n - len(b))
    return b


def u32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, 'little')


def table(name, kind, algid, recs):
    rn = name + 'Records'
    E.lines.append('const %s %s[] = {' % (kind, rn))
    for r in recs:
        E.lines.append('    {%s},' % r)
    E.lines.append('};')
    tables.append((name, kind, algid, rn, len(recs)))


# ---- EdDSA (RFC 8032, as published)
ed = load_file(VEC('eddsa.txt'))
MODES = {'Ed25519': 2, 'Ed25519ctx': 0, 'Ed25519ph': 1, 'Ed448': 0, 'Ed448ph': 1}


def eddsa_rec(r):
    items = [(1, 0, u32(MODES[r['alg']]))]
    if r.get('ctx'):
        items.append((2, 0, bytes.fromhex(r['ctx'])))
    size = 255 if r['alg'].startswith('Ed25519') else 448
    data = r['prehash'] if r['alg'].endswith('ph') else r['msg']
    return '%s, %d, %s, %s, 0, nullptr, %s, %s' % (
        E.params(items), size, E.field(bytes.fromhex(r['sk'])), E.field(bytes.fromhex(r['pk'])),
        E.field(bytes.fromhex(data)), E.field(bytes.fromhex(r['sig'])))


ED25519 = ['ed25519-pure-1', 'ed25519-pure-2', 'ed25519-pure-3', 'ed25519-pure-4', 'ed25519-pure-5',
           'ed25519-ctx-1', 'ed25519-ctx-2', 'ed25519-ctx-3', 'ed25519-ctx-4', 'ed25519-ph-1']
ED448 = sorted([k for k in ed if k.startswith('ed448-pure')], key=lambda k: int(k.rsplit('-', 1)[1])) + \
    sorted([k for k in ed if k.startswith('ed448-ph')], key=lambda k: int(k.rsplit('-', 1)[1]))
assert len(ED448) == 11
table('kEd25519', 'SEdDSATestVector', 0x0420162A, [eddsa_rec(ed[k]) for k in ED25519])
table('kEd448', 'SEdDSATestVector', 0x0420162A, [eddsa_rec(ed[k]) for k in ED448])

# ---- X25519 / X448 (RFC 7748 section 6, as published)
xd = load_file(VEC('x25519-x448.txt'))


def xdh_rec(r, size):
    return '0, nullptr, %d, %s, 11, %s, 11, %s, %s' % (
        size, E.field(bytes.fromhex(r['alice_sk'])), E.field(bytes.fromhex(r['alice_pk'])),
        E.field(bytes.fromhex(r['bob_pk'])), E.field(bytes.fromhex(r['shared'])))


table('kEdCKAS', 'SEdCKASTestVector', 0x062A0049,
      [xdh_rec(xd['x25519-rfc7748-dh'], 255), xdh_rec(xd['x448-rfc7748-dh'], 448)])

# ---- DSTU 4145-2002 example over GF(2^163)
ds = load_file(VEC('dstu4145.txt'))['dstu4145-2002-annexB-163']
M = 163
F = sum(1 << e for e in map(int, ds['poly_exponents'].split()))


def gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        b >>= 1
        a <<= 1
        if a >> M:
            a ^= F
    return r


def ginv(a):
    r, e = 1, (1 << M) - 2
    while e:
        if e & 1:
            r = gmul(r, a)
        a = gmul(a, a)
        e >>= 1
    return r


def trace(a):
    t, x = 0, a
    for _ in range(M):
        t ^= x
        x = gmul(x, x)
    return t


H = lambda k: int(ds[k], 16)
n = H('n')
d, qx, qy = H('d'), H('qx'), H('qy')
# The public point: Q = -dP; check it lies on the curve before trusting the compressed form.
a, b = H('a'), H('b')
assert gmul(qy, qy) ^ gmul(qx, qy) == gmul(gmul(qx, qx), qx) ^ gmul(a, gmul(qx, qx)) ^ b
tr = trace(gmul(qy, ginv(qx)))
assert tr in (0, 1)
compressed = (qx & ~1) | tr
u = pow(d, -1, n)
assert u < (1 << (n.bit_length() - 1)), 'key seed above the drawn width'
B = 21
half = lambda v: v.to_bytes(B, 'little') + bytes(11)
items = [(7, 0, u32(163)), (8, 0, u32(7)), (9, 0, u32(6)), (10, 0, u32(3)),
         (1, 1, le(ds['n'], B)), (2, 11, le(ds['gx'], B)), (2, 12, le(ds['gy'], B)),
         (3, 0, u32(int(ds['cofactor']))), (4, 0, u32(1)), (5, 1, le(ds['b'], B))]
rec = '%s, 163, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s' % (
    E.params(items), E.field(d.to_bytes(B, 'little')), E.field(qx.to_bytes(B, 'little')),
    E.field(qy.to_bytes(B, 'little')), E.field(compressed.to_bytes(B, 'little')), E.field(u.to_bytes(B, 'little')),
    E.field(le(ds['k'], B)), E.field(le(ds['hash'])), E.field(le(ds['r'], B)), E.field(le(ds['s'], B)),
    E.field(half(H('r')) + half(H('s'))))
table('kDstu4145', 'SECSignTestVector', 0x04110020, [rec])

# ---- RSA
rsa = load_file(VEC('rsa.txt'))
own = load_file(os.path.join(HERE, 'rsa_records.txt'))
GOST_RNG, TEST_RNG = 0x07001060, 0x070F0062


def rsa_rec(r, mem, data, expected, items=(), rng=GOST_RNG, keygen=False, e_len=None):
    e = le(r['e'], e_len)
    pq = '%s, %s' % (E.field(le(r['p'])), E.field(le(r['q']))) if keygen else '0, nullptr, 0, nullptr'
    return '%s, 1024, %s, %s, %s, %s, 0x%08X, 0, 0, 0x%08X, %s, %s' % (
        E.params(items), pq, E.field(le(r['d'], 128)), E.field(le(r['n'], 128)), E.field(e), rng, mem,
        E.field(data), E.field(le(expected, 128)))


table('kRsa1', 'SRSATestVector', 0x04000027, [
    rsa_rec(own['rsa1-keygen-1'], 0x0B001288, b'abc', own['rsa1-keygen-1']['sig'], rng=TEST_RNG, keygen=True, e_len=4),
    rsa_rec(own['rsa1-loaded-1'], 0x0B001288, bytes.fromhex(own['rsa1-loaded-1']['msg']), own['rsa1-loaded-1']['sig']),
    rsa_rec(own['rsa1-loaded-2'], 0x0B001388, bytes.fromhex(own['rsa1-loaded-2']['msg']), own['rsa1-loaded-2']['sig']),
])
table('kRsa2', 'SRSATestVector', 0x04000028, [
    rsa_rec(own['rsa2-e3-1'], 0x0B001287, b'abc', own['rsa2-e3-1']['sig']),
    rsa_rec(own['rsa2-f4-1'], 0x0B001287, bytes.fromhex(own['rsa2-f4-1']['msg']), own['rsa2-f4-1']['sig']),
    rsa_rec(own['rsa2-f4-2'], 0x0B001487, bytes.fromhex(own['rsa2-f4-2']['msg']), own['rsa2-f4-2']['sig']),
])
table('kRsaPss', 'SRSATestVector', 0x04000027, [
    rsa_rec(rsa[k], 0x0B001289, bytes.fromhex(rsa[k]['msg']), rsa[k]['sig'], items=[(1, 0, bytes.fromhex(rsa[k]['salt']))])
    for k in ('rsa-pss-int', 'rsa-pss-vect-1.1', 'rsa-pss-vect-1.2')])
table('kRsaOaep', 'SRSATestVector', 0x05000029, [
    rsa_rec(rsa[k], 0x0B00128E, bytes.fromhex(rsa[k]['msg']), rsa[k]['ct'], items=[(1, 0, bytes.fromhex(rsa[k]['seed']))])
    for k in ('rsa-oaep-int', 'rsa-oaep-vect-1.1', 'rsa-oaep-vect-1.2')])
p15 = own['rsaes-pkcs1-1']
table('kRsaPkcs1Enc', 'SRSATestVector', 0x05000029, [
    rsa_rec(p15, 0x0B00008D, bytes.fromhex(p15['msg']), p15['ct'], items=[(0, 0, bytes.fromhex(p15['ps']))])])

# ---- DSTU 9041:2020 encryption (tests/oracles/dstu9041_records.py)
d9 = load_file(os.path.join(HERE, 'dstu9041_records.txt'))


def d9_rec(r):
    h = lambda k: bytes.fromhex(r[k])
    return '0, nullptr, %s, %s, %s, %s, %s, %s, %s, %s, %s' % (
        r['N'], E.field(h('d')), E.field(h('qx')), E.field(h('qy')), E.field(h('seed')), r['memalgid'],
        E.field(h('msg')), E.field(h('encoded')), E.field(h('ct')))


for rid, name in (('dstu9041-annexG1-set00', 'kDstu9041N256'), ('dstu9041-annexG2-set05', 'kDstu9041N384'),
                  ('dstu9041-annexG3-set10', 'kDstu9041N512')):
    table(name, 'SDSTU9041TestVector', int(d9[rid]['algid'], 16), [d9_rec(d9[rid])])

# ---- ECKAS-DH1 (tests/oracles/eckas_selftest_records.py), curves item by item
curve_recs = load_file(VEC('curves.txt'))
curve_recs.update(load_file(VEC('dstu4145.txt')))
ka = load_file(os.path.join(HERE, 'eckas_records.txt'))
SMALL_A_FAMILIES = (17, 20, 21)  # a as a 32-bit value; RFC 5639 r1 curves take its bytes


def curve_items(c, family, size):
    flen = (size + 7) // 8
    nlen = (int(c['n'], 16).bit_length() + 7) // 8
    items = []
    if 'm' in c:
        exps = [int(e) for e in c['poly_exponents'].split()][:-1]
        exps += [0] * (4 - len(exps))
        items += [(7 + i, 0, u32(e)) for i, e in enumerate(exps)]
    else:
        items.append((0, 1, le(c['p'], flen)))
    items += [(1, 1, le(c['n'], nlen)), (2, 11, le(c['gx'], flen)), (2, 12, le(c['gy'], flen)),
              (3, 0, u32(int(c['cofactor'])))]
    a = int(c['a'], 16)
    if family in SMALL_A_FAMILIES:
        if 'p' in c and a != 0 and a != 1:
            a -= int(c['p'], 16)  # -3
            assert a == -3
        items.append((4, 0, u32(a)))
    else:
        items.append((4, 1, le(c['a'], flen)))
    items.append((5, 1, le(c['b'], flen)))
    return items


def ka_rec(r):
    size, algid = int(r['size']), int(r['algid'], 16)
    flen = (size + 7) // 8
    h = lambda k: le(r[k])
    return '%s, %d, %s, 11, %s, 12, %s, 11, %s, 12, %s, %s, %s, %s' % (
        E.params(curve_items(curve_recs[r['curve']], (algid >> 16) & 0xFF, size)), size, E.field(h('d')),
        E.field(h('qx')), E.field(h('qy')), E.field(h('peer_x')), E.field(h('peer_y')), r['flag0'], r['flag4'],
        E.field(h('shared')))


for algid, name in ((0x06110040, 'kEckasDstu4145'), (0x06140040, 'kEckasFips'), (0x06260040, 'kEckasBrainpoolR'),
                    (0x06150040, 'kEckasBrainpoolT')):
    table(name, 'SECKASTestVector', algid, [ka_rec(r) for r in ka.values() if int(r['algid'], 16) == algid])

# ---- ECDSA and EC-GDSA (tests/oracles/ecdsa_selftest_records.py, ecgdsa_selftest_records.py)
ecd = load_file(os.path.join(HERE, 'ecdsa_records.txt'))


def minimal(hexstr):
    b = le(hexstr)
    while len(b) > 1 and b[-1] == 0:
        b = b[:-1]
    return b


def ecdsa_rec(r):
    c = curve_recs[r['curve']]
    p = int(c['p'], 16)
    size = 224 if r['curve'] == 'curve-secp224k1' else p.bit_length()
    flen = (p.bit_length() + 7) // 8
    algid = int(r['algid'], 16)
    if algid >> 16 & 0xFF == 39:  # SEC 2 Koblitz: y^2 = x^3 + b, b small
        items = [(0, 1, le(c['p'], flen)), (1, 1, minimal(c['n'])), (2, 11, le(c['gx'], flen)),
                 (2, 12, le(c['gy'], flen)), (3, 0, u32(int(c['cofactor']))), (4, 0, u32(int(c['b'], 16)))]
    else:
        items = curve_items(c, algid >> 16 & 0xFF, size)
    rr, ss = minimal(r['r']), minimal(r['s'])
    if algid >> 16 & 0xFF == 39 or algid & 0xFF == 0x22:
        half = flen  # SEC 2 and EC-GDSA: r || s in halves of the field length
    else:
        half = flen + 11  # each value followed by eleven zero bytes
    assert len(rr) <= half and len(ss) <= half
    pad = lambda b: b + bytes(half - len(b))
    qx, qy = int(r['qx'], 16), int(r['qy'], 16)
    packed = ((qx << 1) | (qy & 1)).to_bytes((size + 1 + 7) // 8 if size != 224 else 29, 'little')
    return '%s, %d, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s' % (
        E.params(items), size, E.field(le(r['d'])), E.field(le(r['qx'])), E.field(le(r['qy'])), E.field(packed),
        E.field(le(r['key_seed'])), E.field(le(r['k'])), E.field(le(r['hash'])), E.field(rr), E.field(ss),
        E.field(pad(rr) + pad(ss)))


table('kEcdsaFips', 'SECSignTestVector', 0x04140021, [ecdsa_rec(r) for r in ecd.values() if r['algid'] == '0x04140021'])
table('kEcdsaSec2', 'SECSignTestVector', 0x04270021, [ecdsa_rec(r) for r in ecd.values() if r['algid'] == '0x04270021'])
ecg = load_file(os.path.join(HERE, 'ecgdsa_records.txt'))
table('kEcgdsa', 'SECSignTestVector', 0x04260022, [ecdsa_rec(r) for r in ecg.values()])

out = ['// Generated by tools/gen_pk_tables.py from tests/vectors, the records in tools/; do not edit by hand.',
       '#include "selftest/pk_tables.h"', '', 'namespace pkkat {', 'namespace {', '']
out += E.lines
out += ['', '} // namespace', '']
for name, kind, algid, rn, count in tables:
    out.append('const TKatTable<%s> %s = {0x%08X, %s, %d};' % (kind, name, algid, rn, count))
out += ['', '} // namespace pkkat', '']
open(OUT, 'w').write('\n'.join(out))
hdr = ['// Generated by tools/gen_pk_tables.py; do not edit by hand.', '#pragma once',
       '#include "selftest/pk_records.h"', '', 'namespace pkkat {']
hdr += ['extern const TKatTable<%s> %s;' % (kind, name) for name, kind, _, _, _ in tables]
hdr += ['} // namespace pkkat', '']
open(os.path.join(ROOT, 'cryptolib', 'selftest', 'pk_tables.h'), 'w').write('\n'.join(hdr))

#!/usr/bin/env python3
"""Writes the second half of the symmetric known-answer tables (sym_kat_tables.cpp and .h):
the DSTU 7624 examples with partial last bytes, padding and the padded key wrap, the
GOST 28147-89 counter, MAC and key-wrap records and the DES and triple-DES mode records.
Values come from tests/vectors (published examples) and from the oracle fixtures in this
folder, each of which names the two independent implementations that produced it.

    python3 cryptolib/selftest/tools/gen_sym_tables.py   (from the repository root)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..'))
VECTORS = os.path.join(ROOT, 'tests', 'vectors')


def parse(path):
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


def load(name):
    return parse(os.path.join(VECTORS, name))


def load_tool(name):
    return parse(os.path.join(HERE, name))


def select(recs, **want):
    return [r for r in recs.values() if all(r.get(k) == v for k, v in want.items())]


def u32le(v):
    return v.to_bytes(4, 'little').hex()


def u64le(v):
    return v.to_bytes(8, 'little').hex()


class Emitter:
    def __init__(self):
        self.lines = []
        self.n = 0
        self.shared = {}

    def bytes_(self, hexstr):
        if not hexstr:
            return 'nullptr', 0
        data = bytes.fromhex(hexstr)
        self.n += 1
        name = 'b%d' % self.n
        self.lines.append('const uint8_t %s[] = {%s};' % (name, ','.join('0x%02X' % b for b in data)))
        return name, len(data)

    def params(self, items):
        """items: list of (type, hexbytes[, format]); equal lists share one array."""
        if not items:
            return '0, nullptr'
        key = tuple(items)
        if key not in self.shared:
            self.n += 1
            name = 'p%d' % self.n
            parts = []
            for item in items:
                t, hx, fmt = item if len(item) == 3 else item + (0,)
                b, ln = self.bytes_(hx)
                parts.append('{%d, %d, %d, %s}' % (t, fmt, ln, b))
            self.lines.append('const STestParam %s[] = {%s};' % (name, ', '.join(parts)))
            self.shared[key] = name
        return '%d, %s' % (len(items), self.shared[key])


E = Emitter()
tables = []  # (name, kind, algid, [initialisers], [source ids])


def table(name, kind, algid, recs, make):
    if not recs:
        sys.exit('no records for ' + name)
    tables.append((name, kind, algid, [make(r) for r in recs], [r['id'] for r in recs]))


def nbytes_bits(r, field, bits_field):
    """Byte count and significant bits of the last byte of a value given with an optional bit length."""
    n = len(bytes.fromhex(r.get(field, '')))
    if bits_field in r:
        bits = int(r[bits_field])
        assert (bits + 7) // 8 == n
        return n, bits % 8 or 8
    return n, 8


def crypt_rec(r, items=(), iv_field='iv', padding=0, expected=None):
    key, klen = E.bytes_(r['key'])
    iv, ivlen = E.bytes_(r.get(iv_field, ''))
    pt, ptlen = E.bytes_(r.get('pt', ''))
    ct, ctlen = E.bytes_(expected if expected is not None else r['ct'])
    _, ptlast = nbytes_bits(r, 'pt', 'pt_bits')
    _, ctlast = nbytes_bits(r, 'ct', 'ct_bits') if expected is None else (0, 8)
    return '{%s, %d, %s, %d, %s, %d, %d, %s, %d, %d, %d, %s}' % (
        E.params(list(items)), 8 * klen, key, ivlen, iv, ptlen, ptlast, pt, padding, ctlen, ctlast, ct)


def mac_rec(r, items=()):
    key, klen = E.bytes_(r['key'])
    iv, ivlen = E.bytes_(r.get('iv', ''))
    msg, mlen = E.bytes_(r.get('msg', ''))
    mac, maclen = E.bytes_(r['mac'])
    bits = int(r['msg_bits']) if 'msg_bits' in r else 8 * mlen
    return '{%s, %d, %s, %d, %s, %d, %s, %d, %s}' % (E.params(list(items)), 8 * klen, key, ivlen, iv, bits, msg,
                                                      maclen, mac)


# ---------------------------------------------------------------------------------------------
# DSTU 7624 (Kalyna): the standard's examples the first table file leaves out: partial last
# bytes (OFB 128/256, CTR of four variants), the padded CBC example, the MAC examples that
# complete a partial block with the 0x80 marker (item 4 set), the 256-bit GMAC of Kalyna-256/256
# and the padded key wrap. Each is the published value; the record's `check` names the
# independent implementation that reproduces it.
ka = load('dstu7624.txt')
KALYNA = {7: '128_128', 8: '128_256', 9: '256_256', 10: '256_512', 11: '512_512'}
PAD_FLAG = [(4, u32le(1))]


def kal(id_):
    return ka[id_]


# Every Kalyna record here carries the standard's tables as items 0 to 3 (S-boxes, inverse
# S-boxes, MDS matrix and its inverse): the values the core starts with, which make it rebuild
# its lookup tables from them at the next key setting.
T = ka['dstu7624-tables']
KALYNA_TABLES = [(0, T['pi0'] + T['pi1'] + T['pi2'] + T['pi3']), (1, T['ipi0'] + T['ipi1'] + T['ipi2'] + T['ipi3']),
                 (2, T['mds']), (3, T['mds_inv'])]
PAD_FLAG = KALYNA_TABLES + PAD_FLAG


table('kKalynaOfb128_256', 'SCryptTestVector', 0x01020008, [kal('dstu7624-ofb-128-256-enc')],
      lambda r: crypt_rec(r, KALYNA_TABLES))
# The padded CBC example: 46 bytes completed with 0x80 and zeros (padding type 6) to 48.
table('kKalynaCbc128_256', 'SCryptTestVector', 0x01040008, [kal('dstu7624-cbc-128-256-enc')],
      lambda r: crypt_rec(r, KALYNA_TABLES, padding=6))
for alg in (8, 9, 10, 11):
    v = KALYNA[alg]
    table('kKalynaCtr' + v, 'SCryptTestVector', 0x01050000 | alg,
          [kal('dstu7624-ctr-%s-enc' % v.replace('_', '-'))], lambda r: crypt_rec(r, KALYNA_TABLES))
table('kKalynaMac128_256', 'SMacTestVector', 0x030C0008, [kal('dstu7624-mac-128-256')],
      lambda r: mac_rec(r, PAD_FLAG))
# MAC examples no publication lists (570 bits over Kalyna-256/256, 265 bits over Kalyna-256/512,
# the flag set): tools/kalyna_mac.txt, where kalyna_ref.py and Bouncy Castle's engine agree.
km = load_tool('kalyna_mac.txt')
table('kKalynaMac256_256', 'SMacTestVector', 0x030C0009, select(km, algid='0x030C0009'), lambda r: mac_rec(r, PAD_FLAG))
table('kKalynaMac256_512', 'SMacTestVector', 0x030C000A, select(km, algid='0x030C000A'), lambda r: mac_rec(r, PAD_FLAG))
table('kKalynaGmac256_256Tag256', 'SMacTestVector', 0x03090009, [kal('dstu7624-gmac-256-256-tag256')],
      lambda r: mac_rec(r, KALYNA_TABLES))
for alg in range(7, 12):
    v = KALYNA[alg]
    table('kKalynaKwp' + v, 'SCryptTestVector', 0x010E0000 | alg, [kal('dstu7624-kwp-%s' % v.replace('_', '-'))],
          lambda r: crypt_rec(r, KALYNA_TABLES, padding=6))


# CCM and GCM as a MAC object and the counter mode of the same variant. The MAC objects take the
# padding flag (set for Kalyna-128/256, whose last partial MAC block gets the 0x80 marker), the
# associated-data and payload lengths in bits and, for CCM, the tag length and the length-field
# parameter (35, 46 and 64 give length fields of 4, 6 and 8 bytes).
LEN_FIELD = {4: 35, 6: 46, 8: 64}


def ccm_rec(r, alg):
    ad, pt, tag = (bytes.fromhex(r.get(f, '')) for f in ('ad', 'pt', 'tag'))
    items = KALYNA_TABLES + [(4, u32le(1 if alg == 8 else 0)), (5, u64le(8 * len(ad))), (6, u64le(8 * len(pt))),
                             (7, u32le(len(tag))), (8, u64le(LEN_FIELD[int(r['len_field_bytes'])]))]
    key, klen = E.bytes_(r['key'])
    a, alen = E.bytes_(r.get('ad', ''))
    n, nlen = E.bytes_(r['nonce'])
    d, dlen = E.bytes_(r.get('pt', ''))
    t, tlen = E.bytes_(r['tag'])
    c, clen = E.bytes_(r['ct'])
    assert clen == dlen + tlen
    return '{%s, %s, %d, %s, %d, %s, %d, %s, %d, %s, 0, %d, %s, %d, %s}' % (
        E.params(items), E.params(KALYNA_TABLES), 8 * klen, key, alen, a, nlen, n, 8 * dlen, d, tlen, t, clen, c)


def gcm_rec(r, alg):
    ad, pt = (bytes.fromhex(r.get(f, '')) for f in ('ad', 'pt'))
    items = KALYNA_TABLES + [(4, u32le(1 if alg == 8 else 0)), (5, u64le(8 * len(ad))), (6, u64le(8 * len(pt)))]
    key, klen = E.bytes_(r['key'])
    a, alen = E.bytes_(r.get('ad', ''))
    iv, ivlen = E.bytes_(r['iv'])
    d, dlen = E.bytes_(r.get('pt', ''))
    c, clen = E.bytes_(r['ct'])
    t, tlen = E.bytes_(r['tag'])
    return '{%s, %s, %d, %s, %d, %s, %d, %s, 0, nullptr, %d, %s, 6, %d, %s, %d, %s}' % (
        E.params(KALYNA_TABLES), E.params(items), 8 * klen, key, alen, a, ivlen, iv, 8 * dlen, d, clen, c, tlen, t)


for alg in range(7, 12):
    v = KALYNA[alg]
    table('kKalynaCcm' + v, 'SMacCryptTestVector', 0x030B0000 | alg, [kal('dstu7624-ccm-' + v.replace('_', '-'))],
          lambda r, alg=alg: ccm_rec(r, alg))
    gcm = [r for r in ka.values() if r['id'].startswith('dstu7624-gcm-%s-tag' % v.replace('_', '-'))]
    table('kKalynaGcm' + v, 'SCryptMacTestVector', 0x030A0000 | alg, sorted(gcm, key=lambda r: len(r['tag'])),
          lambda r, alg=alg: gcm_rec(r, alg))

# ---------------------------------------------------------------------------------------------
# GOST 28147-89: records of tools/gost28147.txt (gost_ref.py and Bouncy Castle agree), every one
# carrying its S-box as item 0; ECB also repeats a record of each test S-box with the S-box in
# the two packed formats, which must load the same table.
gost = load('gost.txt')
SBOX = {'A': gost['gost28147-sbox-test-28147']['sbox'], 'B': gost['gost28147-sbox-test-34311']['sbox'],
        'C': gost['gost28147-sbox-dstu4145-default']['sbox']}


def sbox_format(hexsbox, fmt):
    """The 128-entry S-box (row K1 first) packed two entries a byte: format 4 pairs entries 2j and
    2j+1 of one row, format 2 entry j of rows (K1, K2), (K3, K4), ... (first row in the low half)."""
    s = bytes.fromhex(hexsbox)
    if fmt == 0:
        return s.hex()
    if fmt == 4:
        return bytes(s[2 * i] | (s[2 * i + 1] << 4) for i in range(64)).hex()
    assert fmt == 2
    return bytes(s[32 * p + c] | (s[32 * p + 16 + c] << 4) for p in range(4) for c in range(16)).hex()


def gost_item(r, fmt=0):
    return [(0, sbox_format(SBOX[r['sbox']], fmt), fmt)]


def crypt_rec_fmt(r, fmt, padding):
    return crypt_rec(r, gost_item(r, fmt), padding=padding)


gt = load_tool('gost28147.txt')
ecb_a = select(gt, mode='ECB')
ecb_b = dict(gost['gost28147-ecb-test34311-appA-step1-k1'], sbox='B')
table('kGost28147EcbA', 'SCryptTestVector', 0x01010003, ecb_a, lambda r: crypt_rec_fmt(r, 0, 4))
table('kGost28147EcbPacked', 'SCryptTestVector', 0x01010003,
      [dict(ecb_a[0], id=ecb_a[0]['id'] + '/format4'), dict(ecb_b, id=ecb_b['id'] + '/format4'),
       dict(ecb_a[0], id=ecb_a[0]['id'] + '/format2'), dict(ecb_b, id=ecb_b['id'] + '/format2')],
      lambda r: crypt_rec_fmt(r, int(r['id'][-1]), 4 if r['sbox'] == 'A' else 0))
table('kGost28147Ctr', 'SCryptTestVector', 0x01050003, select(gt, mode='CTR'), lambda r: crypt_rec_fmt(r, 0, 0))
table('kGost28147CfbA', 'SCryptTestVector', 0x01030003, select(gt, mode='CFB'), lambda r: crypt_rec_fmt(r, 0, 0))
table('kGost28147Mac', 'SMacTestVector', 0x03070003, select(gt, mode='MAC'), lambda r: mac_rec(r, gost_item(r)))
table('kGost28147Wrap', 'SCryptWrapTestVector', 0x010D0003, select(gt, mode='KW'),
      lambda r: '{%s}' % crypt_rec_fmt(r, 0, 0))

# ---------------------------------------------------------------------------------------------
# DES and triple DES: the records of tools/des_modes.txt (Python cryptography over OpenSSL and
# Bouncy Castle agree): the odd-parity key over the zero block, OFB and CTR over 26 and 33 bytes,
# CBC-MACs of 8 and 15 bytes with and without an IV, and the triple-DES modes.
dm = load_tool('des_modes.txt')
table('kDesEcbZeroBlock', 'SCryptTestVector', 0x01010001, select(dm, algid='0x01010001'), crypt_rec)
for mode, num in (('Ofb', 2), ('Ctr', 5)):
    table('kDes' + mode, 'SCryptTestVector', 0x01000001 | (num << 16), select(dm, algid='0x01%02X0001' % num), crypt_rec)
table('kDesMacModes', 'SMacTestVector', 0x03070001, select(dm, algid='0x03070001'), mac_rec)
for mode, num in (('Ofb', 2), ('Ctr', 5), ('Cfb', 3), ('Cbc', 4)):
    table('kTdes' + mode, 'SCryptTestVector', 0x01000002 | (num << 16), select(dm, algid='0x01%02X0002' % num), crypt_rec)
table('kTdesMac', 'SMacTestVector', 0x03070002, select(dm, algid='0x03070002'), mac_rec)

# ---------------------------------------------------------------------------------------------
# DSTU 7564 (Kupyna): the standard's examples beyond whole bytes (510, 655 and 33 bits; the
# authors' published values, which tests/oracles/kupyna_ref.py, written from the standard,
# reproduces), its truncated hash codes of 48 and 304 bits (the last bytes of the full code) and
# its KMAC examples (Bouncy Castle reproduces them).
ku = load('dstu7564.txt')


def hash_rec(r):
    msg, mlen = E.bytes_(r.get('msg', ''))
    md, mdlen = E.bytes_(r['md'])
    bits = int(r['msg_bits'])
    assert (bits + 7) // 8 == mlen
    return '{0, nullptr, 0, nullptr, %d, %s, %d, %s}' % (bits, msg, mdlen, md)


table('kKupyna256Bits', 'SHashTestVector', 0x02000019,
      [ku['dstu7564-48-msg512'], ku['dstu7564-256-msg510'], ku['dstu7564-256-msg655']], hash_rec)
table('kKupyna384Bits', 'SHashTestVector', 0x0200001A, [ku['dstu7564-384-msg33-b']], hash_rec)
table('kKupyna512Bits', 'SHashTestVector', 0x0200001B,
      [ku['dstu7564-512-msg510'], ku['dstu7564-512-msg655'], ku['dstu7564-304-msg1024']], hash_rec)
for bits, num in ((256, 0x19), (384, 0x1A), (512, 0x1B)):
    table('kKupynaKmac%d' % bits, 'SMacTestVector', 0x03100000 | num, [ku['dstu7564-kmac-%d' % bits]], mac_rec)

# ---------------------------------------------------------------------------------------------
# Encryption encodings: EME1 with its padding string as item 0, and the DSTU 9041:2020 encoding
# for N = 256, 384 and 512 (the standard's worked examples), from tools/eme_records.txt. The
# library writes the EME1 block least significant byte first, the DSTU 9041 block in its
# standard's order.
er = load_tool('eme_records.txt')


def eme_rec(r, items=(), reverse=False):
    d, dlen = E.bytes_(r['msg'])
    em = bytes.fromhex(r['em'])
    e, elen = E.bytes_((em[::-1] if reverse else em).hex())
    return '{%s, %d, %s, %d, %s}' % (E.params(list(items)), 8 * dlen, d, elen, e)


table('kEme1', 'SEMETestVector', 0x0B00008D, select(er, algid='0x0B00008D'),
      lambda r: eme_rec(r, [(0, r['ps'])], reverse=True))
for n, size in ((256, 0x22), (384, 0x23), (512, 0x24)):
    table('kEmeDstu9041_%d' % n, 'SEMETestVector', 0x0B00198F | (size << 16),
          select(er, algid='0x0B%02X198F' % size), eme_rec)

# Message-recovery encodings from tools/emsr_records.txt (hashlib and Bouncy Castle agree): the
# items before encoding (the recoverable part first), then the one before decoding.
sr = load_tool('emsr_records.txt')


def emsr_rec(r, items):
    d, dlen = E.bytes_(r['msg'])
    em, emlen = E.bytes_(bytes.fromhex(r['em'])[::-1].hex())
    enc = E.params(items)
    count = len(items) - 1
    return '{%d, %s, %d, %s, %d, %d, %s}' % (count, enc.split(', ')[1], dlen, d, int(r['encoded_bits']), emlen, em)


table('kEmsr1Sha256', 'SEMSRTestVector', 0x0B00148A, select(sr, algid='0x0B00148A'),
      lambda r: emsr_rec(r, [(1, r['m1']), (5, r['p']), (2, r['msg'])]))
table('kEmsr3Sha1', 'SEMSRTestVector', 0x0B00128C, select(sr, algid='0x0B00128C'),
      lambda r: emsr_rec(r, [(2, r['m1']), (1, r['salt']), (3, r['msg'])]))

# ---------------------------------------------------------------------------------------------
out = ['// Generated by tools/gen_sym_tables.py from tests/vectors and the fixtures in tools/; do not edit by hand.',
       '// Sources and cross-checks of every record: the record ids listed before each table.',
       '#include "selftest/sym_kat_tables.h"', '', 'namespace kat {', 'namespace {']
out += E.lines
out += ['} // namespace', '']
for name, kind, algid, recs, src in tables:
    out.append('// %s' % ', '.join(src))
    out.append('const %s %sRecords[] = {' % (kind, name))
    out += ['    %s,' % r for r in recs]
    out.append('};')
    out.append('const TKatTable<%s> %s = {0x%08X, %sRecords, %d};' % (kind, name, algid, name, len(recs)))
    out.append('')
out.append('} // namespace kat')
open(os.path.join(ROOT, 'cryptolib', 'selftest', 'sym_kat_tables.cpp'), 'w').write('\n'.join(out) + '\n')

hdr = ['// Generated by tools/gen_sym_tables.py; do not edit by hand.', '#pragma once',
       '#include "selftest/aead_kinds.h"', '#include "selftest/emsr_kind.h"', '#include "selftest/framework.h"', '#include "selftest/wrap_kind.h"', '', 'namespace kat {']
for name, kind, algid, recs, src in tables:
    hdr.append('extern const TKatTable<%s> %s;' % (kind, name))
hdr.append('} // namespace kat')
open(os.path.join(ROOT, 'cryptolib', 'selftest', 'sym_kat_tables.h'), 'w').write('\n'.join(hdr) + '\n')

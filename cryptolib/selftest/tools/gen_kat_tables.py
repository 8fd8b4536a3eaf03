#!/usr/bin/env python3
"""Writes the known-answer tables of the built-in self-tests (kat_tables.cpp) from the
vector files in tests/vectors. Every value there names its publication and the two
independent implementations that reproduced it; this script only selects and lays out.

    python3 cryptolib/selftest/tools/gen_kat_tables.py   (from the repository root)
"""
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..', '..'))
VECTORS = os.path.join(ROOT, 'tests', 'vectors')
OUT = os.path.join(ROOT, 'cryptolib', 'selftest', 'kat_tables.cpp')


def load(name):
    recs, cur = {}, None
    for line in open(os.path.join(VECTORS, name), encoding='utf-8'):
        line = line.rstrip('\n')
        if not line.strip():
            cur = None
            continue
        if line.startswith('#'):
            continue
        k, _, v = line.partition('=')
        k, v = k.strip(), v.strip()
        if k == 'id':
            cur = {'id': v, '_file': name}
            recs[v] = cur
        elif cur is not None:
            cur[k] = v
    return recs


def select(recs, **want):
    return [r for r in recs.values() if all(r.get(k) == v for k, v in want.items())]


class Emitter:
    def __init__(self):
        self.lines = []
        self.n = 0

    def bytes_(self, hexstr):
        if not hexstr:
            return 'nullptr', 0
        data = bytes.fromhex(hexstr)
        self.n += 1
        name = 'b%d' % self.n
        body = ','.join('0x%02X' % b for b in data)
        self.lines.append('const uint8_t %s[] = {%s};' % (name, body))
        return name, len(data)

    def params(self, items):
        """items: list of (type, hexbytes)"""
        if not items:
            return '0, nullptr'
        self.n += 1
        name = 'p%d' % self.n
        parts = []
        for t, hx in items:
            b, ln = self.bytes_(hx)
            parts.append('{%d, 0, %d, %s}' % (t, ln, b))
        self.lines.append('const STestParam %s[] = {%s};' % (name, ', '.join(parts)))
        return '%d, %s' % (len(items), name)


E = Emitter()
tables = []  # (cpp name, kind, algid, [record initialisers], [source ids])


def u32le(v):
    return bytes([(v >> (8 * i)) & 0xFF for i in range(4)]).hex()


def crypt_rec(r, items=(), expected=None, iv_field='iv', padding=0):
    key, klen = E.bytes_(r['key'])
    iv, ivlen = E.bytes_(r.get(iv_field, ''))
    pt, ptlen = E.bytes_(r.get('pt', ''))
    ct, ctlen = E.bytes_(expected if expected is not None else r['ct'])
    return '{%s, %d, %s, %d, %s, %d, 8, %s, %d, %d, 8, %s}' % (
        E.params(list(items)), 8 * klen, key, ivlen, iv, ptlen, pt, padding, ctlen, ct)


def gcm_rec(r):
    items = [(1, r['ad'])] if r.get('ad') else []
    key, klen = E.bytes_(r['key'])
    iv, ivlen = E.bytes_(r['iv'])
    pt, ptlen = E.bytes_(r.get('pt', ''))
    tag, taglen = E.bytes_(r['tag'])
    ct, ctlen = E.bytes_(r.get('ct', ''))
    return '{%s, %d, %s, %d, %s, %d, 8, %s, 0, %d, %s, %d, 8, %s}' % (
        E.params(items), 8 * klen, key, ivlen, iv, ptlen, pt, taglen, tag, ctlen, ct)


def mac_rec(r):
    key, klen = E.bytes_(r['key'])
    iv, ivlen = E.bytes_(r.get('iv', ''))
    msg, mlen = E.bytes_(r.get('msg', ''))
    mac, maclen = E.bytes_(r['mac'])
    bits = int(r['msg_bits']) if 'msg_bits' in r else 8 * mlen
    return '{0, nullptr, %d, %s, %d, %s, %d, %s, %d, %s}' % (8 * klen, key, ivlen, iv, bits, msg, maclen, mac)


def hash_rec(r):
    msg, mlen = E.bytes_(r.get('msg', ''))
    md, mdlen = E.bytes_(r['md'])
    return '{0, nullptr, 0, nullptr, %d, %s, %d, %s}' % (8 * mlen, msg, mdlen, md)


def table(name, kind, algid, recs, make, allow_empty=False):
    if not recs and not allow_empty:
        sys.exit('no records for ' + name)
    tables.append((name, kind, algid, [make(r) for r in recs], [r['id'] for r in recs]))


aes = load('aes.txt')
ids = lambda *names: [aes[n] for n in names]
table('kAesEcb128', 'SCryptTestVector', 0x01010004,
      ids('aes-sp80038a-ecb-128', 'aes-fips197-appB', 'aes-fips197-appC1'), crypt_rec)
table('kAesEcb256', 'SCryptTestVector', 0x01010006, ids('aes-sp80038a-ecb-256', 'aes-fips197-appC3'), crypt_rec)
for mode, num, label in (('OFB', 2, 'Ofb'), ('CFB128', 3, 'Cfb'), ('CBC', 4, 'Cbc'), ('CTR', 5, 'Ctr')):
    for bits, alg in ((128, 4), (256, 6)):
        algid = 0x01000000 | (num << 16) | alg
        table('kAes%s%d' % (label, bits), 'SCryptTestVector', algid,
              select(aes, mode=mode, algid='0x%08X' % algid), crypt_rec)
for bits, alg in ((128, 4), (256, 6)):
    algid = 0x03070000 | alg
    table('kAesCbcMac%d' % bits, 'SMacTestVector', algid, select(aes, algid='0x%08X' % algid), mac_rec)
# GMAC: the tag of GCM test case 1 (AES-128) and 13 (AES-256), then records of the forms the
# self-test fixes, produced by tests/oracles/aes_gmac_oracle.c (OpenSSL and libgcrypt agree).
def load_tool(name):
    recs, cur = {}, None
    for line in open(os.path.join(os.path.dirname(__file__), name), encoding='utf-8'):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        k, _, v = line.partition('=')
        k, v = k.strip(), v.strip()
        if k == 'id':
            cur = {'id': v}
            recs[v] = cur
        else:
            cur[k] = v
    return recs


gmac_recs = load_tool('aes_gmac.txt')


def gmac_rec(r):
    mac = r['mac'] if 'mac' in r else r['tag']
    items = ([(1, r['ad'])] if r.get('ad') else []) + [(3, u32le(len(mac) // 2))]
    key, klen = E.bytes_(r['key'])
    iv, ivlen = E.bytes_(r['iv'])
    m, mlen = E.bytes_(mac)
    return '{%s, %d, %s, %d, %s, 0, nullptr, %d, %s}' % (E.params(items), 8 * klen, key, ivlen, iv, mlen, m)


table('kAesGmac128', 'SMacTestVector', 0x03090004,
      [aes['aes-gcm-tc1']] + [r for r in gmac_recs.values() if r['algid'] == '0x03090004'], gmac_rec)
table('kAesGmac256', 'SMacTestVector', 0x03090006,
      [aes['aes-gcm-tc13']] + [r for r in gmac_recs.values() if r['algid'] == '0x03090006'], gmac_rec)

# CCM: NIST SP 800-38C Appendix C Examples 1 to 3 (Tag is the MAC before its encryption), then
# records of the fixed forms produced by tests/oracles/aes_ccm_oracle.c (OpenSSL and libgcrypt agree).


def ccm_rec(r):
    pt = bytes.fromhex(r.get('pt', ''))
    tag = bytes.fromhex(r['tag'])
    nonce = bytes.fromhex(r['nonce'])
    items = ([(1, r['ad'])] if r.get('ad') else []) + [
        (2, len(pt).to_bytes(8, 'little').hex()), (3, u32le(len(tag))), (4, u32le(15 - len(nonce)))]
    key, klen = E.bytes_(r['key'])
    n, nlen = E.bytes_(r['nonce'])
    d, dlen = E.bytes_(r.get('pt', ''))
    t, tlen = E.bytes_(r['tag'])
    c, clen = E.bytes_(r['ct'])
    return '{%s, 0, nullptr, %d, %s, %d, %s, %d, %s, 0, %d, %s, %d, %s}' % (
        E.params(items), 8 * klen, key, nlen, n, 8 * dlen, d, tlen, t, 8 * clen, c)


ccm_recs = load_tool('aes_ccm.txt')
table('kAesCcm128', 'SCCMTestVector', 0x0C0B0404,
      select(aes, algid='0x0C0B0404') + [r for r in ccm_recs.values() if r['algid'] == '0x0C0B0404'], ccm_rec)
table('kAesCcm256', 'SCCMTestVector', 0x0C0B0606, [r for r in ccm_recs.values() if r['algid'] == '0x0C0B0606'],
      ccm_rec)

for bits, alg in ((128, 0x0404), (192, 0x0505), (256, 0x0606)):
    algid = 0x0C0A0000 | alg
    table('kAesGcm%d' % bits, 'SGCMTestVector', algid, select(aes, algid='0x%08X' % algid), gcm_rec)

cp = load('chacha-poly.txt')
table('kChaCha20', 'SCryptTestVector', 0x011C000F, select(cp, alg='ChaCha20', algid='0x011C000F'),
      lambda r: crypt_rec(r, [(1, u32le(int(r['counter'])))], iv_field='nonce'))

poly = [cp['poly1305-rfc8439-2.5.2'], cp['poly1305-bc-hello']] + \
    [cp['poly1305-rfc8439-a3-%d' % i] for i in (2, 3, 4)]
table('kPoly1305', 'SMacTestVector', 0x03290090, poly, mac_rec)

# ChaCha20-Poly1305: RFC 8439 2.8.2, A.5 and 2.8.2 cut to 32 bytes, then the two records of fixed
# forms produced by tests/oracles/chacha_poly_oracle.c (OpenSSL and libgcrypt agree). Every record
# starts the encryption counter at 1 through item type 1.
table('kChaCha20Poly1305', 'SCryptTestVector', 0x0C29900F,
      select(cp, alg='ChaCha20-Poly1305') + list(load_tool('chacha_poly.txt').values()),
      lambda r: crypt_rec(r, ([(0, r['ad'])] if r.get('ad') else []) + [(1, u32le(1))],
                          expected=r.get('ct', '') + r['tag'], iv_field='nonce'))


sha = load('sha.txt')
for alg, num, name in (('SHA1', 18, 'kSha1'), ('SHA224', 19, 'kSha224'), ('SHA256', 20, 'kSha256'),
                       ('SHA384', 21, 'kSha384'), ('SHA512', 22, 'kSha512'), ('SHA512/224', 23, 'kSha512_224'),
                       ('SHA512/256', 24, 'kSha512_256'), ('SHA3-224', 28, 'kSha3_224'),
                       ('SHA3-256', 29, 'kSha3_256'), ('SHA3-384', 30, 'kSha3_384'), ('SHA3-512', 31, 'kSha3_512'),
                       ('SHAKE128', 0x91, 'kShake128'), ('SHAKE256', 0x92, 'kShake256')):
    recs = select(sha, alg=alg)
    if alg.startswith('SHAKE'):
        # Through the factory a SHAKE object hands out its default output length only.
        recs = [r for r in recs if r['id'].endswith('-out16' if alg == 'SHAKE128' else '-out32')]
    table(name, 'SHashTestVector', 0x02000000 | num, recs, hash_rec)

hm = load('hmac.txt')
table('kHmacSha1', 'SMacTestVector', 0x03080012, select(hm, alg='HMAC-SHA-1'), mac_rec)

st = load('dstu8845.txt')
table('kStrumok256', 'SCryptTestVector', 0x011C000C, select(st, algid='0x011C000C'), crypt_rec)
table('kStrumok512', 'SCryptTestVector', 0x011C000D, select(st, algid='0x011C000D'), crypt_rec)

gost = load('gost.txt')
SBOX_34311 = gost['gost28147-sbox-test-34311']['sbox']
gost_hash = ['gost34311-test-' + n for n in ('empty', 'a', 'abc', 'message-digest', 'fox-dog', 'alnum62', 'digits80',
                                             'U128', 'example32', 'example50', 'fox-dog', 'fox-cog')]
for n in gost_hash:
    assert gost[n]['sbox'] == 'gost28147-sbox-test-34311'


def gost_hash_rec(r):
    msg, mlen = E.bytes_(r.get('msg', ''))
    md, mdlen = E.bytes_(r['md'])
    return '{%s, 0, nullptr, %d, %s, %d, %s}' % (E.params([(0, SBOX_34311)]), 8 * mlen, msg, mdlen, md)


table('kGost34311', 'SHashTestVector', 0x02000010, [gost[n] for n in gost_hash], gost_hash_rec)

# Kupyna: the byte-aligned examples, the ones Bouncy Castle reproduces beside the authors' reference.
ku = load('dstu7564.txt')
for bits, num in ((256, 25), (384, 26), (512, 27)):
    recs = [r for r in select(ku, alg='Kupyna-%d' % bits) if 'BC' in r.get('check', '') and 'only' not in r['check']]
    table('kKupyna%d' % bits, 'SHashTestVector', 0x02000000 | num, recs, hash_rec)

des = load('des.txt')
table('kDesEcb', 'SCryptTestVector', 0x01010001, select(des, algid='0x01010001'), crypt_rec)
table('kDesCfb', 'SCryptTestVector', 0x01030001, select(des, algid='0x01030001'), crypt_rec)
table('kDesCbc', 'SCryptTestVector', 0x01040001, select(des, algid='0x01040001'), crypt_rec)
table('kDesMac', 'SMacTestVector', 0x03070001, select(des, algid='0x03070001'), mac_rec)
table('kTdesEcb', 'SCryptTestVector', 0x01010002, select(des, algid='0x01010002'), crypt_rec)

# rc2-cbc-80 has no published source: Bouncy Castle computed it, and
# tests/oracles/rc2_cbc_openssl.c (OpenSSL's legacy provider) reproduces it.
rc2 = load('rc2.txt')
table('kRc2Cbc', 'SCryptTestVector', 0x0104000E, select(rc2, algid='0x0104000E'), crypt_rec)

# GOST 28147-89: the four encryptions of the first compression step of the GOST 34.311-95
# appendix example (an independent Python GOST 34.311-95 and Bouncy Castle agree), and the
# Bouncy Castle CFB examples over the two test S-boxes; the self-test's own tests recompute
# every one of them with libgcrypt.
SBOX_28147 = gost['gost28147-sbox-test-28147']['sbox']


def gost_crypt_rec(r):
    sbox = {'gost28147-sbox-test-34311': SBOX_34311, 'gost28147-sbox-test-28147': SBOX_28147}[r['sbox']]
    return crypt_rec(r, [(0, sbox)])


table('kGost28147Ecb', 'SCryptTestVector', 0x01010003,
      [gost['gost28147-ecb-test34311-appA-step1-k%d' % i] for i in (1, 2, 3, 4)], gost_crypt_rec)
table('kGost28147Cfb', 'SCryptTestVector', 0x01030003,
      [gost['gost28147-cfb-test34311-bc'], gost['gost28147-cfb-test28147-bc']], gost_crypt_rec)

# DSTU 7624 (Kalyna): the standard's examples that Bouncy Castle reproduces; whole bytes only
# (the bit-level examples have one reference only), CFB with whole-block segments.
ka = load('dstu7624.txt')
KALYNA = (('128_128', 7), ('128_256', 8), ('256_256', 9), ('256_512', 10), ('512_512', 11))


def kalyna_ok(r):
    c = r.get('check', '')
    if 'BC' not in c or 'not reproduced' in c or 'pt_bits' in r or 'ct_bits' in r or 'pt_padded' in r:
        return False
    if 'msg_bits' in r and int(r['msg_bits']) % 8:
        return False
    if 'segment_bits' in r and int(r['segment_bits']) != 8 * len(bytes.fromhex(r['iv'])):
        return False
    return True


kalyna_tables = []
for mode, num, kind, make in (('Ecb', 1, 'SCryptTestVector', crypt_rec), ('Ofb', 2, 'SCryptTestVector', crypt_rec),
                              ('Cfb', 3, 'SCryptTestVector', crypt_rec), ('Cbc', 4, 'SCryptTestVector', crypt_rec),
                              ('Ctr', 5, 'SCryptTestVector', crypt_rec), ('Xts', 6, 'SCryptTestVector', crypt_rec),
                              # the plain wrap marks the end of the data with padding type 6
                              ('Kw', 13, 'SCryptTestVector', lambda r: crypt_rec(r, padding=6)), ('Mac', 12, 'SMacTestVector', mac_rec),
                              ('Gmac', 9, 'SMacTestVector', mac_rec)):
    for variant, alg in KALYNA:
        cat = 0x03 if kind == 'SMacTestVector' else 0x01
        algid = (cat << 24) | (num << 16) | alg
        recs = [r for r in select(ka, algid='0x%08X' % algid) if kalyna_ok(r)]
        if recs:
            table('kKalyna%s%s' % (mode, variant), kind, algid, recs, make)

# HMAC over GOST 34.311-95 with the DSTU 4145 default S-box: a published example that Bouncy
# Castle reproduces.


def hmac_gost_rec(r):
    key, klen = E.bytes_(r['key'])
    msg, mlen = E.bytes_(r['msg'])
    mac, maclen = E.bytes_(r['mac'])
    return '{%s, %d, %s, 0, nullptr, %d, %s, %d, %s}' % (E.params([(0, SBOX_DSTU)]), 8 * klen, key, 8 * mlen, msg,
                                                          maclen, mac)


SBOX_DSTU = gost['gost28147-sbox-dstu4145-default']['sbox']
assert gost['hmac-gost34311-dstu4145-cr']['sbox'] == 'gost28147-sbox-dstu4145-default'
table('kHmacGost34311', 'SMacTestVector', 0x03080010, [gost['hmac-gost34311-dstu4145-cr']], hmac_gost_rec)

# PBKDF2: RFC 6070 over HMAC-SHA-1 (the RFC's values; Python hashlib and Bouncy Castle agree), and
# over HMAC-GOST 34.311-95 with the DSTU 4145 default S-box (Bouncy Castle and an independent
# Python implementation agree).
kdf = load('kdf.txt')
SBOX_DSTU = gost['gost28147-sbox-dstu4145-default']['sbox']


def kdf_rec(r, sbox=None):
    items = ([(0, sbox)] if sbox else []) + [(2, r['salt']), (3, u32le(int(r['iterations'])))]
    pw, pwlen = E.bytes_(r['password'])
    dk, dklen = E.bytes_(r['dk'])
    return '{%s, %d, %s, %d, %s}' % (E.params(items), pwlen, pw, dklen, dk)


table('kPbkdf2Sha1', 'SKDFTestVector', 0x0800127F, select(kdf, algid='0x0800127F'), kdf_rec)
for r in select(kdf, algid='0x0800107F'):
    assert r['sbox'].startswith('gost28147-sbox-dstu4145-default')
table('kPbkdf2Gost34311', 'SKDFTestVector', 0x0800107F, select(kdf, algid='0x0800107F'),
      lambda r: kdf_rec(r, SBOX_DSTU))

# KDF1, KDF2, KDF3 and PBKDF1 over SHA-1: no publication lists vectors for these inputs; the
# records are produced by tests/oracles/hash_kdf_oracle.c (OpenSSL and libgcrypt agree).
hash_kdf = load_tool('hash_kdf.txt')


def hash_kdf_rec(r):
    z, zlen = E.bytes_(r['secret'])
    dk, dklen = E.bytes_(r['dk'])
    return '{0, nullptr, %d, %s, %d, %s}' % (zlen, z, dklen, dk)


for name, algid in (('kKdf1Sha1', 0x08001278), ('kKdf2Sha1', 0x08001279), ('kKdf3Sha1', 0x0800127A)):
    table(name, 'SKDFTestVector', algid, select(hash_kdf, algid='0x%08X' % algid), hash_kdf_rec)
table('kPbkdf1Sha1', 'SKDFTestVector', 0x0800127E, select(hash_kdf, algid='0x0800127E'), kdf_rec)

# The PFX MAC-key derivation over GOST 34.311-95 with the DSTU 4145 default S-box: produced by
# tests/oracles/pfx_records.py (a reference written from the standards and Bouncy Castle agree).
pfx = load_tool('pfx_kdf.txt')
table('kPbkdfUaPfxGost34311', 'SKDFTestVector', 0x08111080, select(pfx, algid='0x08111080'),
      lambda r: kdf_rec(r, SBOX_DSTU))

# PBMAC1 and PBES2 with PBKDF2 over HMAC-GOST 34.311-95 and GOST 28147-89 (MAC, CFB), every
# S-box the DSTU 4145 default: produced by tests/oracles/pbes_pbmac_records.py (a reference
# written from the standards and Bouncy Castle agree).
pb = load_tool('pbes_pbmac.txt')


def pb_items(r):
    return [(0, SBOX_DSTU), (1, SBOX_DSTU), (4, r['salt']), (6, u32le(32)), (5, u32le(int(r['iterations'])))]


def pbmac_rec(r):
    pw, pwlen = E.bytes_(r['password'])
    msg, mlen = E.bytes_(r['msg'])
    mac, maclen = E.bytes_(r['mac'])
    return '{%s, %d, %s, %d, %s, %d, %s}' % (E.params(pb_items(r)), pwlen, pw, mlen, msg, maclen, mac)


def pbes_rec(r):
    pw, pwlen = E.bytes_(r['password'])
    iv, ivlen = E.bytes_(r['iv'])
    pt, ptlen = E.bytes_(r['pt'])
    ct, ctlen = E.bytes_(r['ct'])
    return '{%s, %d, %s, %d, %s, %d, %s, %d, %s}' % (E.params(pb_items(r)), pwlen, pw, ivlen, iv, ptlen, pt, ctlen, ct)


table('kPbmac1Gost', 'SPBMACTestVector', 0x0A7F0384, select(pb, algid='0x0A7F0384'), pbmac_rec)
table('kPbes2Gost', 'SPBESTestVector', 0x09031083, select(pb, algid='0x09031083'), pbes_rec)

# Message encodings: the EMSA1-3 encodings of "abc" (definitions, cross-checked against signatures
# of OpenSSL and Bouncy Castle) and the PKCS #1 v2.1 PSS and OAEP examples with intermediate
# values. The library writes an encoded message least significant byte first: every em is reversed.
emsa = load('emsa.txt')
rsa = load('rsa.txt')


def rev(hexstr):
    return bytes(reversed(bytes.fromhex(hexstr))).hex()


def emsa_rec(r, items=(), bits=None):
    d, dlen = E.bytes_(r['msg'])
    em, emlen = E.bytes_(rev(r['em']))
    return '{%s, %d, %s, %d, %d, %s}' % (E.params(items), 8 * dlen, d, bits or int(r['encoded_bits']), emlen, em)


def eme_rec(r, items=()):
    d, dlen = E.bytes_(r['msg'])
    em, emlen = E.bytes_(rev(r['em']))
    return '{%s, %d, %s, %d, %s}' % (E.params(items), 8 * dlen, d, emlen, em)


table('kEmsa1Sha1', 'SEMSATestVector', 0x0B001286, [emsa['emsa1-sha1-abc']], emsa_rec)
table('kEmsa2Sha1', 'SEMSATestVector', 0x0B001287, [emsa['emsa2-sha1-abc-1024']], emsa_rec)
table('kEmsa3Sha1', 'SEMSATestVector', 0x0B001288, [emsa['emsa3-sha1-abc-1024']], emsa_rec)
# the PSS example's modulus has 1024 bits; its encoded message has emBits = 1023 in 128 bytes
table('kEmsa4Sha1', 'SEMSATestVector', 0x0B001289, [rsa['rsa-pss-int']],
      lambda r: emsa_rec(r, [(1, r['salt'])], 1024))
table('kEme2Sha1', 'SEMETestVector', 0x0B00128E, [rsa['rsa-oaep-int']], lambda r: eme_rec(r, [(1, r['seed'])]))

out = ['// Generated by tools/gen_kat_tables.py from tests/vectors; do not edit by hand.',
       '// Sources and cross-checks of every record: the record ids listed before each table.',
       '#include "selftest/kat_tables.h"', '', 'namespace kat {', 'namespace {']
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
open(OUT, 'w').write('\n'.join(out) + '\n')

hdr = ['// Generated by tools/gen_kat_tables.py; do not edit by hand.', '#pragma once',
       '#include "selftest/framework.h"', '', 'namespace kat {']
for name, kind, algid, recs, src in tables:
    hdr.append('extern const TKatTable<%s> %s;' % (kind, name))
hdr.append('} // namespace kat')
open(os.path.join(ROOT, 'cryptolib', 'selftest', 'kat_tables.h'), 'w').write('\n'.join(hdr) + '\n')

#!/usr/bin/env python3
"""Prints kalyna_aead.txt: Kalyna GMAC, GCM, CCM and key-wrap values of Bouncy Castle 1.72
(KalynaAead.java: KGMac, KGCMBlockCipher, KCCMBlockCipher, DSTU7624WrapEngine) for messages and
associated data of every length modulo the block, for each block size (128/128, 256/256 and
512/512; the variants with the longer key, 128/256 and 256/512, at the lengths around half and
whole blocks).

- GMAC: messages of 1 to B + 1 bytes and 3B - 1 bytes, and a message of B + 1 bytes followed by
  zeros to two blocks (the row "padded_of" names the message it pads: its tag must differ).
  The empty message is left out: its tag would be E(0), the hash key, which this library
  refuses (DSTU 7624:2014 sec. 12.1 asks for data); Bouncy Castle 1.72 and UAPKI return it,
  current bc-java refuses.
- GCM: associated data of 0 to B bytes before 3 plaintext bytes, and plaintexts of 0 to B bytes
  after H + 1 bytes of associated data (H = B / 2).
- CCM: what Bouncy Castle takes (associated data of one or two whole blocks, payloads of 0 to
  2 whole blocks), length fields of 4 and 8 bytes.
- Key wrap of 1 to B, B + H and 2B bytes. Data that is not whole blocks is padded as DSTU 7624
  pads it for the padded wrap ("KW_P"): its bit length (H bytes, little-endian), a 0x80 byte and
  zeros to the block boundary, the 0x80 coming also where the length field ends on the boundary;
  Bouncy Castle, which has no padded wrap of its own, wraps that (adding its zero block).
  Whole-block data is wrapped as it is ("KW"). Bouncy Castle then unwraps every wrap, which must
  give back what it wrapped.

From the repository root:

    javac -cp /usr/share/java/bcprov.jar -d /tmp/kj tests/oracles/KalynaAead.java
    python3 tests/oracles/kalyna_aead_records.py /tmp/kj > tests/oracles/kalyna_aead.txt

Inputs are deterministic (SHAKE-128 of a label), so the file regenerates identically.
"""
import hashlib
import subprocess
import sys

VARIANTS = [  # name, block bits, key bytes, algorithm number
    ('128-128', 128, 16, 7), ('128-256', 128, 32, 8), ('256-256', 256, 32, 9),
    ('256-512', 256, 64, 10), ('512-512', 512, 64, 11)]


def data(label, n):
    return hashlib.shake_128(label.encode()).digest(n) if n else b''


def hx(b):
    return b.hex().upper() if b else '-'


def kw_data(d, B):
    if len(d) % B == 0:
        return d
    p = d + (8 * len(d)).to_bytes(B // 2, 'little') + b'\x80'
    return p + bytes(-len(p) % B)


jobs, recs, kw_jobs = [], [], []
for name, bits, kbytes, num in VARIANTS:
    B, H = bits // 8, bits // 16
    key = data('key ' + name, kbytes)
    full = 8 * kbytes == bits
    some = lambda hi: [n for n in range(hi + 1) if full or n in (0, 1, H, H + 1, B - 1, B, B + 1)]
    for n in [n for n in some(B + 1) if n] + [3 * B - 1]:
        msg = data('gmac %s %d' % (name, n), n)
        recs.append({'id': 'gmac-%s-%d' % (name, n), 'mode': 'GMAC', 'algid': '0x0309%04X' % num,
                     'key': key, 'msg': msg})
        jobs.append('gmac %d %s %s' % (bits, hx(key), hx(msg)))
        if n == B + 1:
            padded = msg + bytes(B - 1)
            recs.append({'id': 'gmac-%s-%d-zero-padded' % (name, n), 'mode': 'GMAC', 'algid': '0x0309%04X' % num,
                         'key': key, 'msg': padded, 'padded_of': 'gmac-%s-%d' % (name, n)})
            jobs.append('gmac %d %s %s' % (bits, hx(key), hx(padded)))
    iv = data('iv ' + name, B)
    cases = list(dict.fromkeys([(a, 3) for a in some(B)] + [(H + 1, p) for p in some(B)]))
    for a, p in cases:
        ad, pt = data('gcm ad %s %d %d' % (name, a, p), a), data('gcm pt %s %d %d' % (name, a, p), p)
        recs.append({'id': 'gcm-%s-ad%d-ct%d' % (name, a, p), 'mode': 'GCM', 'algid': '0x030A%04X' % num,
                     'key': key, 'ad': ad})
        jobs.append('gcm %d %s %s %s %s' % (bits, hx(key), hx(iv), hx(ad), hx(pt)))
    nonce = data('nonce ' + name, B)
    for nb in (4, 8):
        for a in (B, 2 * B):
            for p in (0, B, 2 * B):
                ad, pt = data('ccm ad %s %d %d' % (name, a, p), a), data('ccm pt %s %d %d' % (name, a, p), p)
                recs.append({'id': 'ccm-%s-nb%d-ad%d-pt%d' % (name, nb, a, p), 'mode': 'CCM',
                             'algid': '0x030B%04X' % num, 'len_field_bytes': str(nb), 'key': key,
                             'nonce': nonce, 'ad': ad, 'pt': pt})
                jobs.append('ccm %d %d %s %s %s %s' % (bits, nb, hx(key), hx(nonce), hx(ad), hx(pt)))
    for n in [n for n in some(B) if n] + [B + H, 2 * B]:
        pt = data('kw %s %d' % (name, n), n)
        whole = n % B == 0
        recs.append({'id': 'kw-%s-%d' % (name, n), 'mode': 'KW' if whole else 'KW_P',
                     'algid': '0x01%02X%04X' % (13 if whole else 14, num), 'key': key, 'pt': pt})
        jobs.append('kw %d %s %s' % (bits, hx(key), hx(kw_data(pt, B))))
        kw_jobs.append((bits, key, kw_data(pt, B)))

out = subprocess.run(['java', '-cp', '/usr/share/java/bcprov.jar:' + sys.argv[1], 'KalynaAead'],
                     input='\n'.join(jobs) + '\n', capture_output=True, text=True, check=True).stdout.splitlines()
assert len(out) == len(recs)
wraps = [line.split()[0] for r, line in zip(recs, out) if r['mode'] in ('KW', 'KW_P')]
back = subprocess.run(['java', '-cp', '/usr/share/java/bcprov.jar:' + sys.argv[1], 'KalynaAead'],
                      input=''.join('kwu %d %s %s\n' % (bits, hx(key), w) for (bits, key, _), w in zip(kw_jobs, wraps)),
                      capture_output=True, text=True, check=True).stdout.splitlines()
assert [bytes.fromhex(b) for b in back] == [d for _, _, d in kw_jobs]
print('# Kalyna GMAC, GCM, CCM and key-wrap values of Bouncy Castle 1.72 (libbcprov-java); generated by')
print('# tests/oracles/kalyna_aead_records.py with KalynaAead.java. GMAC: all-zero IV, whole-block tag.')
print('# GCM: ct (of a plaintext made by the generator under an IV it chose) and tag of KGCMBlockCipher. CCM: the MAC before its encryption. KW/KW_P: wrap of the data')
print('# padded as DSTU 7624 pads for KW_P (see the generator), unwrapped again by Bouncy Castle. Absent hex fields ("-" in the generator) are empty.')
for r, line in zip(recs, out):
    f = line.split()
    if r['mode'] == 'GCM':
        r['ct'], r['tag'] = bytes.fromhex(f[0]) if f[0] != '-' else b'', bytes.fromhex(f[1])
    elif r['mode'] in ('KW', 'KW_P'):
        r['ct'] = bytes.fromhex(f[0])
    else:
        r['tag'] = bytes.fromhex(f[0])
    print()
    for k, v in r.items():
        print('%s = %s' % (k, v.hex().upper() if isinstance(v, bytes) else v))

#!/usr/bin/env python3
"""DSTU 9041:2020 ciphertexts made by an encryptor written here from the standard, independent
of the library: its own twisted Edwards arithmetic (x^2 + 2y^2 = 1 + d x^2 y^2, the affine
addition law, neutral element (1, 0)) and the DSTU 7624 key wrap over kalyna_ref.py.

    python3 tests/oracles/dstu9041_ciphertexts.py > tests/oracles/dstu9041_ciphertexts.txt

It first reproduces the Annex Г worked examples (Q = 37 G, R = 7 G, the KEK from 7 Q and, at
N = 256 and 512, the printed wrap); the key wrap reproduces the DSTU 7624 examples (python3
tests/oracles/kalyna_ref.py). It then writes, on the first curve of each size:
- the ciphertext X(R) || KW(KEK, payload) of an N/8-byte payload: KW appends the zero block at
  N = 256 and 512; at 384 and 768 the payload is padded (its bit length in B/2 bytes
  little-endian, a 1 bit, zeros to the block) before the zero block;
- at 384 and 768 the earlier form without the 1 bit (payload and length field fill two blocks);
- intact wraps of payloads of other lengths: more blocks at 256 and 512, padded payloads of
  0, 1, N/8 - 1, N/8 + 1 and 2 N/8 bytes and the unmarked form of N/8 + B bytes at 384 and 768;
then, on every curve of 256 and 512 bits, the Annex Г form: the payload followed by a zero block,
wrapped (KW adds its own zero block: three blocks, 128 and 256 bytes), as the Annex's worked
examples Г.1 and Г.3 wrap M' (reproduced above); and at 384 and 768 padded payloads of a bit
count that is no whole byte (N - 1 and N + 1 .. N + 7 bits).
Byte strings as the library reads them: d little-endian; payload and ct as they travel.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(__file__))
import kalyna_ref  # noqa: E402
import kupyna_ref  # noqa: E402  (the record reader)

VECTORS = 'dstu9041.txt'


class Curve:
    def __init__(self, r):
        self.N = int(r['N'])
        self.p = int(r['p'], 16)
        self.n = int(r['n'], 16)
        self.a = int(r['curve_a'])
        self.d = int(r['curve_d'])
        self.G = (int(r['gx'], 16), int(r['gy'], 16))
        assert self.on(self.G)

    def on(self, P):
        x, y, p = P[0], P[1], self.p
        return (x * x + self.a * y * y - 1 - self.d * x * x * y * y) % p == 0

    def add(self, P, Q):
        (x1, y1), (x2, y2), p = P, Q, self.p
        t = self.d * x1 * x2 * y1 * y2 % p
        x3 = (x1 * x2 - self.a * y1 * y2) * pow(1 - t, -1, p) % p
        y3 = (x1 * y2 + y1 * x2) * pow(1 + t, -1, p) % p
        return x3, y3

    def mul(self, k, P):
        R = (1, 0)
        for bit in bin(k)[2:]:
            R = self.add(R, R)
            if bit == '1':
                R = self.add(R, P)
        return R


def padded(msg, b, marker=True):
    """KW_P padding: the message, its bit length in b/2 bytes little-endian, a 1 bit (left out in
    the earlier form), zeros to the block boundary."""
    out = msg + (8 * len(msg)).to_bytes(b // 2, 'little') + (b'\x80' if marker else b'')
    return out + bytes(-len(out) % b)


def sizes(N):
    L = N // 8
    B = 32 if N <= 384 else 64
    return L, B, N in (384, 768)


def encrypt(cv, Q, k, data):
    """X(R) most significant byte first, then the wrap of data under the K low bytes of X(kQ)."""
    L, B, _ = sizes(cv.N)
    R, S = cv.mul(k, cv.G), cv.mul(k, Q)
    kek = (S[0] % (1 << (8 * B))).to_bytes(B, 'big')
    return R[0].to_bytes(L, 'big') + kalyna_ref.kw(kek, 8 * B, data)


def self_check():
    recs = kupyna_ref.records(VECTORS)
    for rid in ('dstu9041-annexG1-set00', 'dstu9041-annexG2-set05', 'dstu9041-annexG3-set10'):
        r = recs[rid]
        set_rec = next(v for v in recs.values() if v['id'].startswith('dstu9041-set%02d-' % int(rid[-2:])))
        cv = Curve(set_rec)
        L, B, _ = sizes(cv.N)
        d, k = int(r['d'], 16), int(r['k'], 16)
        assert cv.mul(d, cv.G) == (int(r['qx'], 16), int(r['qy'], 16)), rid
        R, T = cv.mul(k, cv.G), cv.mul(k, cv.mul(d, cv.G))
        assert R[0].to_bytes(L, 'big').hex().upper() == r['rx'].upper(), rid
        assert (T[0] % (1 << (8 * B))).to_bytes(B, 'big').hex().upper() == r['kek'].upper(), rid
        assert cv.mul(cv.n, cv.G) == (1, 0), rid
        if cv.N != 384:  # the printed t of Г.2 is not a key wrap of its data
            kek, pt = bytes.fromhex(r['kek']), bytes.fromhex(r['kw_pt'])
            assert r['ct'].upper().endswith(kalyna_ref.kw(kek, 8 * B, pt).hex().upper()), rid


def record(s, form, n, algid, N, d, L, payload, ct, bits=None):
    print('id = dstu9041-set%02d-%s-%d' % (s, form, n))
    print('algid = 0x%08X' % algid)
    print('N = %d' % N)
    print('form = %s' % form)
    if bits is not None:
        print('bits = %d' % bits)
    print('d = %s' % d.to_bytes(L, 'little').hex().upper())
    print('payload = %s' % (payload.hex().upper() or '-'))
    print('ct = %s' % ct.hex().upper())
    print()


def annex_and_bits(recs):
    g = random.Random(90412)
    for s in range(20):
        cv = Curve(next(v for v in recs.values() if v['id'].startswith('dstu9041-set%02d-' % s)))
        N = cv.N
        L, B, pad = sizes(N)
        if pad and s % 5 != 0:
            continue
        d = g.randrange(1, cv.n)
        Q = cv.mul(d, cv.G)
        algid = 0x05000000 | (14 if pad else 13) << 16 | (9 if N <= 384 else 11) << 8 | (50 + s % 5)
        if not pad:
            payload = bytes(g.randrange(256) for _ in range(L))
            record(s, 'annex', L, algid, N, d, L, payload, encrypt(cv, Q, g.randrange(1, cv.n), payload + bytes(B)))
            continue
        for bits in [N - 1] + list(range(N + 1, N + 8)):
            payload = bytearray(g.randrange(256) for _ in range((bits + 7) // 8))
            payload[-1] &= 0xFF00 >> (bits % 8) & 0xFF  # the bits past the count are zero
            data = kalyna_ref.kwp_pad(bytes(payload), bits, 8 * B)
            record(s, 'bits', bits, algid, N, d, L, bytes(payload), encrypt(cv, Q, g.randrange(1, cv.n), data), bits)


def main():
    self_check()
    recs = kupyna_ref.records(VECTORS)
    g = random.Random(9041)
    print('# DSTU 9041:2020 ciphertexts of an independent encryptor; generated by tests/oracles/dstu9041_ciphertexts.py')
    print('# (Edwards arithmetic and the DSTU 7624 key wrap written from the standards, checked first on the Annex Г')
    print('# worked examples). d little-endian; payload and ct as they travel.')
    print('# form: current (what the encryptor writes), previous (384/768: padding without its 1 bit),')
    print('# other-length (an intact wrap of a payload of another length than N/8), annex (256/512: the payload')
    print('# and a zero block wrapped, as the standard\'s Annex Г), bits (384/768: a payload of `bits` bits).')
    print()
    for s, N in ((0, 256), (5, 384), (10, 512), (15, 768)):
        cv = Curve(next(v for v in recs.values() if v['id'].startswith('dstu9041-set%02d-' % s)))
        L, B, pad = sizes(N)
        d = g.randrange(1, cv.n)
        Q = cv.mul(d, cv.G)
        algid = 0x05000032 | (14 if pad else 13) << 16 | (9 if N <= 384 else 11) << 8
        cases = [('current', L, padded if pad else None)]
        if pad:
            cases.append(('previous', L, lambda m, b: padded(m, b, marker=False)))
            cases += [('other-length', n, padded) for n in (0, 1, L - 1, L + 1, 2 * L)]
            cases.append(('other-length', L + B, lambda m, b: padded(m, b, marker=False)))
        else:
            cases += [('other-length', n, None) for n in (2 * L, 3 * L)]
        for form, n, pad_fn in cases:
            payload = bytes(g.randrange(256) for _ in range(n))
            data = pad_fn(payload, B) if pad_fn else payload
            ct = encrypt(cv, Q, g.randrange(1, cv.n), data)
            print('id = dstu9041-set%02d-%s-%d' % (s, form, n))
            print('algid = 0x%08X' % algid)
            print('N = %d' % N)
            print('form = %s' % form)
            print('d = %s' % d.to_bytes(L, 'little').hex().upper())
            print('payload = %s' % (payload.hex().upper() or '-'))
            print('ct = %s' % ct.hex().upper())
            print()
    annex_and_bits(recs)


if __name__ == '__main__':
    main()

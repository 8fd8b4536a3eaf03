#!/usr/bin/env python3
"""ECKAS-DH1 records of the built-in self-tests (no publication fixes them): for each curve a
fixed key pair of the first party, a peer public key and the shared secret, under the options
of the curve's table: DSTU 4145 curves with the cofactor and the DSTU key convention (public
key -d*G), FIPS 186-3 curves with the cofactor and d*G, RFC 5639 curves without the cofactor.

Every point is computed twice and must agree: by the plain affine arithmetic below and by
OpenSSL 3's EC_POINT_mul (libcrypto through ctypes; named groups for the prime curves, an
explicit GF(2^m) group for the DSTU 4145 curves). Numbers are written big-endian.

    python3 tests/oracles/eckas_selftest_records.py > cryptolib/selftest/tools/eckas_records.txt
"""
import ctypes
import ctypes.util
import os
import random

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def load(name):
    recs, cur = {}, None
    for line in open(os.path.join(ROOT, 'tests', 'vectors', name), encoding='utf-8'):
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


# ---- plain arithmetic
class Prime:
    def __init__(self, r):
        self.p, self.a, self.b = int(r['p'], 16), int(r['a'], 16), int(r['b'], 16)

    def add(self, P, Q):
        if P is None:
            return Q
        if Q is None:
            return P
        p = self.p
        if P[0] == Q[0]:
            if (P[1] + Q[1]) % p == 0:
                return None
            lam = (3 * P[0] * P[0] + self.a) * pow(2 * P[1], -1, p) % p
        else:
            lam = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p
        x = (lam * lam - P[0] - Q[0]) % p
        return x, (lam * (P[0] - x) - P[1]) % p

    def neg(self, P):
        return P[0], (-P[1]) % self.p

    def on_curve(self, P):
        return (P[1] * P[1] - P[0] ** 3 - self.a * P[0] - self.b) % self.p == 0


class Binary:
    def __init__(self, r):
        self.m = int(r['m'])
        self.f = sum(1 << int(e) for e in r['poly_exponents'].split())
        self.a, self.b = int(r['a'], 16), int(r['b'], 16)

    def mul(self, a, b):
        r = 0
        while b:
            if b & 1:
                r ^= a
            b >>= 1
            a <<= 1
            if a >> self.m:
                a ^= self.f
        return r

    def inv(self, a):
        # Extended Euclid over GF(2)[x].
        u, v, g1, g2 = a, self.f, 1, 0
        while u != 1:
            j = u.bit_length() - v.bit_length()
            if j < 0:
                u, v, g1, g2, j = v, u, g2, g1, -j
            u ^= v << j
            g1 ^= g2 << j
        return g1

    def add(self, P, Q):
        if P is None:
            return Q
        if Q is None:
            return P
        if P[0] == Q[0]:
            if P[1] != Q[1] or P[0] == 0:
                return None
            lam = P[0] ^ self.mul(P[1], self.inv(P[0]))
            x = self.mul(lam, lam) ^ lam ^ self.a
            return x, self.mul(P[0], P[0]) ^ self.mul(lam ^ 1, x)
        lam = self.mul(P[1] ^ Q[1], self.inv(P[0] ^ Q[0]))
        x = self.mul(lam, lam) ^ lam ^ P[0] ^ Q[0] ^ self.a
        return x, self.mul(lam, P[0] ^ x) ^ x ^ P[1]

    def neg(self, P):
        return P[0], P[0] ^ P[1]

    def on_curve(self, P):
        x, y = P
        return self.mul(y, y) ^ self.mul(x, y) == self.mul(self.mul(x, x), x) ^ self.mul(self.a, self.mul(x, x)) ^ self.b


def scalar(c, k, P):
    R = None
    for bit in bin(k)[2:]:
        R = c.add(R, R)
        if bit == '1':
            R = c.add(R, P)
    return R


# ---- OpenSSL through libcrypto
L = ctypes.CDLL(ctypes.util.find_library('crypto'))
for fn in ('BN_bin2bn', 'BN_new', 'EC_GROUP_new_by_curve_name', 'EC_GROUP_new_curve_GF2m', 'EC_POINT_new',
           'BN_CTX_new'):
    getattr(L, fn).restype = ctypes.c_void_p
P_ = ctypes.c_void_p
L.BN_bin2bn.argtypes = [ctypes.c_char_p, ctypes.c_int, P_]
L.BN_num_bits.argtypes = [P_]
L.BN_bn2bin.argtypes = [P_, ctypes.c_char_p]
L.EC_GROUP_new_by_curve_name.argtypes = [ctypes.c_int]
L.EC_GROUP_new_curve_GF2m.argtypes = [P_, P_, P_, P_]
L.EC_GROUP_set_generator.argtypes = [P_, P_, P_, P_]
L.EC_POINT_new.argtypes = [P_]
L.EC_POINT_set_affine_coordinates.argtypes = [P_, P_, P_, P_, P_]
L.EC_POINT_get_affine_coordinates.argtypes = [P_, P_, P_, P_, P_]
L.EC_POINT_mul.argtypes = [P_, P_, P_, P_, P_, P_]
L.OBJ_sn2nid.argtypes = [ctypes.c_char_p]
CTX = L.BN_CTX_new()


def bn(v):
    b = v.to_bytes(max(1, (v.bit_length() + 7) // 8), 'big')
    return L.BN_bin2bn(b, len(b), None)


def unbn(p):
    n = (L.BN_num_bits(p) + 7) // 8
    buf = ctypes.create_string_buffer(max(n, 1))
    L.BN_bn2bin(p, buf)
    return int.from_bytes(buf.raw[:n], 'big') if n else 0


def ossl_group(rec, named):
    if named:
        return L.EC_GROUP_new_by_curve_name(L.OBJ_sn2nid(named.encode()))
    f = sum(1 << int(e) for e in rec['poly_exponents'].split())
    g = L.EC_GROUP_new_curve_GF2m(bn(f), bn(int(rec['a'], 16)), bn(int(rec['b'], 16)), CTX)
    G = L.EC_POINT_new(g)
    assert L.EC_POINT_set_affine_coordinates(g, G, bn(int(rec['gx'], 16)), bn(int(rec['gy'], 16)), CTX) == 1
    assert L.EC_GROUP_set_generator(g, G, bn(int(rec['n'], 16)), bn(int(rec['cofactor']))) == 1
    return g


def ossl_mul(g, k, P):
    """k*P, or k*G when P is None."""
    R = L.EC_POINT_new(g)
    if P is None:
        assert L.EC_POINT_mul(g, R, bn(k), None, None, CTX) == 1
    else:
        Q = L.EC_POINT_new(g)
        assert L.EC_POINT_set_affine_coordinates(g, Q, bn(P[0]), bn(P[1]), CTX) == 1
        assert L.EC_POINT_mul(g, R, None, Q, bn(k), CTX) == 1
    x, y = L.BN_new(), L.BN_new()
    assert L.EC_POINT_get_affine_coordinates(g, R, x, y, CTX) == 1
    return unbn(x), unbn(y)


def main():
    curves = load('curves.txt')
    dstu = load('dstu4145.txt')
    # (table algid, size, curve record, OpenSSL name or None, cofactor used, DSTU key convention)
    ROWS = [
        (0x06110040, 163, dstu['dstu4145-curve-m163'], None, True, True),
        (0x06110040, 431, dstu['dstu4145-curve-m431'], None, True, True),
        (0x06140040, 192, curves['curve-secp192r1'], 'prime192v1', True, False),
        (0x06140040, 224, curves['curve-secp224r1'], 'secp224r1', True, False),
        (0x06140040, 256, curves['curve-secp256r1'], 'prime256v1', True, False),
    ] + [(0x06260040, s, curves['curve-brainpoolP%dr1' % s], 'brainpoolP%dr1' % s, False, False) for s in (224, 256, 320, 384, 512)] \
      + [(0x06150040, s, curves['curve-brainpoolP%dt1' % s], 'brainpoolP%dt1' % s, False, False) for s in (192, 224, 512)]

    print('# ECKAS-DH1 self-test records; generated by tests/oracles/eckas_selftest_records.py.')
    print('# Every point computed by plain affine arithmetic and by OpenSSL 3 EC_POINT_mul; numbers big-endian.')
    print('# flag0: cofactor left out (1) or used (0); flag4: DSTU 4145 key convention, public key -d*G (1) or d*G (0).')
    print()
    for algid, size, rec, named, cofactor, dstu_conv in ROWS:
        c = Binary(rec) if 'm' in rec else Prime(rec)
        n, h = int(rec['n'], 16), int(rec['cofactor'])
        G = (int(rec['gx'], 16), int(rec['gy'], 16))
        rng = random.Random('eckas-%d-%08x' % (size, algid))
        # DSTU keys stay below 2^(bitlen(n) - 1); the 431-bit key is 53 bytes long.
        top = n.bit_length() - 1 if dstu_conv else n.bit_length()
        if size == 431:
            top = 8 * 53
        dA, dB = (rng.randrange(1 << (top - 1), min(1 << top, n)) for _ in range(2))
        g = ossl_group(rec, named)
        pub = lambda d: c.neg(scalar(c, d, G)) if dstu_conv else scalar(c, d, G)
        QA, QB = pub(dA), pub(dB)
        oA, oB = ossl_mul(g, dA, None), ossl_mul(g, dB, None)
        if dstu_conv:
            oA, oB = c.neg(oA), c.neg(oB)
        assert (QA, QB) == (oA, oB) and c.on_curve(QA) and c.on_curve(QB)
        k = dA * h % n if cofactor else dA
        Z = scalar(c, k, QB)
        assert Z == ossl_mul(g, k, QB)
        # The other side reaches the same point.
        assert Z == scalar(c, dB * h % n if cofactor else dB, QA)
        flen = (size + 7) // 8
        klen = 53 if size == 431 else flen
        print('id = eckas-%08x-%d' % (algid, size))
        print('algid = 0x%08X' % algid)
        print('size = %d' % size)
        print('curve = %s' % rec['id'])
        print('flag0 = %d' % (0 if cofactor else 1))
        print('flag4 = %d' % (1 if dstu_conv else 0))
        for name, v, ln in (('d', dA, klen), ('qx', QA[0], flen), ('qy', QA[1], flen), ('peer_x', QB[0], flen),
                            ('peer_y', QB[1], flen), ('shared', Z[0], flen)):
            print('%s = %s' % (name, v.to_bytes(ln, 'big').hex().upper()))
        print()


if __name__ == '__main__':
    main()

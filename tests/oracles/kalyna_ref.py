#!/usr/bin/env python3
"""DSTU 7624:2014 (Kalyna) written from the standard as plain byte arithmetic, its MAC mode and
its key wrap (plain and padded); one of the two references for the Kalyna MAC self-test records
that no publication lists (the other is KalynaMac.java over Bouncy Castle's DSTU7624Engine).

    python3 tests/oracles/kalyna_ref.py

checks itself on the standard's block, MAC and key-wrap examples of tests/vectors/dstu7624.txt.
The MAC: CBC from the zero block over all blocks but the last; the last block, completed when
incomplete with a 1 bit and zeros (the message is then "padded"), is XORed into the chaining
value together with E(W), and the result is encrypted; W is the block 01 00 .. 00 when the
message was padded or the padding flag is set, the zero block otherwise.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import kupyna_ref  # noqa: E402  (tables and the GF(2^8) product)

PI, MDS, MUL = kupyna_ref.PI, kupyna_ref.MDS, kupyna_ref.MUL
M64 = (1 << 64) - 1


def words(b):
    return [int.from_bytes(b[8 * i:8 * i + 8], 'little') for i in range(len(b) // 8)]


def unwords(w):
    return b''.join(x.to_bytes(8, 'little') for x in w)


def round_(s, nb):
    """SubBytes, ShiftRows, MixColumns over nb columns."""
    b = unwords(s)
    b = [PI[r % 4][b[8 * c + r]] for c in range(nb) for r in range(8)]
    shifted = [0] * (8 * nb)
    shift = -1
    for r in range(8):
        if r % (8 // nb) == 0:
            shift += 1
        for c in range(nb):
            shifted[8 * ((c + shift) % nb) + r] = b[8 * c + r]
    out = []
    for c in range(nb):
        col = shifted[8 * c:8 * c + 8]
        v = 0
        for r in range(8):
            x = 0
            for k in range(8):
                x ^= MUL[col[k]][MDS[r][k]]
            v |= x << (8 * r)
        out.append(v)
    return out


def add(a, b):
    return [(x + y) & M64 for x, y in zip(a, b)]


def xor(a, b):
    return [x ^ y for x, y in zip(a, b)]


class Kalyna:
    def __init__(self, key, block_bits):
        self.nb = nb = block_bits // 64
        nk = len(key) // 8
        self.nr = nr = {(2, 2): 10, (2, 4): 14, (4, 4): 14, (4, 8): 18, (8, 8): 18}[(nb, nk)]
        k = words(key)
        k0, k1 = (k, k) if nb == nk else (k[:nb], k[nb:])
        s = [0] * nb
        s[0] = nb + nk + 1
        s = add(s, k0)
        s = round_(s, nb)
        s = xor(s, k1)
        s = round_(s, nb)
        s = add(s, k0)
        s = round_(s, nb)
        kt = s
        rk = [None] * (nr + 1)
        data = list(k)
        tmv = [0x0001000100010001] * nb
        rnd = 0
        while True:
            ktr = add(kt, tmv)
            s = add(data[:nb], ktr)
            s = xor(round_(s, nb), ktr)
            rk[rnd] = add(round_(s, nb), ktr)
            if rnd == nr:
                break
            if nk != nb:
                rnd += 2
                tmv = [(x << 1) & M64 for x in tmv]
                ktr = add(kt, tmv)
                s = add(data[nb:], ktr)
                s = xor(round_(s, nb), ktr)
                rk[rnd] = add(round_(s, nb), ktr)
                if rnd == nr:
                    break
            rnd += 2
            tmv = [(x << 1) & M64 for x in tmv]
            data = data[1:] + data[:1]
        for i in range(1, nr, 2):
            b = unwords(rk[i - 1])
            n = 2 * nb + 3
            rk[i] = words(b[n:] + b[:n])
        self.rk = rk

    def encrypt(self, block):
        s = add(words(block), self.rk[0])
        for i in range(1, self.nr):
            s = xor(round_(s, self.nb), self.rk[i])
        return unwords(add(round_(s, self.nb), self.rk[self.nr]))


def mac(key, block_bits, msg, bits, flag):
    c = Kalyna(key, block_bits)
    b = block_bits // 8
    data = bytearray(msg[:(bits + 7) // 8])
    padded = bits % (8 * b) != 0 or bits == 0
    if bits % 8:
        data[-1] = (data[-1] & (0xFF00 >> (bits % 8)) & 0xFF) | (0x80 >> (bits % 8))
    elif padded:
        data.append(0x80)
    data += bytes(-len(data) % b)
    x = bytes(b)
    for off in range(0, len(data) - b, b):
        x = c.encrypt(bytes(p ^ q for p, q in zip(x, data[off:off + b])))
    w = bytearray(b)
    w[0] = 1 if (padded or flag) else 0
    ew = c.encrypt(bytes(w))
    return c.encrypt(bytes(p ^ q ^ r for p, q, r in zip(x, data[-b:], ew)))



def kw(key, block_bits, data):
    """DSTU 7624 key wrap of whole blocks: the data and one zero block as half-blocks, 6(n - 1)
    rounds, each encrypting the register with the first half-block that follows it, the round
    number added into the register's new value."""
    c = Kalyna(key, block_bits)
    b = block_bits // 8
    h = b // 2
    assert len(data) % b == 0
    data = data + bytes(b)
    halves = [data[i:i + h] for i in range(0, len(data), h)]
    reg, rest = halves[0], halves[1:]
    for t in range(1, 6 * (len(halves) - 1) + 1):
        x = c.encrypt(reg + rest[0])
        reg = bytes(u ^ v for u, v in zip(x[h:], t.to_bytes(8, 'little') + bytes(h - 8)))
        rest = rest[1:] + [x[:h]]
    return reg + b''.join(rest)


def kwp_pad(msg, bits, block_bits):
    """The padded key wrap's padding of a message of `bits` bits: the message bits, its bit
    length in half a block little-endian (each byte most significant bit first), a 1 bit and
    zero bits to the block boundary."""
    h = block_bits // 16
    stream = ''.join(format(x, '08b') for x in msg)[:bits]
    stream += ''.join(format(x, '08b') for x in bits.to_bytes(h, 'little')) + '1'
    stream += '0' * (-len(stream) % block_bits)
    return int(stream, 2).to_bytes(len(stream) // 8, 'big')

if __name__ == '__main__':
    recs = kupyna_ref.records('dstu7624.txt')
    ok = True
    for r in recs.values():
        if r['id'].startswith('dstu7624-ecb-') and r['id'].endswith('-enc'):
            bb = int(r['alg'].split('-')[1].split('/')[0])
            got = Kalyna(bytes.fromhex(r['key']), bb).encrypt(bytes.fromhex(r['pt']))
            same = got == bytes.fromhex(r['ct'])
        elif r['id'].startswith('dstu7624-mac-'):
            bb = int(r['alg'].split('-')[1].split('/')[0])
            flag = int(r['msg_bits']) % bb != 0  # the published examples with a partial block set the flag
            got = mac(bytes.fromhex(r['key']), bb, bytes.fromhex(r['msg']), int(r['msg_bits']), flag)
            same = got[:len(bytes.fromhex(r['mac']))] == bytes.fromhex(r['mac'])
        elif r.get('mode') in ('KW', 'KW_P') and r.get('dir') == 'enc':
            bb = int(r['alg'].split('-')[1].split('/')[0])
            pt = bytes.fromhex(r['pt'])
            bits = int(r.get('pt_bits', 8 * len(pt)))
            data = kwp_pad(pt, bits, bb) if r['mode'] == 'KW_P' else pt
            got = kw(bytes.fromhex(r['key']), bb, data)
            same = got == bytes.fromhex(r['ct']) and (r['mode'] == 'KW' or data.hex().upper() == r['pt_padded'].upper())
        else:
            continue
        ok &= same
        print('%-28s %s' % (r['id'], 'agrees' if same else 'DIFFERS ' + got.hex()))
    sys.exit(0 if ok else 1)

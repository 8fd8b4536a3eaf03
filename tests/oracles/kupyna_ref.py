#!/usr/bin/env python3
"""DSTU 7564:2014 (Kupyna) written from the standard as plain byte arithmetic, for checking the
standard's bit-level examples that Bouncy Castle cannot take (it hashes whole bytes only).

    python3 tests/oracles/kupyna_ref.py

checks itself on every example of tests/vectors/dstu7564.txt, whole-byte and bit-level, and
prints one line per record. Message bits are taken most significant first; the padding puts a
1 bit after the last message bit, zeros, and the message length in bits as 96 bits little-endian.
"""
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def records(name):
    recs, cur = {}, None
    for line in open(os.path.join(ROOT, 'tests', 'vectors', name), encoding='utf-8'):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        k, _, v = line.partition('=')
        k, v = k.strip(), v.strip()
        if k == 'id':
            cur = recs.setdefault(v, {'id': v})
        elif cur is not None:
            cur[k] = v
    return recs


TABLES = records('dstu7624.txt')['dstu7624-tables']
PI = [bytes.fromhex(TABLES['pi%d' % i]) for i in range(4)]
MDS = [bytes.fromhex(TABLES['mds'])[8 * r:8 * r + 8] for r in range(8)]


def gmul(a, b):
    p = 0
    while b:
        if b & 1:
            p ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11D
        b >>= 1
    return p


MUL = [[gmul(a, b) for b in range(256)] for a in range(256)]


def permute(state, cols, rounds, additive):
    """T+ (additive) or T-xor over a state of `cols` 8-byte columns, byte state[8 * c + r]."""
    s = list(state)
    for i in range(rounds):
        if additive:
            for c in range(cols):
                w = int.from_bytes(bytes(s[8 * c:8 * c + 8]), 'little')
                w = (w + (0x00F0F0F0F0F0F0F3 ^ ((((cols - c - 1) * 0x10) ^ i) << 56))) % (1 << 64)
                s[8 * c:8 * c + 8] = w.to_bytes(8, 'little')
        else:
            for c in range(cols):
                s[8 * c] ^= (c << 4) ^ i
        s = [PI[r % 4][s[8 * c + r]] for c in range(cols) for r in range(8)]
        shifted = [0] * (8 * cols)
        for c in range(cols):
            for r in range(8):
                shift = 11 if (cols == 16 and r == 7) else r
                shifted[8 * ((c + shift) % cols) + r] = s[8 * c + r]
        s = [0] * (8 * cols)
        for c in range(cols):
            col = shifted[8 * c:8 * c + 8]
            for r in range(8):
                v = 0
                for b in range(8):
                    v ^= MUL[col[b]][MDS[r][b]]
                s[8 * c + r] = v
    return s


def kupyna(data, bits, n):
    """The n-bit hash code of the first `bits` bits of data."""
    cols, rounds = (8, 10) if n <= 256 else (16, 14)
    size = 8 * cols
    msg = bytearray(data[:(bits + 7) // 8])
    if bits % 8:
        msg[-1] &= (0xFF00 >> (bits % 8)) & 0xFF
        msg[-1] |= 0x80 >> (bits % 8)
    else:
        msg.append(0x80)
    while (len(msg) + 12) % size:
        msg.append(0)
    msg += bits.to_bytes(12, 'little')
    h = [0] * size
    h[0] = 0x40 if size == 64 else 0x80
    for off in range(0, len(msg), size):
        m = list(msg[off:off + size])
        a = permute([x ^ y for x, y in zip(h, m)], cols, rounds, False)
        b = permute(m, cols, rounds, True)
        h = [x ^ y ^ z for x, y, z in zip(a, b, h)]
    out = [x ^ y for x, y in zip(permute(h, cols, rounds, False), h)]
    return bytes(out[size - n // 8:])


if __name__ == '__main__':
    ok = True
    for r in records('dstu7564.txt').values():
        if 'md' not in r:
            continue
        n = 8 * len(bytes.fromhex(r['md']))
        got = kupyna(bytes.fromhex(r.get('msg', '')), int(r['msg_bits']), n)
        same = got == bytes.fromhex(r['md'])
        ok &= same
        print('%-24s %4d bits  %s' % (r['id'], int(r['msg_bits']), 'agrees' if same else 'DIFFERS ' + got.hex()))
    sys.exit(0 if ok else 1)

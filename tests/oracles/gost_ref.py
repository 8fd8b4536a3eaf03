#!/usr/bin/env python3
"""GOST 28147-89 (with a given substitution box: CFB and the MAC), GOST 34.311-95, its HMAC and
PBKDF2 over it, and the PFX MAC-key derivation of the Ukrainian key containers, written from the
standards as plain integer arithmetic; one of the two references for the PFX, PBMAC1 and PBES2
self-test records (the other is Bouncy Castle, PfxDerivation.java and PbesPbmac.java).

    python3 tests/oracles/gost_ref.py tests/vectors/gost.txt

prints, for every record given on stdin as "sbox_hex password_hex salt_hex iterations", the
derived 32 bytes; with a vector file as argument it first checks itself on its hash records.
"""
import sys

M32, M64, M256 = (1 << 32) - 1, (1 << 64) - 1, (1 << 256) - 1


def rounds(sbox, key_words, n1, n2):
    order = list(range(8)) * 3 + list(range(7, -1, -1))
    for i in order:
        x = (n1 + key_words[i]) & M32
        y = 0
        for r in range(8):
            y |= sbox[16 * r + ((x >> (4 * r)) & 15)] << (4 * r)
        y = ((y << 11) | (y >> 21)) & M32
        n1, n2 = y ^ n2, n1
    return n2, n1  # the last round keeps its halves


def encrypt64(sbox, key256, block64):
    words = [(key256 >> (32 * j)) & M32 for j in range(8)]
    n1, n2 = rounds(sbox, words, block64 & M32, block64 >> 32)
    return (n2 << 32) | n1


def mac_rounds(sbox, key, block64):
    """The 16 rounds of the MAC mode: halves swapped after every round, N1 first in the output."""
    words = [(key >> (32 * j)) & M32 for j in range(8)]
    n1, n2 = block64 & M32, block64 >> 32
    for i in list(range(8)) * 2:
        x = (n1 + words[i]) & M32
        y = 0
        for r in range(8):
            y |= sbox[16 * r + ((x >> (4 * r)) & 15)] << (4 * r)
        y = ((y << 11) | (y >> 21)) & M32
        n1, n2 = y ^ n2, n1
    return (n2 << 32) | n1


def gost28147_mac(sbox, key, data):
    """MAC of GOST 28147-89: the last block padded with zeros, the low 32 bits of the result."""
    k = int.from_bytes(key, 'little')
    s = 0
    for off in range(0, len(data), 8):
        s = mac_rounds(sbox, k, s ^ int.from_bytes(data[off:off + 8].ljust(8, b'\0'), 'little'))
    return s.to_bytes(8, 'little')[:4]


def gost28147_cfb(sbox, key, iv, data):
    """Gamma with feedback (CFB over whole 64-bit blocks); a short last block is cut."""
    k = int.from_bytes(key, 'little')
    feedback, out = int.from_bytes(iv, 'little'), bytearray()
    for off in range(0, len(data), 8):
        gamma = encrypt64(sbox, k, feedback).to_bytes(8, 'little')
        chunk = bytes(a ^ b for a, b in zip(data[off:off + 8], gamma))
        out += chunk
        feedback = int.from_bytes(chunk.ljust(8, b'\0'), 'little')
    return bytes(out)



def gost28147_ecb(sbox, key, data):
    k = int.from_bytes(key, 'little')
    return b''.join(encrypt64(sbox, k, int.from_bytes(data[i:i + 8], 'little')).to_bytes(8, 'little')
                    for i in range(0, len(data), 8))


def gost28147_ctr(sbox, key, iv, data):
    """The gamma mode: (N3, N4) = E(IV); per block N3 += C2 mod 2^32, N4 += C1 mod 2^32 - 1, and
    the block is XORed with E(N3, N4); a short last block uses the leading gamma bytes."""
    k = int.from_bytes(key, 'little')
    s = encrypt64(sbox, k, int.from_bytes(iv, 'little'))
    n3, n4 = s & M32, s >> 32
    out = bytearray()
    for off in range(0, len(data), 8):
        n3 = (n3 + 0x01010101) & M32
        n4 += 0x01010104
        n4 = n4 - M32 if n4 > M32 else n4
        gamma = encrypt64(sbox, k, (n4 << 32) | n3).to_bytes(8, 'little')
        out += bytes(a ^ b for a, b in zip(data[off:off + 8], gamma))
    return bytes(out)


WRAP_IV = bytes.fromhex('4ADDA22C79E82105')  # the key-wrap IV of RFC 3217


def gost28147_wrap(sbox, kek, iv, key):
    """RESULT = CFB_KEK,wrapIV(reverse(IV || CFB_KEK,IV(KEY || MAC_KEK(KEY))))."""
    t = gost28147_cfb(sbox, kek, iv, key + gost28147_mac(sbox, kek, key))
    return gost28147_cfb(sbox, kek, WRAP_IV, (iv + t)[::-1])

def A(y):
    y1, y2, y3, y4 = [(y >> (64 * i)) & M64 for i in range(4)]
    return ((y1 ^ y2) << 192) | (y4 << 128) | (y3 << 64) | y2


def P(y):
    b = [(y >> (8 * i)) & 0xFF for i in range(32)]  # b[0] is y1
    out = 0
    for i in range(4):
        for k in range(1, 9):
            t = i + 1 + 4 * (k - 1)
            out |= b[8 * i + k - 1] << (8 * (t - 1))
    return out


def psi(y):
    e = [(y >> (16 * i)) & 0xFFFF for i in range(16)]
    top = e[0] ^ e[1] ^ e[2] ^ e[3] ^ e[12] ^ e[15]
    return (y >> 16) | (top << 240)


C3 = int('ff00ffff000000ffff0000ff00ffff0000ff00ff00ff00ffff00ff00ff00ff00', 16)


def step(sbox, h, m):
    u, v = h, m
    keys = [P(u ^ v)]
    for c in (0, C3, 0):
        u = A(u) ^ c
        v = A(A(v))
        keys.append(P(u ^ v))
    s = 0
    for i in range(4):
        s |= encrypt64(sbox, keys[i], (h >> (64 * i)) & M64) << (64 * i)
    x = s
    for _ in range(12):
        x = psi(x)
    x = psi(m ^ x)
    x = h ^ x
    for _ in range(61):
        x = psi(x)
    return x


def gost34311(sbox, data, start=0):
    h, total, n = start, 0, len(data)
    for off in range(0, n, 32):
        m = int.from_bytes(data[off:off + 32].ljust(32, b'\0'), 'little')
        h = step(sbox, h, m)
        total = (total + m) & M256
    h = step(sbox, h, 8 * n)
    h = step(sbox, h, total)
    return h.to_bytes(32, 'little')


def hmac(sbox, key, msg):
    if len(key) > 32:
        key = gost34311(sbox, key)
    key = key.ljust(32, b'\0')
    inner = gost34311(sbox, bytes(b ^ 0x36 for b in key) + msg)
    return gost34311(sbox, bytes(b ^ 0x5C for b in key) + inner)


def pbkdf2(sbox, password, salt, iterations, dklen):
    out = b''
    block = 1
    while len(out) < dklen:
        u = hmac(sbox, password, salt + block.to_bytes(4, 'big'))
        t = int.from_bytes(u, 'big')
        for _ in range(iterations - 1):
            u = hmac(sbox, password, u)
            t ^= int.from_bytes(u, 'big')
        out += t.to_bytes(32, 'big')
        block += 1
    return out[:dklen]


def stretch(x, v=32):
    total = v * (len(x) // v + 1)  # the next multiple strictly above the length
    return bytes(x[i % len(x)] for i in range(total))


def pfx(sbox, password, salt, iterations):
    a = gost34311(sbox, bytes([3]) * 32 + stretch(salt) + stretch(password))
    for _ in range(iterations - 1):
        a = gost34311(sbox, a)
    return a


def selfcheck(path):
    recs, cur = {}, None
    for line in open(path, encoding='utf-8'):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        k, _, v = line.partition('=')
        k, v = k.strip(), v.strip()
        if k == 'id':
            cur = recs.setdefault(v, {})
        elif cur is not None:
            cur[k] = v
    checked = {}
    for rid, r in recs.items():
        if r.get('sbox') not in recs:
            continue
        sbox = bytes.fromhex(recs[r['sbox']]['sbox'])
        h = lambda f: bytes.fromhex(r.get(f, ''))
        alg, mode, got, want = r.get('alg'), r.get('mode'), None, None
        if alg == 'GOST 34.311-95' and 'md' in r and int(r.get('iv', '0') or '0', 16) == 0:
            got, want = gost34311(sbox, h('msg')), h('md')
        elif alg == 'HMAC GOST 34.311-95':
            got, want = hmac(sbox, h('key'), h('msg')), h('mac')
        elif alg == 'GOST 28147-89' and mode == 'ECB':
            k, pt = int.from_bytes(h('key'), 'little'), h('pt')
            got = b''.join(encrypt64(sbox, k, int.from_bytes(pt[i:i + 8], 'little')).to_bytes(8, 'little')
                           for i in range(0, len(pt), 8))
            want = h('ct')
        elif alg == 'GOST 28147-89' and mode == 'CFB':
            got, want = gost28147_cfb(sbox, h('key'), h('iv'), h('pt')), h('ct')
        elif alg == 'GOST 28147-89' and mode == 'MAC':
            got, want = gost28147_mac(sbox, h('key'), h('msg')), h('mac')
        if got is None:
            continue
        if got != want:
            sys.exit('self-check failed on %s: %s' % (rid, got.hex()))
        checked[alg + (' ' + mode if mode else '')] = checked.get(alg + (' ' + mode if mode else ''), 0) + 1
    if len(checked) < 5:
        sys.exit('too few published records to check against: %s' % checked)
    print('# self-check against published records: %s' % checked, file=sys.stderr)


def selfcheck_pbkdf2(path, sbox):
    """The PBKDF2-HMAC-GOST 34.311-95 records of tests/vectors/kdf.txt with few iterations."""
    block = None
    n = 0
    for block in open(path, encoding='utf-8').read().split('\n\n'):
        r = dict(l.split(' = ', 1) for l in block.splitlines() if ' = ' in l and not l.startswith('#'))
        if r.get('algid') == '0x0800107F' and int(r['iterations']) <= 2:
            got = pbkdf2(sbox, bytes.fromhex(r['password']), bytes.fromhex(r['salt']), int(r['iterations']),
                         int(r['dklen']))
            if got.hex().upper() != r['dk'].upper():
                sys.exit('self-check failed on %s' % r['id'])
            n += 1
    if n == 0:
        sys.exit('no PBKDF2 records to check against')
    print('# self-check: %d PBKDF2-HMAC-GOST 34.311-95 records reproduced' % n, file=sys.stderr)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        selfcheck(sys.argv[1])
    for line in sys.stdin:
        if line.strip():
            sb, pw, salt, it = line.split()
            print(pfx(bytes.fromhex(sb), bytes.fromhex(pw), bytes.fromhex(salt), int(it)).hex().upper())

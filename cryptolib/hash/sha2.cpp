// The SHA-2 compression, one body for both word sizes.
#include "hash/sha.h"

template <class F, class W, unsigned G>
void sha2Compress(W* st, const uint8_t* block, const W* k)
{
    W w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = shadetail::loadBE<W>(block + i * sizeof(W));
    W a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];

// One step; with SCHED the schedule word is brought forward in place just before its use.
#define SHA2_STEP(a, b, c, d, e, f, g, h, i, SCHED)                                                                    \
    {                                                                                                                  \
        if (SCHED)                                                                                                     \
            w[i] += F::s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + F::s0(w[((i) + 1) & 15]);                          \
        const W t1 = h + F::S1(e) + (g ^ (e & (f ^ g))) + kk[i] + w[i];                                                \
        h = t1 + F::S0(a) + ((a & b) | (c & (a | b)));                                                                 \
        d += t1;                                                                                                       \
    }
#define SHA2_EIGHT(o, SCHED)                                                                                           \
    SHA2_STEP(a, b, c, d, e, f, g, h, (o) + 0, SCHED)                                                                  \
    SHA2_STEP(h, a, b, c, d, e, f, g, (o) + 1, SCHED)                                                                  \
    SHA2_STEP(g, h, a, b, c, d, e, f, (o) + 2, SCHED)                                                                  \
    SHA2_STEP(f, g, h, a, b, c, d, e, (o) + 3, SCHED)                                                                  \
    SHA2_STEP(e, f, g, h, a, b, c, d, (o) + 4, SCHED)                                                                  \
    SHA2_STEP(d, e, f, g, h, a, b, c, (o) + 5, SCHED)                                                                  \
    SHA2_STEP(c, d, e, f, g, h, a, b, (o) + 6, SCHED)                                                                  \
    SHA2_STEP(b, c, d, e, f, g, h, a, (o) + 7, SCHED)

    // The first 16 steps on the message words, the other groups on the schedule updated in place.
    const W* kk = k;
    SHA2_EIGHT(0, false)
    SHA2_EIGHT(8, false)
    for (unsigned group = 1; group < G; ++group) {
        kk = k + 16 * group;
        SHA2_EIGHT(0, true)
        SHA2_EIGHT(8, true)
    }
#undef SHA2_EIGHT
#undef SHA2_STEP

    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
    st[4] += e;
    st[5] += f;
    st[6] += g;
    st[7] += h;
}

template void sha2Compress<F_SHA2_32, uint32_t, 4>(uint32_t*, const uint8_t*, const uint32_t*);
template void sha2Compress<F_SHA2_64, uint64_t, 5>(uint64_t*, const uint8_t*, const uint64_t*);

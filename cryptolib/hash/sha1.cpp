#include "hash/sha.h"

namespace {
const uint32_t kSha1Init[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
} // namespace

const uint32_t* CSHA160::InitialState() const
{
    return kSha1Init;
}

// 80 unrolled steps; the working variables change roles instead of moving, and the schedule
// lives in a 16-word ring.
void CSHA160::Transform(const uint8_t* block)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = shadetail::loadBE<uint32_t>(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

#define SHA1_W(t) (w[(t) & 15] = std::rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t) & 15], 1))
#define SHA1_STEP(a, b, c, d, e, f, k, wt)                                                                             \
    e += std::rotl(a, 5) + (f) + (k) + (wt);                                                                           \
    b = std::rotl(b, 30)
#define CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define PAR(b, c, d) ((b) ^ (c) ^ (d))
#define MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
#define R0(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, CH(b, c, d), 0x5A827999u, w[t])
#define R1(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, CH(b, c, d), 0x5A827999u, SHA1_W(t))
#define R2(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, PAR(b, c, d), 0x6ED9EBA1u, SHA1_W(t))
#define R3(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, MAJ(b, c, d), 0x8F1BBCDCu, SHA1_W(t))
#define R4(a, b, c, d, e, t) SHA1_STEP(a, b, c, d, e, PAR(b, c, d), 0xCA62C1D6u, SHA1_W(t))
#define FIVE(R, t)                                                                                                     \
    R(a, b, c, d, e, (t));                                                                                             \
    R(e, a, b, c, d, (t) + 1);                                                                                         \
    R(d, e, a, b, c, (t) + 2);                                                                                         \
    R(c, d, e, a, b, (t) + 3);                                                                                         \
    R(b, c, d, e, a, (t) + 4)

    FIVE(R0, 0);
    FIVE(R0, 5);
    FIVE(R0, 10);
    R0(a, b, c, d, e, 15);
    R1(e, a, b, c, d, 16);
    R1(d, e, a, b, c, 17);
    R1(c, d, e, a, b, 18);
    R1(b, c, d, e, a, 19);
    FIVE(R2, 20);
    FIVE(R2, 25);
    FIVE(R2, 30);
    FIVE(R2, 35);
    FIVE(R3, 40);
    FIVE(R3, 45);
    FIVE(R3, 50);
    FIVE(R3, 55);
    FIVE(R4, 60);
    FIVE(R4, 65);
    FIVE(R4, 70);
    FIVE(R4, 75);

#undef FIVE
#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef CH
#undef PAR
#undef MAJ
#undef SHA1_STEP
#undef SHA1_W

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#include "symmetric/des.h"

#include "common/wipe.h"

namespace {

constexpr uint8_t IP[64] = { 58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22, 14,
    6, 64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3, 61, 53, 45, 37, 29,
    21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7 };
constexpr uint8_t P[32] = { 16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10, 2, 8, 24, 14, 32, 27, 3, 9, 19,
    13, 30, 6, 22, 11, 4, 25 };
constexpr uint8_t PC1[56] = { 57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43, 35, 27, 19, 11,
    3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28,
    20, 12, 4 };
constexpr uint8_t PC2[48] = { 14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32 };
constexpr uint8_t SHIFTS[16] = { 1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1 };
constexpr uint8_t S[8][64] = {
    { 14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8, 4, 1,
        14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13 },
    { 15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5, 0, 14,
        7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9 },
    { 10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1, 13, 6,
        4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12 },
    { 7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9, 10, 6,
        9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14 },
    { 2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6, 4, 2,
        1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3 },
    { 12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8, 9, 14,
        15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13 },
    { 4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6, 1, 4,
        11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12 },
    { 13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2, 7, 11,
        4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11 },
};

// Bit n (1-based, 1 = most significant) of a w-bit value.
constexpr uint64_t bitOf(uint64_t v, int n, int w) { return (v >> (w - n)) & 1; }

constexpr DesTables makeTables()
{
    DesTables t {};
    for (int i = 0; i < 8; ++i) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
            const uint32_t pre = uint32_t(S[i][16 * row + col]) << (28 - 4 * i); // bits 4i+1..4i+4
            uint32_t post = 0;
            for (int j = 1; j <= 32; ++j)
                post |= uint32_t(bitOf(pre, P[j - 1], 32)) << (32 - j);
            t.SP[i][x] = post;
        }
    }
    uint8_t FP[64] {};
    for (int j = 0; j < 64; ++j)
        FP[IP[j] - 1] = uint8_t(j + 1);
    for (int pos = 0; pos < 8; ++pos) {
        for (int v = 0; v < 256; ++v) {
            const uint64_t in = uint64_t(v) << (56 - 8 * pos);
            uint64_t a = 0, b = 0;
            for (int j = 1; j <= 64; ++j) {
                a |= bitOf(in, IP[j - 1], 64) << (64 - j);
                b |= bitOf(in, FP[j - 1], 64) << (64 - j);
            }
            t.ip[pos][v] = a;
            t.fp[pos][v] = b;
        }
    }
    return t;
}

} // namespace

constexpr DesTables kDesTablesInit = makeTables();
const DesTables kDesTables = kDesTablesInit;

CDes::~CDes() { secureWipe(keySchedule, sizeof(keySchedule)); }

void CDes::KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits)
{
    if (minBits)
        *minBits = 64;
    if (maxBits)
        *maxBits = 64;
    if (stepBits)
        *stepBits = 0;
}

void CDes::ExpandKey(uint8_t schedule[16][8], const uint8_t* key, bool encrypt)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];
    uint64_t cd = 0; // 56 bits: C then D
    for (int j = 1; j <= 56; ++j)
        cd |= bitOf(k, PC1[j - 1], 64) << (56 - j);
    uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0xFFFFFFF);
    for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < SHIFTS[r]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
        }
        const uint64_t both = (uint64_t(c) << 28) | d;
        uint64_t sub = 0; // 48 bits
        for (int j = 1; j <= 48; ++j)
            sub |= bitOf(both, PC2[j - 1], 56) << (48 - j);
        uint8_t* dst = schedule[encrypt ? r : 15 - r];
        for (int g = 0; g < 8; ++g)
            dst[g] = uint8_t((sub >> (42 - 6 * g)) & 63);
        secureWipe(&sub, sizeof(sub));
    }
    secureWipe(&k, sizeof(k));
    secureWipe(&cd, sizeof(cd));
}

CTripleDes::~CTripleDes() { secureWipe(keySchedules, sizeof(keySchedules)); }

void CTripleDes::KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits)
{
    if (minBits)
        *minBits = 128;
    if (maxBits)
        *maxBits = 192;
    if (stepBits)
        *stepBits = 64;
}

void CTripleDes::Key(const uint8_t* key, uint32_t bits, bool encrypt)
{
    keyBits = bits;
    keyBytes = bits / 8;
    const uint8_t* k1 = key;
    const uint8_t* k2 = key + 8;
    const uint8_t* k3 = bits == 192 ? key + 16 : key;
    if (encrypt) { // E_K3(D_K2(E_K1(x)))
        ExpandKey(keySchedules[0], k1, true);
        ExpandKey(keySchedules[1], k2, false);
        ExpandKey(keySchedules[2], k3, true);
    } else { // D_K1(E_K2(D_K3(y)))
        ExpandKey(keySchedules[0], k3, false);
        ExpandKey(keySchedules[1], k2, true);
        ExpandKey(keySchedules[2], k1, false);
    }
}

#include "symmetric/poly1305.h"

#include "common/wipe.h"

#include <cstring>

namespace {

uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

CPoly1305::~CPoly1305()
{
    secureWipe(R, sizeof(R));
    secureWipe(S, sizeof(S));
    secureWipe(RElement, sizeof(RElement));
    secureWipe(SElement, sizeof(SElement));
    secureWipe(Accumulator, sizeof(Accumulator));
}

int CPoly1305::SetKey(const uint8_t* key, uint32_t bits)
{
    if (bits != 256)
        return SC_BAD_KEY_SIZE;
    static constexpr uint32_t clamp[4] = {0x0FFFFFFF, 0x0FFFFFFC, 0x0FFFFFFC, 0x0FFFFFFC};
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t r = load32(key + 4 * i) & clamp[i];
        RElement[i] = r;
        for (unsigned b = 0; b < 4; ++b)
            R[4 * i + b] = uint8_t(r >> (8 * b));
        SElement[i] = load32(key + 16 + 4 * i);
    }
    RElement[4] = RElement[5] = SElement[4] = SElement[5] = 0;
    std::memcpy(S, key + 16, 16);
    return SC_OK;
}

int CPoly1305::Init()
{
    count = 0;
    std::memset(Accumulator, 0, sizeof(Accumulator));
    return SC_OK;
}

void CPoly1305::absorb(const uint8_t* block, uint32_t top)
{
    uint32_t m[Poly1305Field::Words] = {load32(block), load32(block + 4), load32(block + 8), load32(block + 12), top, 0};
    Poly1305Field::AddInPlace(m, Accumulator);
    Poly1305Field::Mul(Accumulator, RElement, Accumulator);
    secureWipe(m, sizeof(m));
}

// Whole blocks run on three limbs of 44, 44 and 42 bits with 64 x 64 -> 128-bit products,
// starting from and ending with the fully reduced accumulator, so the result equals the
// block-by-block field arithmetic of absorb().
void CPoly1305::ProcessBlocks(const uint8_t* blocks, size_t n)
{
    if (n == 0)
        return;
    using u128 = unsigned __int128;
    constexpr uint64_t m44 = (uint64_t(1) << 44) - 1, m42 = (uint64_t(1) << 42) - 1;
    auto le64 = [](const uint8_t* p) { return uint64_t(load32(p)) | uint64_t(load32(p + 4)) << 32; };
    const uint64_t t0 = uint64_t(RElement[0]) | uint64_t(RElement[1]) << 32;
    const uint64_t t1 = uint64_t(RElement[2]) | uint64_t(RElement[3]) << 32;
    const uint64_t r0 = t0 & m44, r1 = ((t0 >> 44) | (t1 << 20)) & m44, r2 = t1 >> 24;
    const uint64_t s1 = r1 * 20, s2 = r2 * 20;
    const uint64_t a0 = uint64_t(Accumulator[0]) | uint64_t(Accumulator[1]) << 32;
    const uint64_t a1 = uint64_t(Accumulator[2]) | uint64_t(Accumulator[3]) << 32;
    const uint64_t a2 = Accumulator[4];
    uint64_t h0 = a0 & m44, h1 = ((a0 >> 44) | (a1 << 20)) & m44, h2 = (a1 >> 24) | (a2 << 40);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* m = blocks + size_t(i) * BlockBytes;
        const uint64_t m0 = le64(m), m1 = le64(m + 8);
        h0 += m0 & m44;
        h1 += ((m0 >> 44) | (m1 << 20)) & m44;
        h2 += (m1 >> 24) | (uint64_t(1) << 40);
        u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
        u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;
        h0 = uint64_t(d0) & m44;
        d1 += uint64_t(d0 >> 44);
        h1 = uint64_t(d1) & m44;
        d2 += uint64_t(d1 >> 44);
        h2 = uint64_t(d2) & m42;
        h0 += uint64_t(d2 >> 42) * 5;
        h1 += h0 >> 44;
        h0 &= m44;
    }
    // Full reduction below p = 2^130 - 5.
    uint64_t c = h1 >> 44;
    h1 &= m44;
    h2 += c;
    c = h2 >> 42;
    h2 &= m42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= m44;
    h1 += c;
    c = h1 >> 44;
    h1 &= m44;
    h2 += c;
    uint64_t g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= m44;
    uint64_t g1 = h1 + c;
    c = g1 >> 44;
    g1 &= m44;
    const uint64_t g2 = h2 + c - (uint64_t(1) << 42);
    const uint64_t useG = (g2 >> 63) - 1; // all ones when h >= p
    h0 = (h0 & ~useG) | (g0 & useG);
    h1 = (h1 & ~useG) | (g1 & useG);
    h2 = (h2 & ~useG) | (g2 & useG);
    const uint64_t w0 = h0 | (h1 << 44), w1 = (h1 >> 20) | (h2 << 24);
    Accumulator[0] = uint32_t(w0);
    Accumulator[1] = uint32_t(w0 >> 32);
    Accumulator[2] = uint32_t(w1);
    Accumulator[3] = uint32_t(w1 >> 32);
    Accumulator[4] = uint32_t(h2 >> 40);
    Accumulator[5] = 0;
}

int CPoly1305::FinalBits(uint8_t lastByte, uint32_t lastBits)
{
    if (lastBits > 7)
        return SC_BAD_LENGTH;
    if (lastBits != 0 || count != 0) {
        if (lastBits != 0) {
            buffer[count++] = uint8_t(lastByte & uint8_t(0xFF00 >> lastBits));
            if (count == BlockBytes) {
                // The partial byte completed a block: it counts as a whole block, and the
                // marker goes into a block of its own.
                ProcessBlocks(buffer, 1);
                count = 0;
            }
        }
        buffer[count++] = 0x01;
        std::memset(buffer + count, 0, BlockBytes - count);
        absorb(buffer, 0);
    }
    // tag = (h + s) mod 2^128, no reduction modulo p
    uint64_t carry = 0;
    for (unsigned i = 0; i < Poly1305Field::Words; ++i) {
        const uint64_t v = uint64_t(Accumulator[i]) + SElement[i] + carry;
        Accumulator[i] = uint32_t(v);
        carry = v >> 32;
    }
    return SC_OK;
}

void CPoly1305::GetTag(uint8_t* out) const
{
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned b = 0; b < 4; ++b)
            out[4 * i + b] = uint8_t(Accumulator[i] >> (8 * b));
}

bool constantTimeEqual(const uint8_t* a, const uint8_t* b, uint32_t len)
{
    uint8_t diff = 0;
    for (uint32_t i = 0; i < len; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

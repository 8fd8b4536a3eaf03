#include "symmetric/gcm.h"

namespace {

uint64_t load64BE(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

void store64BE(uint8_t* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Low 64 bits of the carry-less product x·y: each operand split into four bit classes
// (every fourth bit), so that the integer products' carries land in bits the masks drop.
uint64_t clmulLow(uint64_t x, uint64_t y)
{
    constexpr uint64_t m0 = 0x1111111111111111u, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
    const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    const uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    const uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    const uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    const uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

uint64_t reverseBits(uint64_t x)
{
    x = ((x & 0x5555555555555555u) << 1) | ((x >> 1) & 0x5555555555555555u);
    x = ((x & 0x3333333333333333u) << 2) | ((x >> 2) & 0x3333333333333333u);
    x = ((x & 0x0F0F0F0F0F0F0F0Fu) << 4) | ((x >> 4) & 0x0F0F0F0F0F0F0F0Fu);
    return __builtin_bswap64(x);
}

} // namespace

void tagGCM_STATE_t::InitGHashKey(const uint8_t* H)
{
    const uint64_t h1 = load64BE(H), h0 = load64BE(H + 8);
    key[0] = h0;
    key[1] = h1;
    key[2] = h0 ^ h1;
    key[3] = reverseBits(h0);
    key[4] = reverseBits(h1);
    key[5] = key[3] ^ key[4];
}

// GHASH's bit order is reflected: the 128-bit product comes from three 64-bit carry-less
// products (Karatsuba), their high halves from the products of the bit-reversed operands;
// the 256-bit result, shifted by one for the reflection, is reduced by x^128 + x^7 + x^2 +
// x + 1.
void tagGCM_STATE_t::GHashMul(const uint8_t* in, uint8_t* out) const
{
    const uint64_t y1 = load64BE(in), y0 = load64BE(in + 8);
    const uint64_t y0r = reverseBits(y0), y1r = reverseBits(y1);
    const uint64_t z0 = clmulLow(y0, key[0]), z1 = clmulLow(y1, key[1]);
    uint64_t z2 = clmulLow(y0 ^ y1, key[2]);
    uint64_t z0h = clmulLow(y0r, key[3]), z1h = clmulLow(y1r, key[4]);
    uint64_t z2h = clmulLow(y0r ^ y1r, key[5]);
    z2 ^= z0 ^ z1;
    z2h ^= z0h ^ z1h;
    z0h = reverseBits(z0h) >> 1;
    z1h = reverseBits(z1h) >> 1;
    z2h = reverseBits(z2h) >> 1;
    uint64_t v0 = z0, v1 = z0h ^ z2, v2 = z1 ^ z2h, v3 = z1h;
    v3 = (v3 << 1) | (v2 >> 63);
    v2 = (v2 << 1) | (v1 >> 63);
    v1 = (v1 << 1) | (v0 >> 63);
    v0 <<= 1;
    v2 ^= v0 ^ (v0 >> 1) ^ (v0 >> 2) ^ (v0 >> 7);
    v1 ^= (v0 << 63) ^ (v0 << 62) ^ (v0 << 57);
    v3 ^= v1 ^ (v1 >> 1) ^ (v1 >> 2) ^ (v1 >> 7);
    v2 ^= (v1 << 63) ^ (v1 << 62) ^ (v1 << 57);
    store64BE(out, v3);
    store64BE(out + 8, v2);
}

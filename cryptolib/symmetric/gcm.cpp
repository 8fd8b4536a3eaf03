#include "symmetric/gcm.h"

namespace {

uint32_t loadBE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void storeBE(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

void tagGCM_STATE_t::InitGHashTable(const uint8_t* H)
{
    for (int w = 0; w < 4; ++w)
        mulTable[0][w] = loadBE(H + 4 * w);
    for (int i = 1; i < 128; ++i) {
        const uint32_t* v = mulTable[i - 1];
        uint32_t* r = mulTable[i];
        const uint32_t lsb = v[3] & 1;
        r[3] = (v[3] >> 1) | (v[2] << 31);
        r[2] = (v[2] >> 1) | (v[1] << 31);
        r[1] = (v[1] >> 1) | (v[0] << 31);
        r[0] = (v[0] >> 1) ^ (lsb ? 0xE1000000u : 0);
    }
}

void tagGCM_STATE_t::GHashMul(const uint8_t* in, uint8_t* out) const
{
    uint32_t z0 = 0, z1 = 0, z2 = 0, z3 = 0;
    const uint32_t(*entry)[4] = mulTable;
    for (int w = 0; w < 4; ++w) {
        uint32_t bits = loadBE(in + 4 * w);
        // bit i of the multiplicand, most significant bit of byte 0 first; no branch on it
        for (int j = 0; j < 32; ++j, ++entry, bits <<= 1) {
            const uint32_t m = 0u - (bits >> 31);
            z0 ^= (*entry)[0] & m;
            z1 ^= (*entry)[1] & m;
            z2 ^= (*entry)[2] & m;
            z3 ^= (*entry)[3] & m;
        }
    }
    storeBE(out, z0);
    storeBE(out + 4, z1);
    storeBE(out + 8, z2);
    storeBE(out + 12, z3);
}

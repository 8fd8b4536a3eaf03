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
    secureWipe(Buffer, sizeof(Buffer));
    secureWipe(R, sizeof(R));
    secureWipe(S, sizeof(S));
    secureWipe(RElement, sizeof(RElement));
    secureWipe(SElement, sizeof(SElement));
    secureWipe(Accumulator, sizeof(Accumulator));
    Fill = 0;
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
    Fill = 0;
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

void CPoly1305::ProcessBlocks(const uint8_t* blocks, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        absorb(blocks + size_t(i) * BlockBytes, 1);
}

void CPoly1305::Update(const uint8_t* data, uint32_t len)
{
    if (len == 0)
        return;
    if (Fill != 0) {
        const uint32_t need = BlockBytes - Fill;
        if (len < need) {
            std::memcpy(Buffer + Fill, data, len);
            Fill += len;
            return;
        }
        std::memcpy(Buffer + Fill, data, need);
        ProcessBlocks(Buffer, 1);
        data += need;
        len -= need;
        Fill = 0;
    }
    ProcessBlocks(data, len / BlockBytes);
    Fill = len % BlockBytes;
    std::memcpy(Buffer, data + (len - Fill), Fill);
}

int CPoly1305::FinalBits(uint8_t lastByte, uint32_t lastBits)
{
    if (lastBits > 7)
        return SC_BAD_LENGTH;
    if (lastBits != 0 || Fill != 0) {
        if (lastBits != 0) {
            Buffer[Fill++] = uint8_t(lastByte & uint8_t(0xFF00 >> lastBits));
            if (Fill == BlockBytes) {
                // The partial byte completed a block: it counts as a whole block, and the
                // marker goes into a block of its own.
                ProcessBlocks(Buffer, 1);
                Fill = 0;
            }
        }
        Buffer[Fill++] = 0x01;
        std::memset(Buffer + Fill, 0, BlockBytes - Fill);
        absorb(Buffer, 0);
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

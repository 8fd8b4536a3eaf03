#include "symmetric/aes.h"

#include "common/wipe.h"

#include <new>

namespace {

constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}
constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }
constexpr uint32_t rotl32(uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }
constexpr uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

constexpr AesTables makeTables()
{
    AesTables t {};
    for (int x = 0; x < 256; ++x) {
        uint8_t inv = 0; // x^254 = x^-1 in GF(2^8), 0 for 0
        if (x != 0) {
            uint8_t p = 1;
            for (int i = 0; i < 254; ++i)
                p = gmul(p, uint8_t(x));
            inv = p;
        }
        const uint8_t s = uint8_t(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
        t.S[x] = s;
        t.IS[s] = uint8_t(x);
    }
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = t.S[x], is = t.IS[x];
        const uint32_t te = word(gmul(s, 2), s, s, gmul(s, 3));
        const uint32_t td = word(gmul(is, 14), gmul(is, 9), gmul(is, 13), gmul(is, 11));
        for (int i = 0; i < 4; ++i) {
            t.Te[i][x] = rotl32(te, 8 * i);
            t.Td[i][x] = rotl32(td, 8 * i);
            t.SboxWord[i][x] = uint32_t(s) << (8 * i);
            t.InvSboxWord[i][x] = uint32_t(is) << (8 * i);
        }
    }
    uint8_t rc = 1;
    for (int i = 0; i < 10; ++i) {
        t.Rcon[i] = rc;
        rc = xtime(rc);
    }
    return t;
}

} // namespace

constexpr AesTables kAesTablesInit = makeTables();
const AesTables kAesTables = kAesTablesInit;

static_assert(kAesTablesInit.S[0] == 0x63 && kAesTablesInit.S[0x53] == 0xED && kAesTablesInit.Rcon[9] == 0x36);

CAesImpl::~CAesImpl()
{
    secureWipe(roundKeys, sizeof(roundKeys));
    if (aad != nullptr) {
        secureWipe(aad, size_t(aadLength));
        delete[] aad;
    }
}

void CAesImpl::PrepareDecryptKeys(int rounds)
{
    if (rounds <= 1)
        return;
    const auto& T = kAesTables;
    for (int i = 4; i < 4 * rounds; ++i) {
        const uint32_t w = roundKeys[i];
        roundKeys[i] = T.Td[0][T.S[w & 0xFF]] ^ T.Td[1][T.S[(w >> 8) & 0xFF]] ^ T.Td[2][T.S[(w >> 16) & 0xFF]]
            ^ T.Td[3][T.S[w >> 24]];
    }
}

int CAesImpl::SetParam(uint32_t type, const void* data, uint32_t len, uint32_t)
{
    if (data == nullptr || len == 0)
        return SC_BAD_PARAM_LENGTH;
    if (type > AES_PARAM_LENGTH_FIELD_SIZE)
        return SC_BAD_PARAM_TYPE;
    if (type == AES_PARAM_PAYLOAD_LENGTH ? len != 8 : (type != AES_PARAM_AAD && len != 4))
        return SC_BAD_LENGTH;
    uint32_t v32 = 0;
    if (len == 4)
        std::memcpy(&v32, data, 4);
    switch (type) {
    case AES_PARAM_FLAG: flag = v32 != 0; break;
    case AES_PARAM_AAD: {
        auto* copy = new (std::nothrow) uint8_t[len];
        if (copy == nullptr)
            return SC_ALLOC_FAILED; // the earlier AAD stays in force
        std::memcpy(copy, data, len);
        if (aad != nullptr) {
            secureWipe(aad, size_t(aadLength));
            delete[] aad;
        }
        aad = copy;
        aadLength = len;
        break;
    }
    case AES_PARAM_PAYLOAD_LENGTH: std::memcpy(&payloadLength, data, 8); break;
    case AES_PARAM_TAG_LENGTH: tagLength = v32; break;
    default: lengthFieldSize = v32; break;
    }
    return SC_OK;
}

#include "hash/gost34311.h"

#include "common/status.h"
#include "common/wipe.h"

#include <cstring>

namespace {

uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The constant C3 as little-endian 64-bit words.
constexpr uint64_t kC3[4] = { 0xff00ff00ff00ff00ull, 0x00ff00ff00ff00ffull, 0xff0000ff00ffff00ull,
                              0xff00ffff000000ffull };

// P: key byte 4i + j is W byte 8j + i, so key word i gathers byte i of each 64-bit word: a 4x8
// byte transpose, done with masks on whole words. Byte pairs first (t0 holds bytes 0, 2, 4, 6 of
// w0 and w1 interleaved, t1 bytes 1, 3, 5, 7), then 16-bit pairs; each result word holds key
// words i and i + 4, so the key comes out in the order 0 4 1 5 2 6 3 7 (see keySlot).
inline void transformP(const uint64_t* w, uint64_t* key)
{
    constexpr uint64_t m8 = 0x00FF00FF00FF00FFull, m16 = 0x0000FFFF0000FFFFull;
    const uint64_t t0 = (w[0] & m8) | (w[1] & m8) << 8, t1 = (w[0] >> 8 & m8) | (w[1] & ~m8);
    const uint64_t t2 = (w[2] & m8) | (w[3] & m8) << 8, t3 = (w[2] >> 8 & m8) | (w[3] & ~m8);
    key[0] = (t0 & m16) | (t2 & m16) << 16;     // words 0, 4
    key[1] = (t1 & m16) | (t3 & m16) << 16;     // 1, 5
    key[2] = (t0 >> 16 & m16) | (t2 & ~m16);    // 2, 6
    key[3] = (t1 >> 16 & m16) | (t3 & ~m16);    // 3, 7
}

// Where key word i sits in transformP's output, read as eight 32-bit words.
constexpr int keySlot(int i)
{
    return i < 4 ? 2 * i : 2 * (i - 4) + 1;
}

// Bits n..n+63 of hi:lo (a double-word shift, one instruction on x86-64).
template <unsigned N>
inline uint64_t funnel(uint64_t lo, uint64_t hi)
{
    return uint64_t(((unsigned __int128)hi << 64 | lo) >> N);
}

// psi on the 256-bit value held as four little-endian 64-bit words (x0 holds 16-bit words
// y1..y4): shift right by one word and put y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16 on top. Kept in
// registers throughout; the old form stored words into a ring and read them back at odd offsets,
// which stalls store-to-load forwarding. Four applications are done at once: the new words'
// four-word window sums come from the pair sums y(i) ^ y(i+1) of x0 and x1 (the pair sums of x1
// are those of the next x0, so each is formed once), the chained y16 term as a prefix XOR.
struct Psi {
    uint64_t x0, x1, x2, x3;
    template <unsigned Times>
    void times()
    {
        uint64_t q0 = x0 ^ funnel<16>(x0, x1);
#pragma GCC unroll 16
        for (unsigned i = 0; i < Times / 4; ++i) {
            const uint64_t q1 = x1 ^ funnel<16>(x1, x2);
            uint64_t p = q0 ^ funnel<32>(q0, q1) ^ x3 ^ (x3 >> 48);
            p ^= p << 16;
            p ^= p << 32;
            x0 = x1;
            x1 = x2;
            x2 = x3;
            x3 = p;
            q0 = q1;
        }
#pragma GCC unroll 4
        for (unsigned i = 0; i < Times % 4; ++i) {
            const uint64_t n = (x0 ^ (x0 >> 16) ^ (x0 >> 32) ^ (x0 >> 48) ^ x3 ^ (x3 >> 48)) & 0xFFFF;
            x0 = funnel<16>(x0, x1);
            x1 = funnel<16>(x1, x2);
            x2 = funnel<16>(x2, x3);
            x3 = funnel<16>(x3, n);
        }
    }
    void xorIn(const uint8_t* v)
    {
        x0 ^= load64(v);
        x1 ^= load64(v + 8);
        x2 ^= load64(v + 16);
        x3 ^= load64(v + 24);
    }
};

// The four encryptions of a step are independent: running them side by side keeps four round
// chains in flight instead of one. Key order 0..7 three times, then 7..0, each key in
// transformP's order; the result block is word 1 first, as EncryptBlock leaves it.
inline void encrypt4(const uint32_t (*t)[256], const uint32_t (*k)[8], uint32_t* a, uint32_t* b)
{
    // The sum a + k is taken on 64 bits and its carry out masked off: no zero extension per round.
    auto f = [t](uint64_t x) {
        return t[0][x & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[2][(x >> 16) & 0xFF] ^ t[3][(x >> 24) & 0xFF];
    };
#pragma GCC unroll 32
    for (int r = 0; r < 32; r += 2) {
        const int i1 = r < 24 ? r % 8 : 31 - r;
        const int i2 = r < 24 ? (r + 1) % 8 : 30 - r;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            b[j] ^= f(uint64_t(a[j]) + k[j][keySlot(i1)]);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j)
            a[j] ^= f(uint64_t(b[j]) + k[j][keySlot(i2)]);
    }
}

namespace gost34311_core {

using Tables = const uint32_t (*)[256];

// The 256-bit checksum plus the block, on 64-bit words; the carry out goes to sum[8].
void addToSum(uint32_t* sum, const uint8_t* block)
{
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t s;
        std::memcpy(&s, sum + 2 * i, 8);
        const bool c1 = __builtin_add_overflow(s, load64(block + 8 * i), &s);
        const bool c2 = __builtin_add_overflow(s, carry, &s);
        carry = uint64_t(c1) | uint64_t(c2);
        std::memcpy(sum + 2 * i, &s, 8);
    }
    sum[8] += uint32_t(carry);
}

// H <- chi(M, H), the step function of the standard.
void step(Tables tables, uint8_t* H, const uint8_t* m)
{
    // Keys K1..K4 from H and M: K(j+1) = P(U ^ V), U stepped by A (C3 added for K3), V by A twice.
    // A(Y) = (y1 ^ y2) | y4 | y3 | y2 with y1 the least significant 64-bit word.
    uint64_t u0 = load64(H), u1 = load64(H + 8), u2 = load64(H + 16), u3 = load64(H + 24);
    uint64_t v0 = load64(m), v1 = load64(m + 8), v2 = load64(m + 16), v3 = load64(m + 24);
    uint32_t keys[4][8];
    auto key = [&](int j) {
        const uint64_t w[4] = { u0 ^ v0, u1 ^ v1, u2 ^ v2, u3 ^ v3 };
        uint64_t packed[4];
        transformP(w, packed);
        std::memcpy(keys[j], packed, sizeof(packed));
    };
    auto next = [&] {
        const uint64_t t = u0 ^ u1, t0 = v0 ^ v1, t1 = v1 ^ v2;
        u0 = u1;
        u1 = u2;
        u2 = u3;
        u3 = t;
        v0 = v2;
        v1 = v3;
        v2 = t0;
        v3 = t1;
    };
    key(0);
    next();
    key(1);
    next();
    u0 ^= kC3[0];
    u1 ^= kC3[1];
    u2 ^= kC3[2];
    u3 ^= kC3[3];
    key(2);
    next();
    key(3);
    // Word j of H (N1 = its low half) under key K(j+1).
    uint32_t a[4], b[4];
    for (int j = 0; j < 4; ++j) {
        a[j] = CGOST2814789::load32(H + 8 * j);
        b[j] = CGOST2814789::load32(H + 8 * j + 4);
    }
    encrypt4(tables, keys, a, b);

    // H' = psi^61(H ^ psi(M ^ psi^12(S))); S word j is the encryption of H word j, word 1 first.
    auto sWord = [&](int j) { return uint64_t(a[j]) << 32 | b[j]; };
    Psi y { sWord(0), sWord(1), sWord(2), sWord(3) };
    y.times<12>();
    y.xorIn(m);
    y.times<1>();
    y.xorIn(H);
    y.times<61>();
    const uint64_t out[4] = { y.x0, y.x1, y.x2, y.x3 };
    std::memcpy(H, out, 32);
}

void absorb(Tables tables, uint32_t* sum, uint8_t* H, uint32_t* len, const uint8_t* data, size_t nBlocks)
{
    // 128-bit block count in len[0..3].
    uint64_t lo = (uint64_t(len[1]) << 32 | len[0]);
    const uint64_t before = lo;
    lo += nBlocks;
    len[0] = uint32_t(lo);
    len[1] = uint32_t(lo >> 32);
    if (lo < before) {
        uint64_t hi = (uint64_t(len[3]) << 32 | len[2]) + 1;
        len[2] = uint32_t(hi);
        len[3] = uint32_t(hi >> 32);
    }
    for (size_t i = 0; i < nBlocks; ++i) {
        addToSum(sum, data + 32 * i);
        step(tables, H, data + 32 * i);
    }
}

// The padding, length and checksum steps; bitCount < 8 and room for its byte, checked by the
// caller.
void finish(Tables tables, uint32_t* sum, uint8_t* H, uint32_t* len, uint8_t* buffer, uint32_t& count,
            uint8_t lastByte, uint32_t bitCount)
{
    // L = 256 * blocks + 8 * pending bytes + bits, shifting the block count across words 0..4.
    len[4] = len[3] >> 24;
    for (int i = 3; i > 0; --i)
        len[i] = (len[i] << 8) | (len[i - 1] >> 24);
    len[0] = (len[0] << 8) | (8 * count + bitCount);
    if (bitCount != 0)
        buffer[count++] = uint8_t(lastByte & ((1u << bitCount) - 1));
    if (count != 0) {
        std::memset(buffer + count, 0, 32 - count);
        addToSum(sum, buffer);
        step(tables, H, buffer);
    }
    step(tables, H, reinterpret_cast<const uint8_t*>(len));
    step(tables, H, reinterpret_cast<const uint8_t*>(sum));
}

} // namespace gost34311_core

} // namespace

CGOST3431195::CGOST3431195() : sum {}, H {}, len {}
{
    // The cipher's constructor zeroes its key and register and loads the default S-box.
}

CGOST3431195::~CGOST3431195()
{
    secureWipe(H, sizeof(H));
    secureWipe(len, sizeof(len));
    secureWipe(sum, sizeof(sum));
}

void CGOST3431195::Init(const uint8_t* startingVector)
{
    if (startingVector != nullptr)
        std::memcpy(H, startingVector, 32);
    else
        std::memset(H, 0, 32);
    std::memset(sum, 0, sizeof(sum));
    std::memset(len, 0, sizeof(len));
    count = 0;
}

int CGOST3431195::Start(const uint8_t* param, size_t paramLen)
{
    if (paramLen != 0 && paramLen != 32)
        return SC_BAD_LENGTH;
    if (paramLen == 0 && param != nullptr)
        return SC_NULL_ARG;
    Init(param);
    return SC_OK;
}

// The 256-bit checksum plus the block.
void CGOST3431195::addToSum(const uint8_t* block) { gost34311_core::addToSum(sum, block); }

void CGOST3431195::ProcessBlocks(const uint8_t* data, size_t nBlocks)
{
    gost34311_core::absorb(cipher.sboxTables, sum, H, len, data, nBlocks);
}

void CGOST3431195::Step(const uint8_t* m) { gost34311_core::step(cipher.sboxTables, H, m); }

int CGOST3431195::FinalBits(uint8_t lastByte, uint32_t bitCount)
{
    if (bitCount > 7)
        return SC_BAD_LENGTH;
    if (bitCount != 0 && count >= 32)
        return SC_BAD_LENGTH; // a restored full block leaves no room for a partial byte
    gost34311_core::finish(cipher.sboxTables, sum, H, len, buffer, count, lastByte, bitCount);
    return SC_OK;
}

void Gost34311Chain::Init()
{
    std::memset(this, 0, sizeof(*this));
}

void Gost34311Chain::Update(Tables t, const uint8_t* data, size_t n)
{
    if (n == 0)
        return;
    if (count != 0) {
        const size_t room = 32 - count;
        if (n < room) {
            std::memcpy(buffer + count, data, n);
            count += uint32_t(n);
            return;
        }
        std::memcpy(buffer + count, data, room);
        gost34311_core::absorb(t, sum, H, len, buffer, 1);
        data += room;
        n -= room;
    }
    gost34311_core::absorb(t, sum, H, len, data, n / 32);
    count = uint32_t(n % 32);
    if (count != 0)
        std::memcpy(buffer, data + n - count, count);
}

void Gost34311Chain::Final(Tables t, uint8_t* digest)
{
    gost34311_core::finish(t, sum, H, len, buffer, count, 0, 0);
    std::memcpy(digest, H, 32);
}

void CGOST3431195::GetDigest(uint8_t* out, size_t n) const
{
    if (out != nullptr)
        std::memcpy(out, H, n < 32 ? n : 32);
}

int CGOST3431195::GetParam(uint32_t type, uint8_t* out, uint32_t* outLen, uint32_t* format) const
{
    if (type >= uint32_t(PARAM_COUNT))
        return SC_BAD_PARAM_TYPE;
    if (type == 0)
        return cipher.GetParam(0, out, outLen, format);
    if (outLen == nullptr || format == nullptr)
        return SC_NULL_ARG;
    const uint8_t* src = nullptr;
    uint32_t size = 32;
    switch (type) {
    case 1:
        src = buffer;
        size = count < 32 ? count : 32;
        break;
    case 2:
        src = reinterpret_cast<const uint8_t*>(len);
        break;
    case 3:
        src = reinterpret_cast<const uint8_t*>(sum);
        break;
    default:
        src = H;
        break;
    }
    if (type == 3 && out == nullptr) { // the checksum's size query
        *outLen = size;
        *format = 0;
        return SC_OK;
    }
    if (size != 0) {
        const int rc = checkOutputBuffer(out, outLen, size);
        if (rc != SC_OK)
            return rc;
        std::memcpy(out, src, size);
    }
    *outLen = size;
    *format = 0;
    return SC_OK;
}

int CGOST3431195::SetParam(uint32_t type, const uint8_t* data, uint32_t n, uint32_t format)
{
    if (type >= uint32_t(PARAM_COUNT))
        return SC_BAD_PARAM_TYPE;
    if (type == 0)
        return cipher.SetParam(0, data, n, format);
    if (data == nullptr)
        return SC_NULL_ARG;
    switch (type) {
    case 1: // a pending block is always partial: a whole one would already have been processed
        if (n >= 32)
            return SC_BAD_PARAM_LENGTH;
        std::memcpy(buffer, data, n);
        count = n;
        return SC_OK;
    case 2:
        if (n != 32)
            return SC_BAD_PARAM_LENGTH;
        std::memcpy(len, data, 32);
        return SC_OK;
    case 3:
        if (n > sizeof(sum))
            return SC_BAD_PARAM_LENGTH;
        std::memset(sum, 0, sizeof(sum));
        std::memcpy(sum, data, n);
        return SC_OK;
    default:
        if (n != 32)
            return SC_BAD_PARAM_LENGTH;
        std::memcpy(H, data, 32);
        return SC_OK;
    }
}

void CGOST3431195::Assign(const CGOST3431195& src)
{
    cipher = src.cipher;
    AssignCache(src);
    std::memset(sum, 0, sizeof(sum));
    std::memcpy(sum, src.sum, 32);
    std::memcpy(len, src.len, sizeof(len));
    std::memcpy(H, src.H, sizeof(H));
}

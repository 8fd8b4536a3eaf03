#pragma once
// DSTU 8845:2019 (Strumok) keystream generator: a 16-cell LFSR over GF(2^64) and a two-register
// FSM whose nonlinear map is the DSTU 7624 round column (the Kalyna encryption tables).
// Each call yields a 1024-bit keystream block; key, IV and keystream map to words little-endian.
#include "common/memaligner.h"
#include "common/status.h"
#include "common/wipe.h"
#include "symmetric/kalyna.h"
#include "symmetric/dstu7624_tables.h"

#include <cstdint>
#include <cstring>

struct StrumokAlphaTables {
    uint64_t mul[256];    // (x << 8) ^ mul[x >> 56] = x * alpha
    uint64_t mulInv[256]; // (x >> 8) ^ mulInv[x & 0xFF] = x * alpha^-1
};

// Product in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1, for the compile-time alpha tables.
constexpr uint8_t strumokGfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1)
            r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1D : 0x00));
        b >>= 1;
    }
    return r;
}

constexpr StrumokAlphaTables makeStrumokAlphaTables()
{
    constexpr uint8_t c[8] = {0x04, 0x00, 0x00, 0x5E, 0x12, 0x04, 0x3F, 0xD7};
    constexpr uint8_t d[8] = {0x00, 0x00, 0x99, 0x8A, 0x01, 0xC6, 0xFC, 0x47};
    StrumokAlphaTables t {};
    for (int b = 0; b < 256; ++b) {
        uint64_t m = 0, mi = 0;
        for (int i = 0; i < 8; ++i) {
            m |= uint64_t(strumokGfMul(uint8_t(b), c[i])) << (8 * i);
            mi |= uint64_t(strumokGfMul(uint8_t(b), d[i])) << (8 * i);
        }
        t.mul[b] = m;
        t.mulInv[b] = mi;
    }
    return t;
}

template <unsigned BlockBits, unsigned KeyBits>
class TDSTU88452019 : public TMemAligner16 {
    static_assert(BlockBits == 1024 && (KeyBits == 256 || KeyBits == 512));

public:
    static constexpr unsigned BlockBytes = BlockBits / 8;
    static constexpr unsigned KeyBytes = KeyBits / 8;
    static constexpr unsigned IvBytes = 32;

    TDSTU88452019()
    {
        std::memcpy(SBoxBuffer, dstu7624::kSBoxes, sizeof(SBoxBuffer));
        std::memcpy(MdsBuffer, dstu7624::kMds, sizeof(MdsBuffer));
    }
    virtual ~TDSTU88452019()
    {
        secureWipe(Lfsr, sizeof(Lfsr));
        secureWipe(Keystream, sizeof(Keystream));
        secureWipe(Key, sizeof(Key));
        secureWipe(&R1, sizeof(R1));
        secureWipe(&R2, sizeof(R2));
    }

    // Stores the key (it reaches the state at the next SetIV with an IV) and rebuilds the
    // tables once after a parameter change. The direction is irrelevant for a stream cipher.
    int SetKey(const uint8_t* key, uint32_t bits, bool = true)
    {
        if (bits != KeyBits)
            return SC_BAD_LENGTH;
        std::memcpy(Key, key, KeyBytes);
        if (!TablesCurrent) {
            BuildTables(MdsBuffer, SBoxBuffer, TTableBuffer);
            TTables = &TTableBuffer;
            TablesCurrent = true;
        }
        return SC_OK;
    }

    // Replacement S-boxes (type 0) or MDS matrix (type 1); lengths are checked by the caller.
    void SetSBoxes(const uint8_t* sboxes)
    {
        std::memcpy(SBoxBuffer, sboxes, sizeof(SBoxBuffer));
        TablesCurrent = false;
    }
    void SetMds(const uint8_t* mds)
    {
        std::memcpy(MdsBuffer, mds, sizeof(MdsBuffer));
        TablesCurrent = false;
    }

    // With an IV: loads key and IV and initialises. Without one (null, 0): 32 more
    // initialisation clocks on the running state.
    int SetIV(const uint8_t* iv, uint32_t len)
    {
        if (iv != nullptr ? len != IvBytes : len != 0)
            return SC_BAD_LENGTH;
        if (iv != nullptr) {
            LoadKeyAndIv(iv);
            R1 = R2 = 0;
        }
        Initialize();
        return SC_OK;
    }

    void Initialize() { clock<true, 32>(); }
    void GenerateKeystream() { clock<false, 16>(); }

    void ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks)
    {
        for (uint32_t n = 0; n < nBlocks; ++n) {
            GenerateKeystream();
            xorBlock(out + size_t(n) * BlockBytes, in + size_t(n) * BlockBytes);
        }
    }
    void ProcessBlock(uint8_t* out, const uint8_t* in) { ProcessBlocks(out, in, 1); }

    uint8_t SBoxBuffer[1024];
    uint8_t MdsBuffer[64];
    alignas(64) Dstu7624Tables TTableBuffer;
    const Dstu7624Tables* TTables = &dstu7624::encTables();
    uint64_t Lfsr[16];
    uint64_t Keystream[16];
    uint8_t Key[KeyBytes];
    uint64_t R1 = 0;
    uint64_t R2 = 0;
    bool TablesCurrent = true;

private:
    static constexpr StrumokAlphaTables kAlpha = makeStrumokAlphaTables();

    void LoadKeyAndIv(const uint8_t* iv);
    template <bool InitMode, unsigned Clocks>
    void clock();

    uint64_t transform(uint64_t x) const
    {
        const auto& t = *TTables;
        return t[0][uint8_t(x)] ^ t[1][uint8_t(x >> 8)] ^ t[2][uint8_t(x >> 16)] ^ t[3][uint8_t(x >> 24)]
            ^ t[4][uint8_t(x >> 32)] ^ t[5][uint8_t(x >> 40)] ^ t[6][uint8_t(x >> 48)] ^ t[7][uint8_t(x >> 56)];
    }
    static uint64_t mulAlpha(uint64_t x) { return (x << 8) ^ kAlpha.mul[x >> 56]; }
    static uint64_t divAlpha(uint64_t x) { return (x >> 8) ^ kAlpha.mulInv[x & 0xFF]; }

    void xorBlock(uint8_t* out, const uint8_t* in) const
    {
        for (unsigned j = 0; j < 16; ++j) {
            const uint64_t z = kalyna_detail::load64le(in + 8 * j) ^ Keystream[j];
            kalyna_detail::store64le(out + 8 * j, z);
        }
    }
};

// The LFSR is a ring: clock c (mod 16) writes the new S15 into cell c, which held S0.
// Initialisation clocks feed the FSM output back into the LFSR; normal clocks emit it.
template <unsigned B, unsigned K>
template <bool InitMode, unsigned Clocks>
void TDSTU88452019<B, K>::clock()
{
    uint64_t* s = Lfsr;
    uint64_t r1 = R1, r2 = R2;
#pragma GCC unroll 32
    for (unsigned i = 0; i < Clocks; ++i) {
        const unsigned c = i & 15;
        uint64_t f = mulAlpha(s[c]) ^ divAlpha(s[(c + 11) & 15]) ^ s[(c + 13) & 15];
        if constexpr (InitMode)
            f ^= (s[(c + 15) & 15] + r1) ^ r2;
        const uint64_t n1 = r2 + s[(c + 13) & 15];
        r2 = transform(r1);
        r1 = n1;
        s[c] = f;
        if constexpr (!InitMode)
            Keystream[c] = ((f + r1) ^ r2) ^ s[(c + 1) & 15];
    }
    R1 = r1;
    R2 = r2;
}

template <unsigned B, unsigned K>
void TDSTU88452019<B, K>::LoadKeyAndIv(const uint8_t* iv)
{
    using kalyna_detail::load64le;
    uint64_t k[8], v[4];
    for (unsigned i = 0; i < KeyBytes / 8; ++i)
        k[i] = load64le(Key + 8 * i);
    for (unsigned i = 0; i < 4; ++i)
        v[i] = load64le(iv + 8 * i);
    uint64_t* s = Lfsr;
    if constexpr (K == 256) {
        s[15] = ~k[0]; s[14] = k[1]; s[13] = ~k[2]; s[12] = k[3];
        s[11] = k[0]; s[10] = ~k[1]; s[9] = k[2]; s[8] = k[3];
        s[7] = ~k[0]; s[6] = ~k[1]; s[5] = k[2] ^ v[3]; s[4] = k[3];
        s[3] = k[0] ^ v[2]; s[2] = k[1] ^ v[1]; s[1] = k[2]; s[0] = k[3] ^ v[0];
    } else {
        s[15] = k[0]; s[14] = ~k[1]; s[13] = k[2]; s[12] = k[3];
        s[11] = ~k[7]; s[10] = k[5]; s[9] = ~k[6]; s[8] = k[4] ^ v[3];
        s[7] = ~k[0]; s[6] = k[1]; s[5] = k[2] ^ v[2]; s[4] = k[3];
        s[3] = k[4] ^ v[1]; s[2] = k[5]; s[1] = k[6]; s[0] = k[7] ^ v[0];
    }
    secureWipe(k, sizeof(k));
    secureWipe(v, sizeof(v));
}

using Strumok256 = TDSTU88452019<1024, 256>;
using Strumok512 = TDSTU88452019<1024, 512>;

extern template class TDSTU88452019<1024, 256>;
extern template class TDSTU88452019<1024, 512>;

#pragma once
// DSTU 7624:2014 (Kalyna) block cipher core, one template over block bits, key bits and
// rounds. The state is Nb little-endian 64-bit columns; rounds run on 8x256 lookup tables.
// Mode layers derive from the core and use State as their working block.
#include "common/memaligner.h"
#include "common/status.h"
#include "common/wipe.h"
#include "symmetric/dstu7624_tables.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kalyna_detail {

inline uint64_t load64le(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline void store64le(uint8_t* p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline uint8_t byteOf(uint64_t w, unsigned i) { return uint8_t(w >> (8 * i)); }

} // namespace kalyna_detail

template <unsigned BlockBits, unsigned KeyBits, unsigned Rounds>
class TDSTU76242014 : public TMemAligner16 {
    static_assert((BlockBits == 128 || BlockBits == 256 || BlockBits == 512)
                  && (KeyBits == BlockBits || KeyBits == 2 * BlockBits));

public:
    static constexpr unsigned Nb = BlockBits / 64;
    static constexpr unsigned Nk = KeyBits / 64;
    static constexpr unsigned BlockBytes = BlockBits / 8;
    static constexpr unsigned KeyBytes = KeyBits / 8;
    static constexpr unsigned RoundCount = Rounds;

    TDSTU76242014();
    virtual ~TDSTU76242014();

    // Types 0..3 replace S-boxes, inverse S-boxes, MDS and inverse MDS (effective at the
    // next SetKey); 4 the padding flag; 5..8 parameter words of the authenticated modes.
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t reserved = 0);
    // Expands the key (encryption form of the round keys whatever the direction).
    int SetKey(const uint8_t* key, uint32_t bits, bool encrypt);
    void EncryptBlock();
    // Needs PrepareDecryptKeys once after a SetKey.
    void DecryptBlock();
    void PrepareDecryptKeys();
    // Independent blocks encrypted together: two for the 256- and 512-bit blocks, where the
    // interleaved lookups pay off, one for the 128-bit block.
    static constexpr unsigned kLanes = Nb >= 4 ? 2 : 1;
    void EncryptLanes(uint64_t (*states)[Nb]) const { encryptLanes<kLanes>(states); }
    void DecryptLanes(uint64_t (*states)[Nb]) const { decryptLanes<kLanes>(states); }
    void EncryptBlocks(uint8_t* out, const uint8_t* in, uint32_t n);
    void DecryptBlocks(uint8_t* out, const uint8_t* in, uint32_t n);

    void LoadState(const uint8_t* in)
    {
        for (unsigned j = 0; j < Nb; ++j)
            State[j] = kalyna_detail::load64le(in + 8 * j);
    }
    void StoreState(uint8_t* out) const
    {
        for (unsigned j = 0; j < Nb; ++j)
            kalyna_detail::store64le(out + 8 * j, State[j]);
    }

    alignas(16) uint64_t State[Nb];
    alignas(16) uint64_t RoundKeys[Rounds + 1][Nb];
    uint8_t MdsMatrix[64];
    uint8_t InvMdsMatrix[64];
    uint32_t ModeParam5 = 0;
    uint32_t ModeParam6 = 0;
    uint32_t ModeParam8 = 0;
    uint32_t ModeParam7 = BlockBytes;
    uint8_t SBoxes[1024];
    uint8_t InvSBoxes[1024];
    const uint8_t* CurrentSBoxes = dstu7624::kSBoxes;
    const uint8_t* CurrentInvSBoxes = dstu7624::kInvSBoxes;
    alignas(64) Dstu7624Tables EncTables;
    alignas(64) Dstu7624Tables DecTables;
    const Dstu7624Tables* CurrentEncTables = &dstu7624::encTables();
    const Dstu7624Tables* CurrentDecTables = &dstu7624::decTables();
    bool TablesCurrent = true;
    bool Encrypting = true;
    bool PaddingFlag = false;

protected:
    static constexpr unsigned delta(unsigned i) { return i * BlockBits / 512; }

    // Column j of the forward round psi(tau(pi(in))): row i comes from column j - delta(i).
    template <unsigned j>
    static uint64_t colFwd(const Dstu7624Tables& T, const uint64_t* in)
    {
        using kalyna_detail::byteOf;
        return T[0][byteOf(in[(j + Nb - delta(0)) % Nb], 0)] ^ T[1][byteOf(in[(j + Nb - delta(1)) % Nb], 1)]
            ^ T[2][byteOf(in[(j + Nb - delta(2)) % Nb], 2)] ^ T[3][byteOf(in[(j + Nb - delta(3)) % Nb], 3)]
            ^ T[4][byteOf(in[(j + Nb - delta(4)) % Nb], 4)] ^ T[5][byteOf(in[(j + Nb - delta(5)) % Nb], 5)]
            ^ T[6][byteOf(in[(j + Nb - delta(6)) % Nb], 6)] ^ T[7][byteOf(in[(j + Nb - delta(7)) % Nb], 7)];
    }
    // Column j of the inverse round psi^-1(pi^-1(tau^-1(in))): row i from column j + delta(i).
    template <unsigned j>
    static uint64_t colInv(const Dstu7624Tables& T, const uint64_t* in)
    {
        using kalyna_detail::byteOf;
        return T[0][byteOf(in[(j + delta(0)) % Nb], 0)] ^ T[1][byteOf(in[(j + delta(1)) % Nb], 1)]
            ^ T[2][byteOf(in[(j + delta(2)) % Nb], 2)] ^ T[3][byteOf(in[(j + delta(3)) % Nb], 3)]
            ^ T[4][byteOf(in[(j + delta(4)) % Nb], 4)] ^ T[5][byteOf(in[(j + delta(5)) % Nb], 5)]
            ^ T[6][byteOf(in[(j + delta(6)) % Nb], 6)] ^ T[7][byteOf(in[(j + delta(7)) % Nb], 7)];
    }
    template <std::size_t... J>
    static void roundFwdCols(const Dstu7624Tables& T, const uint64_t* in, uint64_t* out, std::index_sequence<J...>)
    {
        ((out[J] = colFwd<J>(T, in)), ...);
    }
    template <std::size_t... J>
    static void roundInvCols(const Dstu7624Tables& T, const uint64_t* in, uint64_t* out, std::index_sequence<J...>)
    {
        ((out[J] = colInv<J>(T, in)), ...);
    }
    static void roundFwd(const Dstu7624Tables& T, const uint64_t* in, uint64_t* out)
    {
        roundFwdCols(T, in, out, std::make_index_sequence<Nb>());
    }
    static void roundInv(const Dstu7624Tables& T, const uint64_t* in, uint64_t* out)
    {
        roundInvCols(T, in, out, std::make_index_sequence<Nb>());
    }
    // psi^-1 alone: the forward S-box cancels the inverse one inside the decryption tables.
    void mixInv(const uint64_t* in, uint64_t* out) const
    {
        using kalyna_detail::byteOf;
        const Dstu7624Tables& T = *CurrentDecTables;
        const uint8_t* s = CurrentSBoxes;
        for (unsigned j = 0; j < Nb; ++j) {
            uint64_t v = 0;
            for (unsigned i = 0; i < 8; ++i)
                v ^= T[i][s[(i & 3) * 256 + byteOf(in[j], i)]];
            out[j] = v;
        }
    }

    // L independent states encrypted in place, their rounds interleaved.
    template <unsigned L>
    void encryptLanes(uint64_t (*s)[Nb]) const;
    template <unsigned L>
    void decryptLanes(uint64_t (*s)[Nb]) const;
    // kLanes blocks at a time through Lanes (their table-lookup chains run side by side),
    // the rest one by one through Step.
    template <void (TDSTU76242014::*Lanes)(uint64_t (*)[Nb]) const, void (TDSTU76242014::*Step)()>
    void runLanes(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        uint32_t i = 0;
        if constexpr (kLanes > 1) {
            for (; i + kLanes <= n; i += kLanes) {
                uint64_t lanes[kLanes][Nb];
                for (unsigned l = 0; l < kLanes; ++l)
                    for (unsigned j = 0; j < Nb; ++j)
                        lanes[l][j] = kalyna_detail::load64le(in + (size_t(i) + l) * BlockBytes + 8 * j);
                (this->*Lanes)(lanes);
                for (unsigned l = 0; l < kLanes; ++l)
                    for (unsigned j = 0; j < Nb; ++j)
                        kalyna_detail::store64le(out + (size_t(i) + l) * BlockBytes + 8 * j, lanes[l][j]);
                std::memcpy(State, lanes[kLanes - 1], sizeof(State));
            }
        }
        runBlocks<Step>(out + size_t(i) * BlockBytes, in + size_t(i) * BlockBytes, n - i);
    }
    // Each block whole into State, one step, State out: out may equal in.
    template <void (TDSTU76242014::*Step)()>
    void runBlocks(uint8_t* out, const uint8_t* in, uint32_t n);

    void ExpandIntermediateKey(const uint64_t* key, uint64_t* ksigma);
    void ExpandEvenRoundKeys(const uint64_t* key, const uint64_t* ksigma);
    void ExpandOddRoundKeys();
};

// ---------------------------------------------------------------------------------------

template <unsigned B, unsigned K, unsigned R>
TDSTU76242014<B, K, R>::TDSTU76242014()
{
    std::memcpy(MdsMatrix, dstu7624::kMds, 64);
    std::memcpy(InvMdsMatrix, dstu7624::kInvMds, 64);
    std::memcpy(SBoxes, dstu7624::kSBoxes, 1024);
    std::memcpy(InvSBoxes, dstu7624::kInvSBoxes, 1024);
}

template <unsigned B, unsigned K, unsigned R>
TDSTU76242014<B, K, R>::~TDSTU76242014()
{
    secureWipe(State, sizeof(State));
    secureWipe(RoundKeys, sizeof(RoundKeys));
}

template <unsigned B, unsigned K, unsigned R>
int TDSTU76242014<B, K, R>::SetParam(uint32_t type, const void* data, uint32_t len, uint32_t)
{
    static constexpr uint32_t kLen[9] = {1024, 1024, 64, 64, 4, 8, 8, 4, 8};
    if (data == nullptr)
        return SC_NULL_ARG;
    if (len == 0)
        return SC_BAD_PARAM_LENGTH;
    if (type > 8)
        return SC_BAD_PARAM_TYPE;
    if (len != kLen[type])
        return SC_BAD_LENGTH;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t word = 0;
    if (type >= 4)
        word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    switch (type) {
    case 0: std::memcpy(SBoxes, p, 1024); TablesCurrent = false; break;
    case 1: std::memcpy(InvSBoxes, p, 1024); TablesCurrent = false; break;
    case 2: std::memcpy(MdsMatrix, p, 64); TablesCurrent = false; break;
    case 3: std::memcpy(InvMdsMatrix, p, 64); TablesCurrent = false; break;
    case 4: PaddingFlag = word != 0; break;
    case 5: ModeParam5 = word; break;
    case 6: ModeParam6 = word; break;
    case 7: ModeParam7 = word; break;
    default: ModeParam8 = word; break;
    }
    return SC_OK;
}

template <unsigned B, unsigned K, unsigned R>
int TDSTU76242014<B, K, R>::SetKey(const uint8_t* key, uint32_t bits, bool encrypt)
{
    if (bits != K)
        return SC_BAD_LENGTH;
    Encrypting = encrypt;
    TWipedArray<uint64_t, Nk> k;
    for (unsigned i = 0; i < Nk; ++i)
        k[i] = kalyna_detail::load64le(key + 8 * i);
    if (!TablesCurrent) {
        BuildTables(MdsMatrix, SBoxes, EncTables);
        BuildTables(InvMdsMatrix, InvSBoxes, DecTables);
        CurrentEncTables = &EncTables;
        CurrentDecTables = &DecTables;
        CurrentSBoxes = SBoxes;
        CurrentInvSBoxes = InvSBoxes;
        TablesCurrent = true;
    }
    TWipedArray<uint64_t, Nb> ksigma;
    ExpandIntermediateKey(k.data, ksigma.data);
    ExpandEvenRoundKeys(k.data, ksigma.data);
    ExpandOddRoundKeys();
    return SC_OK;
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::ExpandIntermediateKey(const uint64_t* key, uint64_t* ksigma)
{
    const Dstu7624Tables& T = *CurrentEncTables;
    const uint64_t* ka = key;
    const uint64_t* kw = (Nk == Nb) ? key : key + Nb;
    uint64_t t[Nb];
    for (unsigned j = 0; j < Nb; ++j)
        State[j] = (j == 0 ? uint64_t(Nb + Nk + 1) : 0) + ka[j];
    roundFwd(T, State, t);
    for (unsigned j = 0; j < Nb; ++j)
        t[j] ^= kw[j];
    roundFwd(T, t, State);
    for (unsigned j = 0; j < Nb; ++j)
        State[j] += ka[j];
    roundFwd(T, State, ksigma);
    std::memcpy(State, ksigma, sizeof(State));
    secureWipe(t, sizeof(t));
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::ExpandEvenRoundKeys(const uint64_t* key, const uint64_t* ksigma)
{
    const Dstu7624Tables& T = *CurrentEncTables;
    uint64_t c[Nb], w[Nk], tmv[Nb], s[Nb];
    for (unsigned j = 0; j < Nb; ++j)
        c[j] = 0x0001000100010001ull;
    std::memcpy(w, key, sizeof(w));
    auto roundKey = [&](const uint64_t* h, uint64_t* out) {
        for (unsigned j = 0; j < Nb; ++j) {
            tmv[j] = ksigma[j] + c[j];
            State[j] = h[j] + tmv[j];
        }
        roundFwd(T, State, s);
        for (unsigned j = 0; j < Nb; ++j)
            s[j] ^= tmv[j];
        roundFwd(T, s, State);
        for (unsigned j = 0; j < Nb; ++j)
            out[j] = State[j] + tmv[j];
    };
    auto shiftC = [&] {
        for (unsigned j = 0; j < Nb; ++j)
            c[j] <<= 1;
    };
    auto rotateW = [&] {
        const uint64_t first = w[0];
        for (unsigned m = 0; m + 1 < Nk; ++m)
            w[m] = w[m + 1];
        w[Nk - 1] = first;
    };
    unsigned i = 0;
    for (;;) {
        roundKey(w, RoundKeys[i]);
        if (i == R)
            break;
        i += 2;
        shiftC();
        if constexpr (Nk == 2 * Nb) {
            roundKey(w + Nb, RoundKeys[i]);
            if (i == R)
                break;
            i += 2;
            shiftC();
        }
        rotateW();
    }
    secureWipe(w, sizeof(w));
    secureWipe(tmv, sizeof(tmv));
    secureWipe(s, sizeof(s));
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::ExpandOddRoundKeys()
{
    constexpr unsigned bytes = 8 * Nb;
    constexpr unsigned rot = 2 * Nb + 3;
    for (unsigned i = 1; i < R; i += 2) {
        uint8_t prev[bytes], cur[bytes];
        for (unsigned j = 0; j < Nb; ++j)
            kalyna_detail::store64le(prev + 8 * j, RoundKeys[i - 1][j]);
        for (unsigned m = 0; m < bytes; ++m)
            cur[m] = prev[(m + rot) % bytes];
        for (unsigned j = 0; j < Nb; ++j)
            RoundKeys[i][j] = kalyna_detail::load64le(cur + 8 * j);
        secureWipe(prev, sizeof(prev));
        secureWipe(cur, sizeof(cur));
    }
}

template <unsigned B, unsigned K, unsigned R>
template <unsigned L>
void TDSTU76242014<B, K, R>::encryptLanes(uint64_t (*s)[Nb]) const
{
    const Dstu7624Tables& T = *CurrentEncTables;
    uint64_t a[L][Nb], b[L][Nb];
    for (unsigned l = 0; l < L; ++l)
        for (unsigned j = 0; j < Nb; ++j)
            a[l][j] = s[l][j] + RoundKeys[0][j];
    auto keyedRounds = [&](unsigned r) { // rounds r and r + 1, both with an XORed key
        for (unsigned l = 0; l < L; ++l)
            roundFwd(T, a[l], b[l]);
        for (unsigned l = 0; l < L; ++l)
            for (unsigned j = 0; j < Nb; ++j)
                b[l][j] ^= RoundKeys[r][j];
        for (unsigned l = 0; l < L; ++l)
            roundFwd(T, b[l], a[l]);
    };
    for (unsigned r = 1; r + 1 < R; r += 2) {
        keyedRounds(r);
        for (unsigned l = 0; l < L; ++l)
            for (unsigned j = 0; j < Nb; ++j)
                a[l][j] ^= RoundKeys[r + 1][j];
    }
    // R is even: round R - 1 (XORed key) and the final round (added key) remain.
    keyedRounds(R - 1);
    for (unsigned l = 0; l < L; ++l)
        for (unsigned j = 0; j < Nb; ++j)
            s[l][j] = a[l][j] + RoundKeys[R][j];
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::EncryptBlock()
{
    encryptLanes<1>(&State);
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::PrepareDecryptKeys()
{
    for (unsigned v = R - 1; v >= 1; --v) {
        uint64_t t[Nb];
        mixInv(RoundKeys[v], t);
        std::memcpy(RoundKeys[v], t, sizeof(t));
        secureWipe(t, sizeof(t));
    }
}

template <unsigned B, unsigned K, unsigned R>
template <unsigned L>
void TDSTU76242014<B, K, R>::decryptLanes(uint64_t (*s)[Nb]) const
{
    const Dstu7624Tables& T = *CurrentDecTables;
    uint64_t a[L][Nb], b[L][Nb];
    for (unsigned l = 0; l < L; ++l) {
        for (unsigned j = 0; j < Nb; ++j)
            b[l][j] = s[l][j] - RoundKeys[R][j];
        mixInv(b[l], a[l]);
    }
    auto keyedRound = [&](const uint64_t* in, uint64_t* out, const uint64_t* key) {
        roundInv(T, in, out);
        for (unsigned j = 0; j < Nb; ++j)
            out[j] ^= key[j];
    };
    for (unsigned v = R - 1; v >= 2; v -= 2) {
        for (unsigned l = 0; l < L; ++l)
            keyedRound(a[l], b[l], RoundKeys[v]);
        for (unsigned l = 0; l < L; ++l)
            keyedRound(b[l], a[l], RoundKeys[v - 1]);
    }
    // R - 1 is odd: one keyed inverse round remains (key 1), then the inverse S-boxes and
    // shifts without mixing, and the subtraction of key 0.
    for (unsigned l = 0; l < L; ++l)
        keyedRound(a[l], b[l], RoundKeys[1]);
    const uint8_t* is = CurrentInvSBoxes;
    for (unsigned l = 0; l < L; ++l)
        for (unsigned j = 0; j < Nb; ++j) {
            uint64_t v = 0;
            for (unsigned i = 0; i < 8; ++i)
                v |= uint64_t(is[(i & 3) * 256 + kalyna_detail::byteOf(b[l][(j + delta(i)) % Nb], i)]) << (8 * i);
            s[l][j] = v - RoundKeys[0][j];
        }
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::DecryptBlock()
{
    decryptLanes<1>(&State);
}

template <unsigned B, unsigned K, unsigned R>
template <void (TDSTU76242014<B, K, R>::*Step)()>
void TDSTU76242014<B, K, R>::runBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        LoadState(in + size_t(i) * BlockBytes);
        (this->*Step)();
        StoreState(out + size_t(i) * BlockBytes);
    }
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::EncryptBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
{
    runLanes<&TDSTU76242014::EncryptLanes, &TDSTU76242014::EncryptBlock>(out, in, n);
}

template <unsigned B, unsigned K, unsigned R>
void TDSTU76242014<B, K, R>::DecryptBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
{
    runLanes<&TDSTU76242014::DecryptLanes, &TDSTU76242014::DecryptBlock>(out, in, n);
}

using Kalyna128_128 = TDSTU76242014<128, 128, 10>;
using Kalyna128_256 = TDSTU76242014<128, 256, 14>;
using Kalyna256_256 = TDSTU76242014<256, 256, 14>;
using Kalyna256_512 = TDSTU76242014<256, 512, 18>;
using Kalyna512_512 = TDSTU76242014<512, 512, 18>;

extern template class TDSTU76242014<128, 128, 10>;
extern template class TDSTU76242014<128, 256, 14>;
extern template class TDSTU76242014<256, 256, 14>;
extern template class TDSTU76242014<256, 512, 18>;
extern template class TDSTU76242014<512, 512, 18>;

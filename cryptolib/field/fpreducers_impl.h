#pragma once
// Bodies of the fixed-form prime reducers; included only by the instantiating files.
#include "field/fpreducers.h"

#include <cstring>

// ---------------------------------------------------------------- TGMersenneReducer

template <unsigned N, unsigned S, uint32_t C>
void TGMersenneReducer<N, S, C>::ModulusWords(Num* p)
{
    mpw::zero<Num::kStorageWords>(p->words);
    if constexpr (S == 1) {
        // 2^N - c = (2^N - 1) - (c - 1)
        for (unsigned i = 0; i < N / 32; ++i)
            p->words[i] = 0xFFFFFFFFu;
        p->words[0] -= C - 1;
    } else if constexpr (N == 255) {
        for (unsigned i = 0; i < 8; ++i)
            p->words[i] = 0xFFFFFFFFu;
        p->words[0] = 0xFFFFFFEDu;
        p->words[7] = 0x7FFFFFFFu;
    } else {
        for (unsigned i = 0; i < 14; ++i)
            p->words[i] = 0xFFFFFFFFu;
        p->words[7] = 0xFFFFFFFEu;
    }
}

template <unsigned N, unsigned S, uint32_t C>
void TGMersenneReducer<N, S, C>::Reduce(const Num* x, Num* out) const
{
    if constexpr (S == 1)
        foldByC(x->words, out->words);
    else if constexpr (N == 255)
        fold25519(x->words, out->words);
    else
        fold448(x->words, out->words);
}

// x = H*2^N + L == L + H*c (mod p). H*c has h + 1 words; its top word t (< c) is folded
// once more as the single word t*c. The sum, below 2^(N+1) + c^2 < 3p, sits in h + 1
// words and loses at most two multiples of p.
template <unsigned N, unsigned S, uint32_t C>
void TGMersenneReducer<N, S, C>::foldByC(const uint32_t* x, uint32_t* out) const
{
    constexpr unsigned h = N / 32;
    if constexpr (N % 64 == 0) {
        // The same sum on 64-bit limbs: L + H*c in one pass, carries in registers.
        constexpr unsigned n = N / 64;
        uint64_t lo[n], hi[n], s[n];
        std::memcpy(lo, x, 8 * n);  // both halves are read before out is written
        std::memcpy(hi, x + h, 8 * n);
        uint64_t mc = 0, sc = 0;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned __int128 v = (unsigned __int128)hi[i] * C + mc;
            mc = uint64_t(v >> 64);
            const unsigned __int128 t = (unsigned __int128)lo[i] + uint64_t(v) + sc;
            s[i] = uint64_t(t);
            sc = uint64_t(t >> 64);
        }
        for (unsigned i = h; i < Num::kDoubleWords; ++i)
            out[i] = 0;
        std::memcpy(out, s, 8 * n);
        out[h] = uint32_t(sc);
        if (mc != 0)
            mpw::addWord<h + 1>(out, uint32_t(mc) * C);  // mc < c < 2^16
        fpwords::reduceBelow<h + 1>(out, this->m_modulus.words);
        return;
    }
    uint32_t hc[h + 1];
    uint64_t carry = 0;
    for (unsigned i = 0; i < h; ++i) {  // the high half is read before out is written
        const uint64_t v = uint64_t(x[h + i]) * m_c + carry;
        hc[i] = uint32_t(v);
        carry = v >> 32;
    }
    const uint32_t t = uint32_t(carry);
    for (unsigned i = h; i < Num::kDoubleWords; ++i)
        out[i] = 0;
    carry = 0;
    for (unsigned i = 0; i < h; ++i) {
        carry += uint64_t(x[i]) + hc[i];
        out[i] = uint32_t(carry);
        carry >>= 32;
    }
    out[h] = uint32_t(carry);
    if (t != 0)
        mpw::addWord<h + 1>(out, t * m_c);
    fpwords::reduceBelow<h + 1>(out, this->m_modulus.words);
}

// 2^255 == 19: the bits from 255 up (below 2^255 for x < 2^510) are folded by 19, the
// overflow of that product above bit 255 once more.
template <unsigned N, unsigned S, uint32_t C>
void TGMersenneReducer<N, S, C>::fold25519(const uint32_t* x, uint32_t* out) const
{
    uint32_t hc[9];
    for (unsigned i = 0; i < 8; ++i)
        hc[i] = (x[7 + i] >> 31) | (x[8 + i] << 1);
    hc[7] &= 0x7FFFFFFFu;
    uint64_t carry = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const uint64_t v = uint64_t(hc[i]) * 19 + carry;
        hc[i] = uint32_t(v);
        carry = v >> 32;
    }
    const uint32_t e = (hc[7] >> 31) | (uint32_t(carry) << 1);
    hc[7] &= 0x7FFFFFFFu;
    hc[8] = 0;
    for (unsigned i = 8; i < Num::kDoubleWords; ++i)
        out[i] = 0;
    for (unsigned i = 0; i < 8; ++i)
        out[i] = x[i];
    out[7] &= 0x7FFFFFFFu;
    mpw::add<9>(out, out, hc);
    if (e != 0)
        mpw::addWord<9>(out, e * 19);
    fpwords::reduceBelow<9>(out, this->m_modulus.words);
}

// 2^448 == 2^224 + 1 and 2^672 == 2^225 + 1 (mod p): with x = L + H1*2^448 + H2*2^672,
// x == L + H1 + H1*2^224 + H2 + 2*H2*2^224 (mod p), added in three steps.
template <unsigned N, unsigned S, uint32_t C>
void TGMersenneReducer<N, S, C>::fold448(const uint32_t* x, uint32_t* out) const
{
    uint32_t h1[7], h2[7];
    for (unsigned i = 0; i < 7; ++i) {
        h1[i] = x[14 + i];
        h2[i] = x[21 + i];
    }
    for (unsigned i = 14; i < Num::kDoubleWords; ++i)
        out[i] = 0;
    for (unsigned i = 0; i < 14; ++i)
        out[i] = x[i];
    const uint32_t* p = this->m_modulus.words;
    uint32_t addend[15] = {};
    for (unsigned i = 0; i < 7; ++i)
        addend[i] = addend[7 + i] = h1[i];
    mpw::add<15>(out, out, addend);
    fpwords::reduceBelow<15>(out, p);
    for (unsigned i = 0; i < 7; ++i)
        addend[i] = addend[7 + i] = h2[i];
    mpw::add<15>(out, out, addend);
    fpwords::reduceBelow<15>(out, p);
    for (unsigned i = 0; i < 7; ++i)
        addend[i] = 0;
    mpw::add<15>(out, out, addend);
    fpwords::reduceBelow<15>(out, p);
}

// ----------------------------------------------------------------- TMersenneReducer

namespace fpwords {

// One term of a FIPS 186-3 fast reduction: a coefficient and, per output word, the input
// word placed there (-1 for zero).
template <unsigned L>
struct TNistTerm {
    int coef;
    int8_t idx[L];
};

// out (L + 1 words, reduced below p) = the signed sum of the terms over x's words.
// `fold` holds 2^(32L) mod p as signed words: the small signed carry above word L - 1 is
// folded back through it (twice at most) rather than corrected by repeated additions or
// subtractions of p, which leaves a value in [0, 2^(32L)) < 2p and one compare.
// Every input word is read before out is written, so out may be x. Inlined into each
// reducer, so the tables are constants: the sums become straight-line adds.
template <unsigned L, unsigned T>
[[gnu::always_inline]] inline void nistSum(const TNistTerm<L> (&terms)[T], const int8_t (&fold)[L], const uint32_t* x, uint32_t* out,
                    const uint32_t* p)
{
    int64_t acc[L] = {};
#pragma GCC unroll 16
    for (const auto& term : terms) {
#pragma GCC unroll 16
        for (unsigned j = 0; j < L; ++j) {
            if (term.idx[j] >= 0)
                acc[j] += term.coef * int64_t(x[term.idx[j]]);
        }
    }
    uint32_t lo[L];
    int64_t carry = 0;
#pragma GCC unroll 16
    for (unsigned j = 0; j < L; ++j) {
        carry += acc[j];
        lo[j] = uint32_t(uint64_t(carry));
        carry >>= 32;  // arithmetic: the carry may be negative
    }
    while (carry != 0) {
        const int64_t t = carry;
        carry = 0;
#pragma GCC unroll 16
        for (unsigned j = 0; j < L; ++j) {
            carry += int64_t(lo[j]) + t * fold[j];
            lo[j] = uint32_t(uint64_t(carry));
            carry >>= 32;
        }
    }
    for (unsigned j = 0; j < L; ++j)
        out[j] = lo[j];
    out[L] = 0;
    reduceBelow<L + 1>(out, p);
}

} // namespace fpwords

template <unsigned N, unsigned S>
void TMersenneReducer<N, S>::ModulusWords(Num* p)
{
    mpw::zero<Num::kStorageWords>(p->words);
    const char* hex = nullptr;
    if constexpr (N == 192)
        hex = "fffffffffffffffffffffffffffffffeffffffffffffffff";
    else if constexpr (N == 224)
        hex = "ffffffffffffffffffffffffffffffff000000000000000000000001";
    else if constexpr (N == 256)
        hex = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
    else if constexpr (N == 384)
        hex = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff";
    if constexpr (N == 521) {
        for (unsigned i = 0; i < 16; ++i)
            p->words[i] = 0xFFFFFFFFu;
        p->words[16] = 0x1FFu;
        return;
    }
    fpwords::fromHex(hex, p->words, Num::kWords);
}

template <unsigned N, unsigned S>
void TMersenneReducer<N, S>::Reduce(const Num* x, Num* out) const
{
    using fpwords::TNistTerm;
    const uint32_t* p = this->m_modulus.words;
    uint32_t* o = out->words;
    const uint32_t* c = x->words;
    if constexpr (N == 192) {
        static constexpr TNistTerm<6> terms[] = {
            {1, {0, 1, 2, 3, 4, 5}},       {1, {6, 7, 6, 7, -1, -1}},
            {1, {-1, -1, 8, 9, 8, 9}},     {1, {10, 11, 10, 11, 10, 11}},
        };
        static constexpr int8_t fold[] = {1, 0, 1, 0, 0, 0};  // 2^192 = 2^64 + 1
        fpwords::nistSum(terms, fold, c, o, p);
    } else if constexpr (N == 224) {
        static constexpr TNistTerm<7> terms[] = {
            {1, {0, 1, 2, 3, 4, 5, 6}},           {1, {-1, -1, -1, 7, 8, 9, 10}},
            {1, {-1, -1, -1, 11, 12, 13, -1}},    {-1, {7, 8, 9, 10, 11, 12, 13}},
            {-1, {11, 12, 13, -1, -1, -1, -1}},
        };
        static constexpr int8_t fold[] = {-1, 0, 0, 1, 0, 0, 0};  // 2^224 = 2^96 - 1
        fpwords::nistSum(terms, fold, c, o, p);
    } else if constexpr (N == 256) {
        static constexpr TNistTerm<8> terms[] = {
            {1, {0, 1, 2, 3, 4, 5, 6, 7}},              {2, {-1, -1, -1, 11, 12, 13, 14, 15}},
            {2, {-1, -1, -1, 12, 13, 14, 15, -1}},      {1, {8, 9, 10, -1, -1, -1, 14, 15}},
            {1, {9, 10, 11, 13, 14, 15, 13, 8}},        {-1, {11, 12, 13, -1, -1, -1, 8, 10}},
            {-1, {12, 13, 14, 15, -1, -1, 9, 11}},      {-1, {13, 14, 15, 8, 9, 10, -1, 12}},
            {-1, {14, 15, -1, 9, 10, 11, -1, 13}},
        };
        static constexpr int8_t fold[] = {1, 0, 0, -1, 0, 0, -1, 1};  // 2^256 = 2^224 - 2^192 - 2^96 + 1
        fpwords::nistSum(terms, fold, c, o, p);
    } else if constexpr (N == 384) {
        static constexpr TNistTerm<12> terms[] = {
            {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
            {2, {-1, -1, -1, -1, 21, 22, 23, -1, -1, -1, -1, -1}},
            {1, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
            {1, {21, 22, 23, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
            {1, {-1, 23, -1, 20, 12, 13, 14, 15, 16, 17, 18, 19}},
            {1, {-1, -1, -1, -1, 20, 21, 22, 23, -1, -1, -1, -1}},
            {1, {20, -1, -1, 21, 22, 23, -1, -1, -1, -1, -1, -1}},
            {-1, {23, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
            {-1, {-1, 20, 21, 22, 23, -1, -1, -1, -1, -1, -1, -1}},
            {-1, {-1, -1, -1, 23, 23, -1, -1, -1, -1, -1, -1, -1}},
        };
        static constexpr int8_t fold[] = {1, -1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};  // 2^384 = 2^128 + 2^96 - 2^32 + 1
        fpwords::nistSum(terms, fold, c, o, p);
    } else {
        // 2^521 == 1: bits 0..520 plus bits 521..1041.
        uint32_t high[18];
        for (unsigned i = 0; i < 16; ++i)
            high[i] = (c[16 + i] >> 9) | (c[17 + i] << 23);
        high[16] = (c[32] >> 9) & 0x1FFu;
        high[17] = 0;
        for (unsigned i = 18; i < Num::kDoubleWords; ++i)
            o[i] = 0;
        for (unsigned i = 0; i < 16; ++i)
            o[i] = c[i];
        o[16] = c[16] & 0x1FFu;
        o[17] = 0;
        mpw::add<18>(o, o, high);
        fpwords::reduceBelow<18>(o, p);
    }
}

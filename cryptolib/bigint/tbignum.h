#pragma once
// TBigNum<N>: the fixed-width unsigned value behind prime-field elements, scalars modulo
// a group order and the reducers' intermediates.
//
// W = ceil(N/32) + 1 words (kWords), least significant first; the L = W - 1 value words
// (kValueWords) hold an element below 2^N, the top word takes the carry of an unreduced
// addition. The storage (kStorageWords, 16-byte aligned) also holds a double-width
// register of 2W - 1 words (kDoubleWords), so one type serves products, reduction inputs
// and the Barrett constant. Kernels work modulo 2^(32 * words they name) and never touch
// other words; they take the destination first and do no modular arithmetic.
#include <cstdint>
#include <type_traits>

#include "bigint/fieldwords.h"
#include "bigint/words.h"

// Little-endian byte loader shared by the integer and binary-polynomial element types:
// null source -> SC_NULL_ARG, len above maxLen -> SC_BAD_LENGTH (destination untouched);
// otherwise the bytes are copied unchanged and bytes len .. clearBytes-1 are zeroed.
int loadLittleEndian(void* dst, const uint8_t* bytes, uint32_t len, uint32_t maxLen,
                     uint32_t clearBytes);

template <unsigned N>
struct alignas(16) TBigNum {
    static_assert(N >= 32, "sizes below one word are not used");

    static constexpr unsigned kBits = N;
    static constexpr unsigned kValueWords = (N + 31) / 32;       // L
    static constexpr unsigned kWords = kValueWords + 1;          // W
    static constexpr unsigned kDoubleWords = 2 * kWords - 1;     // 2L + 1
    static constexpr unsigned kStorageWords = 8 * ((N + 127) / 128) + 4;
    static constexpr unsigned kMaxLoadBytes = 8 * kValueWords;   // a double-width product
    static constexpr unsigned kLoadClearBytes = 32 * ((N + 127) / 128);
    static_assert(kDoubleWords <= kStorageWords && kLoadClearBytes <= 4 * kStorageWords);

    uint32_t words[kStorageWords];

    uint32_t& operator[](unsigned i) { return words[i]; }
    const uint32_t& operator[](unsigned i) const { return words[i]; }

    // ---- single width (W words) ----
    static void Add(TBigNum* out, const TBigNum* a, const TBigNum* b)
    {
        mpw::add<kWords>(out->words, a->words, b->words);
    }
    static void Sub(TBigNum* out, const TBigNum* a, const TBigNum* b)
    {
        mpw::sub<kWords>(out->words, a->words, b->words);
    }
    static void AddInPlace(TBigNum* x, const TBigNum* a)
    {
        mpw::add<kWords>(x->words, x->words, a->words);
    }
    static void SubInPlace(TBigNum* x, const TBigNum* a)
    {
        mpw::sub<kWords>(x->words, x->words, a->words);
    }
    // The carry or borrow runs through every word, also after it dies out.
    static void AddWordInPlace(TBigNum* x, uint32_t w)
    {
        uint64_t c = w;
        for (unsigned i = 0; i < kWords; ++i) {
            c += x->words[i];
            x->words[i] = uint32_t(c);
            c >>= 32;
        }
    }
    static void SubWordInPlace(TBigNum* x, uint32_t w)
    {
        uint64_t borrow = w;
        for (unsigned i = 0; i < kWords; ++i) {
            const uint64_t d = uint64_t(x->words[i]) - borrow;
            x->words[i] = uint32_t(d);
            borrow = d >> 63;
        }
    }
    static void ShiftLeft1(TBigNum* dst, const TBigNum* src)
    {
        mpw::shiftLeft1<kWords>(dst->words, src->words);
    }
    static void ShiftRight1(TBigNum* dst, const TBigNum* src)
    {
        mpw::shiftRight1<kWords>(dst->words, src->words);
    }
    // k below 32 * W; larger counts give 0.
    static void ShiftLeft(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        mpw::shiftLeft<kWords>(dst->words, k, src->words);
    }
    static void ShiftRight(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        mpw::shiftRight<kWords>(dst->words, k, src->words);
    }
    // 1, 0, -1 as a >, ==, < b, unsigned over all W words.
    static int Compare(const TBigNum* a, const TBigNum* b)
    {
        return mpw::compare<kWords>(a->words, b->words);
    }
    // Words n .. 0 of two word arrays; 0 when n < 0.
    static int CompareWords(const uint32_t* s, const uint32_t* t, int n)
    {
        return mpw::compareWords(s, t, n);
    }
    // Index of the highest set bit, -1 for zero.
    static int HighestBit(const TBigNum* a) { return mpw::highestBit<kWords>(a->words); }
    static bool IsZero(const TBigNum* a) { return mpw::isZero<kWords>(a->words); }
    static void Copy(TBigNum* dst, const TBigNum* src) { mpw::copy<kWords>(dst->words, src->words); }
    static void Clear(TBigNum* x) { mpw::zero<kWords>(x->words); }

    // Keeps bits 0 .. k (k <= N); k > N leaves x unchanged. Writes only word k/32 upwards.
    static void Truncate(TBigNum* x, uint32_t k)
    {
        if (k <= N)
            mpw::truncate<kWords>(x->words, k);
    }

    // Little-endian bytes, up to kMaxLoadBytes; the first kLoadClearBytes of dst are
    // written. SC_NULL_ARG for a null source, SC_BAD_LENGTH for a longer string; dst is
    // untouched on failure.
    static int FromBytes(TBigNum* dst, const uint8_t* bytes, uint32_t len)
    {
        return loadLittleEndian(dst->words, bytes, len, kMaxLoadBytes, kLoadClearBytes);
    }

    // ---- products (value words only; the top word of an input is not read) ----
    // out (double width, must not overlap a or b) = a * b over 2L words, word 2L = 0.
    static TBigNum* Mul(TBigNum* out, const TBigNum* a, const TBigNum* b);
    // out (double width, must not overlap a) = a^2, word for word Mul(out, a, a).
    static TBigNum* Sqr(TBigNum* out, const TBigNum* a);
    // out words 0 .. L = a * w, word L + 1 = 0; out may be a.
    static void MulWord(TBigNum* out, const TBigNum* a, uint32_t w);

    // ---- remainder and Jacobi symbol (W words) ----
    // out = x mod m by binary long division; out may be x or m. A zero m gives 0.
    static void Mod(const TBigNum* x, const TBigNum* m, TBigNum* out)
    {
        TFieldWords<kWords>::Mod(x->words, m->words, out->words);
    }
    // (a/n) as -1, 0, 1 for an odd n and a <= n.
    static int JacobiSymbol(const TBigNum* a, const TBigNum* n)
    {
        return TFieldWords<kWords>::JacobiSymbol(a->words, n->words);
    }
    // 2 when a > p or p is even (0 included), otherwise (a/p).
    static int Jacobi(const TBigNum* a, const TBigNum* p)
    {
        return TFieldWords<kWords>::Jacobi(a->words, p->words);
    }

    // ---- double width (2W - 1 words), for reducers and the Barrett constant ----
    static void AddInPlaceDouble(TBigNum* x, const TBigNum* a)
    {
        mpw::add<kDoubleWords>(x->words, x->words, a->words);
    }
    static void SubInPlaceDouble(TBigNum* x, const TBigNum* a)
    {
        mpw::sub<kDoubleWords>(x->words, x->words, a->words);
    }
    static void ShiftLeft1Double(TBigNum* dst, const TBigNum* src)
    {
        mpw::shiftLeft1<kDoubleWords>(dst->words, src->words);
    }
    static void ShiftRight1Double(TBigNum* dst, const TBigNum* src)
    {
        mpw::shiftRight1<kDoubleWords>(dst->words, src->words);
    }
    static void ShiftLeftDouble(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        mpw::shiftLeft<kDoubleWords>(dst->words, k, src->words);
    }
    static void ShiftRightDouble(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        mpw::shiftRight<kDoubleWords>(dst->words, k, src->words);
    }
    static int CompareDouble(const TBigNum* a, const TBigNum* b)
    {
        return mpw::compare<kDoubleWords>(a->words, b->words);
    }
    static int HighestBitDouble(const TBigNum* a) { return mpw::highestBit<kDoubleWords>(a->words); }
    static void CopyDouble(TBigNum* dst, const TBigNum* src)
    {
        mpw::copy<kDoubleWords>(dst->words, src->words);
    }
    static void ClearDouble(TBigNum* x) { mpw::zero<kDoubleWords>(x->words); }
};

// Reducers over TBigNum work on TBigNum registers (the primary template is in barrett.h).
template <unsigned N, class Num>
struct TReducerRegister;
template <unsigned N>
struct TReducerRegister<N, TBigNum<N>> {
    using type = TBigNum<N>;
};

// The sizes in use, split over three translation units that instantiate them.
// 130 bits has no Barrett reducer; every other size has one.
#define ORVANE_TBIGNUM_SIZES_A1(X) X(160) X(163) X(167) X(173) X(179) X(191) X(192) X(224)
#define ORVANE_TBIGNUM_SIZES_A(X) X(130) ORVANE_TBIGNUM_SIZES_A1(X)
#define ORVANE_TBIGNUM_SIZES_B(X) X(225) X(233) X(255) X(256) X(257) X(283) X(307) X(320) X(367)
#define ORVANE_TBIGNUM_SIZES_C(X) X(384) X(409) X(431) X(448) X(512) X(521) X(571) X(768)
#define ORVANE_TBIGNUM_SIZES(X) ORVANE_TBIGNUM_SIZES_A(X) ORVANE_TBIGNUM_SIZES_B(X) ORVANE_TBIGNUM_SIZES_C(X)

#define ORVANE_TBIGNUM_EXTERN(n) extern template struct TBigNum<n>;
ORVANE_TBIGNUM_SIZES(ORVANE_TBIGNUM_EXTERN)
#undef ORVANE_TBIGNUM_EXTERN

static_assert(std::is_trivially_copyable_v<TBigNum<256>> && std::is_standard_layout_v<TBigNum<256>>);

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

#include "bigint/tbignum_words.h"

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
        tbignum_words::add<kWords>(out->words, a->words, b->words);
    }
    static void Sub(TBigNum* out, const TBigNum* a, const TBigNum* b)
    {
        tbignum_words::sub<kWords>(out->words, a->words, b->words);
    }
    static void AddInPlace(TBigNum* x, const TBigNum* a)
    {
        tbignum_words::add<kWords>(x->words, x->words, a->words);
    }
    static void SubInPlace(TBigNum* x, const TBigNum* a)
    {
        tbignum_words::sub<kWords>(x->words, x->words, a->words);
    }
    static void AddWordInPlace(TBigNum* x, uint32_t w) { tbignum_words::addWord<kWords>(x->words, w); }
    static void SubWordInPlace(TBigNum* x, uint32_t w) { tbignum_words::subWord<kWords>(x->words, w); }
    static void ShiftLeft1(TBigNum* dst, const TBigNum* src)
    {
        tbignum_words::shiftLeft1<kWords>(dst->words, src->words);
    }
    static void ShiftRight1(TBigNum* dst, const TBigNum* src)
    {
        tbignum_words::shiftRight1<kWords>(dst->words, src->words);
    }
    // k below 32 * W; larger counts give 0.
    static void ShiftLeft(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        tbignum_words::shiftLeft<kWords>(dst->words, k, src->words);
    }
    static void ShiftRight(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        tbignum_words::shiftRight<kWords>(dst->words, k, src->words);
    }
    // 1, 0, -1 as a >, ==, < b, unsigned over all W words.
    static int Compare(const TBigNum* a, const TBigNum* b)
    {
        return tbignum_words::compare<kWords>(a->words, b->words);
    }
    // Words n .. 0 of two word arrays; 0 when n < 0.
    static int CompareWords(const uint32_t* s, const uint32_t* t, int n)
    {
        return tbignum_words::compare(s, t, n);
    }
    // Index of the highest set bit, -1 for zero.
    static int HighestBit(const TBigNum* a) { return tbignum_words::highestBit<kWords>(a->words); }
    static bool IsZero(const TBigNum* a) { return tbignum_words::isZero<kWords>(a->words); }
    static void Copy(TBigNum* dst, const TBigNum* src) { tbignum_words::copy<kWords>(dst->words, src->words); }
    static void Clear(TBigNum* x) { tbignum_words::clear<kWords>(x->words); }

    // Keeps bits 0 .. k (k <= N); k > N leaves x unchanged. Writes only word k/32 upwards.
    static void Truncate(TBigNum* x, uint32_t k)
    {
        if (k > N)
            return;
        const uint32_t s = k / 32, r = k % 32;
        x->words[s] &= r == 31 ? 0xFFFFFFFFu : ((uint32_t(1) << (r + 1)) - 1);
        for (unsigned j = s + 1; j < kWords; ++j)
            x->words[j] = 0;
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
    // out = x mod m by binary long division; out may be x or m. A zero m leaves x in out.
    static void Mod(const TBigNum* x, const TBigNum* m, TBigNum* out);
    // (a/n) as -1, 0, 1 for an odd n and a <= n.
    static int JacobiSymbol(const TBigNum* a, const TBigNum* n);
    // 2 when a > p or p is even (0 included), otherwise (a/p).
    static int Jacobi(const TBigNum* a, const TBigNum* p);

    // ---- double width (2W - 1 words), for reducers and the Barrett constant ----
    static void AddInPlaceDouble(TBigNum* x, const TBigNum* a)
    {
        tbignum_words::add<kDoubleWords>(x->words, x->words, a->words);
    }
    static void SubInPlaceDouble(TBigNum* x, const TBigNum* a)
    {
        tbignum_words::sub<kDoubleWords>(x->words, x->words, a->words);
    }
    static void ShiftLeft1Double(TBigNum* dst, const TBigNum* src)
    {
        tbignum_words::shiftLeft1<kDoubleWords>(dst->words, src->words);
    }
    static void ShiftRight1Double(TBigNum* dst, const TBigNum* src)
    {
        tbignum_words::shiftRight1<kDoubleWords>(dst->words, src->words);
    }
    static void ShiftLeftDouble(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        tbignum_words::shiftLeft<kDoubleWords>(dst->words, k, src->words);
    }
    static void ShiftRightDouble(TBigNum* dst, uint32_t k, const TBigNum* src)
    {
        tbignum_words::shiftRight<kDoubleWords>(dst->words, k, src->words);
    }
    static int CompareDouble(const TBigNum* a, const TBigNum* b)
    {
        return tbignum_words::compare<kDoubleWords>(a->words, b->words);
    }
    static int HighestBitDouble(const TBigNum* a) { return tbignum_words::highestBit<kDoubleWords>(a->words); }
    static void CopyDouble(TBigNum* dst, const TBigNum* src)
    {
        tbignum_words::copy<kDoubleWords>(dst->words, src->words);
    }
    static void ClearDouble(TBigNum* x) { tbignum_words::clear<kDoubleWords>(x->words); }
};

// The sizes in use, split over three translation units that instantiate them.
#define ORVANE_TBIGNUM_SIZES_A(X) X(130) X(160) X(163) X(167) X(173) X(179) X(191) X(192) X(224)
#define ORVANE_TBIGNUM_SIZES_B(X) X(225) X(233) X(255) X(256) X(257) X(283) X(307) X(320) X(367)
#define ORVANE_TBIGNUM_SIZES_C(X) X(384) X(409) X(431) X(448) X(512) X(521) X(571) X(768)
#define ORVANE_TBIGNUM_SIZES(X) ORVANE_TBIGNUM_SIZES_A(X) ORVANE_TBIGNUM_SIZES_B(X) ORVANE_TBIGNUM_SIZES_C(X)

#define ORVANE_TBIGNUM_EXTERN(n) extern template struct TBigNum<n>;
ORVANE_TBIGNUM_SIZES(ORVANE_TBIGNUM_EXTERN)
#undef ORVANE_TBIGNUM_EXTERN

static_assert(std::is_trivially_copyable_v<TBigNum<256>> && std::is_standard_layout_v<TBigNum<256>>);

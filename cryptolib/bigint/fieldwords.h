#pragma once
// Field-element routines on W-word values (least significant word first, the top word
// zero for values below 2^(32(W-1))): Jacobi symbol, remainder, addition, comparison.
// The field-element type forwards its routines of these names to this template; the
// 256-, 384-, 512- and 768-bit widths are instantiated in fieldwords.cpp.
#include "bigint/words.h"

#include <cstdint>

template <unsigned W>
struct TFieldWords {
    // (a/p) for a <= p and odd p; 2 when a > p or p is even.
    static int Jacobi(const uint32_t* a, const uint32_t* p);
    // Jacobi symbol (a/n), -1, 0 or 1, for odd n and a <= n.
    static int JacobiSymbol(const uint32_t* a, const uint32_t* n);
    // out = x mod m; out may be x or m. A zero m yields zero.
    static void Mod(const uint32_t* x, const uint32_t* m, uint32_t* out);
    static void Add(uint32_t* c, const uint32_t* a, const uint32_t* b) { mpw::add<W>(c, a, b); }
    static void AddInPlace(uint32_t* a, const uint32_t* b) { mpw::add<W>(a, a, b); }
    static int Compare(const uint32_t* a, const uint32_t* b) { return mpw::compare<W>(a, b); }
    // Compares words n..0; a negative n compares nothing.
    static int CompareWords(const uint32_t* a, const uint32_t* b, int n) { return mpw::compareWords(a, b, n); }
};

template <unsigned W>
int TFieldWords<W>::Jacobi(const uint32_t* a, const uint32_t* p)
{
    if (mpw::compare<W>(a, p) > 0 || (p[0] & 1) == 0)
        return 2;
    return JacobiSymbol(a, p);
}

template <unsigned W>
int TFieldWords<W>::JacobiSymbol(const uint32_t* a, const uint32_t* n)
{
    uint32_t A[W], M[W], R[W];
    mpw::copy<W>(A, a);
    mpw::copy<W>(M, n);
    int t = 1;
    for (;;) {
        if (mpw::isZero<W>(A)) {
            const bool one = M[0] == 1 && mpw::isZero<W - 1>(M + 1);
            return one ? t : 0;
        }
        const int i = mpw::lowestBit<W>(A);
        mpw::shiftRight<W>(A, uint32_t(i), A);
        const uint32_t m8 = M[0] & 7;
        if ((i & 1) != 0 && (m8 == 3 || m8 == 5))
            t = -t;
        if ((A[0] & 3) == 3 && (M[0] & 3) == 3)
            t = -t;
        Mod(M, A, R);
        mpw::copy<W>(M, A);
        mpw::copy<W>(A, R);
    }
}

template <unsigned W>
void TFieldWords<W>::Mod(const uint32_t* x, const uint32_t* m, uint32_t* out)
{
    mpw::divide<W, W>(x, m, nullptr, out);
}

extern template struct TFieldWords<9>;
extern template struct TFieldWords<13>;
extern template struct TFieldWords<17>;
extern template struct TFieldWords<25>;

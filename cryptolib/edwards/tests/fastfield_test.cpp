// The 64-bit-limb fields GF(2^255 - 19) and GF(2^448 - 2^224 - 1) against the library's
// general field over the same prime, on random elements and on the edge values 0, 1, p - 1.
#include "edwards/field25519.h"
#include "edwards/field448.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

template <unsigned N>
TBigNum<N> element(std::mt19937_64& g, const TBigNum<N>& p, int kind)
{
    using Fe = TBigNum<N>;
    Fe x;
    std::memset(&x, 0, sizeof(x));
    if (kind == 1) {
        x.words[0] = 1;
    } else if (kind == 2) {
        x = p;
        Fe::SubWordInPlace(&x, 1);
    } else if (kind == 3) {
        for (unsigned i = 0; i < Fe::kValueWords; ++i)
            x.words[i] = uint32_t(g());
        if (N == 255)
            x.words[7] &= 0x7FFFFFFF;
        if (Fe::Compare(&x, &p) >= 0)
            Fe::SubInPlace(&x, &p);
    }
    return x;
}

template <unsigned N>
bool same(const TBigNum<N>& a, const TBigNum<N>& b)
{
    return TBigNum<N>::Compare(&a, &b) == 0;
}

template <unsigned N, class Reducer>
void agree(std::unique_ptr<IField<N>> fast)
{
    using Fe = TBigNum<N>;
    ASSERT_TRUE(fast);
    Fe p;
    std::memset(&p, 0, sizeof(p));
    std::memcpy(p.words, fast->GetModulus(), Fe::kWords * 4);
    std::unique_ptr<IField<N>> general;
    ASSERT_EQ((createFpField<N, Reducer>(p.words, general)), SC_OK);
    std::mt19937_64 g(N);
    for (int i = 0; i < 3000; ++i) {
        const Fe a = element<N>(g, p, i < 16 ? i % 4 : 3), b = element<N>(g, p, i < 16 ? i / 4 : 3);
        const uint32_t w = uint32_t(g());
        Fe x, y;
        fast->Mul(a.words, b.words, x.words);
        general->Mul(a.words, b.words, y.words);
        ASSERT_TRUE(same(x, y)) << "mul " << i;
        fast->Sqr(a.words, x.words);
        general->Sqr(a.words, y.words);
        ASSERT_TRUE(same(x, y)) << "sqr " << i;
        fast->Add(a.words, b.words, x.words);
        general->Add(a.words, b.words, y.words);
        ASSERT_TRUE(same(x, y)) << "add " << i;
        fast->Sub(a.words, b.words, x.words);
        general->Sub(a.words, b.words, y.words);
        ASSERT_TRUE(same(x, y)) << "sub " << i;
        fast->Neg(a.words, x.words);
        general->Neg(a.words, y.words);
        ASSERT_TRUE(same(x, y)) << "neg " << i;
        fast->MulWord(a.words, w, x.words);
        general->MulWord(a.words, w, y.words);
        ASSERT_TRUE(same(x, y)) << "mulword " << i;
        fast->AddWord(a.words, w, x.words);
        general->AddWord(a.words, w, y.words);
        ASSERT_TRUE(same(x, y)) << "addword " << i;
        fast->SubWord(a.words, w, x.words);
        general->SubWord(a.words, w, y.words);
        ASSERT_TRUE(same(x, y)) << "subword " << i;
        if (i % 10 == 0) {
            fast->Inverse(a.words, x.words);
            general->Inverse(a.words, y.words);
            ASSERT_TRUE(same(x, y)) << "inverse " << i;
            ASSERT_EQ(fast->LegendreSymbol(a.words), general->LegendreSymbol(a.words)) << i;
            const bool rf = fast->Sqrt(a.words, x.words);
            ASSERT_EQ(rf, general->Sqrt(a.words, y.words)) << i;
            if (rf) {
                general->Sqr(x.words, y.words);
                ASSERT_TRUE(same(y, a)) << "sqrt " << i;
            }
            Fe e = element<N>(g, p, 3);
            fast->Pow(a.words, &e, x.words);
            general->Pow(a.words, &e, y.words);
            ASSERT_TRUE(same(x, y)) << "pow " << i;
        }
    }
}

} // namespace

TEST(FastFields, Field25519AgreesWithTheGeneralField)
{
    agree<255, TGMersenneReducer<255, 0, 19>>(CFastField25519::create());
}

TEST(FastFields, Field448AgreesWithTheGeneralField)
{
    agree<448, TGMersenneReducer<448, 0, 0>>(CFastField448::create());
}

// Secret scalars and the point groups of the RFC sets: k*G through every group kind
// (Edwards: plain, Mx, comb, comb Mx; Montgomery: plain, Mx, whose product is two ladders and
// the recovery of v) asks the field for the same operations in the same order for every
// class of k, those whose product or its neighbour is the neutral element (0, n - 1, n)
// included. The groups are rebuilt over a field that counts what it is asked; each product
// is checked against the set's own group.
#include "ec/tests/counting_field.h"
#include "edwards/rfc8032params.h"
#include "edwards/xdh.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

template <unsigned N>
using Classes = std::vector<std::pair<std::string, TBigNum<N>>>;

// 0, 1, 2, n - 1, n, one bit, low weight, zero windows (every low nibble, and byte 1 of every
// word: zero 4-bit windows, comb columns 0..3 and all of comb table 1), random; below 2^bits
// where bits is n's length less one, as scalars below n are.
template <unsigned N>
Classes<N> scalarClasses(const TBigNum<N>& n, unsigned bits)
{
    using Num = TBigNum<N>;
    Classes<N> ks;
    Num k {};
    ks.emplace_back("0", k);
    k.words[0] = 1;
    ks.emplace_back("1", k);
    k.words[0] = 2;
    ks.emplace_back("2", k);
    k = n;
    Num::SubWordInPlace(&k, 1);
    ks.emplace_back("n-1", k);
    ks.emplace_back("n", n);
    k = Num {};
    k.words[bits / 64] = 1u << 7;
    ks.emplace_back("one bit", k);
    k = Num {};
    k.words[0] = 0x81;
    k.words[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
    ks.emplace_back("low weight", k);
    std::mt19937_64 g(N);
    const auto random = [&] {
        Num r {};
        for (unsigned b = 0; b < bits; ++b)
            r.words[b / 32] |= uint32_t(g() & 1) << (b % 32);
        return r;
    };
    k = random();
    for (unsigned w = 0; w < Num::kWords; ++w)
        k.words[w] &= 0xF0F000F0u;
    ks.emplace_back("zero windows", k);
    ks.emplace_back("random", random());
    ks.emplace_back("random", random());
    return ks;
}

template <unsigned N, class Point>
void checkUniform(const char* name, ectest::CountingField<N>& counting, const IAdditiveGroup<N, Point>& traced,
                  const IAdditiveGroup<N, Point>& reference, const TBigNum<N>& n, unsigned bits)
{
    std::map<std::string, long> first;
    uint64_t firstOrder = 0;
    const auto ks = scalarClasses<N>(n, bits);
    for (size_t i = 0; i < ks.size(); ++i) {
        const auto& [what, k] = ks[i];
        SCOPED_TRACE(std::string(name) + ", k: " + what);
        Point want, got;
        ASSERT_EQ(reference.MulBase(k, want), SC_OK);
        counting.Reset();
        ASSERT_EQ(traced.MulBase(k, got), SC_OK);
        EXPECT_TRUE(got.IsEqual(want));
        if (i == 0) {
            first = counting.calls;
            firstOrder = counting.order;
            continue;
        }
        EXPECT_EQ(counting.calls, first);
        EXPECT_EQ(counting.order, firstOrder);
    }
}

template <class Field>
Field* writable(const Field* f)
{
    return const_cast<Field*>(f); // the counting field and the adapters only read it
}

template <unsigned N>
void montgomery()
{
    using Params = TRFC7748FpSystemParams<N>;
    using Pt = TRFC7748GroupPoint<N>;
    using Sum = TRFC7748GroupSum<N>;
    using GroupCurve = TMCGroupCurve<N>;
    Params set;
    ASSERT_TRUE(set.ok());
    // The counting field is no limb field: the ladder runs its portable form (the limb
    // ladder is traced by LadderIsUniformOverScalarClasses).
    ectest::CountingField<N> counting(writable(set.GetField()));
    auto curve = std::make_shared<GroupCurve>(set.GetArithmetic(), &counting, writable(set.GetOrderField()));
    const Pt& G = *set.GetGroup()->GetBasePoint();
    const TBigNum<N>& n = *set.GetOrder();
    const unsigned bits = N == 255 ? 252 : 445;
    TAdditiveGroup<N, Pt, Sum, GroupCurve> plain(G, n, curve, set.GetCofactor());
    TAdditiveGroupMx<N, Pt, Sum, GroupCurve> mx(G, n, curve, set.GetCofactor());
    const std::string name = N == 255 ? "X25519 set" : "X448 set";
    checkUniform<N, Pt>((name + ", plain").c_str(), counting, plain, *set.GetGroup(), n, bits);
    checkUniform<N, Pt>((name + ", Mx").c_str(), counting, mx, *set.GetGroup(), n, bits);
}

} // namespace

TEST(EdwardsOpTrace, MontgomeryGroupMulIsUniformOverScalarClasses)
{
    montgomery<255>();
    montgomery<448>();
}

TEST(EdwardsOpTrace, EdwardsGroupMulIsUniformOverScalarClasses)
{
    constexpr unsigned N = 255;
    using Params = TRFC8032FpSystemParams<N>;
    using Pt = TRFC8032GroupPoint<N>;
    using Prj = TEdCGroupPrjPoint<N, TBigNum<N>>;
    using GroupCurve = TEdCGroupCurve<N, TBigNum<N>, false>;
    Params set;
    ASSERT_TRUE(set.ok());
    ectest::CountingField<N> counting(writable(set.GetField()));
    const TEdCurve<N> arithmetic(&counting, set.GetA(), *set.GetD());
    auto curve = std::make_shared<GroupCurve>(&arithmetic, &counting, writable(set.GetOrderField()));
    const Pt& G = *set.GetGroup()->GetBasePoint();
    const TBigNum<N>& n = *set.GetOrder();
    const SEdCRFC8032CommonSystemParams row = Params::Row(); // no stored table: the comb computes its own
    const char* kinds[] = {"plain", "Mx", "comb", "comb Mx"};
    const std::pair<uint8_t, int> forms[] = {{0, GROUP_SERIAL}, {0, GROUP_THREADS}, {1, GROUP_SERIAL}, {1, GROUP_THREADS}};
    for (unsigned i = 0; i < 4; ++i) {
        std::unique_ptr<IAdditiveGroup<N, Pt>> g(createAdditiveGroup<N, Pt, Prj, GroupCurve>(
            G, n, curve, set.GetCofactor(), forms[i].first, &row, forms[i].second));
        ASSERT_TRUE(g);
        checkUniform<N, Pt>((std::string("Ed25519 set, ") + kinds[i]).c_str(), counting, *g, *set.GetGroup(), n, 252);
    }
}

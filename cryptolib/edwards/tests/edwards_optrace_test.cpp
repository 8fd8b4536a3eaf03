// Secret scalars and the field: the fixed-base comb of Ed25519/Ed448 and the X25519/X448
// ladder run the same sequence of field operations (products, squarings, sums, differences,
// masked moves and swaps) for every scalar, edge classes included. Each operation is logged
// through a wrapper of the limb field; the results are checked against the production code
// so the traced instance is the one that computes.
#include "edwards/edbytes.h"
#include "edwards/edext.h"
#include "edwards/edfast.h"
#include "edwards/fe25519.h"
#include "edwards/fe448.h"
#include "edwards/xladder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

template <class Base>
struct Counting {
    using Elem = typename Base::Elem;
    using u64 = uint64_t;
    static inline std::string* trace = nullptr;
    static void log(char c)
    {
        if (trace != nullptr)
            trace->push_back(c);
    }
    static Elem add(const Elem& a, const Elem& b) { log('+'); return Base::add(a, b); }
    static Elem sub(const Elem& a, const Elem& b) { log('-'); return Base::sub(a, b); }
    static Elem mul(const Elem& a, const Elem& b) { log('*'); return Base::mul(a, b); }
    static Elem sqr(const Elem& a) { log('s'); return Base::sqr(a); }
    static Elem mulSmall(const Elem& a, u64 w) { log('k'); return Base::mulSmall(a, w); }
    static Elem carry(const Elem& a) { log('c'); return Base::carry(a); }
    static Elem neg(const Elem& a) { log('n'); return Base::neg(a); }
    static Elem invert(const Elem& a) { log('i'); return Base::invert(a); }
    static void cmov(Elem& d, const Elem& s, u64 m) { log('m'); Base::cmov(d, s, m); }
    static void cswap(Elem& a, Elem& b, u64 m) { log('w'); Base::cswap(a, b, m); }
    static bool isZero(const Elem& a) { log('z'); return Base::isZero(a); }
    static Elem word(u64 w) { return Base::word(w); }
};

using Bytes = std::vector<uint8_t>;

// Scalars of every class: 0, 1, 2, L - 1, one bit, all digits at the signed-radix edge, random.
std::vector<Bytes> scalarClasses(const char* lHex, uint32_t bytes)
{
    std::vector<Bytes> out;
    Bytes z(bytes, 0);
    out.push_back(z);
    z[0] = 1;
    out.push_back(z);
    z[0] = 2;
    out.push_back(z);
    TBigNum<448> l = edw::fromHex<448>(lHex);
    Bytes lm1(bytes);
    edw::storeLE(l, lm1.data(), bytes);
    lm1[0] -= 1; // L is odd
    out.push_back(lm1);
    Bytes one(bytes, 0);
    one[bytes / 2] = 0x10; // low weight
    out.push_back(one);
    Bytes eights(bytes, 0x88);
    eights[bytes - 1] = 0x08; // every digit 8, recoded to -8 with carries
    out.push_back(eights);
    std::mt19937_64 g(bytes);
    for (int i = 0; i < 3; ++i) {
        Bytes r(bytes);
        for (auto& b : r)
            b = uint8_t(g());
        r[bytes - 1] &= 0x0F; // below 2^(8 bytes - 4), as scalars below L are
        out.push_back(r);
    }
    return out;
}

template <unsigned N, class Ops, int A>
void combTrace(const char* dHex, const char* bxHex, const char* byHex, const char* lHex)
{
    using C = Counting<Ops>;
    using Ext = TEdExt<C, A>;
    using Fe = typename Ops::Elem;
    constexpr uint32_t bytes = N == 255 ? 32 : 56;
    constexpr int digits = 2 * bytes;
    auto fromHex = [](const char* h) {
        const TBigNum<N> v = edw::fromHex<N>(h);
        if constexpr (N == 255)
            return fe25519::fromWords(v.words);
        else
            return fe448::fromWords(v.words);
    };
    const Fe d = fromHex(dHex);
    typename Ext::P3 b;
    b.X = fromHex(bxHex);
    b.Y = fromHex(byHex);
    b.Z = Ops::word(1);
    b.T = Ops::mul(b.X, b.Y);
    std::vector<typename Ext::Affine> rows(4 * digits);
    std::vector<typename Ext::P3> pts(4 * digits);
    std::vector<Fe> scratch(4 * digits);
    Ext::buildComb(b, d, digits, rows.data(), pts.data(), scratch.data());

    std::string first;
    for (const Bytes& k : scalarClasses(lHex, bytes)) {
        std::string t;
        C::trace = &t;
        typename Ext::P3 r;
        Ext::mulBase(rows.data(), k.data(), digits, r);
        C::trace = nullptr;
        if (first.empty())
            first = t;
        EXPECT_EQ(t.size(), first.size());
        EXPECT_TRUE(t == first) << "the operation sequence depends on the scalar";
        // The traced instance computes what the production comb does.
        TBigNum<N> x {}, y {}, ex {}, ey {};
        ASSERT_TRUE(edfast::mulBase<N>(k.data(), ex.words, ey.words));
        const Fe zi = Ops::invert(r.Z);
        if constexpr (N == 255) {
            fe25519::toWords(Ops::mul(r.X, zi), x.words);
            fe25519::toWords(Ops::mul(r.Y, zi), y.words);
        } else {
            fe448::toWords(Ops::mul(r.X, zi), x.words);
            fe448::toWords(Ops::mul(r.Y, zi), y.words);
        }
        EXPECT_EQ(std::memcmp(&x, &ex, sizeof(x)), 0);
        EXPECT_EQ(std::memcmp(&y, &ey, sizeof(y)), 0);
    }
    // Per digit: one masked scan of eight entries (three moves each), a masked negation
    // (two moves) and one mixed addition.
    EXPECT_EQ(std::count(first.begin(), first.end(), 'm'), digits * (8 * 3 + 2));
}

const char* kL25519 = "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";
const char* kL448 =
    "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7CCA23E9C44EDB49AED63690216CC2728DC58F552378C292AB5844F3";

} // namespace

TEST(EdwardsOpTrace, CombIsUniformOverScalarClasses)
{
    combTrace<255, fe25519::Ops, -1>("52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3",
                                     "216936D3CD6E53FEC0A4E231FDD6DC5C692CC7609525A7B2C9562D608F25D51A",
                                     "6666666666666666666666666666666666666666666666666666666666666658", kL25519);
    combTrace<448, fe448::Ops, 1>(
        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6756",
        "4F1970C66BED0DED221D15A622BF36DA9E146570470F1767EA6DE324A3D3A46412AE1AF72AB66511433B80E18B00938E2626A82BC70CC05E",
        "693F46716EB6BC248876203756C9C7624BEA73736CA3984087789C1E05A0C2D73AD3FF1CE67C39C4FDBD132C4ED7C8AD9808795BF230FA14",
        kL448);
}

TEST(EdwardsOpTrace, LadderIsUniformOverScalarClasses)
{
    auto run = [](auto ops, uint32_t bytes, uint64_t a24, const char* nHex) {
        using Ops = decltype(ops);
        using C = Counting<Ops>;
        typename Ops::Elem x1 = Ops::word(9);
        std::string first;
        for (const Bytes& k : scalarClasses(nHex, bytes)) {
            std::string t;
            C::trace = &t;
            typename Ops::Elem x2, z2;
            xladder::ladder<C>(x1, k.data(), bytes, a24, x2, z2);
            const auto u = xladder::ladderU<C>(x1, k.data(), bytes, a24);
            C::trace = nullptr;
            (void)u;
            if (first.empty())
                first = t;
            EXPECT_TRUE(t == first) << "the operation sequence depends on the scalar";
        }
        // One swap pair per bit and one at the end, twice (ladder, ladderU).
        EXPECT_EQ(std::count(first.begin(), first.end(), 'w'), 2 * (2 * 8 * int(bytes) + 2));
    };
    run(fe25519::Ops {}, 32, 121665, kL25519);
    run(fe448::Ops {}, 56, 39081, kL448);
}

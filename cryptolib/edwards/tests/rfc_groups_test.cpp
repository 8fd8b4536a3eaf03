// The point groups of the RFC 8032 and RFC 7748 parameter sets: the group's base point is
// the RFC's, k*B through every group kind gives the public keys of the RFC vectors (and, on
// the Edwards curves, equals the limb-field comb of signing; on the Montgomery curves, with
// both coordinates, the sums of affine additions), and a generated base point is a new
// point of the group's order while the group keeps the RFC's.
#include "edwards/dstu9041.h"
#include "edwards/rfc8032params.h"
#include "edwards/xdh.h"
#include "support/fake_rng.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class SeededRng : public testrng::FakeRngBase {
public:
    explicit SeededRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }

private:
    std::mt19937_64 m_g;
};

// RFC 8032 sections 5.1 and 5.2: B as decimal numbers.
struct Published {
    unsigned bits;
    const char* x;
    const char* y;
};
const Published kB[] = {
    {255, "15112221349535400772501151409588531511454012693041857206046113283949847762202",
     "46316835694926478169428394003475163141307993866256225615783033603165251855960"},
    {448,
     "22458004029592430018760433409989603624678964163256413424612546168695041546740603290902919286935795328257803207514644"
     "6173674602635247710",
     "29881921007848149267601793044393067343754404015408024209592824137233150618983587600353687865541878473398230323350346"
     "2500531545062832660"},
};

template <unsigned N>
TBigNum<N> fromDecimal(const char* dec)
{
    BIGNUM* b = nullptr;
    BN_dec2bn(&b, dec);
    TBigNum<N> v {};
    Bytes le(sizeof(v.words));
    BN_bn2lebinpad(b, le.data(), int(le.size()));
    BN_free(b);
    std::memcpy(v.words, le.data(), le.size());
    return v;
}

// The secret scalar of an RFC 8032 private key: SHA-512 (Ed25519) or SHAKE256 to 114 bytes
// (Ed448), the lower half clamped.
template <unsigned N>
TBigNum<N> secretScalar(const Bytes& sk)
{
    constexpr size_t H = N == 255 ? 64 : 114;
    Bytes h(H);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, N == 255 ? EVP_sha512() : EVP_shake256(), nullptr);
    EVP_DigestUpdate(ctx, sk.data(), sk.size());
    if (N == 255)
        EVP_DigestFinal_ex(ctx, h.data(), nullptr);
    else
        EVP_DigestFinalXOF(ctx, h.data(), H);
    EVP_MD_CTX_free(ctx);
    if (N == 255) {
        h[0] &= 248;
        h[31] &= 127;
        h[31] |= 64;
    } else {
        h[0] &= 252;
        h[55] |= 128;
        h[56] = 0;
    }
    TBigNum<N> s {};
    std::memcpy(s.words, h.data(), N == 255 ? 32 : 56);
    return s;
}

template <unsigned N>
Bytes encoded(const TRFC8032FpSystemParams<N>& params, const TRFC8032GroupPoint<N>& P)
{
    using Curve = typename TRFC8032FpSystemParams<N>::Curve;
    typename Curve::Aff a;
    a.x = P.X;
    a.y = P.Y;
    Bytes out(Curve::kEncBytes);
    params.GetArithmetic()->encode(a, out.data());
    return out;
}

template <unsigned N>
void groupsOfTheSet()
{
    SCOPED_TRACE(N);
    using Params = TRFC8032FpSystemParams<N>;
    using Point = TRFC8032GroupPoint<N>;
    using Fe = TBigNum<N>;
    // The kinds: plain, Mx (two and many threads), comb, comb Mx.
    Params plain, mx(0, 4), two(0, 1), pre(1, 0), preMx(1, 4);
    std::vector<const Params*> kinds = {&plain, &mx, &two, &pre, &preMx};
    for (const Params* p : kinds)
        ASSERT_TRUE(p->ok());
    EXPECT_EQ(pre.GetPrecompute(), 1);
    EXPECT_FALSE(Params(2, 0).ok()); // precompute is a flag
    EXPECT_FALSE(Params(0, 3).ok()); // no such group

    const Published& pub = kB[N == 255 ? 0 : 1];
    const Fe bx = fromDecimal<N>(pub.x), by = fromDecimal<N>(pub.y);
    for (const Params* p : kinds) {
        const Point* G = p->GetGroup()->GetBasePoint();
        EXPECT_EQ(Fe::Compare(&G->X, &bx), 0);
        EXPECT_EQ(Fe::Compare(&G->Y, &by), 0);
        EXPECT_EQ(Fe::Compare(p->GetGroup()->GetOrder(), p->GetOrder()), 0);
    }
    const auto B = plain.BasePoint();
    EXPECT_EQ(Fe::Compare(&B.x, &bx), 0);
    EXPECT_EQ(Fe::Compare(&B.y, &by), 0);

    // The public keys of the RFC 8032 vectors of this curve.
    int vectors = 0;
    for (const auto& rec : testvec::load("eddsa.txt")) {
        if (rec.text("alg") != (N == 255 ? "Ed25519" : "Ed448"))
            continue;
        ++vectors;
        const Fe s = secretScalar<N>(rec.bytes("sk"));
        for (const Params* p : kinds) {
            Point R;
            ASSERT_EQ(p->GetGroup()->MulBase(s, R), SC_OK);
            EXPECT_EQ(testvec::toHex(encoded(*p, R)), testvec::toHex(rec.bytes("pk"))) << rec.text("id");
        }
    }
    EXPECT_GT(vectors, 0);

    // Edge and random scalars below L: every kind equals the limb-field comb.
    constexpr uint32_t S = Params::kScalarBytes;
    std::vector<Fe> ks;
    Fe k {};
    ks.push_back(k);
    k.words[0] = 1;
    ks.push_back(k);
    k = *plain.GetOrder();
    Fe::SubWordInPlace(&k, 1);
    ks.push_back(k); // L - 1
    std::mt19937_64 rnd(N);
    for (int i = 0; i < 6; ++i) {
        Bytes b(S);
        for (auto& v : b)
            v = uint8_t(rnd());
        Fe r;
        plain.ReduceBytes(b.data(), S, r);
        ks.push_back(r);
    }
    for (size_t i = 0; i < ks.size(); ++i) {
        Bytes kb(S);
        edw::storeLE(ks[i], kb.data(), S);
        typename Params::Aff fast;
        plain.MulBaseAffine(kb.data(), fast);
        for (const Params* p : kinds) {
            Point R;
            ASSERT_EQ(p->GetGroup()->MulBase(ks[i], R), SC_OK);
            EXPECT_EQ(Fe::Compare(&R.X, &fast.x), 0) << i;
            EXPECT_EQ(Fe::Compare(&R.Y, &fast.y), 0) << i;
        }
    }
    // L*B is the neutral element.
    Point O;
    ASSERT_EQ(plain.GetGroup()->MulBase(*plain.GetOrder(), O), SC_OK);
    EXPECT_TRUE(O.IsZero());

    // A generated base point: of order L, not B, on the curve; the group keeps B.
    Params own;
    ASSERT_TRUE(own.ok());
    SeededRng rng(N + 5);
    ASSERT_EQ(own.GenerateBasePoint(&rng), SC_OK);
    const auto& nb = own.BasePoint();
    EXPECT_NE(Fe::Compare(&nb.x, &bx), 0);
    EXPECT_TRUE(own.GetArithmetic()->onCurve(nb));
    EXPECT_FALSE(own.GetArithmetic()->isNeutralAff(nb));
    EXPECT_TRUE(own.HasOrderL(nb));
    EXPECT_EQ(Fe::Compare(&own.GetGroup()->GetBasePoint()->X, &bx), 0);
    Point one;
    ASSERT_EQ(own.GetGroup()->MulBase(ks[1], one), SC_OK);
    EXPECT_EQ(Fe::Compare(&one.X, &bx), 0);
    EXPECT_EQ(Fe::Compare(&one.Y, &by), 0);
    // A failing generator leaves the set's point as it was.
    testrng::FailingRng failing;
    const auto before = own.BasePoint();
    EXPECT_NE(own.GenerateBasePoint(&failing), SC_OK);
    const auto after = own.BasePoint();
    EXPECT_EQ(Fe::Compare(&after.x, &before.x), 0);
    EXPECT_EQ(Fe::Compare(&after.y, &before.y), 0);
}

// RFC 7748 sections 4.1 and 4.2: v of the base point (u = 9, u = 5).
const char* const kMontgomeryV[] = {
    "14781619447589544791020593568409986887264606134616475288964881837755586237401",
    "35529392678556817526412750206378333480897639938771427183188089843516908878696741000293267376586455091014277414726810"
    "5838985595290606362",
};

template <unsigned N>
TBigNum<N> clamped(const Bytes& sk)
{
    Bytes k = sk;
    if (N == 255) {
        k[0] &= 248;
        k[31] &= 127;
        k[31] |= 64;
    } else {
        k[0] &= 252;
        k[55] |= 128;
    }
    TBigNum<N> v {};
    std::memcpy(v.words, k.data(), k.size());
    return v;
}

template <unsigned N>
void montgomeryGroups()
{
    SCOPED_TRACE(N);
    using Params = TRFC7748FpSystemParams<N>;
    using Point = TRFC7748GroupPoint<N>;
    using Fe = TBigNum<N>;
    constexpr uint32_t L = Params::kBytes;
    // Precompute is taken and builds the plain group (no comb over the x-only arithmetic).
    Params plain, mx(0, 4), two(0, 1), pre(1, 0), preMx(1, 4);
    std::vector<const Params*> kinds = {&plain, &mx, &two, &pre, &preMx};
    for (const Params* p : kinds)
        ASSERT_TRUE(p->ok());
    EXPECT_TRUE(pre.GetPrecompute());
    EXPECT_FALSE(Params(2, 0).ok());
    EXPECT_FALSE(Params(0, 3).ok());
    const auto& curve = *plain.GetArithmetic();
    const auto onCurve = [&](const Point& P) {
        typename TFpMontgomeryCurveEquation<N>::Aff a;
        a.u = P.X;
        a.v = P.Y;
        return !P.IsZero() && curve.IsOnCurveAffine(a) == SC_OK;
    };

    const Point& G = *plain.GetGroup()->GetBasePoint();
    Fe gu {};
    gu.words[0] = N == 255 ? 9 : 5;
    const Fe gv = fromDecimal<N>(kMontgomeryV[N == 255 ? 0 : 1]);
    EXPECT_EQ(Fe::Compare(&G.X, &gu), 0);
    EXPECT_EQ(Fe::Compare(&G.Y, &gv), 0);
    EXPECT_TRUE(onCurve(G));
    EXPECT_TRUE(plain.GetGroup()->CheckOrder(G));

    // The Diffie-Hellman examples: both public keys, and the shared point from either side.
    int vectors = 0;
    for (const auto& rec : testvec::load("x25519-x448.txt")) {
        if (rec.text("alg") != (N == 255 ? "X25519" : "X448") || !rec.has("alice_sk"))
            continue;
        ++vectors;
        const Fe a = clamped<N>(rec.bytes("alice_sk")), b = clamped<N>(rec.bytes("bob_sk"));
        for (const Params* p : kinds) {
            Point A, B, S1, S2;
            ASSERT_EQ(p->GetGroup()->MulBase(a, A), SC_OK);
            ASSERT_EQ(p->GetGroup()->MulBase(b, B), SC_OK);
            EXPECT_TRUE(onCurve(A));
            EXPECT_TRUE(onCurve(B));
            Bytes au(L), bu(L);
            edw::storeLE(A.X, au.data(), L);
            edw::storeLE(B.X, bu.data(), L);
            EXPECT_EQ(testvec::toHex(au), testvec::toHex(rec.bytes("alice_pk")));
            EXPECT_EQ(testvec::toHex(bu), testvec::toHex(rec.bytes("bob_pk")));
            const Fe zero {};
            ASSERT_EQ(p->GetGroup()->MulAdd(a, B, zero, G, S1), SC_OK);
            ASSERT_EQ(p->GetGroup()->MulAdd(b, A, zero, G, S2), SC_OK);
            Bytes s1(L);
            edw::storeLE(S1.X, s1.data(), L);
            EXPECT_EQ(testvec::toHex(s1), testvec::toHex(rec.bytes("shared")));
            EXPECT_TRUE(S1.IsEqual(S2)); // v included
        }
    }
    EXPECT_EQ(vectors, 1);

    // Both coordinates: k*G against repeated affine additions, and k1*G + k2*G (MulAdd)
    // against (k1 + k2)*G.
    Point acc;
    acc.SetZero();
    typename TFpMontgomeryCurveEquation<N>::Aff g, sum;
    g.u = G.X;
    g.v = G.Y;
    sum.SetZero();
    for (uint32_t k = 1; k <= 9; ++k) {
        curve.AddAffine(sum, g, sum);
        Fe kk {};
        kk.words[0] = k;
        Point R;
        ASSERT_EQ(plain.GetGroup()->MulBase(kk, R), SC_OK);
        EXPECT_EQ(Fe::Compare(&R.X, &sum.u), 0) << k;
        EXPECT_EQ(Fe::Compare(&R.Y, &sum.v), 0) << k;
    }
    std::mt19937_64 rnd(N);
    for (int i = 0; i < 4; ++i) {
        Fe k1 {}, k2 {}, k12 {};
        for (unsigned w = 0; w < 7; ++w) {
            k1.words[w] = uint32_t(rnd()) >> 1;
            k2.words[w] = uint32_t(rnd()) >> 1;
            k12.words[w] = k1.words[w] + k2.words[w];
        }
        Point lhs, rhs;
        ASSERT_EQ(plain.GetGroup()->MulAdd(k1, G, k2, G, lhs), SC_OK);
        ASSERT_EQ(plain.GetGroup()->MulBase(k12, rhs), SC_OK);
        EXPECT_TRUE(lhs.IsEqual(rhs)) << i;
    }
    // n*G is the neutral element; (n-1)*G is -G.
    Point O, minusG;
    ASSERT_EQ(plain.GetGroup()->MulBase(*plain.GetOrder(), O), SC_OK);
    EXPECT_TRUE(O.IsZero());
    Fe n1 = *plain.GetOrder();
    Fe::SubWordInPlace(&n1, 1);
    ASSERT_EQ(plain.GetGroup()->MulBase(n1, minusG), SC_OK);
    EXPECT_EQ(Fe::Compare(&minusG.X, &G.X), 0);
    EXPECT_NE(Fe::Compare(&minusG.Y, &G.Y), 0);
    EXPECT_TRUE(onCurve(minusG));

    // A generated base point: of order n, on the curve, not G; the group keeps G.
    Params own;
    ASSERT_TRUE(own.ok());
    SeededRng rng(N + 7);
    ASSERT_EQ(own.GenerateBasePoint(&rng), SC_OK);
    const Point nb = own.BasePoint();
    EXPECT_TRUE(onCurve(nb));
    EXPECT_FALSE(nb.IsEqual(G));
    EXPECT_TRUE(own.GetGroup()->CheckOrder(nb));
    EXPECT_TRUE(own.GetGroup()->GetBasePoint()->IsEqual(G));
    testrng::FailingRng failing;
    EXPECT_NE(own.GenerateBasePoint(&failing), SC_OK);
    EXPECT_TRUE(own.BasePoint().IsEqual(nb));
}

TEST(RfcGroups, Rfc7748GroupsGiveTheRfcKeysWithBothCoordinates)
{
    montgomeryGroups<255>();
    montgomeryGroups<448>();
}

TEST(RfcGroups, Rfc8032GroupsGiveTheRfcKeys)
{
    groupsOfTheSet<255>();
    groupsOfTheSet<448>();
}

// The sets held through their interfaces, as a caller that takes any set holds them: the
// constants, the own base point as an IAEdCPoint / IAMCPoint (Save, Load), the curve
// interface (membership, compression both ways, negation, sums) and the group. The slots
// answer in each family's form: RFC 8032 compresses to the point's encoding, RFC 7748 to
// u, whose points also save and load u alone; DSTU 9041 keeps its two-number form.
enum class Family { Rfc8032, Rfc7748, Dstu9041 };

template <class Iface, class Point, Family F, class Set>
void throughTheInterface(Set& set, uint32_t bits, uint32_t cofactor)
{
    constexpr unsigned NB = Point::kBits;
    using Num = TBigNum<NB>;
    const uint32_t L = (bits + 7) / 8;
    Iface& p = set;
    EXPECT_EQ(p.GetFieldBits(), bits);
    EXPECT_EQ(p.GetCofactor(), cofactor);
    EXPECT_EQ(p.GetField(), set.GetField());
    auto* own = dynamic_cast<Point*>(p.GetBasePoint());
    ASSERT_NE(own, nullptr);
    const Point* G = p.GetGroup()->GetBasePoint();
    EXPECT_TRUE(own->IsEqual(*G));
    // Save and Load through the point interface.
    Bytes enc(300);
    uint32_t len = uint32_t(enc.size());
    ASSERT_EQ(p.GetBasePoint()->Save(enc.data(), &len, true), SC_OK);
    Point back;
    if constexpr (F == Family::Rfc7748) {
        ASSERT_EQ(len, L);
        enc.resize(L);
        Bytes gu(L);
        edw::storeLE(G->X, gu.data(), L);
        EXPECT_EQ(enc, gu);
        len = L - 1;
        EXPECT_EQ(p.GetBasePoint()->Save(enc.data(), &len, false), SC_BAD_LENGTH);
        EXPECT_EQ(len, L);
        // u alone: form 0, v zero until derived.
        ASSERT_EQ(back.Load(enc.data(), L, false), SC_OK);
        EXPECT_EQ(back.GetForm(), 0);
        EXPECT_EQ(Num::Compare(&back.X, &G->X), 0);
        EXPECT_TRUE(Num::IsZero(&back.Y));
        // u and v as two halves: G itself, form 4. Curve25519 takes halves from 63 bytes on.
        Bytes uv(2 * L);
        edw::storeLE(G->X, uv.data(), L);
        edw::storeLE(G->Y, uv.data() + L, L);
        ASSERT_EQ(back.Load(uv.data(), 2 * L, false), SC_OK);
        EXPECT_EQ(back.GetForm(), 4);
        EXPECT_TRUE(back.IsEqual(*G));
        if (bits == 255) {
            Bytes odd(63, 0);
            odd[0] = 9;
            odd[31] = 7;
            ASSERT_EQ(back.Load(odd.data(), 63, false), SC_OK);
            EXPECT_EQ(back.GetForm(), 4);
            EXPECT_EQ(back.X.words[0], 9u);
            EXPECT_EQ(back.Y.words[0], 7u); // the second half begins at byte 31
        }
        EXPECT_EQ(back.Load(Bytes(4 * L).data(), 4 * L, false), SC_BAD_LENGTH);
    } else {
        EXPECT_EQ(len, 1 + 2 * L);
        enc.resize(len);
        ASSERT_EQ(back.Load(enc.data(), len, true), SC_OK);
        EXPECT_TRUE(back.IsEqual(*G));
        EXPECT_EQ(back.Load(enc.data(), len - 1, true), SC_BAD_LENGTH);
    }
    const auto* curve = p.GetCurve();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->IsOnCurveAffine(G), SC_OK);
    Point neutral;
    neutral.SetZero();
    EXPECT_EQ(curve->IsOnCurveAffine(&neutral), SC_OK);
    for (bool separate : {true, false}) {
        Num c {};
        const int32_t form = curve->Compress(G, &c, separate);
        Point d;
        if constexpr (F == Family::Dstu9041) {
            ASSERT_EQ(curve->Decompress(&c, &d, separate ? form : 0), SC_OK);
            EXPECT_TRUE(d.IsEqual(*G));
            continue;
        }
        EXPECT_EQ(form, 0);
        Num x {};
        curve->XModOrder(G, &x);
        EXPECT_EQ(Num::Compare(&x, &c), 0); // the same value, not reduced
        ASSERT_EQ(curve->Decompress(&c, &d, 0), SC_OK);
        if constexpr (F == Family::Rfc8032) {
            // The RFC 8032 encoding of B: y = 4/5 and an even x; of (0, 1): 0x01 then zeros.
            Bytes e((bits + 8) / 8);
            edw::storeLE(c, e.data(), uint32_t(e.size()));
            if (bits == 255)
                EXPECT_EQ(testvec::toHex(e), "5866666666666666666666666666666666666666666666666666666666666666");
            else
                EXPECT_EQ(e.back() >> 7, G->X.words[0] & 1);
            EXPECT_TRUE(d.IsEqual(*G));
            Point minusG = *G;
            curve->NegAffine(&minusG);
            Num cm {};
            curve->Compress(&minusG, &cm, separate);
            ASSERT_EQ(curve->Decompress(&cm, &d, 0), SC_OK);
            EXPECT_TRUE(d.IsEqual(minusG));
            curve->Compress(&neutral, &cm, separate);
            Num one {};
            one.words[0] = 1;
            EXPECT_EQ(Num::Compare(&cm, &one), 0);
        } else {
            // u alone: the point or its negative.
            EXPECT_EQ(Num::Compare(&c, &G->X), 0);
            Point minusG = *G;
            curve->NegAffine(&minusG);
            EXPECT_TRUE(d.IsEqual(*G) || d.IsEqual(minusG));
        }
    }
    // G + G - G = G, 2G = G + G.
    Point twoG, sum, diff;
    curve->DoubleAffine(G, &twoG);
    curve->AddAffine(G, G, &sum);
    EXPECT_TRUE(twoG.IsEqual(sum));
    curve->SubAffine(&twoG, G, &diff);
    EXPECT_TRUE(diff.IsEqual(*G));
    Point two;
    curve->MulWord(G, 2, &two);
    EXPECT_TRUE(two.IsEqual(twoG));
}

// A caller doubling with the set's a24 in the pairing that goes with (A + 2) / 4,
// X2 = AA*BB, Z2 = E*(BB + a24*E), gets the u of 2G that the curve itself computes.
template <unsigned N>
void montgomeryDoublingWithA24(const IFpRFC7748MCSystemParams<N>& set)
{
    SCOPED_TRACE(N);
    using Fe = TBigNum<N>;
    const IField<N>& f = *set.GetField();
    const auto* G = set.GetGroup()->GetBasePoint();
    Fe aa, bb, e, t, x2, z2, u;
    f.AddWord(G->X.words, 1, t.words);
    f.Sqr(t.words, aa.words);
    f.SubWord(G->X.words, 1, t.words);
    f.Sqr(t.words, bb.words);
    f.Sub(aa.words, bb.words, e.words);
    f.Mul(aa.words, bb.words, x2.words);
    f.MulWord(e.words, set.GetA24(), t.words);
    f.AddInPlace(bb.words, t.words);
    f.Mul(e.words, t.words, z2.words);
    f.Inverse(z2.words, t.words);
    f.Mul(x2.words, t.words, u.words);
    TRFC7748GroupPoint<N> two;
    set.GetCurve()->MulWord(G, 2, &two);
    EXPECT_EQ(Fe::Compare(&u, &two.X), 0);
}

TEST(RfcGroups, SetsThroughTheirInterfaces)
{
    TRFC8032FpSystemParams<255> ed25519;
    TRFC8032FpSystemParams<448> ed448;
    TRFC7748FpSystemParams<255> x25519;
    TRFC7748FpSystemParams<448> x448;
    TDSTU9041FpSystemParams<256> dstu(0);
    throughTheInterface<IFpRFC8032EdCSystemParams<255>, TRFC8032GroupPoint<255>, Family::Rfc8032>(ed25519, 255, 8);
    throughTheInterface<IFpRFC8032EdCSystemParams<448>, TRFC8032GroupPoint<448>, Family::Rfc8032>(ed448, 448, 4);
    throughTheInterface<IFpRFC7748MCSystemParams<255>, TRFC7748GroupPoint<255>, Family::Rfc7748>(x25519, 255, 8);
    throughTheInterface<IFpRFC7748MCSystemParams<448>, TRFC7748GroupPoint<448>, Family::Rfc7748>(x448, 448, 4);
    throughTheInterface<IFpDSTU9041EdCSystemParams<256>, TDSTU9041AffineEdCFpPoint<256>, Family::Dstu9041>(dstu, 256, 4);
    // The families' constants.
    const IFpRFC8032EdCSystemParams<255>& e = ed25519;
    EXPECT_EQ(e.GetA(), -1);
    EXPECT_EQ(e.GetModulusOffset(), 19u);
    EXPECT_EQ(e.GetD()->words[7] >> 24, 0x52u);
    const IFpRFC8032EdCSystemParams<448>& f = ed448;
    EXPECT_EQ(f.GetA(), 1);
    EXPECT_EQ(f.GetModulusOffset(), 0u);
    TBigNum<448> d = *f.GetModulus();
    TBigNum<448>::SubWordInPlace(&d, 39081);
    EXPECT_EQ(TBigNum<448>::Compare(f.GetD(), &d), 0);
    const IFpRFC7748MCSystemParams<255>& m = x25519;
    EXPECT_EQ(m.GetA(), 486662u);
    EXPECT_EQ(m.GetA24(), 121666u);
    EXPECT_EQ(static_cast<const IFpRFC7748MCSystemParams<448>&>(x448).GetA24(), 39082u);
    montgomeryDoublingWithA24(x25519);
    montgomeryDoublingWithA24(x448);
    const IFpDSTU9041EdCSystemParams<256>& g = dstu;
    EXPECT_EQ(g.GetA(), 2);
    EXPECT_EQ(g.GetD(), 24u);
    EXPECT_EQ(g.GetModulusOffset(), 435u);

    // DSTU 9041: a generated base point is of order n and not G; the group keeps G.
    SeededRng rng(9041);
    ASSERT_EQ(dstu.GenerateBasePoint(&rng), SC_OK);
    const auto nb = dstu.BasePoint();
    EXPECT_TRUE(dstu.InSubgroup(nb));
    const auto* G = dstu.GetGroup()->GetBasePoint();
    EXPECT_FALSE(static_cast<const TDSTU9041AffineEdCFpPoint<256>*>(dstu.GetBasePoint())->IsEqual(*G));
    TBigNum<256> one {};
    one.words[0] = 1;
    TDSTU9041AffineEdCFpPoint<256> R;
    ASSERT_EQ(dstu.GetGroup()->MulBase(one, R), SC_OK);
    EXPECT_TRUE(R.IsEqual(*G));
}

// The group orders are built in without a primality test, so they are pinned here: every
// row's order is the RFC's L (RFC 8032 sections 5.1 and 5.2, in the RFC's own decimal form),
// RFC 7748's rows carry the same L, and OpenSSL finds each order and modulus prime.
TEST(RfcGroups, BuiltInOrdersAreTheRfcsPrimes)
{
    struct Published {
        const char* base; // L = 2^e + s or 2^e - s
        int e;
        bool minus;
        const char* s;
    };
    const Published kL[2] = {{"255", 252, false, "27742317777372353535851937790883648493"},
                             {"448", 446, true, "13818066809895115352007386748515426880336692474882178609894547503885"}};
    BN_CTX* ctx = BN_CTX_new();
    auto fromHex = [](const char* hex) {
        BIGNUM* b = nullptr;
        BN_hex2bn(&b, hex);
        return b;
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kL[i].base);
        BIGNUM *L = BN_new(), *s = nullptr;
        BN_set_bit(L, kL[i].e);
        BN_dec2bn(&s, kL[i].s);
        if (kL[i].minus)
            BN_sub(L, L, s);
        else
            BN_add(L, L, s);
        BIGNUM* edOrder = fromHex(kRFC8032Rows[i].L);
        BIGNUM* xOrder = fromHex(kRFC7748Rows[i].n);
        BIGNUM* edP = fromHex(kRFC8032Rows[i].p);
        BIGNUM* xP = fromHex(kRFC7748Rows[i].p);
        EXPECT_EQ(BN_cmp(edOrder, L), 0);
        EXPECT_EQ(BN_cmp(xOrder, L), 0);
        EXPECT_EQ(BN_cmp(edP, xP), 0);
        EXPECT_EQ(BN_check_prime(L, ctx, nullptr), 1);
        EXPECT_EQ(BN_check_prime(edP, ctx, nullptr), 1);
        for (BIGNUM* b : {L, s, edOrder, xOrder, edP, xP})
            BN_free(b);
    }
    BN_CTX_free(ctx);
}

} // namespace

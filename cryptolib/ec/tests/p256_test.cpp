// P-256 on its dedicated arithmetic:
//  - the curve's k P, the group's k G and u1 G + u2 Q equal the generic curve's on the same
//    field, for the scalar classes below and for sums that meet infinity, equal and
//    opposite points;
//  - the sets hand out the dedicated classes for every shape;
//  - k P and k G run the same field operations in the same order, table scans included,
//    for the classes a timing attacker separates: 0, 1, 2, n - 1, n - 2, low weight, short,
//    zero windows (every 5- or 6-bit window of a stretch zero, every digit negative), random.
#include "ec/ecgroup.h"
#include "ec/p256_curve.h"
#include "ec/p256_point.h"
#include "ec/params/ecparams_sets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Num = TBigNum<256>;
using Affine = TAffineECPoint<256, Num>;
using Prj = TPrjECPoint<256, Num>;
using Curve = IEllipticCurveEquation<256, Num>;

struct NoRecord {
    const uint8_t* combTable;
};

std::shared_ptr<IECSystemParams<256, Num>> p256Set(uint8_t precompute = 0, int32_t parallel = 0)
{
    std::shared_ptr<IECSystemParams<256, Num>> s;
    EXPECT_EQ(TFIPS1863FpSystemParams<256>::Create(precompute, parallel, s), SC_OK);
    return s;
}

void setBit(Num& v, unsigned b) { v.words[b / 32] |= 1u << (b % 32); }

// The scalar classes, all below n except "n" itself.
std::vector<std::pair<std::string, Num>> scalarClasses(const Num& n, uint64_t seed)
{
    std::mt19937_64 mt(seed);
    std::vector<std::pair<std::string, Num>> ks;
    Num k {};
    ks.emplace_back("0", k);
    k.words[0] = 1;
    ks.emplace_back("1", k);
    k.words[0] = 2;
    ks.emplace_back("2", k);
    k = n;
    k.words[0] -= 1;
    ks.emplace_back("n-1", k);
    k.words[0] -= 1;
    ks.emplace_back("n-2", k);
    Num low {};
    setBit(low, 3);
    setBit(low, 200);
    setBit(low, 254);
    ks.emplace_back("low weight", low);
    Num shortK {};
    shortK.words[0] = uint32_t(mt());
    ks.emplace_back("short", shortK);
    // Random, then windows cleared: bits 30..149 zero (every window there, both widths).
    Num r {};
    for (unsigned w = 0; w < 8; ++w)
        r.words[w] = uint32_t(mt());
    r.words[7] &= 0x7fffffff;
    ks.emplace_back("random", r);
    Num zeros = r;
    for (unsigned b = 30; b < 150; ++b)
        zeros.words[b / 32] &= ~(1u << (b % 32));
    ks.emplace_back("zero windows", zeros);
    // Every Booth digit negative: the pattern 1..10..0 repeated makes each window's top bit set.
    Num neg {};
    for (unsigned b = 0; b < 250; ++b)
        if (b % 5 >= 2)
            setBit(neg, b);
    ks.emplace_back("negative digits", neg);
    return ks;
}

class P256Dedicated : public ::testing::Test {
protected:
    void SetUp() override
    {
        set = p256Set();
        ASSERT_TRUE(set);
        generic = std::make_shared<TFpEllipticCurveEquationW<256>>(set->GetA(), *set->GetB(), set->GetField(),
                                                                   set->GetOrderField());
        genericGroup.reset(createAdditiveGroup<256, Affine, Prj, Curve, NoRecord>(*set->GetBasePoint(), *set->GetOrder(),
                                                                                  generic, 1, 0, nullptr, 0));
    }

    Affine randomPoint(uint32_t seed)
    {
        Num k {};
        std::mt19937 mt(seed);
        for (unsigned w = 0; w < 7; ++w)
            k.words[w] = mt();
        Affine P;
        generic->Mul(set->GetBasePoint(), &k, &P);
        return P;
    }

    std::shared_ptr<IECSystemParams<256, Num>> set;
    std::shared_ptr<Curve> generic;
    std::unique_ptr<IAdditiveGroup<256, Affine>> genericGroup;
};

TEST_F(P256Dedicated, SetsHandOutTheDedicatedClasses)
{
    for (uint8_t pre : {0, 1})
        for (int32_t par : {0, 1, 4}) {
            auto s = p256Set(pre, par);
            ASSERT_TRUE(s);
            EXPECT_NE(dynamic_cast<TP256CurveEquation*>(s->GetCurve()), nullptr);
            auto* g = dynamic_cast<TP256Group*>(s->GetGroup());
            ASSERT_NE(g, nullptr);
            EXPECT_TRUE(g->UsesBaseTable());
        }
    // Other 256-bit prime curves keep the generic classes.
    std::shared_ptr<IECSystemParams<256, Num>> t;
    ASSERT_EQ(TRFC5639FpTSystemParams<256>::Create(0, 0, t), SC_OK);
    EXPECT_EQ(dynamic_cast<TP256CurveEquation*>(t->GetCurve()), nullptr);
}

// The order check: the base point and a key d G pass; a key point with one coordinate changed
// (off the curve) and infinity do not, in the dedicated group and the generic one alike (the
// dedicated Mul reduces its scalar, so n P by it would be infinity for any point).
TEST_F(P256Dedicated, CheckOrderTakesOnlyPointsOfOrderN)
{
    const Affine& G = *set->GetBasePoint();
    const Affine Q = randomPoint(11);
    Affine off = Q, inf;
    off.Y.words[0] ^= 1;
    ASSERT_NE(set->GetCurve()->IsOnCurveAffine(&off), SC_OK);
    inf.SetZero();
    const IAdditiveGroup<256, Affine>* groups[] = {set->GetGroup(), genericGroup.get()};
    for (const auto* g : groups) {
        EXPECT_TRUE(g->CheckOrder(G));
        EXPECT_TRUE(g->CheckOrder(Q));
        EXPECT_FALSE(g->CheckOrder(off));
        EXPECT_FALSE(g->CheckOrder(inf));
    }
}

TEST_F(P256Dedicated, ProductsEqualTheGenericCurve)
{
    const auto* group = set->GetGroup();
    const Curve* curve = set->GetCurve();
    const Affine& G = *set->GetBasePoint();
    const Affine Q = randomPoint(7);
    auto classes = scalarClasses(*set->GetOrder(), 1);
    classes.emplace_back("n", *set->GetOrder());
    for (const auto& [name, k] : classes) {
        Affine a, b;
        curve->Mul(&Q, &k, &a);
        generic->Mul(&Q, &k, &b);
        EXPECT_TRUE(a.IsEqual(b)) << "kP " << name;
        if (name != "n") {
            group->MulBase(k, a);
            generic->Mul(&G, &k, &b);
            EXPECT_TRUE(a.IsEqual(b)) << "kG " << name;
        }
        EXPECT_TRUE(group->CheckOrder(Q));
    }
    // u1 G + u2 Q over pairs of classes, and pairs whose sum is infinity or a doubling.
    for (const auto& [n1, u1] : classes)
        for (const auto& [n2, u2] : scalarClasses(*set->GetOrder(), 2)) {
            Affine a, b;
            group->MulAdd(u1, G, u2, Q, a);
            genericGroup->MulAdd(u1, G, u2, Q, b);
            EXPECT_TRUE(a.IsEqual(b)) << n1 << " G + " << n2 << " Q";
        }
    const Num& n = *set->GetOrder();
    Num one {}, nm1 = n;
    one.words[0] = 1;
    nm1.words[0] -= 1;
    Affine a;
    group->MulAdd(one, G, nm1, G, a); // G - G
    EXPECT_TRUE(a.IsZero());
    group->MulAdd(one, G, one, G, a); // G + G
    Affine twoG;
    Num two {};
    two.words[0] = 2;
    generic->Mul(&G, &two, &twoG);
    EXPECT_TRUE(a.IsEqual(twoG));
    // A first point other than G takes the generic path and agrees.
    Affine b;
    group->MulAdd(two, Q, nm1, G, a);
    genericGroup->MulAdd(two, Q, nm1, G, b);
    EXPECT_TRUE(a.IsEqual(b));
    // Infinity in, infinity out.
    Affine inf;
    inf.SetZero();
    curve->Mul(&inf, &two, &a);
    EXPECT_TRUE(a.IsZero());
}

// A generated base point (no table) multiplies through the curve and stays right.
TEST_F(P256Dedicated, OtherBasePointWithoutTable)
{
    auto s = p256Set(1, 0);
    const Affine Q = randomPoint(9);
    TP256Group g(Q, *s->GetOrder(), std::shared_ptr<Curve>(s, s->GetCurve()), 1);
    EXPECT_FALSE(g.UsesBaseTable());
    for (const auto& [name, k] : scalarClasses(*s->GetOrder(), 3)) {
        Affine a, b;
        g.MulBase(k, a);
        generic->Mul(&Q, &k, &b);
        EXPECT_TRUE(a.IsEqual(b)) << name;
    }
}

// ---------------------------------------------------------------- operation sequence

// The real field, recording every call: counts per operation and a hash of the order.
struct Trace {
    std::map<std::string, long> calls;
    uint64_t order = 0xcbf29ce484222325ull;
    void note(const char* what, unsigned extra = 0)
    {
        ++calls[what];
        for (const char* c = what; *c != 0; ++c)
            order = (order ^ uint8_t(*c)) * 0x100000001B3ull;
        order = (order ^ extra) * 0x100000001B3ull;
    }
};
thread_local Trace* gTrace = nullptr;

struct CountingField {
    using Fe = p256::Fe;
    static void mul(Fe& r, const Fe& a, const Fe& b)
    {
        gTrace->note("mul");
        p256fe::mul(r, a, b);
    }
    static void sqr(Fe& r, const Fe& a)
    {
        gTrace->note("sqr");
        p256fe::sqr(r, a);
    }
    static void add(Fe& r, const Fe& a, const Fe& b)
    {
        gTrace->note("add");
        p256fe::add(r, a, b);
    }
    static void sub(Fe& r, const Fe& a, const Fe& b)
    {
        gTrace->note("sub");
        p256fe::sub(r, a, b);
    }
    static void neg(Fe& r, const Fe& a)
    {
        gTrace->note("neg");
        p256fe::neg(r, a);
    }
    static void half(Fe& r, const Fe& a)
    {
        gTrace->note("half");
        p256fe::half(r, a);
    }
    static void inv(Fe& r, const Fe& a)
    {
        gTrace->note("inv");
        p256fe::inv(r, a);
    }
    static void scan(unsigned count) { gTrace->note("scan", count); }
};

using Counted = p256::TP256Arith<CountingField>;

void limbsOf(const Num& k, p256::u64 out[4]) { std::memcpy(out, k.words, 32); }

TEST_F(P256Dedicated, SameOperationsForEverySecretClass)
{
    using Real = p256::TP256Arith<p256::TP256Field>;
    const Affine& G = *set->GetBasePoint();
    const Affine Q = randomPoint(11);
    auto load = [](const Affine& P) {
        p256::Aff a;
        p256::Fe x, y;
        std::memcpy(x.v, P.X.words, 32);
        std::memcpy(y.v, P.Y.words, 32);
        p256fe::toMont(a.x, x);
        p256fe::toMont(a.y, y);
        return a;
    };
    auto table = std::make_unique<p256::BaseTable>();
    Real::buildBaseTable(*table, load(G));
    const p256::Aff q = load(Q);
    std::map<std::string, std::pair<Trace, Trace>> runs; // k P, k G
    for (const auto& [name, k] : scalarClasses(*set->GetOrder(), 5)) {
        p256::u64 kw[4];
        limbsOf(k, kw);
        Trace& tv = runs[name].first;
        Trace& tb = runs[name].second;
        p256::Prj r, check;
        gTrace = &tv;
        Counted::mulSecret(r, q, kw);
        gTrace = &tb;
        Counted::mulBaseSecret(check, *table, kw);
        gTrace = nullptr;
        // The counted runs compute the right thing too.
        p256::Aff ra, ca;
        Real::toAffine(ra, r);
        Real::toAffine(ca, check);
        Affine want;
        generic->Mul(&Q, &k, &want);
        p256::Aff w = want.IsZero() ? p256::Aff {} : load(want);
        EXPECT_EQ(std::memcmp(&ra, &w, sizeof w), 0) << name;
        generic->Mul(&G, &k, &want);
        w = want.IsZero() ? p256::Aff {} : load(want);
        EXPECT_EQ(std::memcmp(&ca, &w, sizeof w), 0) << name;
    }
    const auto& ref = runs.at("random");
    EXPECT_GT(ref.first.calls.at("scan"), 50);
    EXPECT_EQ(ref.second.calls.count("sqr") + ref.second.calls.count("inv"), 0u) << "k G runs no doubling";
    for (const auto& [name, pair] : runs) {
        EXPECT_EQ(pair.first.calls, ref.first.calls) << "k P " << name;
        EXPECT_EQ(pair.first.order, ref.first.order) << "k P " << name;
        EXPECT_EQ(pair.second.calls, ref.second.calls) << "k G " << name;
        EXPECT_EQ(pair.second.order, ref.second.order) << "k G " << name;
    }
}

} // namespace

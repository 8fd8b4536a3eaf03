// The four group classes against OpenSSL's scalar multiplication on every binary and prime
// curve: MulBase (plain, two-thread, comb, threaded comb), MulAdd, CheckOrder,
// GenerateRandomPoint, the comb table (computed, stored form, loaded) and the factory.
#include "ec/ecgroup.h"
#include "ec/ecpoint_io.h"
#include "ec2m_test_support.h"
#include "ecp_test_support.h"

#include "support/fake_rng.h"

#include <omp.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The group classes take the record type as a template parameter, and this one pointer is enough
// for them. The record does not own the bytes it points to.
struct TestRecord {
    const uint8_t* combTable;
};

template <unsigned N>
TBigNum<N> addSmall(TBigNum<N> v, int d)
{
    // v + d for d in {-1, 0, 1}, over all words.
    if (d > 0) {
        // The carry moves on just when a word wraps to 0: {0xFFFFFFFF, 0} becomes {0, 1}. A carry
        // out of the last word is lost.
        for (auto& w : v.words)
            if (++w != 0)
                break;
    } else if (d < 0) {
        // The test reads the word before the decrement, so the borrow moves on only from a word
        // that was 0: {0, 1} becomes {0xFFFFFFFF, 0}.
        for (auto& w : v.words)
            if (w-- != 0)
                break;
    }
    return v;
}

template <unsigned N>
TBigNum<N> small(uint32_t w)
{
    TBigNum<N> v {};
    v.words[0] = w;
    return v;
}

template <class A>
::testing::AssertionResult sameAffine(const A& got, const A& want)
{
    // Infinity is settled before coordinates are compared, so one infinite and one finite point
    // count as different whatever their stored coordinates are.
    if (got.IsZero() && want.IsZero())
        return ::testing::AssertionSuccess();
    if (!got.IsZero() && !want.IsZero() && got.IsEqual(want))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "points differ";
}

template <unsigned N, class Affine>
using GroupPtr = std::unique_ptr<IAdditiveGroup<N, Affine>>;

template <class Curve>
std::shared_ptr<Curve> unowned(Curve* c)
{
    // The deleter does nothing because the test's curve object still owns the pointer; a normal
    // shared_ptr would free it a second time. The curve must therefore outlive each group built on
    // it.
    return std::shared_ptr<Curve>(c, [](Curve*) {});
}

// Everything the group classes must agree on for one curve. `ref(P, k)` is OpenSSL's k*P.
template <unsigned N, class Affine, class Prj, class Curve, class Ref>
void checkCurve(Curve* serialCurve, Curve* mxCurve, const Affine& G, const TBigNum<N>& n, uint32_t h,
                const std::vector<TBigNum<N>>& randomKs, Ref ref)
{
    using Scalar = TBigNum<N>;
    // Two threads for the threaded comb here; other counts are tested on their own.
    const int savedThreads = omp_get_max_threads();
    // The caller must pass at least two random scalars, since randomKs[0] and randomKs[1] are used
    // further down.
    omp_set_num_threads(2);
    // A destructor puts the thread count back on each way out, including the early return of a
    // failed ASSERT, so later tests do not inherit the 2.
    struct Restore {
        int n;
        ~Restore() { omp_set_num_threads(n); }
    } restore {savedThreads};
    // pre asks for the comb table and par for the threaded variant. Any par other than 0 gets the
    // threaded curve object.
    auto make = [&](uint8_t pre, int par, const TestRecord* rec) {
        return GroupPtr<N, Affine>(createAdditiveGroup<N, Affine, Prj, Curve, TestRecord>(
            G, n, unowned(par == 0 ? serialCurve : mxCurve), h, pre, rec, par));
    };
    // In order: plain, two-thread ladder, comb, threaded comb. The code below addresses them by
    // these indices.
    GroupPtr<N, Affine> groups[] = {make(0, 0, nullptr), make(0, 1, nullptr), make(1, 0, nullptr),
                                    make(1, 4, nullptr)};
    for (auto& g : groups)
        ASSERT_TRUE(g);
    using PreT = TAdditiveGroupPre<N, Affine, Prj, Curve, TestRecord>;
    using PreMxT = TAdditiveGroupPreMx<N, Affine, Prj, Curve>;
    // The casts check that the factory chose the expected class, and give access to the comb
    // methods that the group interface pointer is not used for.
    auto* pre = dynamic_cast<PreT*>(groups[2].get());
    ASSERT_NE(pre, nullptr);
    ASSERT_NE(dynamic_cast<PreMxT*>(groups[3].get()), nullptr);
    EXPECT_NE((dynamic_cast<TAdditiveGroupMx<N, Affine, Prj, Curve>*>(groups[1].get())), nullptr);

    // The stored form of the computed table, loaded through a record, gives the same table.
    std::vector<uint8_t> stored(TCombGeometry<N, false>::kStoredBytes);
    pre->ExportCombTable(stored.data());
    // rec and the bytes it points to are declared before the loaded group, so they are still alive
    // when that group is destroyed.
    const TestRecord rec {stored.data()};
    GroupPtr<N, Affine> loaded = make(1, 0, &rec);
    auto* preLoaded = dynamic_cast<PreT*>(loaded.get());
    ASSERT_NE(preLoaded, nullptr);
    bool sameTable = true;
    // Entry i belongs to table i % 4 at index i / 4, which makes 4 tables of 256 entries. The
    // results are folded into one flag so that a bad table gives one failure, not up to 1024.
    for (unsigned i = 0; i < 1024; ++i)
        sameTable = sameTable && sameAffine(preLoaded->CombEntry(i), pre->CombEntry(i));
    EXPECT_TRUE(sameTable);
    // These are T_0[0] to T_3[0], the entries for an index with no bit set, so they must be
    // infinity.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_TRUE(pre->CombEntry(i).IsZero());
    // Entry layout: T_0[1] = G, T_1[1] = 2^D G, T_0[2] = 2^S G.
    constexpr unsigned D = TCombGeometry<N, false>::D;
    Scalar e {};
    EXPECT_TRUE(sameAffine(pre->CombEntry(4), G));
    // Builds the scalar 2^D as a single bit: a D of 41 would set bit 9 of word 1. Entry 5 is 4 * 1
    // + 1, hence T_1[1].
    e.words[D / 32] = 1u << (D % 32);
    EXPECT_TRUE(sameAffine(pre->CombEntry(5), ref(G, e)));
    e = Scalar {};
    // The step S is 4 * D, the distance between two neighbouring index bits of one table. Entry 8
    // is 4 * 2 + 0, hence T_0[2].
    e.words[(4 * D) / 32] = 1u << ((4 * D) % 32);
    EXPECT_TRUE(sameAffine(pre->CombEntry(8), ref(G, e)));
    // A table of another base point is not taken: the group computes its own.
    {
        std::vector<uint8_t> other(stored);
        // Swaps two blocks of one x, y pair each, four pairs apart. At N = 163 a coordinate takes
        // 21 bytes and a pair 42, so bytes 0-41 trade places with bytes 168-209.
        std::swap_ranges(other.begin(), other.begin() + 2 * ((N + 7) / 8), other.begin() + 2 * ((N + 7) / 8) * 4);
        const TestRecord bad {other.data()};
        GroupPtr<N, Affine> g = make(1, 0, &bad);
        EXPECT_TRUE(sameAffine(dynamic_cast<PreT*>(g.get())->CombEntry(4), G));
    }

    // The edges of the scalar range. With G of order n the expected results are infinity, G, 2G,
    // -G, infinity and G again.
    std::vector<Scalar> ks = {small<N>(0), small<N>(1),     small<N>(2), addSmall(n, -1),
                              n,           addSmall(n, 1)};
    ks.insert(ks.end(), randomKs.begin(), randomKs.end());
    // The two-thread ladder opens a region per bit: it sees only a few scalars.
    for (size_t ki = 0; ki < ks.size(); ++ki) {
        const Scalar& k = ks[ki];
        const Affine want = ref(G, k);
        Affine viaCurve;
        // The curve's own Mul is held against the same reference, which shows whether a mismatch
        // comes from the curve or from a group class.
        serialCurve->Mul(&G, &k, &viaCurve);
        EXPECT_TRUE(sameAffine(viaCurve, want));
        // Picks k = 1, k = n - 1 and the last random scalar. With three random scalars ks has 9
        // entries, so these are indices 1, 3 and 8; in the other rounds the slot is null and
        // skipped.
        const bool withMx = ki == 1 || ki == 3 || ki == ks.size() - 1;
        for (auto* g : {groups[0].get(), withMx ? groups[1].get() : nullptr, groups[2].get(), groups[3].get(),
                        loaded.get()}) {
            if (g == nullptr)
                continue;
            Affine r;
            // MulBase must leave this form byte at 4, which is checked after the product.
            r.form = 4;
            g->MulBase(k, r);
            EXPECT_TRUE(sameAffine(r, want)) << "class " << typeid(*g).name() << " k[0]=" << k.words[0];
            EXPECT_EQ(r.form, 4);
        }
    }
    // A scalar with bits above the comb's reach is still k*G.
    {
        Scalar wide = randomKs.front();
        // Sets the highest bit of the last storage word, which puts the scalar far above n. The
        // two-thread ladder is left out because of its cost.
        wide.words[Scalar::kWords - 1] |= 0x80000000u;
        const Affine want = ref(G, wide);
        for (auto* g : {groups[0].get(), groups[2].get(), groups[3].get()}) {
            Affine r;
            g->MulBase(wide, r);
            EXPECT_TRUE(sameAffine(r, want));
        }
    }

    // MulAdd: k1 P1 + k2 P2 for the cases that take different paths.
    const Affine P1 = ref(G, randomKs[0]);
    const Affine P2 = ref(G, randomKs[1]);
    // NegAffine works in place, so P1 is copied first. a*P1 + a*negP1 must then give infinity.
    Affine negP1 = P1;
    serialCurve->NegAffine(&negP1);
    Affine zero;
    zero.SetZero();
    struct Case {
        Scalar k1;
        const Affine* p1;
        Scalar k2;
        const Affine* p2;
    };
    const Scalar a = randomKs[0], b = randomKs[1];
    // Covers zero scalars on either or both sides, scalars of 1, the same point twice, opposite
    // points, an infinite input, and a scalar of 2^31, the top bit of the lowest word, beside a
    // scalar of 1.
    const Case cases[] = {
        {small<N>(0), &P1, small<N>(0), &P2}, {small<N>(0), &P1, b, &P2},     {a, &P1, small<N>(0), &P2},
        {small<N>(1), &P1, small<N>(0), &P2}, {small<N>(1), &P1, small<N>(1), &P2},
        {small<N>(1), &P1, b, &P2},           {a, &P1, b, &P2},               {a, &P1, b, &P1},
        {a, &P1, a, &negP1},                  {a, &zero, b, &P2},             {small<N>(1u << 31), &P1, small<N>(1), &P2},
    };
    for (const Case& c : cases) {
        // An infinite input point makes its term infinity for any scalar, so the reference is not
        // asked.
        Affine x = c.p1->IsZero() ? zero : ref(*c.p1, c.k1);
        Affine y = c.p2->IsZero() ? zero : ref(*c.p2, c.k2);
        Affine want;
        // OpenSSL supplies the two terms, while the sum comes from our AddAffine. Infinite terms
        // are handled here so that the affine addition gets two finite points.
        if (x.IsZero())
            want = y;
        else if (y.IsZero())
            want = x;
        else
            serialCurve->AddAffine(&x, &y, &want);
        // One implementation serves every class; the plain and the comb group call it
        // (over the serial curve: the two-thread one costs a region per bit).
        for (auto* g : {groups[0].get(), groups[2].get()}) {
            Affine r;
            g->MulAdd(c.k1, *c.p1, c.k2, *c.p2, r);
            EXPECT_TRUE(sameAffine(r, want));
        }
    }

    // CheckOrder: G and random points of the group pass; infinity, no key, does not.
    for (auto* g : {groups[0].get(), groups[2].get()}) {
        EXPECT_TRUE(g->CheckOrder(G));
        EXPECT_FALSE(g->CheckOrder(zero));
        EXPECT_TRUE(g->CheckOrder(P2));
    }
    for (auto& g : groups) {
        // Compares the whole word array, so the unused high words must match as well.
        EXPECT_EQ(std::memcmp(g->GetOrder()->words, n.words, sizeof n.words), 0);
        EXPECT_TRUE(g->GetBasePoint()->IsEqual(G));
    }
}

// ---- binary curves

template <class C>
class GroupBinary : public ::testing::Test {};
TYPED_TEST_SUITE(GroupBinary, ec2mtest::AllCurves, ec2mtest::CurveName);

TYPED_TEST(GroupBinary, AllClassesAgreeWithOpenSSL)
{
    using namespace ec2mtest;
    using H = Curve2m<TypeParam>;
    constexpr unsigned M = H::m;
    H c;
    std::mt19937_64 rng(kSeed + M);
    std::vector<typename H::Num> ks;
    for (int i = 0; i < 3; ++i)
        ks.push_back(c.randomScalar(rng));
    // Prj occurs in no parameter of checkCurve and cannot be deduced, so it and the template
    // arguments around it are spelled out; the type of the lambda is deduced.
    checkCurve<M, typename H::Affine, typename H::Prj, typename H::Iface>(
        c.serial.get(), c.threaded.get(), c.G, c.n, 2, ks,
        [&](const typename H::Affine& P, const typename H::Num& k) { return c.osslMul(P, k); });
}

// The point of order two (x = 0), G + T and a point off the curve are outside the group of order n.
TYPED_TEST(GroupBinary, CheckOrderRefusesPointsOutsideTheSubgroup)
{
    using namespace ec2mtest;
    using H = Curve2m<TypeParam>;
    constexpr unsigned M = H::m;
    H c;
    using Group = TAdditiveGroup<M, typename H::Affine, typename H::Prj, typename H::Iface>;
    Group g(c.G, c.n, unowned(c.serial.get()), 2);
    // With x = 0 the curve equation y^2 + xy = x^3 + ax^2 + b becomes y^2 = b. The negative of (x,
    // y) is (x, x + y), so T is its own negative and 2T is infinity. As n is odd, n*T = T and the
    // order check must fail.
    typename H::Affine T;
    // T = (0, sqrt(b)), the point of order two.
    T.X = typename H::Poly {};
    T.Y = typename H::Poly {};
    ASSERT_TRUE(c.field->Sqrt(c.b.words, T.Y.words));
    T.form = 4;
    // Asserted first, so that the refusal below is known to come from the order and not from a
    // point off the curve.
    ASSERT_EQ(c.serial->IsOnCurveAffine(&T), SC_OK);
    EXPECT_FALSE(g.CheckOrder(T));
    // n*(G + T) = n*G + n*T = T, which is not infinity, so the sum lies outside the subgroup
    // although G is in it.
    const typename H::Affine GT = c.osslAdd(c.G, T); // our affine addition reads x = 0 as infinity
    ASSERT_EQ(c.serial->IsOnCurveAffine(&GT), SC_OK);
    EXPECT_FALSE(g.CheckOrder(GT));
    EXPECT_TRUE(g.CheckOrder(c.G));
    typename H::Affine off = c.G; // G with its y changed is off the curve
    // For one x the curve has the solutions y and x + y, so adding 1 to y leaves the curve unless
    // x = 1. The ASSERT_NE confirms it for each curve.
    off.Y.words[0] ^= 1;
    ASSERT_NE(c.serial->IsOnCurveAffine(&off), SC_OK);
    EXPECT_FALSE(g.CheckOrder(off));
}

// ---- prime curves

class GroupPrime : public ::testing::TestWithParam<ecptest::NamedCurve> {};
INSTANTIATE_TEST_SUITE_P(Named, GroupPrime, ::testing::ValuesIn(ecptest::allCurves()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(GroupPrime, AllClassesAgreeWithOpenSSL)
{
    // The lambda is generic because the field size is part of the type of h: its body is compiled
    // for each size the helper may pass. A return inside it, such as the one in GTEST_SKIP, leaves
    // the lambda and not the test function.
    ecptest::withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        constexpr unsigned N = H::N;
        if (!h.fn)
            GTEST_SKIP() << "no order field at this size (secp224k1 is served at 225)";
        std::vector<typename H::Num> ks;
        for (int i = 0; i < 3; ++i)
            ks.push_back(h.randomScalar());
        checkCurve<N, typename H::Affine, typename H::Prj, typename H::Curve>(
            h.serial.get(), h.mx.get(), h.G, H::fromBn(h.n.get()), 1, ks,
            [&](const typename H::Affine& P, const typename H::Num& k) {
                const auto kb = H::toBn(k);
                ecptest::Pt r(EC_POINT_new(h.grp.get()));
                EXPECT_EQ(EC_POINT_mul(h.grp.get(), r.get(), nullptr, h.toPoint(P).get(), kb.get(), h.ctx.get()), 1);
                return h.fromPoint(r.get());
            });
    });
}

// ---- random points, factory, threads

class MtRng : public testrng::FakeRngBase {
public:
    // Output is a fixed function of the seed, one generator step per byte with the low 8 bits
    // kept.
    explicit MtRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        // The failure is returned before anything is written, so the output buffer keeps its old
        // bytes.
        if (m_fail)
            return SC_NOT_READY;
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }
    bool m_fail = false;

private:
    std::mt19937_64 m_g;
};

template <unsigned M>
using Dstu = ec2mtest::Curve2m<ec2mtest::CurveCfg<M, true>>;

template <unsigned M>
uint32_t dstuCofactor()
{
    const auto recs = testvec::load("dstu4145.txt");
    return uint32_t(testvec::byId(recs, "dstu4145-curve-m" + std::to_string(M)).number("cofactor"));
}

template <unsigned M>
void checkRandomPoints()
{
    using H = Dstu<M>;
    H c;
    const uint32_t h = dstuCofactor<M>();
    // With a cofactor h of at least 2 a random curve point has an order dividing h*n and need not
    // lie in the subgroup, yet the returned point must pass CheckOrder.
    ASSERT_GE(h, 2u);
    MtRng rng(M);
    // Generic, so the same checks run on the plain and the comb group. The rng is captured by
    // reference and goes on where the last run stopped.
    auto run = [&](auto& g) {
        for (int i = 0; i < 3; ++i) {
            typename H::Affine r;
            ASSERT_EQ(g.GenerateRandomPoint(&rng, &c.n, &r), SC_OK);
            EXPECT_EQ(c.serial->IsOnCurveAffine(&r), SC_OK);
            EXPECT_FALSE(r.IsZero());
            EXPECT_TRUE(g.CheckOrder(r));
        }
        // An order that is not the subgroup's: refused, the point wiped to infinity.
        const TBigNum<M> wrong = addSmall(c.n, 1);
        typename H::Affine r;
        EXPECT_EQ(g.GenerateRandomPoint(&rng, &wrong, &r), SC_GROUP_CHECK_FAILED);
        EXPECT_TRUE(r.IsZero());
        // A failing generator: its status, no point.
        rng.m_fail = true;
        EXPECT_EQ(g.GenerateRandomPoint(&rng, &c.n, &r), SC_NOT_READY);
        EXPECT_TRUE(r.IsZero());
        // The generator is shared with the later calls, so the failure switch must be cleared
        // again.
        rng.m_fail = false;
    };
    TAdditiveGroup<M, typename H::Affine, typename H::Prj, typename H::Iface> plain(c.G, c.n,
                                                                                  unowned(c.serial.get()), h);
    run(plain);
    // Cofactor 1 and an order that annihilates no point: a bounded search that fails.
    TAdditiveGroup<M, typename H::Affine, typename H::Prj, typename H::Iface> noCofactor(
        c.G, c.n, unowned(c.serial.get()), 1);
    typename H::Affine r;
    const TBigNum<M> wrong = addSmall(c.n, 1);
    EXPECT_EQ(noCofactor.GenerateRandomPoint(&rng, &wrong, &r), SC_GROUP_CHECK_FAILED);
    EXPECT_TRUE(r.IsZero());
    // The comb groups: the table is left as it was.
    auto pre = std::make_unique<TAdditiveGroupPre<M, typename H::Affine, typename H::Prj, typename H::Iface, TestRecord>>(
        c.G, c.n, unowned(c.serial.get()), h, nullptr);
    pre->BuildCombTable();
    // 1023 = 4 * 255 + 3, the last entry of the last table. It is compared again after the random
    // points have been made.
    const typename H::Affine before = pre->CombEntry(1023);
    run(*pre);
    EXPECT_TRUE(pre->CombEntry(1023).IsEqual(before));
}

TEST(GroupRandomPoint, CofactorCurves)
{
    checkRandomPoints<163>();
    checkRandomPoints<173>();
    checkRandomPoints<257>();
}

TEST(GroupRandomPoint, PrimeCurveOneDraw)
{
    // The index relies on the order of allCurves(). With cofactor 1 each finite curve point
    // already has order n.
    ecptest::withCurve(ecptest::allCurves()[2], [&](auto& h) { // P-256
        using H = std::decay_t<decltype(h)>;
        TAdditiveGroup<H::N, typename H::Affine, typename H::Prj, typename H::Curve> g(
            h.G, H::fromBn(h.n.get()), unowned(h.serial.get()), 1);
        MtRng rng(7);
        const auto n = H::fromBn(h.n.get());
        typename H::Affine r;
        ASSERT_EQ(g.GenerateRandomPoint(&rng, &n, &r), SC_OK);
        EXPECT_EQ(h.serial->IsOnCurveAffine(&r), SC_OK);
        EXPECT_TRUE(g.CheckOrder(r));
    });
}

TEST(GroupFactory, ClassByPrecomputeAndParallelType)
{
    using H = Dstu<163>;
    H c;
    using A = typename H::Affine;
    using P = typename H::Prj;
    using I = typename H::Iface;
    // One shared_ptr is kept for all rows because its use count shows whether a group holds the
    // curve.
    auto curve = std::shared_ptr<I>(c.serial.get(), [](I*) {});
    struct Row {
        int pre;
        int par;
        int kind; // 0 none, 1 plain, 2 Mx, 3 Pre, 4 PreMx
    };
    // Read as precompute, parallel type, expected kind. Parallel types 1 and 4 give the threaded
    // class, 0 the serial one; other parallel types and precompute 2 give no group.
    const Row rows[] = {{0, 0, 1}, {0, 1, 2}, {0, 4, 2}, {0, 2, 0}, {0, 3, 0}, {0, 5, 0}, {0, -1, 0},
                        {1, 0, 3}, {1, 1, 4}, {1, 4, 4}, {1, 2, 0}, {1, 3, 0}, {2, 0, 0}, {2, 1, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.pre) + "/" + std::to_string(r.par));
        const long before = curve.use_count();
        std::unique_ptr<IAdditiveGroup<163, A>> g(createAdditiveGroup<163, A, P, I, TestRecord>(
            c.G, c.n, curve, 2, uint8_t(r.pre), nullptr, r.par));
        // A created group adds one reference, so the count goes from 1 to 2. A refused combination
        // must leave it unchanged.
        EXPECT_EQ(curve.use_count(), before + (r.kind != 0 ? 1 : 0));
        switch (r.kind) {
        case 0: EXPECT_EQ(g, nullptr); break;
        case 1:
            // A cast to the plain class would also accept a class derived from it, so the other
            // three classes are ruled out one by one.
            EXPECT_TRUE((dynamic_cast<TAdditiveGroup<163, A, P, I>*>(g.get()) &&
                         !dynamic_cast<TAdditiveGroupMx<163, A, P, I>*>(g.get()) &&
                         !dynamic_cast<TAdditiveGroupPre<163, A, P, I, TestRecord>*>(g.get()) &&
                         !dynamic_cast<TAdditiveGroupPreMx<163, A, P, I>*>(g.get())));
            break;
        case 2: EXPECT_NE((dynamic_cast<TAdditiveGroupMx<163, A, P, I>*>(g.get())), nullptr); break;
        case 3: EXPECT_NE((dynamic_cast<TAdditiveGroupPre<163, A, P, I, TestRecord>*>(g.get())), nullptr); break;
        case 4: EXPECT_NE((dynamic_cast<TAdditiveGroupPreMx<163, A, P, I>*>(g.get())), nullptr); break;
        }
        // Destroying the group must give its reference back, or the curve would never be released.
        g.reset();
        EXPECT_EQ(curve.use_count(), before);
    }
    // A null curve gives no group.
    EXPECT_EQ((createAdditiveGroup<163, A, P, I, TestRecord>(c.G, c.n, nullptr, 2, 0, nullptr, 0)), nullptr);
    // The group keeps its own copy of G.
    A G = c.G;
    std::unique_ptr<IAdditiveGroup<163, A>> g(
        createAdditiveGroup<163, A, P, I, TestRecord>(G, c.n, curve, 2, 0, nullptr, 0));
    // Changes the caller's G after construction; the group's base point must still equal the
    // untouched c.G.
    G.X.words[0] ^= 1;
    EXPECT_TRUE(g->GetBasePoint()->IsEqual(c.G));
    EXPECT_EQ(g->GetBasePoint()->GetForm(), 4);
}

// The threaded comb gives k*G with 1, 2 and 8 threads, and two outer threads sharing one
// threaded comb group keep getting correct products.
TEST(GroupThreads, ThreadedCombAnyThreadCountAndSharedByOuterThreads)
{
    using H = Dstu<257>;
    H c;
    using A = typename H::Affine;
    using P = typename H::Prj;
    using I = typename H::Iface;
    std::unique_ptr<IAdditiveGroup<257, A>> g(createAdditiveGroup<257, A, P, I, TestRecord>(
        c.G, c.n, std::shared_ptr<I>(c.serial.get(), [](I*) {}), 4, 1, nullptr, 4));
    ASSERT_TRUE(g);
    std::mt19937_64 rng(99);
    std::vector<typename H::Num> ks;
    std::vector<A> want;
    // The products are computed before any worker starts, because osslMul uses the shared BN_CTX.
    // The workers then read ks and want without changing them.
    for (int i = 0; i < 16; ++i) {
        ks.push_back(c.randomScalar(rng));
        want.push_back(c.osslMul(c.G, ks.back()));
    }
    const int saved = omp_get_max_threads();
    for (int threads : {1, 2, 8}) {
        omp_set_num_threads(threads);
        for (size_t i = 0; i < 4; ++i) {
            A r;
            g->MulBase(ks[i], r);
            EXPECT_TRUE(sameAffine(r, want[i])) << threads << " threads";
        }
    }
    omp_set_num_threads(2);
    // Workers count mismatches here, and the main thread checks the total once after both joins.
    std::atomic<int> bad {0};
    auto worker = [&](int offset) {
        for (int round = 0; round < 40; ++round) {
            // The step 3 shares no factor with 16, so 40 rounds visit each scalar at least twice.
            // In the same round the workers are one index apart: round 5 gives 15 and 0.
            const size_t i = size_t(round * 3 + offset) % ks.size();
            A r;
            g->MulBase(ks[i], r);
            if (!sameAffine(r, want[i]))
                ++bad;
        }
    };
    std::thread t1(worker, 0), t2(worker, 1);
    t1.join();
    t2.join();
    omp_set_num_threads(saved);
    EXPECT_EQ(bad.load(), 0);
}

// Koblitz keys are exported through their own curve interface.
TEST(GroupExport, KoblitzPublicPoint)
{
    // The index relies on the order of allCurves().
    ecptest::withCurve(ecptest::allCurves()[21], [&](auto& h) { // secp256k1
        using H = std::decay_t<decltype(h)>;
        const auto k = h.randomScalar();
        typename H::Affine P;
        h.serial->Mul(&h.G, &k, &P);
        const auto osslPoint = h.toPoint(P);
        // One prefix byte and 32 bytes of x.
        uint8_t want[33];
        ASSERT_EQ(EC_POINT_point2oct(h.grp.get(), osslPoint.get(), POINT_CONVERSION_COMPRESSED, want, 33,
                                     h.ctx.get()),
                  33u);
        uint8_t out[1 + 2 * 66]; // room for every size the lambda is instantiated at
        // In and out: the buffer's capacity before the call, the encoded length after it.
        uint32_t len = sizeof out;
        ASSERT_EQ(savePublicPoint(P, out, &len, h.serial.get(), POINT_FORMAT_COMPRESSED), SC_OK);
        ASSERT_EQ(len, 33u);
        EXPECT_EQ(out[0], want[0]);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(out[1 + i], want[32 - i]); // x little-endian here, big-endian in SEC 1
        typename H::Affine back;
        // Loading the bytes again shows that the prefix restores the right one of the two y
        // values.
        ASSERT_EQ(loadPublicPoint(h.serial.get(), out, len, true, true, &back), SC_OK);
        EXPECT_TRUE(back.IsEqual(P));
        // One byte short of the 33 needed: the call fails but reports the required length, so a
        // caller can retry.
        len = 32;
        EXPECT_EQ(savePublicPoint(P, out, &len, h.serial.get(), POINT_FORMAT_COMPRESSED), SC_BAD_LENGTH);
        EXPECT_EQ(len, 33u);
        len = sizeof out;
        // A null buffer is refused, and the length needed is still reported; it is 33 in this
        // format too.
        EXPECT_EQ(savePublicPoint(P, nullptr, &len, h.serial.get(), POINT_FORMAT_PACKED), SC_NULL_ARG);
        EXPECT_EQ(len, 33u);
        len = sizeof out;
        // With an unknown format there is no length to report, so len must keep the capacity it
        // came with.
        EXPECT_EQ(savePublicPoint(P, out, &len, h.serial.get(), 4), SC_BAD_FORMAT);
        EXPECT_EQ(len, sizeof out);
    });
}

} // namespace

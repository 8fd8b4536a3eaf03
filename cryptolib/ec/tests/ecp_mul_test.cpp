// Scalar multiplication on the prime curves against OpenSSL's EC_POINT_mul on the same
// named groups: the ladder (serial and two-thread) and the word double-and-add, for the
// edge scalars around the group order and random ones.
#include "counting_field.h"
#include "ecp_test_support.h"

#include <omp.h>

#include <map>
#include <mutex>
#include <string>

using namespace ecptest;

namespace {

class EcpMul : public ::testing::TestWithParam<NamedCurve> {};

INSTANTIATE_TEST_SUITE_P(Named, EcpMul, ::testing::ValuesIn(allCurves()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EcpMul, MatchesOpenSSL)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;

        // 0, 1, 2, 3, 2^32 - 1, 2^32, n - 1, n, n + 1, 2n, random ones below n, and one
        // with bits in every word (above N + 1, so the ladder runs over all words).
        std::vector<Bn> ks;
        for (unsigned long w : {0ul, 1ul, 2ul, 3ul, 0xFFFFFFFFul, 0x100000000ul})
            ks.push_back(bnWord(w));
        for (int d : {-1, 0, 1}) {
            Bn k(BN_dup(h.n.get()));
            if (d < 0)
                BN_sub_word(k.get(), 1);
            if (d > 0)
                BN_add_word(k.get(), 1);
            ks.push_back(std::move(k));
        }
        Bn twoN(BN_new());
        BN_lshift1(twoN.get(), h.n.get());
        ks.push_back(std::move(twoN));
        for (int i = 0; i < 3; ++i)
            ks.push_back(h.randomBelow(h.n.get()));
        Bn wide(BN_new());
        BN_rand(wide.get(), 32 * H::kWords, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
        ks.push_back(std::move(wide));

        const Affine points[] = {h.G, h.randomPoint()};
        for (const Affine& P : points) {
            for (const Bn& k : ks) {
                SCOPED_TRACE(BN_bn2hex(k.get()));
                const Num kw = H::fromBn(k.get());
                const Affine want = h.oMul(P, k.get());
                Affine r;
                h.serial->Mul(&P, &kw, &r);
                EXPECT_TRUE(samePoint(r, want)) << "serial";
                if (&P == &points[0]) {
                    h.mx->Mul(&P, &kw, &r);
                    EXPECT_TRUE(samePoint(r, want)) << "two threads";
                }
                if (BN_num_bits(k.get()) <= 32) {
                    const uint32_t w = uint32_t(BN_get_word(k.get()));
                    h.serial->MulWord(&P, w, &r);
                    EXPECT_TRUE(samePoint(r, want)) << "word";
                }
            }
        }

        // The output may be the input point.
        const Num k = h.randomScalar();
        Affine q = points[1];
        const Affine want = h.oMul(q, H::toBn(k).get());
        h.serial->Mul(&q, &k, &q);
        EXPECT_TRUE(samePoint(q, want));
        q = points[1];
        h.mx->Mul(&q, &k, &q);
        EXPECT_TRUE(samePoint(q, want));
        q = points[1];
        const uint32_t w = uint32_t(h.rnd()) | 0x80000000u;
        h.serial->MulWord(&q, w, &q);
        EXPECT_TRUE(samePoint(q, h.oMul(points[1], bnWord(w).get())));
    });
}

// k = n + 2d with n + d a multiple of 16: before the last 4-bit window the running sum is
// (n + d) G = d G, the very multiple that window adds, so the addition meets equal points
// and must double.
TEST_P(EcpMul, WindowAdditionOfEqualPoints)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Affine = typename H::Affine;
        const unsigned d = (16 - unsigned(BN_mod_word(h.n.get(), 16))) % 16;
        if (d == 0)
            GTEST_SKIP() << "n is a multiple of 16";
        Bn k(BN_dup(h.n.get()));
        BN_add_word(k.get(), 2 * d);
        const auto kw = H::fromBn(k.get());
        const Affine want = h.oMul(h.G, k.get());
        Affine r;
        h.serial->Mul(&h.G, &kw, &r);
        EXPECT_TRUE(samePoint(r, want)) << "serial";
        h.mx->Mul(&h.G, &kw, &r);
        EXPECT_TRUE(samePoint(r, want)) << "two threads";
    });
}

// Form bytes: k = 1 copies P with its form; otherwise only coordinates are written.
// The affine infinity (0, 0) stays there for every k.
TEST_P(EcpMul, FormByteAndInfinity)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        using Affine = typename H::Affine;
        Affine P = h.G;
        P.form = 2;
        Num one;
        std::memset(one.words, 0, sizeof one.words);
        one.words[0] = 1;
        for (const auto* curve : {h.serial.get(), h.mx.get()}) {
            Affine r;
            r.form = 0;
            curve->Mul(&P, &one, &r);
            EXPECT_EQ(r.form, 2);
            EXPECT_TRUE(samePoint(r, P));
            r.form = 0;
            const Num k = h.randomScalar();
            curve->Mul(&P, &k, &r);
            EXPECT_EQ(r.form, 0);
            Affine zero;
            zero.SetZero();
            curve->Mul(&zero, &k, &r);
            EXPECT_TRUE(r.IsZero());
        }
        Affine r;
        r.form = 0;
        h.serial->MulWord(&P, 1, &r);
        EXPECT_EQ(r.form, 2);
        h.serial->MulWord(&P, 0, &r);
        EXPECT_TRUE(r.IsZero());
        EXPECT_EQ(r.form, 2);
    });
}

const NamedCurve& curveNamed(const char* name)
{
    for (const NamedCurve& s : allCurves())
        if (std::string(s.name) == name)
            return s;
    throw std::out_of_range(name);
}

// The two-thread ladder gives the serial result also when it runs inside an enclosing
// parallel region, with nested regions allowed or not.
TEST(EcpLadder, TwoThreadsInsideParallelRegion)
{
    Harness<256, EcpCoef::Koblitz> h(curveNamed("secp256k1"));
    using Num = TBigNum<256>;
    using Affine = TAffineECPoint<256, Num>;
    constexpr int kJobs = 2;
    std::vector<Num> ks(kJobs);
    std::vector<Affine> want(kJobs), got(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        ks[i] = h.randomScalar();
        h.serial->Mul(&h.G, &ks[i], &want[i]);
    }
    const int levels = omp_get_max_active_levels();
    for (int nested : {1, 2}) {
        omp_set_max_active_levels(nested);
#pragma omp parallel for num_threads(2) schedule(static)
        for (int i = 0; i < kJobs; ++i)
            h.mx->Mul(&h.G, &ks[i], &got[i]);
        for (int i = 0; i < kJobs; ++i)
            EXPECT_TRUE(samePoint(got[i], want[i])) << "job " << i << ", levels " << nested;
    }
    omp_set_max_active_levels(levels);
}

// secp224k1 at 224 bits (its coordinate size) and at 225 (its order's) agree.
TEST(EcpKoblitz, Secp224k1At224And225Agree)
{
    const NamedCurve& s225 = curveNamed("secp224k1");
    NamedCurve s224 = s225;
    s224.bits = 224;
    Harness<225, EcpCoef::Koblitz> big(s225);
    Harness<224, EcpCoef::Koblitz> small(s224);
    auto down = [](const TBigNum<225>& v) {
        TBigNum<224> r;
        std::memset(r.words, 0, sizeof r.words);
        EXPECT_EQ(v.words[8], 0u);
        std::memcpy(r.words, v.words, 4 * 8);
        return r;
    };
    auto sameAs = [](const TAffineECPoint<224, TBigNum<224>>& a, const TAffineECPoint<225, TBigNum<225>>& b) {
        return sameValue(a.X.words, b.X.words, 8) && sameValue(a.Y.words, b.Y.words, 8) && b.X.words[8] == 0 &&
               b.Y.words[8] == 0;
    };
    for (int i = 0; i < 4; ++i) {
        const auto P = big.randomPoint();
        const auto Q = big.randomPoint();
        TAffineECPoint<224, TBigNum<224>> p2, q2, r2;
        p2.X = down(P.X);
        p2.Y = down(P.Y);
        q2.X = down(Q.X);
        q2.Y = down(Q.Y);
        TAffineECPoint<225, TBigNum<225>> r;

        const TBigNum<225> k = big.randomScalar();
        const TBigNum<224> k2 = down(k);
        big.serial->Mul(&P, &k, &r);
        small.serial->Mul(&p2, &k2, &r2);
        EXPECT_TRUE(sameAs(r2, r));
        small.mx->Mul(&p2, &k2, &r2);
        EXPECT_TRUE(sameAs(r2, r));

        big.serial->AddAffine(&P, &Q, &r);
        small.serial->AddAffine(&p2, &q2, &r2);
        EXPECT_TRUE(sameAs(r2, r));
        big.serial->DoubleAffine(&P, &r);
        small.serial->DoubleAffine(&p2, &r2);
        EXPECT_TRUE(sameAs(r2, r));

        TBigNum<225> c;
        TBigNum<224> c2;
        const int form = big.serial->Compress(&P, &c, true);
        EXPECT_EQ(small.serial->Compress(&p2, &c2, true), form);
        ASSERT_EQ(big.serial->Decompress(&c, &r, form), SC_OK);
        ASSERT_EQ(small.serial->Decompress(&c2, &r2, form), SC_OK);
        EXPECT_TRUE(sameAs(r2, r));
    }
    // The 225-bit order exceeds p: x mod n is x itself.
    TBigNum<225> r;
    const auto P = big.randomPoint();
    big.serial->XModOrder(&P, &r);
    EXPECT_TRUE(sameValue(r.words, P.X.words, 9));
}

} // namespace

namespace {

using ectest::CountingField;

// The ladder for secret scalars runs the same field operations, in number and kind, for
// every scalar below 2^(N+1): 0, 1, short and long, sparse and dense ones.
template <unsigned N, EcpCoef K>
void checkFixedOperationCount(const char* name)
{
    using H = Harness<N, K>;
    H h(curveNamed(name));
    CountingField<N> counting(h.fp.get());
    for (bool twoThreads : {false, true}) {
        const auto curve = h.build(&counting, twoThreads);
        std::vector<Bn> ks;
        for (unsigned long w : {0ul, 1ul, 2ul, 5ul, 0xFFFFFFFFul})
            ks.push_back(bnWord(w));
        Bn nm1(BN_dup(h.n.get()));
        BN_sub_word(nm1.get(), 1);
        ks.push_back(std::move(nm1));
        ks.push_back(h.randomBelow(h.n.get()));
        Bn top(BN_new());
        BN_set_bit(top.get(), N); // 2^N, the longest short-run scalar's top bit alone
        ks.push_back(std::move(top));
        std::map<std::string, long> first;
        for (size_t i = 0; i < ks.size(); ++i) {
            const TBigNum<N> k = H::fromBn(ks[i].get());
            TAffineECPoint<N, TBigNum<N>> r;
            counting.calls.clear();
            curve->Mul(&h.G, &k, &r);
            EXPECT_TRUE(samePoint(r, h.oMul(h.G, ks[i].get())));
            if (i == 0)
                first = counting.calls;
            else
                EXPECT_EQ(counting.calls, first) << name << " k = " << BN_bn2hex(ks[i].get());
        }
        EXPECT_EQ(first.count("Inverse"), 0u) << "the ladder inverts by a power of Z";
    }
}

TEST(EcpLadder, FieldOperationsDoNotDependOnTheScalar)
{
    checkFixedOperationCount<256, EcpCoef::SmallA>("P256");
    checkFixedOperationCount<384, EcpCoef::FieldA>("brainpoolP384r1");
    checkFixedOperationCount<225, EcpCoef::Koblitz>("secp224k1");
}

} // namespace

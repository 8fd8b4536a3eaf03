// k*G runs the same field operations whatever the secret k, in every group class (plain
// ladder, two-thread ladder, comb, threaded comb) over binary curves of both rules and
// prime curves of the three coefficient kinds: counted per operation on every class, and
// in the same order on the one-thread classes. The scalars are the classes a timing
// attacker separates: 1, 2, n - 1, low weight, short, all-zero comb digits and columns,
// random.
#include "counting_field.h"
#include "ec/ecgroup.h"
#include "ec2m_test_support.h"
#include "ecp_test_support.h"

#include <omp.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct NoRecord {
    const uint8_t* combTable;
};

template <unsigned N>
unsigned bitLength(const TBigNum<N>& v)
{
    for (unsigned i = TBigNum<N>::kWords; i-- > 0;)
        if (v.words[i] != 0)
            return 32 * i + 32 - unsigned(__builtin_clz(v.words[i]));
    return 0;
}

template <unsigned N>
void setBit(TBigNum<N>& v, unsigned b)
{
    v.words[b / 32] |= 1u << (b % 32);
}

// A random value of `bits` bits at most (below n when bits < bitLength(n)).
template <unsigned N>
TBigNum<N> randomBits(std::mt19937_64& rng, unsigned bits)
{
    TBigNum<N> v {};
    for (unsigned b = 0; b < bits; ++b)
        if (rng() & 1)
            setBit(v, b);
    return v;
}

// The comb reads bit i + D j + S u as digit (column i, table j); a random scalar with every
// digit of table 1 zero, and with columns 0..3 zero altogether.
template <unsigned N, bool Mx>
TBigNum<N> zeroDigits(std::mt19937_64& rng, unsigned bits)
{
    using Geo = TCombGeometry<N, Mx>;
    TBigNum<N> v = randomBits<N>(rng, bits);
    for (unsigned b = 0; b < bits; ++b) {
        const bool table1 = (b % Geo::S) / Geo::D == 1;
        const bool lowColumn = b % Geo::D < 4;
        if (table1 || lowColumn)
            v.words[b / 32] &= ~(1u << (b % 32));
    }
    return v;
}

template <unsigned N>
std::vector<std::pair<std::string, TBigNum<N>>> secretClasses(const TBigNum<N>& n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    const unsigned L = bitLength(n);
    std::vector<std::pair<std::string, TBigNum<N>>> ks;
    TBigNum<N> k {};
    k.words[0] = 1;
    ks.emplace_back("1", k);
    k.words[0] = 2;
    ks.emplace_back("2", k);
    k = n;
    k.words[0] -= 1; // n is odd
    ks.emplace_back("n-1", k);
    k = TBigNum<N> {};
    setBit(k, L - 2);
    setBit(k, 7);
    setBit(k, 0);
    ks.emplace_back("low weight", k);
    ks.emplace_back("short", randomBits<N>(rng, L / 2));
    ks.emplace_back("zero digits", zeroDigits<N, false>(rng, L - 1));
    ks.emplace_back("zero digits (threaded comb)", zeroDigits<N, true>(rng, L - 1));
    ks.emplace_back("random", randomBits<N>(rng, L - 1));
    ks.emplace_back("random", randomBits<N>(rng, L - 1));
    return ks;
}

template <class Curve>
std::shared_ptr<Curve> unowned(Curve* c)
{
    return std::shared_ptr<Curve>(c, [](Curve*) {});
}

// serialCurve and mxCurve run over `counting`; reference is a curve over the plain field.
template <unsigned N, class Affine, class Prj, class Curve>
void checkUniform(const char* name, ectest::CountingField<N>& counting, Curve* serialCurve, Curve* mxCurve,
                  Curve* reference, const Affine& G, const TBigNum<N>& n, uint32_t h)
{
    const int savedThreads = omp_get_max_threads();
    omp_set_num_threads(2);
    const auto ks = secretClasses<N>(n, 0x5EC12E7 + N);
    const char* classes[] = {"plain", "two-thread ladder", "comb", "threaded comb"};
    const std::pair<uint8_t, int> kinds[] = {{0, 0}, {0, 1}, {1, 0}, {1, 4}};
    for (unsigned c = 0; c < 4; ++c) {
        SCOPED_TRACE(std::string(name) + ", " + classes[c]);
        const auto [pre, par] = kinds[c];
        std::unique_ptr<IAdditiveGroup<N, Affine>> g(createAdditiveGroup<N, Affine, Prj, Curve, NoRecord>(
            G, n, unowned(par == 0 ? serialCurve : mxCurve), h, pre, nullptr, par));
        ASSERT_TRUE(g);
        std::map<std::string, long> first;
        uint64_t firstOrder = 0;
        for (size_t i = 0; i < ks.size(); ++i) {
            const auto& [what, k] = ks[i];
            Affine want, got;
            reference->Mul(&G, &k, &want);
            counting.Reset();
            g->MulBase(k, got);
            EXPECT_TRUE(got.IsEqual(want)) << what;
            if (i == 0) {
                first = counting.calls;
                firstOrder = counting.order;
                EXPECT_EQ(first.count("Inverse"), 0u) << "the field's variable-time inversion";
                continue;
            }
            EXPECT_EQ(counting.calls, first) << "k: " << what;
            if (par == 0) {
                EXPECT_EQ(counting.order, firstOrder) << "order of the operations, k: " << what;
            }
        }
    }
    omp_set_num_threads(savedThreads);
}

template <unsigned M, bool Dstu>
void checkBinary()
{
    using H = ec2mtest::Curve2m<ec2mtest::CurveCfg<M, Dstu>>;
    H c;
    ectest::CountingField<M> counting(c.field.get());
    const auto rule = Dstu ? F2mCurveRule::Dstu4145 : F2mCurveRule::Generic;
    std::unique_ptr<typename H::Iface> serial(newF2mCurve<M>(rule, false, c.a, &c.b, &counting, c.order.get()));
    std::unique_ptr<typename H::Iface> mx(newF2mCurve<M>(rule, true, c.a, &c.b, &counting, c.order.get()));
    ASSERT_TRUE(serial && mx);
    const std::string name = (Dstu ? "DSTU 4145 m = " : "sect") + std::to_string(M);
    checkUniform<M, typename H::Affine, typename H::Prj>(name.c_str(), counting, serial.get(), mx.get(),
                                                         c.serial.get(), c.G, c.n, 2);
}

template <unsigned N, EcpCoef K>
void checkPrime(const char* name)
{
    using H = ecptest::Harness<N, K>;
    const ecptest::NamedCurve* named = nullptr;
    for (const auto& s : ecptest::allCurves())
        if (std::string(s.name) == name)
            named = &s;
    ASSERT_NE(named, nullptr);
    H h(*named);
    ectest::CountingField<N> counting(h.fp.get());
    const auto serial = h.build(&counting, false);
    const auto mx = h.build(&counting, true);
    checkUniform<N, typename H::Affine, typename H::Prj>(name, counting, serial.get(), mx.get(), h.serial.get(), h.G,
                                                         H::fromBn(h.n.get()), 1);
}

// The key agreement's product d*Q on a peer's point Q (the curve's ladder, not the group's
// base-point paths): the same field operations in the same order for every secret class.
template <unsigned M, bool Dstu>
void checkBinaryLadderOnPeer()
{
    using H = ec2mtest::Curve2m<ec2mtest::CurveCfg<M, Dstu>>;
    H c;
    ectest::CountingField<M> counting(c.field.get());
    const auto rule = Dstu ? F2mCurveRule::Dstu4145 : F2mCurveRule::Generic;
    std::unique_ptr<typename H::Iface> serial(newF2mCurve<M>(rule, false, c.a, &c.b, &counting, c.order.get()));
    ASSERT_TRUE(serial);
    std::mt19937_64 rng(0xEC0D + M);
    const typename H::Affine Q = c.randomPoint(rng);
    const auto ks = secretClasses<M>(c.n, 0xD1 + M);
    std::map<std::string, long> first;
    uint64_t firstOrder = 0;
    for (size_t i = 0; i < ks.size(); ++i) {
        const auto& [what, k] = ks[i];
        SCOPED_TRACE(std::to_string(M) + ", k: " + what);
        typename H::Affine got;
        counting.Reset();
        serial->Mul(&Q, &k, &got);
        EXPECT_TRUE(got.IsEqual(c.osslMul(Q, k)));
        if (i == 0) {
            first = counting.calls;
            firstOrder = counting.order;
            EXPECT_EQ(first.count("Inverse"), 0u) << "the field's variable-time inversion";
            continue;
        }
        EXPECT_EQ(counting.calls, first);
        EXPECT_EQ(counting.order, firstOrder);
    }
}

TEST(GroupUniform, BinaryLadderOnPeerPoint)
{
    checkBinaryLadderOnPeer<283, false>();
    checkBinaryLadderOnPeer<409, false>();
    checkBinaryLadderOnPeer<257, true>();
}

TEST(GroupUniform, BinaryCurves)
{
    checkBinary<257, true>();
    checkBinary<431, true>();
    checkBinary<283, false>();
}

TEST(GroupUniform, PrimeCurves)
{
    checkPrime<256, EcpCoef::SmallA>("P256");
    checkPrime<384, EcpCoef::FieldA>("brainpoolP384r1");
    checkPrime<256, EcpCoef::Koblitz>("secp256k1");
}

} // namespace

// The two-thread ladder gives the serial result word for word, whether its regions get two
// threads, one (parallel regions off) or run nested inside callers' regions of 2 and 8.
// One region per ladder step makes this slow on a loaded machine, so the cases are few.
#include "ec2m_test_support.h"

#include <omp.h>

namespace {

using namespace ec2mtest;

template <class C>
class Ec2mThreads : public ::testing::Test {};
using ThreadCurves = ::testing::Types<CurveCfg<163, true>, CurveCfg<233, false>>;
TYPED_TEST_SUITE(Ec2mThreads, ThreadCurves, CurveName);

TYPED_TEST(Ec2mThreads, ThreadedLadderEqualsSerial)
{
    using K = Curve2m<TypeParam>;
    using Affine = typename K::Affine;
    using Num = typename K::Num;
    K c;
    std::mt19937_64 rng(kSeed + 17 * TypeParam::m);
    constexpr int kCases = 2;
    std::vector<Affine> pts(kCases), want(kCases);
    std::vector<Num> ks(kCases);
    for (int i = 0; i < kCases; ++i) {
        pts[i] = c.randomPoint(rng);
        ks[i] = c.randomScalar(rng);
        c.serial->Mul(&pts[i], &ks[i], &want[i]);
    }
    const auto same = [](const Affine& a, const Affine& b) {
        return std::memcmp(a.X.words, b.X.words, 4 * Affine::S) == 0 &&
               std::memcmp(a.Y.words, b.Y.words, 4 * Affine::S) == 0;
    };

    const int savedLevels = omp_get_max_active_levels();
    struct Setup {
        int levels;     // 0: every region runs on one thread
        int outer;      // callers' threads (1: a plain call)
    };
    for (const Setup s : {Setup {0, 1}, Setup {1, 1}, Setup {1, 2}, Setup {2, 2}, Setup {1, 8}, Setup {2, 8}}) {
        SCOPED_TRACE("levels " + std::to_string(s.levels) + ", outer threads " + std::to_string(s.outer));
        omp_set_max_active_levels(s.levels);
        std::vector<int> ok(size_t(s.outer) * kCases, 0);
#pragma omp parallel for num_threads(s.outer) schedule(static, 1) collapse(2)
        for (int t = 0; t < s.outer; ++t)
            for (int i = 0; i < kCases; ++i) {
                Affine r;
                c.threaded->Mul(&pts[i], &ks[i], &r);
                ok[size_t(t) * kCases + i] = same(r, want[i]) ? 1 : 0;
            }
        for (int v : ok)
            EXPECT_EQ(v, 1);
    }
    omp_set_max_active_levels(savedLevels);
}

} // namespace

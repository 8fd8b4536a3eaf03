// ECDSA and EC-GDSA over the FIPS binary curves B-163 .. B-571 (cofactor 2, and orders one
// bit shorter than m on B-283 and B-571): both directions against OpenSSL's ECDSA, and
// EC-GDSA against a reference computed with OpenSSL's point and modular arithmetic.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "signature/ecdsa_core.h"

#include "ec/ecgroup.h"
#include "ec/tests/ec2m_test_support.h"
#include "rng/simple_rng.h"
#include "support/fake_rng.h"

#include <openssl/ecdsa.h>

#include <algorithm>

namespace {

using namespace ec2mtest;

struct NoRecord {
    const uint8_t* combTable;
};

class MtRng : public testrng::FakeRngBase {
public:
    explicit MtRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }

private:
    std::mt19937_64 m_g;
};

using FipsBinary = ::testing::Types<CurveCfg<163, false>, CurveCfg<233, false>, CurveCfg<283, false>,
                                    CurveCfg<409, false>, CurveCfg<571, false>>;

template <class C>
class ECSchemeBinary : public ::testing::Test {};
TYPED_TEST_SUITE(ECSchemeBinary, FipsBinary, CurveName);

TYPED_TEST(ECSchemeBinary, ECDSABothWaysAndECGDSAReference)
{
    using Cv = Curve2m<TypeParam>;
    constexpr unsigned M = Cv::m;
    using Num = typename Cv::Num;
    using Affine = typename Cv::Affine;
    Cv c;
    auto curve = std::shared_ptr<typename Cv::Iface>(c.serial.get(), [](typename Cv::Iface*) {});
    std::unique_ptr<IAdditiveGroup<M, Affine>> group(
        createAdditiveGroup<M, Affine, typename Cv::Prj, typename Cv::Iface, NoRecord>(c.G, c.n, curve, 2, 0, nullptr,
                                                                                     GROUP_SERIAL));
    const TECDomain<M, Affine, typename Cv::Iface> dom {c.order.get(), group.get(), c.serial.get()};
    std::mt19937_64 rnd(kSeed + M);
    MtRng rng(M);
    BN_CTX* ctx = c.ctx.get();
    const BIGNUM* n = EC_GROUP_get0_order(c.group.get());
    auto toBn = [](const Num& v) { return bnFromWords(v.words, Num::kWords); };
    auto fromBn = [](const BIGNUM* b) {
        Num v {};
        wordsFromBn(b, &v);
        return v;
    };

    for (int round = 0; round < 2; ++round) {
        Num d = c.randomScalar(rnd);
        if (Num::IsZero(&d))
            d.words[0] = 1;
        Bn dBn = toBn(d);
        Affine Q;
        ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(dom, d, Q)), SC_OK);
        EXPECT_EQ(ecValidatePublicKey(dom, Q), SC_OK);
        std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> key(EC_KEY_new(), &EC_KEY_free);
        ASSERT_EQ(EC_KEY_set_group(key.get(), c.group.get()), 1);
        ASSERT_EQ(EC_KEY_set_private_key(key.get(), dBn.get()), 1);
        ASSERT_EQ(EC_KEY_set_public_key(key.get(), c.toOssl(Q).get()), 1);
        ASSERT_EQ(EC_KEY_check_key(key.get()), 1);

        for (size_t len : {size_t(20), size_t((M + 7) / 8), size_t(ecMaxHashBytes<M>())}) {
            std::vector<uint8_t> be(len);
            for (auto& b : be)
                b = uint8_t(rnd());
            std::vector<uint8_t> le(be.rbegin(), be.rend());
            SCOPED_TRACE("len " + std::to_string(len));

            Num r, s;
            ASSERT_EQ((ecSign<ECScheme::ECDSA>(dom, &rng, d, le.data(), uint32_t(len), r, s)), SC_OK);
            ECDSA_SIG* sig = ECDSA_SIG_new();
            ECDSA_SIG_set0(sig, toBn(r).release(), toBn(s).release());
            EXPECT_EQ(ECDSA_do_verify(be.data(), int(len), sig, key.get()), 1);
            ECDSA_SIG_free(sig);

            BIGNUM *kinv = nullptr, *rp = nullptr;
            ASSERT_EQ(ECDSA_sign_setup(key.get(), ctx, &kinv, &rp), 1);
            ECDSA_SIG* theirs = ECDSA_do_sign_ex(be.data(), int(len), kinv, rp, key.get());
            BN_clear_free(kinv);
            BN_clear_free(rp);
            ASSERT_NE(theirs, nullptr);
            const Num tr = fromBn(ECDSA_SIG_get0_r(theirs));
            Num ts = fromBn(ECDSA_SIG_get0_s(theirs));
            ECDSA_SIG_free(theirs);
            EXPECT_EQ((ecVerify<ECScheme::ECDSA>(dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);
            ts.words[0] ^= 1;
            EXPECT_NE((ecVerify<ECScheme::ECDSA>(dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);

            // EC-GDSA with a nonce fed through the test generator.
            Num k = c.randomScalar(rnd);
            if (Num::IsZero(&k))
                k.words[0] = 1;
            std::vector<uint8_t> kb((M + 7) / 8);
            std::memcpy(kb.data(), k.words, kb.size());
            CTestRand trng(0);
            ASSERT_EQ(trng.Init(kb.data(), uint32_t(kb.size())), SC_OK);
            ASSERT_EQ((ecSign<ECScheme::ECGDSA>(dom, &trng, d, le.data(), uint32_t(len), r, s)), SC_OK);
            Bn e(BN_bin2bn(be.data(), int(len), nullptr));
            const int excess = int(8 * len) - BN_num_bits(n);
            if (excess > 0)
                BN_rshift(e.get(), e.get(), excess);
            BN_nnmod(e.get(), e.get(), n, ctx);
            Bn kBn = toBn(k), x(BN_new()), rr(BN_new()), ss(BN_new());
            EcPoint R(EC_POINT_new(c.group.get()));
            ASSERT_EQ(EC_POINT_mul(c.group.get(), R.get(), kBn.get(), nullptr, nullptr, ctx), 1);
            ASSERT_EQ(EC_POINT_get_affine_coordinates(c.group.get(), R.get(), x.get(), nullptr, ctx), 1);
            BN_nnmod(rr.get(), x.get(), n, ctx);
            BN_mod_mul(ss.get(), kBn.get(), rr.get(), n, ctx);
            BN_mod_sub(ss.get(), ss.get(), e.get(), n, ctx);
            BN_mod_mul(ss.get(), ss.get(), dBn.get(), n, ctx);
            EXPECT_EQ(BN_cmp(toBn(r).get(), rr.get()), 0);
            EXPECT_EQ(BN_cmp(toBn(s).get(), ss.get()), 0);
            Affine Qg;
            ASSERT_EQ((ecPublicKey<ECScheme::ECGDSA>(dom, d, Qg)), SC_OK);
            EXPECT_EQ((ecVerify<ECScheme::ECGDSA>(dom, Qg, le.data(), uint32_t(len), r, s)), SC_OK);
        }
    }
}

// A point of the curve outside the subgroup of order n (the cofactor is 2) is no public key.
TEST(ECSchemeBinaryKeys, PointOutsideTheSubgroupRefused)
{
    using Cv = Curve2m<CurveCfg<163, false>>;
    Cv c;
    auto curve = std::shared_ptr<Cv::Iface>(c.serial.get(), [](Cv::Iface*) {});
    std::unique_ptr<IAdditiveGroup<163, Cv::Affine>> group(
        createAdditiveGroup<163, Cv::Affine, Cv::Prj, Cv::Iface, NoRecord>(c.G, c.n, curve, 2, 0, nullptr,
                                                                           GROUP_SERIAL));
    const TECDomain<163, Cv::Affine, Cv::Iface> dom {c.order.get(), group.get(), c.serial.get()};
    MtRng rng(1);
    for (int i = 0; i < 16; ++i) {
        Cv::Affine P;
        ASSERT_EQ(c.serial->RandomPoint(&rng, &P), SC_OK);
        const int rc = ecValidatePublicKey(dom, P);
        if (!group->CheckOrder(P)) {
            EXPECT_EQ(rc, SC_BAD_POINT);
            return;
        }
        EXPECT_EQ(rc, SC_OK);
    }
    FAIL() << "no point of order 2n among the draws";
}

} // namespace

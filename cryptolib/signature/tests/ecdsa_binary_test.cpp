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
#include "signature/tests/loaded_public_key.h"
#include "support/fake_rng.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <algorithm>

namespace {

using namespace ec2mtest;

// Only fills the record type parameter of createAdditiveGroup. No object of it is made here, since
// the calls pass 0 and nullptr in the places that follow the curve data.
struct NoRecord {
    const uint8_t* combTable;
};

using MtRng = testrng::SeededRng<>;

using FipsBinary = ::testing::Types<CurveCfg<163, false>, CurveCfg<233, false>, CurveCfg<283, false>,
                                    CurveCfg<409, false>, CurveCfg<571, false>>;

template <class C>
class ECSchemeBinary : public ::testing::Test {};
TYPED_TEST_SUITE(ECSchemeBinary, FipsBinary, CurveName);

// Each round makes one key pair, hands it to OpenSSL as an EC_KEY, and then runs three digest
// lengths through it. ECDSA signatures cross in both directions. EC-GDSA has no counterpart in
// OpenSSL, so its r and s are recomputed from the formula with a known nonce.
TYPED_TEST(ECSchemeBinary, ECDSABothWaysAndECGDSAReference)
{
    using Cv = Curve2m<TypeParam>;
    constexpr unsigned M = Cv::m;
    using Num = typename Cv::Num;
    using Affine = typename Cv::Affine;
    // Must be declared first: the group, the domain and the OpenSSL pointers below all refer to
    // objects it holds, and reverse destruction order keeps it alive until they are gone.
    Cv c;
    // The deleter does nothing because c.serial already owns the curve; a normal shared_ptr would
    // free it a second time.
    auto curve = std::shared_ptr<typename Cv::Iface>(c.serial.get(), [](typename Cv::Iface*) {});
    std::unique_ptr<IAdditiveGroup<M, Affine>> group(
        createAdditiveGroup<M, Affine, typename Cv::Prj, typename Cv::Iface, NoRecord>(c.G, c.n, curve, 2, 0, nullptr,
                                                                                     GROUP_SERIAL));
    const TECDomain<M, Affine, typename Cv::Iface> dom {c.order.get(), group.get(), c.serial.get()};
    // Fixed seeds that differ by field degree make a failing run repeatable. This generator
    // supplies keys, digests and the EC-GDSA nonces, while rng is the one handed to ecSign for
    // ECDSA.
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
        // A private key must lie in 1..n-1; zero would give the point at infinity as the public
        // key.
        if (Num::IsZero(&d))
            d.words[0] = 1;
        Bn dBn = toBn(d);
        Affine Q;
        ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(dom, d, Q)), SC_OK);
        EXPECT_EQ(sigtest::loadAsFromOutside(dom.curve, Q), SC_OK);
        std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> key(EC_KEY_new(), &EC_KEY_free);
        ASSERT_EQ(EC_KEY_set_group(key.get(), c.group.get()), 1);
        ASSERT_EQ(EC_KEY_set_private_key(key.get(), dBn.get()), 1);
        ASSERT_EQ(EC_KEY_set_public_key(key.get(), c.toOssl(Q).get()), 1);
        // OpenSSL checks here that the point is on the curve, has order n and equals d*G, which is
        // an independent test of the ecPublicKey result.
        ASSERT_EQ(EC_KEY_check_key(key.get()), 1);

        // The lengths fall on both sides of the order's size. On B-163, 20 bytes are 160 bits and
        // are used whole, while 21 bytes are 168 bits and lose their last 5.
        for (size_t len : {size_t(20), size_t((M + 7) / 8), size_t(ecMaxHashBytes<M>())}) {
            std::vector<uint8_t> be(len);
            for (auto& b : be)
                b = uint8_t(rnd());
            // The library's sign and verify take the digest least significant byte first, OpenSSL
            // takes it most significant first, so both orders of the same bytes are kept.
            std::vector<uint8_t> le(be.rbegin(), be.rend());
            SCOPED_TRACE("len " + std::to_string(len));

            Num r, s;
            ASSERT_EQ((ecSign<ECScheme::ECDSA>(dom, &rng, d, le.data(), uint32_t(len), r, s)), SC_OK);
            ECDSA_SIG* sig = ECDSA_SIG_new();
            // ECDSA_SIG_set0 takes ownership of both numbers, hence release(); ECDSA_SIG_free then
            // frees them along with the signature.
            ECDSA_SIG_set0(sig, toBn(r).release(), toBn(s).release());
            EXPECT_EQ(ECDSA_do_verify(be.data(), int(len), sig, key.get()), 1);
            ECDSA_SIG_free(sig);

            BIGNUM *kinv = nullptr, *rp = nullptr;
            ASSERT_EQ(ECDSA_sign_setup(key.get(), ctx, &kinv, &rp), 1);
            ECDSA_SIG* theirs = ECDSA_do_sign_ex(be.data(), int(len), kinv, rp, key.get());
            // ECDSA_do_sign_ex leaves the precomputed pair to the caller. It is freed before the
            // assertion so that a failed signing does not leak it.
            BN_clear_free(kinv);
            BN_clear_free(rp);
            ASSERT_NE(theirs, nullptr);
            const Num tr = fromBn(ECDSA_SIG_get0_r(theirs));
            Num ts = fromBn(ECDSA_SIG_get0_s(theirs));
            ECDSA_SIG_free(theirs);
            EXPECT_EQ((ecVerify<ECScheme::ECDSA>(dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);
            // Changing the lowest bit moves s by one, so the same digest and r must no longer
            // verify. Any error code is accepted.
            ts.words[0] ^= 1;
            EXPECT_NE((ecVerify<ECScheme::ECDSA>(dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);

            // EC-GDSA with a nonce fed through the test generator.
            Num k = c.randomScalar(rnd);
            // Zero is no valid nonce, as 0*G has no affine x coordinate to take r from.
            if (Num::IsZero(&k))
                k.words[0] = 1;
            std::vector<uint8_t> kb((M + 7) / 8);
            // Copies the low bytes of the little-endian words, 21 of them for B-163, so that the
            // signer draws exactly this k and its output can be compared number for number.
            std::memcpy(kb.data(), k.words, kb.size());
            CTestRand trng(0);
            ASSERT_EQ(trng.Init(kb.data(), uint32_t(kb.size())), SC_OK);
            ASSERT_EQ((ecSign<ECScheme::ECGDSA>(dom, &trng, d, le.data(), uint32_t(len), r, s)), SC_OK);
            Bn e(BN_bin2bn(be.data(), int(len), nullptr));
            // Keeps only the leftmost bits of the digest, as many as n has. The subtraction is
            // done in int because it goes negative for short digests: 160 - 163 = -3 means no
            // shift.
            const int excess = int(8 * len) - BN_num_bits(n);
            if (excess > 0)
                BN_rshift(e.get(), e.get(), excess);
            // A value cut to the bit length of n can still be as large as n or larger, so it is
            // reduced as well.
            BN_nnmod(e.get(), e.get(), n, ctx);
            Bn kBn = toBn(k), x(BN_new()), rr(BN_new()), ss(BN_new());
            EcPoint R(EC_POINT_new(c.group.get()));
            ASSERT_EQ(EC_POINT_mul(c.group.get(), R.get(), kBn.get(), nullptr, nullptr, ctx), 1);
            ASSERT_EQ(EC_POINT_get_affine_coordinates(c.group.get(), R.get(), x.get(), nullptr, ctx), 1);
            BN_nnmod(rr.get(), x.get(), n, ctx);
            // Builds s = d*(k*r - e) mod n, with r the x coordinate of k*G mod n. With n = 11, d =
            // 3, k = 5, r = 4 and e = 7: 20 mod 11 = 9, 9 - 7 = 2, and 2*3 = 6. No inverse is
            // needed when signing.
            BN_mod_mul(ss.get(), kBn.get(), rr.get(), n, ctx);
            BN_mod_sub(ss.get(), ss.get(), e.get(), n, ctx);
            BN_mod_mul(ss.get(), ss.get(), dBn.get(), n, ctx);
            EXPECT_EQ(BN_cmp(toBn(r).get(), rr.get()), 0);
            EXPECT_EQ(BN_cmp(toBn(s).get(), ss.get()), 0);
            // EC-GDSA uses the inverse of d times G as its public key, so the ECDSA point Q cannot
            // be reused for this check.
            Affine Qg;
            ASSERT_EQ((ecPublicKey<ECScheme::ECGDSA>(dom, d, Qg)), SC_OK);
            EXPECT_EQ((ecVerify<ECScheme::ECGDSA>(dom, Qg, le.data(), uint32_t(len), r, s)), SC_OK);
        }
    }
}

// RFC 6979 A.2.8: B-163, message "sample", the nonce fed through the test generator. The
// SHA-224 and SHA-256 digests are longer than n (163 bits) and are cut to their leftmost bits.
TEST(ECDSAKnownAnswerBinary, Rfc6979B163)
{
    struct Case {
        const char *md, *k, *r, *s;
    };
    // SHA-1 gives 160 bits and is used whole; SHA-224 loses 61 bits and SHA-256 loses 93.
    const Case cases[] = {
        {"SHA1", "0707A94C3D352E0A9FE49FB12F264992152A20004", "153FEBD179A69B6122DEBF5BC61EB947B24C93526",
         "37AC9C670F8CF18045049BAE7DD35553545C19E49"},
        {"SHA224", "3B24C5E2C2D935314EABF57A6484289B291ADFE3F", "0A379E69C44F9C16EA3215EA39EB1A9B5D58CC955",
         "04BAFF5308DA2A7FE2C1742769265AD3ED1D24E74"},
        {"SHA256", "3D7086A59E6981064A9CDB684653F3A81B6EC0F0B", "134E00F78FC1CB9501675D91C401DE20DDF228CDC",
         "373273AEC6C36CB7BAFBB1903A5F5EA6A1D50B624"},
    };
    using Cv = Curve2m<CurveCfg<163, false>>;
    using Num = Cv::Num;
    Cv c;
    auto curve = std::shared_ptr<Cv::Iface>(c.serial.get(), [](Cv::Iface*) {});
    std::unique_ptr<IAdditiveGroup<163, Cv::Affine>> group(
        createAdditiveGroup<163, Cv::Affine, Cv::Prj, Cv::Iface, NoRecord>(c.G, c.n, curve, 2, 0, nullptr,
                                                                           GROUP_SERIAL));
    const TECDomain<163, Cv::Affine, Cv::Iface> dom {c.order.get(), group.get(), c.serial.get()};
    const Num d = fromBigEndianHex<Num>("035318FC447D48D7E6BC93B48617DDDEDF26AA658F");
    Cv::Affine Q;
    ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(dom, d, Q)), SC_OK);
    // Only the x coordinate is compared with the expected value; y is exercised through the
    // verification below.
    EXPECT_EQ(std::memcmp(Q.X.words, fromBigEndianHex<Cv::Poly>("0126CF562D95A1D77D387BA75A3EA3A1407F23425A").words,
                          4 * Cv::Poly::kWords),
              0);
    const std::string msg = "sample";
    for (const Case& t : cases) {
        SCOPED_TRACE(t.md);
        const EVP_MD* md = EVP_get_digestbyname(t.md);
        ASSERT_NE(md, nullptr);
        std::vector<uint8_t> e(EVP_MD_get_size(md));
        unsigned len = 0;
        ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), e.data(), &len, md, nullptr), 1);
        std::reverse(e.begin(), e.end());
        // The table holds 41 hex digits per number, enough for 163 bits; the leading zero fills
        // them up to 21 whole bytes.
        const Num k = fromBigEndianHex<Num>(std::string("0") + t.k);
        CTestRand rng(0);
        // 21 bytes is 163 bits rounded up, the whole nonce for this curve.
        ASSERT_EQ(rng.Init(reinterpret_cast<const uint8_t*>(k.words), 21), SC_OK);
        Num r, s;
        ASSERT_EQ((ecSign<ECScheme::ECDSA>(dom, &rng, d, e.data(), uint32_t(e.size()), r, s)), SC_OK);
        const Num wr = fromBigEndianHex<Num>(std::string("0") + t.r), ws = fromBigEndianHex<Num>(std::string("0") + t.s);
        EXPECT_EQ(Num::Compare(&r, &wr), 0);
        EXPECT_EQ(Num::Compare(&s, &ws), 0);
        EXPECT_EQ((ecVerify<ECScheme::ECDSA>(dom, Q, e.data(), uint32_t(e.size()), r, s)), SC_OK);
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
    // The full group has order 2n, so half of the curve's points lie outside the subgroup. Points
    // inside it that come up first must load normally, and the test ends at the first one outside.
    for (int i = 0; i < 16; ++i) {
        Cv::Affine P;
        ASSERT_EQ(c.serial->RandomPoint(&rng, &P), SC_OK);
        const int rc = sigtest::loadAsFromOutside(dom.curve, P);
        // CheckOrder decides which result to expect from the key loader for this point.
        if (!group->CheckOrder(P)) {
            EXPECT_EQ(rc, SC_BAD_POINT);
            return;
        }
        EXPECT_EQ(rc, SC_OK);
    }
    // Reached only if every draw was in the subgroup; the refusal was then never exercised, so the
    // test must not pass.
    FAIL() << "no point of order 2n among the draws";
}

} // namespace

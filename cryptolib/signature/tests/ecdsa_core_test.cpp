// ECDSA and EC-GDSA over the prime curve groups: RFC 6979 A.2.5 known answers, both
// directions against OpenSSL's ECDSA, EC-GDSA against a reference computed with OpenSSL's
// point and modular arithmetic, the refusals (bad keys, failing generators, out-of-range
// signatures, invalid public keys) and the uniformity of the nonce.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "signature/ecdsa_core.h"

#include "ec/ecgroup.h"
#include "ec/tests/ecp_test_support.h"
#include "rng/simple_rng.h"

#include <openssl/ecdsa.h>
#include <openssl/sha.h>

#include <algorithm>

namespace {

using namespace ecptest;

class MtRng : public testrng::FakeRngBase {
public:
    explicit MtRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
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

struct NoRecord {
    const uint8_t* combTable;
};

// The harness's curve behind a plain group, as the key classes see it.
template <class H>
struct Scheme {
    using Dom = TECDomain<H::N, typename H::Affine, typename H::Curve>;
    std::shared_ptr<typename H::Curve> curve;
    std::unique_ptr<IAdditiveGroup<H::N, typename H::Affine>> group;
    Dom dom;

    explicit Scheme(H& h)
    {
        curve = std::shared_ptr<typename H::Curve>(h.serial.get(), [](typename H::Curve*) {});
        group.reset(createAdditiveGroup<H::N, typename H::Affine, typename H::Prj, typename H::Curve, NoRecord>(
            h.G, H::fromBn(h.n.get()), curve, 1, 0, nullptr, GROUP_SERIAL));
        dom = Dom {h.fn.get(), group.get(), h.serial.get()};
    }
};

std::vector<uint8_t> reversed(std::vector<uint8_t> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

std::vector<uint8_t> sha256(const std::string& m)
{
    std::vector<uint8_t> d(32);
    SHA256(reinterpret_cast<const uint8_t*>(m.data()), m.size(), d.data());
    return d;
}

template <class H>
std::vector<uint8_t> leBytes(const typename H::Num& v)
{
    std::vector<uint8_t> out((H::N + 7) / 8);
    std::memcpy(out.data(), v.words, out.size());
    return out;
}

// ---- RFC 6979 A.2.5: P-256 with SHA-256, the nonce fed through the test generator

TEST(ECDSAKnownAnswer, Rfc6979P256Sha256)
{
    struct Case {
        const char *msg, *k, *r, *s;
    };
    const Case cases[] = {
        {"sample", "A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60",
         "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {"test", "D16B6AE827F17175E040871A1C7EC3500192C4C92677336EC2537ACAEE0008E0",
         "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
         "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
    };
    const NamedCurve& p256 = allCurves()[2];
    ASSERT_STREQ(p256.name, "P256");
    withCurve(p256, [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        if constexpr (H::N == 256) {
            Scheme<H> sc(h);
            const auto d = H::fromBn(bnHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721").get());
            typename H::Affine Q;
            ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_OK);
            EXPECT_EQ(BN_cmp(H::toBn(Q.X).get(),
                             bnHex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6").get()),
                      0);
            for (const Case& c : cases) {
                CTestRand rng(0);
                const auto k = leBytes<H>(H::fromBn(bnHex(c.k).get()));
                ASSERT_EQ(rng.Init(k.data(), uint32_t(k.size())), SC_OK);
                const auto e = reversed(sha256(c.msg));
                typename H::Num r, s;
                ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), uint32_t(e.size()), r, s)), SC_OK);
                EXPECT_EQ(BN_cmp(H::toBn(r).get(), bnHex(c.r).get()), 0) << c.msg;
                EXPECT_EQ(BN_cmp(H::toBn(s).get(), bnHex(c.s).get()), 0) << c.msg;
                EXPECT_EQ(rng.ShortRequests(), 0u);
                EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, e.data(), uint32_t(e.size()), r, s)), SC_OK);
            }
        }
    });
}

// ---- OpenSSL side by side on every prime curve

class ECSchemePrime : public ::testing::TestWithParam<NamedCurve> {};
INSTANTIATE_TEST_SUITE_P(Named, ECSchemePrime, ::testing::ValuesIn(allCurves()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ECSchemePrime, ECDSABothWaysWithOpenSSL)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        if (!h.fn)
            GTEST_SKIP() << "secp224k1 is served at 225 bits";
        Scheme<H> sc(h);
        MtRng rng(0x5EC0 + GetParam().nid);
        const auto ctx = h.ctx.get();
        for (int round = 0; round < 3; ++round) {
            Bn dBn = h.randomBelow(h.n.get());
            if (BN_is_zero(dBn.get()))
                BN_one(dBn.get());
            const auto d = H::fromBn(dBn.get());
            typename H::Affine Q;
            ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_OK);
            EXPECT_EQ(ecValidatePublicKey(sc.dom, Q), SC_OK);

            std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> key(EC_KEY_new(), &EC_KEY_free);
            ASSERT_EQ(EC_KEY_set_group(key.get(), h.grp.get()), 1);
            ASSERT_EQ(EC_KEY_set_private_key(key.get(), dBn.get()), 1);
            ASSERT_EQ(EC_KEY_set_public_key(key.get(), h.toPoint(Q).get()), 1);
            ASSERT_EQ(EC_KEY_check_key(key.get()), 1) << "our d*G is OpenSSL's public key";

            // Digests shorter than, as long as and longer than n: OpenSSL keeps the leftmost bits too.
            for (size_t len : {20u, (H::N + 7) / 8, 64u}) {
                if (len > ecMaxHashBytes<H::N>())
                    continue;
                std::vector<uint8_t> be(len);
                for (auto& b : be)
                    b = uint8_t(h.rnd());
                const auto le = reversed(be);
                typename H::Num r, s;
                ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, le.data(), uint32_t(len), r, s)), SC_OK);
                ECDSA_SIG* sig = ECDSA_SIG_new();
                ECDSA_SIG_set0(sig, H::toBn(r).release(), H::toBn(s).release());
                EXPECT_EQ(ECDSA_do_verify(be.data(), int(len), sig, key.get()), 1) << "len " << len;
                ECDSA_SIG_free(sig);

                // OpenSSL signs with a nonce of its own making, passed in precomputed.
                BIGNUM *kinv = nullptr, *rp = nullptr;
                ASSERT_EQ(ECDSA_sign_setup(key.get(), ctx, &kinv, &rp), 1);
                ECDSA_SIG* theirs = ECDSA_do_sign_ex(be.data(), int(len), kinv, rp, key.get());
                BN_clear_free(kinv);
                BN_clear_free(rp);
                ASSERT_NE(theirs, nullptr);
                const auto tr = H::fromBn(ECDSA_SIG_get0_r(theirs));
                auto ts = H::fromBn(ECDSA_SIG_get0_s(theirs));
                ECDSA_SIG_free(theirs);
                EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);
                // One bit of the digest changed.
                auto bad = le;
                bad[len - 1] ^= 0x80;
                EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, bad.data(), uint32_t(len), tr, ts)), SC_MISMATCH);
                ts.words[0] ^= 1;
                EXPECT_NE((ecVerify<ECScheme::ECDSA>(sc.dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);
            }
        }
    });
}

// EC-GDSA: Q = d^-1 G, r = x(kG) mod n, s = (k r - e) d mod n, recomputed with OpenSSL's
// EC_POINT_mul and BN_mod_* from the same k (fed through the test generator).
TEST_P(ECSchemePrime, ECGDSAAgainstOpenSSLReference)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        if (!h.fn)
            GTEST_SKIP() << "secp224k1 is served at 225 bits";
        Scheme<H> sc(h);
        const auto ctx = h.ctx.get();
        const BIGNUM* n = h.n.get();
        for (int round = 0; round < 2; ++round) {
            Bn dBn = h.randomBelow(n), kBn = h.randomBelow(n);
            if (BN_is_zero(dBn.get()))
                BN_one(dBn.get());
            if (BN_is_zero(kBn.get()))
                BN_one(kBn.get());
            const auto d = H::fromBn(dBn.get());
            std::vector<uint8_t> be(round == 0 ? 20 : ecMaxHashBytes<H::N>());
            for (auto& b : be)
                b = uint8_t(h.rnd());
            const auto le = reversed(be);

            CTestRand rng(0);
            const auto kb = leBytes<H>(H::fromBn(kBn.get()));
            ASSERT_EQ(rng.Init(kb.data(), uint32_t(kb.size())), SC_OK);
            typename H::Num r, s;
            ASSERT_EQ((ecSign<ECScheme::ECGDSA>(sc.dom, &rng, d, le.data(), uint32_t(le.size()), r, s)), SC_OK);

            // Reference: e = leftmost bitlen(n) bits of the digest, mod n.
            Bn e(BN_bin2bn(be.data(), int(be.size()), nullptr));
            const int excess = int(8 * be.size()) - BN_num_bits(n);
            if (excess > 0)
                BN_rshift(e.get(), e.get(), excess);
            BN_nnmod(e.get(), e.get(), n, ctx);
            Pt R(EC_POINT_new(h.grp.get()));
            ASSERT_EQ(EC_POINT_mul(h.grp.get(), R.get(), kBn.get(), nullptr, nullptr, ctx), 1);
            Bn x(BN_new()), rr(BN_new()), ss(BN_new());
            ASSERT_EQ(EC_POINT_get_affine_coordinates(h.grp.get(), R.get(), x.get(), nullptr, ctx), 1);
            BN_nnmod(rr.get(), x.get(), n, ctx);
            BN_mod_mul(ss.get(), kBn.get(), rr.get(), n, ctx);
            BN_mod_sub(ss.get(), ss.get(), e.get(), n, ctx);
            BN_mod_mul(ss.get(), ss.get(), dBn.get(), n, ctx);
            EXPECT_EQ(BN_cmp(H::toBn(r).get(), rr.get()), 0);
            EXPECT_EQ(BN_cmp(H::toBn(s).get(), ss.get()), 0);

            // The public key d^-1 G, and the signature verifies under it only.
            Bn dinv(BN_mod_inverse(nullptr, dBn.get(), n, ctx));
            Pt Qref(EC_POINT_new(h.grp.get()));
            ASSERT_EQ(EC_POINT_mul(h.grp.get(), Qref.get(), dinv.get(), nullptr, nullptr, ctx), 1);
            typename H::Affine Q, Qdsa;
            ASSERT_EQ((ecPublicKey<ECScheme::ECGDSA>(sc.dom, d, Q)), SC_OK);
            EXPECT_TRUE(samePoint(Q, h.fromPoint(Qref.get())));
            EXPECT_EQ((ecVerify<ECScheme::ECGDSA>(sc.dom, Q, le.data(), uint32_t(le.size()), r, s)), SC_OK);
            ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Qdsa)), SC_OK);
            EXPECT_EQ((ecVerify<ECScheme::ECGDSA>(sc.dom, Qdsa, le.data(), uint32_t(le.size()), r, s)), SC_MISMATCH);
        }
    });
}

// ---- refusals

TEST(ECSchemeErrors, KeysGeneratorsSignaturesAndPoints)
{
    withCurve(allCurves()[2], [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        using Num = typename H::Num;
        Scheme<H> sc(h);
        const std::vector<uint8_t> e(32, 0x5A);
        Num r, s;
        MtRng rng(7);
        const Num n = H::fromBn(h.n.get());
        Num zero {};
        // d = 0 and d >= n are no keys.
        for (const Num& d : {zero, n}) {
            typename H::Affine Q;
            EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_BAD_KEY);
            EXPECT_EQ((ecSign<ECScheme::ECGDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_BAD_KEY);
            EXPECT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_BAD_KEY);
        }
        const Num d = H::fromBn(bnWord(12345).get());
        // A failing generator is an error, and no half-made signature is left behind.
        rng.m_fail = true;
        r.words[0] = s.words[0] = 1;
        EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_NOT_READY);
        EXPECT_TRUE(Num::IsZero(&r) && Num::IsZero(&s));
        // An exhausted test generator (it answers 0 and gives nothing) ends in an error, not a hang.
        CTestRand empty(0);
        EXPECT_NE((ecSign<ECScheme::ECDSA>(sc.dom, &empty, d, e.data(), 32, r, s)), SC_OK);
        EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, nullptr, d, e.data(), 32, r, s)), SC_BAD_SEQUENCE);
        rng.m_fail = false;
        ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_OK);
        // The hash limit is 8 * ceil(N/32) bytes.
        const std::vector<uint8_t> longHash(65, 1);
        EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, longHash.data(), 65, r, s)), SC_BAD_LENGTH);

        typename H::Affine Q;
        ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_OK);
        // r or s zero or not below n.
        for (int which = 0; which < 4; ++which) {
            Num rr = r, ss = s;
            Num& v = which % 2 ? ss : rr;
            v = which < 2 ? zero : n;
            EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, e.data(), 32, rr, ss)), SC_BAD_LENGTH) << which;
        }
        // r + n names the same x mod n but is refused.
        Num rn = r;
        Num::AddInPlace(&rn, &n);
        EXPECT_NE((ecVerify<ECScheme::ECDSA>(sc.dom, Q, e.data(), 32, rn, s)), SC_OK);

        // Public keys from outside.
        EXPECT_EQ(ecValidatePublicKey(sc.dom, Q), SC_OK);
        typename H::Affine bad = Q;
        bad.SetZero();
        EXPECT_EQ(ecValidatePublicKey(sc.dom, bad), SC_INFINITY);
        bad = Q;
        bad.Y.words[0] ^= 1;
        EXPECT_EQ(ecValidatePublicKey(sc.dom, bad), SC_BAD_POINT);
        // x + p: the same point modulo p, not a reduced coordinate.
        bad = Q;
        const Num p = H::fromBn(h.p.get());
        Num::AddInPlace(&bad.X, &p);
        EXPECT_EQ(ecValidatePublicKey(sc.dom, bad), SC_BAD_POINT);
    });
}

// The nonce is uniform in [0, n): on brainpoolP256r1 (n / 2^256 = 0.66) one subtraction of
// n instead of rejection would put about 68 % of the nonces below n/2. The nonce of each
// signature is recovered as k = s^-1 (e + d r) mod n.
TEST(ECSchemeNonce, UniformOnBrainpoolP256r1)
{
    const auto& curves = allCurves();
    const auto it = std::find_if(curves.begin(), curves.end(),
                                 [](const NamedCurve& c) { return std::string(c.name) == "brainpoolP256r1"; });
    ASSERT_NE(it, curves.end());
    withCurve(*it, [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        Scheme<H> sc(h);
        MtRng rng(0xB0256);
        const auto ctx = h.ctx.get();
        const BIGNUM* n = h.n.get();
        Bn half(BN_new());
        BN_rshift1(half.get(), n);
        Bn dBn = bnHex("1234567890ABCDEF1234567890ABCDEF");
        const auto d = H::fromBn(dBn.get());
        const std::vector<uint8_t> le(32, 0x33);
        Bn e(BN_bin2bn(reversed(le).data(), 32, nullptr));
        BN_nnmod(e.get(), e.get(), n, ctx);
        constexpr int kSigs = 800;
        int below = 0;
        for (int i = 0; i < kSigs; ++i) {
            typename H::Num r, s;
            ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, le.data(), 32, r, s)), SC_OK);
            Bn k(BN_new()), t(BN_new());
            BN_mod_mul(t.get(), dBn.get(), H::toBn(r).get(), n, ctx);
            BN_mod_add(t.get(), t.get(), e.get(), n, ctx);
            Bn sinv(BN_mod_inverse(nullptr, H::toBn(s).get(), n, ctx));
            BN_mod_mul(k.get(), t.get(), sinv.get(), n, ctx);
            below += BN_cmp(k.get(), half.get()) < 0;
        }
        // Fixed seed; sigma is 1.8 %, and the biased draw would sit 10 sigma away.
        EXPECT_NEAR(double(below) / kSigs, 0.5, 0.07);
    });
}

} // namespace

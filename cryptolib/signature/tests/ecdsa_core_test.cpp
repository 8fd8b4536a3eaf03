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
#include "signature/tests/loaded_public_key.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

namespace {

using namespace ecptest;

// Deterministic generator for the signer: a given seed always yields the same byte stream, so
// nonces and test outcomes repeat from run to run.
class MtRng : public testrng::FakeRngBase {
public:
    explicit MtRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        // Checked before anything is written, so a failing call leaves the caller's buffer as it
        // was. A signer that went on regardless would be working with bytes it did not get from
        // here.
        if (m_fail)
            return SC_NOT_READY;
        // Each output byte costs one 64-bit draw, of which the low 8 bits are kept. The stream
        // therefore depends on the total number of bytes asked for and not on how the requests are
        // split.
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }
    bool m_fail = false;

private:
    std::mt19937_64 m_g;
};

// Fills the record type parameter of createAdditiveGroup; no object of it is created in these
// tests.
struct NoRecord {
    const uint8_t* combTable;
};

// The harness's curve behind a plain group, as the key classes see it.
template <class H>
struct Scheme {
    using Dom = TECDomain<H::N, typename H::Affine, typename H::Curve>;
    std::shared_ptr<typename H::Curve> curve;
    std::unique_ptr<IAdditiveGroup<H::N, typename H::Affine>> group;
    // Carries plain pointers into the harness and into `group`, so it may be used only while both
    // the harness and this Scheme are alive.
    Dom dom;

    explicit Scheme(H& h)
    {
        // The harness keeps owning the curve: the empty deleter gives the group the shared_ptr it
        // takes without a second delete. In return the Scheme must not outlive `h`.
        curve = std::shared_ptr<typename H::Curve>(h.serial.get(), [](typename H::Curve*) {});
        group.reset(createAdditiveGroup<H::N, typename H::Affine, typename H::Prj, typename H::Curve, NoRecord>(
            h.G, H::fromBn(h.n.get()), curve, 1, 0, nullptr, GROUP_SERIAL));
        // Built last because it takes the address of the group made just above. `h.fn` can be null
        // for a curve whose order does not fit the harness's width, so the tests over all curves
        // check it before they construct a Scheme.
        dom = Dom {h.fn.get(), group.get(), h.serial.get()};
    }
};

// Changes between the two byte orders in use here: OpenSSL and the published vectors have digests
// most significant byte first, while ecSign and ecVerify take them least significant byte first.
// The argument is a copy, so the caller keeps both forms.
std::vector<uint8_t> reversed(std::vector<uint8_t> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// Returns the digest in its standard big-endian order; callers reverse it before they hand it to
// the signer.
std::vector<uint8_t> sha256(const std::string& m)
{
    std::vector<uint8_t> d(32);
    SHA256(reinterpret_cast<const uint8_t*>(m.data()), m.size(), d.data());
    return d;
}

// The number as the signer would read it from its generator: least significant byte first, rounded
// up to whole bytes. N = 256 gives 32 bytes and N = 521 gives 66. The plain memcpy relies on the
// words being stored little-endian in memory.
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
    // Taken by position, so the name check that follows guards against a reordered curve table;
    // with another curve at index 2 the constants below would mean nothing.
    const NamedCurve& p256 = allCurves()[2];
    ASSERT_STREQ(p256.name, "P256");
    withCurve(p256, [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        // The generic lambda is instantiated per harness type; `if constexpr` keeps the body out
        // of the instantiations of other widths, for which the 256-bit vectors make no sense.
        if constexpr (H::N == 256) {
            Scheme<H> sc(h);
            const auto d = H::fromBn(bnHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721").get());
            typename H::Affine Q;
            ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_OK);
            // Comparing x alone leaves the sign of y open, since Q and -Q share it.
            // EC_KEY_check_key settles the full point in the OpenSSL comparison further down.
            EXPECT_EQ(BN_cmp(H::toBn(Q.X).get(),
                             bnHex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6").get()),
                      0);
            for (const Case& c : cases) {
                // A new generator per case, loaded with exactly the 32 bytes of this case's k. One
                // left over from the previous case would already have handed out its bytes.
                CTestRand rng(0);
                const auto k = leBytes<H>(H::fromBn(bnHex(c.k).get()));
                ASSERT_EQ(rng.Init(k.data(), uint32_t(k.size())), SC_OK);
                // The digest of the message goes in reversed, because ecSign reads it as a
                // little-endian number.
                const auto e = reversed(sha256(c.msg));
                typename H::Num r, s;
                ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), uint32_t(e.size()), r, s)), SC_OK);
                EXPECT_EQ(BN_cmp(H::toBn(r).get(), bnHex(c.r).get()), 0) << c.msg;
                EXPECT_EQ(BN_cmp(H::toBn(s).get(), bnHex(c.s).get()), 0) << c.msg;
                // The bytes of k covered all that the signer asked for: it drew the nonce once and
                // neither rejected it nor asked for extra randomness.
                EXPECT_EQ(rng.ShortRequests(), 0u);
                EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, e.data(), uint32_t(e.size()), r, s)), SC_OK);
            }
        }
    });
}

// ---- EC-GDSA: the worked examples of "The Digital Signature Scheme ECGDSA" (Hess,
// Schafheutle, Serf; Siemens / TeleTrusT, 2006), section 2.4, with the nonce fed through the
// test generator. Every digest there is no longer than n.

TEST(ECGDSAKnownAnswer, TeleTrusTExamplesOnBrainpoolR1)
{
    // All numbers are big-endian hex. `sig` is r followed by s, each padded to the full length of
    // the curve's order so that the string can be cut in the middle.
    struct Case {
        const char* curve;
        const char* md; // OpenSSL digest name
        const char *msg, *d, *k, *sig;
    };
    static const char* kMsgSha1 =
        "4578616d706c65206f662045434744534120776974682074686520686173682066756e6374696f6e205348412d31";
    static const char* kMsgSha224 =
        "4578616d706c65206f662045434744534120776974682074686520686173682066756e6374696f6e205348412d323234";
    static const char* kMsgSha256 =
        "4578616d706c65206f662045434744534120776974682074686520686173682066756e6374696f6e205348412d323536";
    static const char* kMsgSha384 =
        "4578616d706c65206f662045434744534120776974682074686520686173682066756e6374696f6e205348412d333834";
    static const char* kMsgSha512 =
        "4578616d706c65206f662045434744534120776974682074686520686173682066756e6374696f6e205348412d353132";
    // Key and nonce are shared by all the cases of one size. As r depends on k alone, such cases
    // have the same first half of `sig` and differ in s: both brainpoolP256r1 entries begin
    // 62CCD1D2.
    static const char* d192 = "80F2425E89B4F585F27F3536ED834D68E3E492DE08FE84B9";
    static const char* k192 = "22C17C2A367DD85AB8A365ED06F19C43F9ED18349A9BC044";
    static const char* d256 = "47B3A27862DEF03749ACF0D600E69F9B851D01EDAEFA531F4D168E787307F4D8";
    static const char* k256 = "908E3099776261A4558FF7A9FA6DFFE0CA6BB3F9CB35C2E4E1DC73FD5E8C08A3";
    static const char* d320 = "486835945A3A284FFC52629AD48D8F37F4B2E9939C52BC72362A996140192AEF7D2AAFF0C73A51C5";
    static const char* k320 = "C70BC00A77AD78725D36CEEC27D6F956FB546EEF6DC90E3531452BD87ECE8A4A7AD730ADC299D81B";
    static const char* d384 =
        "60BABEC49D0A4E36328879591B1A598F339F7971E8A1AD35788486EB081C838B5612F6DEBD6B38A0BA720BD857AB2354";
    static const char* k384 =
        "43E01A2A95EE7695955334410F32C73BD1394BBF2CD7B8A18656B447A951342C82F52E833FFB3B74612679437C13ACB5";
    static const char* d512 = "92006A988AF96D9157AADCF8627169627CE2ECC4C58ECE5C1A0A864211AB764C04236FA0160857A78E71CCAE4D"
                              "79D52E5A69A4578AF506581F598FA9B4F7DA68";
    static const char* k512 = "6942B01D5901BEC1506BB8749618E22EC0FCD7F35159D51ED53BA77A78752128A58232AD8E0E021AFDE1477F"
                              "F4C74FDFFE88AE2D15D89B56F6D73C0377631D2B";
    const Case cases[] = {
        {"brainpoolP192r1", "SHA1", kMsgSha1, d192, k192,
         "2D017BE7F117FF994ED6FC63CA5B4C7A0430E9FA095DAFC418FD604E5F00F55B3585C0528C319A2B05B8F2DDEE9CF1A6"},
        {"brainpoolP256r1", "SHA224", kMsgSha224, d256, k256,
         "62CCD1D291E62F6A4FFBD966C66C85AABA990BB6AB0C087DBD54A456CCC84E4C6F029D921CBD25526EDCCF1C45E3CBF7B7A5D8D4E0"
         "05F0C41C49B052DECB04EA"},
        {"brainpoolP320r1", "SHA224", kMsgSha224, d320, k320,
         "3C925969FAB22F7AE7B8CC5D50CB0867DFDB2CF4FADA3D490DF75D72F7563186419494C98F9C82A66EA191CA0D468AC3E95687689338"
         "357C7D0BACB3F1D87E0DEC05F635B7ADB84275AA008660F812CF"},
        {"brainpoolP256r1", "SHA256", kMsgSha256, d256, k256,
         "62CCD1D291E62F6A4FFBD966C66C85AABA990BB6AB0C087DBD54A456CCC84E4C1DD53F822F8BE769F601FC5826B10AB603898374B8"
         "501B53D6976BA1AAE17A45"},
        {"brainpoolP320r1", "SHA256", kMsgSha256, d320, k320,
         "3C925969FAB22F7AE7B8CC5D50CB0867DFDB2CF4FADA3D490DF75D72F7563186419494C98F9C82A624370797A9D11717BBBB2B762E08"
         "ECD07DD7E033F544E47CBF3C6D16FD90B51DCC2E4DD8E6ECD8CD"},
        {"brainpoolP384r1", "SHA256", kMsgSha256, d384, k384,
         "2A2676EFF87A75EE9ECBA1FDD7A5437697294166063C8CD90F8AEBA399BF450FFA244C0EE69B3E1FFCA395CD27AFFC6156F6A189064"
         "55867EB51EBE46049A11D79AEED1500D1D1A43D876E422C9234ED6F59AB7D336BCE12CED3D7ECBC09CAE3"},
        {"brainpoolP384r1", "SHA384", kMsgSha384, d384, k384,
         "2A2676EFF87A75EE9ECBA1FDD7A5437697294166063C8CD90F8AEBA399BF450FFA244C0EE69B3E1FFCA395CD27AFFC61733F4E370AF"
         "3F9A2DF9499F9953E091D7BD28CA8E80FB3B4AAEB1FF324CCDF6E4D7F6B4576071321D8B34C20CAF0CD01"},
        {"brainpoolP512r1", "SHA512", kMsgSha512, d512, k512,
         "0104918B2B32B1A549BD43C30092953B4164CA01A1A97B5B0756EA063AC16B41B88A1BAB4538CD7D8466180B3E3F5C8646AC4A45F56"
         "4E9B68FEE72ED00C7AC4817A011F8DD7B56652B27AA6D6E7BDF3C7C23B5FA32910FBAA107E6270E1CA8A7A263F6618E6098A0D6CD6B"
         "A1C03544C5425875ECB3418AF5A3EE3F32143E48D2"},
    };
    const auto& curves = allCurves();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.curve) + " " + c.md);
        const auto it = std::find_if(curves.begin(), curves.end(),
                                     [&](const NamedCurve& x) { return std::string(x.name) == c.curve; });
        // A curve name missing from the harness's table must end the test here, because the
        // iterator is dereferenced next.
        ASSERT_NE(it, curves.end());
        withCurve(*it, [&](auto& h) {
            using H = std::decay_t<decltype(h)>;
            Scheme<H> sc(h);
            const auto msg = testvec::fromHex(c.msg);
            const EVP_MD* md = EVP_get_digestbyname(c.md);
            ASSERT_NE(md, nullptr);
            // Sized from the digest itself, since the digest is often shorter than the order:
            // SHA-224 gives 28 bytes against the 40 of brainpoolP320r1. Such a digest is used
            // whole, with no bits cut off.
            std::vector<uint8_t> e(EVP_MD_get_size(md));
            unsigned len = 0;
            ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), e.data(), &len, md, nullptr), 1);
            // From OpenSSL's byte order to the one ecSign expects, in place, as the big-endian
            // form is not needed again.
            std::reverse(e.begin(), e.end());
            const auto d = H::fromBn(bnHex(c.d).get());
            CTestRand rng(0);
            const auto k = leBytes<H>(H::fromBn(bnHex(c.k).get()));
            ASSERT_EQ(rng.Init(k.data(), uint32_t(k.size())), SC_OK);
            typename H::Num r, s;
            ASSERT_EQ((ecSign<ECScheme::ECGDSA>(sc.dom, &rng, d, e.data(), uint32_t(e.size()), r, s)), SC_OK);
            const std::string sig = c.sig;
            // For a 192-bit order each number is 48 hex digits, so a 96-digit string splits at 48.
            const size_t half = sig.size() / 2;
            EXPECT_EQ(BN_cmp(H::toBn(r).get(), bnHex(sig.substr(0, half)).get()), 0);
            EXPECT_EQ(BN_cmp(H::toBn(s).get(), bnHex(sig.substr(half)).get()), 0);
            typename H::Affine Q;
            ASSERT_EQ((ecPublicKey<ECScheme::ECGDSA>(sc.dom, d, Q)), SC_OK);
            // Verifying under the public key of the same scheme matters: EC-GDSA derives Q from
            // the inverse of d, so an ECDSA public key for this d would not match.
            EXPECT_EQ((ecVerify<ECScheme::ECGDSA>(sc.dom, Q, e.data(), uint32_t(e.size()), r, s)), SC_OK);
        });
    }
}

// ---- OpenSSL side by side on every prime curve

class ECSchemePrime : public ::testing::TestWithParam<NamedCurve> {};
// One instance per curve, with the curve's name as suffix so that a failure names the curve at
// once.
INSTANTIATE_TEST_SUITE_P(Named, ECSchemePrime, ::testing::ValuesIn(allCurves()),
                         [](const auto& info) { return std::string(info.param.name); });

// For three random keys per curve, signatures made here are checked by OpenSSL and signatures made
// by OpenSSL are checked here. Errors that signer and verifier have in common, which a round trip
// would hide, show up this way.
TEST_P(ECSchemePrime, ECDSABothWaysWithOpenSSL)
{
    withCurve(GetParam(), [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        // Must come before the Scheme is built, as that passes `h.fn` on. The macro returns from
        // the lambda, after which the test has nothing left to do.
        if (!h.fn)
            GTEST_SKIP() << "secp224k1 is served at 225 bits";
        Scheme<H> sc(h);
        // Seeding with the curve's nid gives every curve its own nonce stream and still makes each
        // run repeatable.
        MtRng rng(0x5EC0 + GetParam().nid);
        const auto ctx = h.ctx.get();
        for (int round = 0; round < 3; ++round) {
            // A draw below n can be 0, which is no private key, so it is replaced by 1.
            Bn dBn = h.randomBelow(h.n.get());
            if (BN_is_zero(dBn.get()))
                BN_one(dBn.get());
            const auto d = H::fromBn(dBn.get());
            typename H::Affine Q;
            ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_OK);
            EXPECT_EQ(sigtest::loadAsFromOutside(sc.dom.curve, Q), SC_OK);

            // Holds both halves of the key pair, so that EC_KEY_check_key can recompute d*G and
            // compare it with our Q. The same object then verifies our signatures and makes
            // OpenSSL's.
            std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> key(EC_KEY_new(), &EC_KEY_free);
            ASSERT_EQ(EC_KEY_set_group(key.get(), h.grp.get()), 1);
            ASSERT_EQ(EC_KEY_set_private_key(key.get(), dBn.get()), 1);
            ASSERT_EQ(EC_KEY_set_public_key(key.get(), h.toPoint(Q).get()), 1);
            ASSERT_EQ(EC_KEY_check_key(key.get()), 1) << "our d*G is OpenSSL's public key";

            // Digests shorter than, as long as and longer than n: OpenSSL keeps the leftmost bits too.
            for (size_t len : {20u, (H::N + 7) / 8, 64u}) {
                // With the limit of 8 * ceil(N/32) bytes that EC-GDSA is tested for below, N = 192
                // allows 48 bytes, so the 64-byte round is left out on the smallest curves.
                if (len > ecMaxHashBytes<H::N>())
                    continue;
                std::vector<uint8_t> be(len);
                for (auto& b : be)
                    b = uint8_t(h.rnd());
                const auto le = reversed(be);
                typename H::Num r, s;
                ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, le.data(), uint32_t(len), r, s)), SC_OK);
                ECDSA_SIG* sig = ECDSA_SIG_new();
                // ECDSA_SIG_set0 takes over both numbers, hence release(): freeing `sig` frees
                // them too, and a unique_ptr still holding one would free it twice.
                ECDSA_SIG_set0(sig, H::toBn(r).release(), H::toBn(s).release());
                EXPECT_EQ(ECDSA_do_verify(be.data(), int(len), sig, key.get()), 1) << "len " << len;
                ECDSA_SIG_free(sig);

                // OpenSSL signs with a nonce of its own making, passed in precomputed.
                BIGNUM *kinv = nullptr, *rp = nullptr;
                // Yields the inverse of a fresh nonce and the matching r. The pair serves one
                // signature only; using it for a second digest under the same key would reveal d.
                ASSERT_EQ(ECDSA_sign_setup(key.get(), ctx, &kinv, &rp), 1);
                ECDSA_SIG* theirs = ECDSA_do_sign_ex(be.data(), int(len), kinv, rp, key.get());
                BN_clear_free(kinv);
                BN_clear_free(rp);
                ASSERT_NE(theirs, nullptr);
                // The get0 calls return pointers into `theirs`, so both values have to be
                // converted before it is freed.
                const auto tr = H::fromBn(ECDSA_SIG_get0_r(theirs));
                auto ts = H::fromBn(ECDSA_SIG_get0_s(theirs));
                ECDSA_SIG_free(theirs);
                EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, le.data(), uint32_t(len), tr, ts)), SC_OK);
                // One bit of the digest changed.
                auto bad = le;
                // The last little-endian byte is the first one of the big-endian digest. Its top
                // bit is among the leftmost bits that are kept however long the digest is, so the
                // change cannot be lost to truncation.
                bad[len - 1] ^= 0x80;
                EXPECT_EQ((ecVerify<ECScheme::ECDSA>(sc.dom, Q, bad.data(), uint32_t(len), tr, ts)), SC_MISMATCH);
                // Any refusal will do here. Flipping the lowest bit usually gives a wrong s, but
                // it can also leave the range: s = 1 becomes 0 and s = n - 1 becomes n, which is
                // refused with another code than a mismatch.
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
            // Both numbers must lie in [1, n - 1]: d is inverted below, and k = 0 would give the
            // point at infinity. A zero draw becomes 1.
            Bn dBn = h.randomBelow(n), kBn = h.randomBelow(n);
            if (BN_is_zero(dBn.get()))
                BN_one(dBn.get());
            if (BN_is_zero(kBn.get()))
                BN_one(kBn.get());
            const auto d = H::fromBn(dBn.get());
            // Round 0 uses a 20-byte digest and round 1 the longest one EC-GDSA accepts, so that
            // the second round goes through the cutting of surplus bits.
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
            // A 64-byte digest with a 256-bit n has 512 - 256 = 256 surplus bits, which are
            // shifted out. A 20-byte digest gives 160 - 256 = -96, so it stays whole.
            const int excess = int(8 * be.size()) - BN_num_bits(n);
            if (excess > 0)
                BN_rshift(e.get(), e.get(), excess);
            // Even with n's bit length the cut digest can still be n or more, so it has to be
            // reduced before it enters the formula.
            BN_nnmod(e.get(), e.get(), n, ctx);
            Pt R(EC_POINT_new(h.grp.get()));
            ASSERT_EQ(EC_POINT_mul(h.grp.get(), R.get(), kBn.get(), nullptr, nullptr, ctx), 1);
            Bn x(BN_new()), rr(BN_new()), ss(BN_new());
            ASSERT_EQ(EC_POINT_get_affine_coordinates(h.grp.get(), R.get(), x.get(), nullptr, ctx), 1);
            // x is a residue modulo the field prime p, which may exceed n, so r needs its own
            // reduction.
            BN_nnmod(rr.get(), x.get(), n, ctx);
            // The three steps build k*r, then k*r - e, then (k*r - e)*d, each reduced mod n.
            // Unlike ECDSA, no inverse is needed for signing; it has moved into the public key.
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
            // d*G is a valid curve point but the wrong key for EC-GDSA. The two keys agree only if
            // d*d = 1 mod n, as for d = 1, which a random d practically never meets.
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
            // Zero and n are the two edges of the allowed range [1, n - 1]; both schemes and the
            // public key derivation have to refuse them with the same code.
            EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_BAD_KEY);
            EXPECT_EQ((ecSign<ECScheme::ECGDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_BAD_KEY);
            EXPECT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_BAD_KEY);
        }
        const Num d = H::fromBn(bnWord(12345).get());
        // A failing generator is an error, and no half-made signature is left behind.
        rng.m_fail = true;
        // Both values are made non-zero first; otherwise the zero check after the failed call
        // could pass without the signer having cleared anything.
        r.words[0] = s.words[0] = 1;
        // SC_NOT_READY is the value MtRng returns when told to fail, so the generator's own code
        // reaches the caller.
        EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_NOT_READY);
        EXPECT_TRUE(Num::IsZero(&r) && Num::IsZero(&s));
        // An exhausted test generator (it answers 0 and gives nothing) ends in an error, not a hang.
        CTestRand empty(0);
        EXPECT_NE((ecSign<ECScheme::ECDSA>(sc.dom, &empty, d, e.data(), 32, r, s)), SC_OK);
        // No generator at all is a usage error with a code of its own, different from a generator
        // that fails.
        EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, nullptr, d, e.data(), 32, r, s)), SC_BAD_SEQUENCE);
        rng.m_fail = false;
        ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, e.data(), 32, r, s)), SC_OK);
        // EC-GDSA's hash limit is 8 * ceil(N/32) bytes; ECDSA takes any digest length.
        const std::vector<uint8_t> longHash(65, 1);
        // With N = 256 the limit is 8 * 8 = 64 bytes, so 65 is the shortest length refused.
        EXPECT_EQ((ecSign<ECScheme::ECGDSA>(sc.dom, &rng, d, longHash.data(), 65, r, s)), SC_BAD_LENGTH);
        EXPECT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, longHash.data(), 65, r, s)), SC_OK);

        typename H::Affine Q;
        ASSERT_EQ((ecPublicKey<ECScheme::ECDSA>(sc.dom, d, Q)), SC_OK);
        // r or s zero or not below n.
        for (int which = 0; which < 4; ++which) {
            // `which` runs through r = 0, s = 0, r = n and s = n: odd values pick s, and values
            // from 2 up pick n. The other number keeps its valid value, so the refusal comes from
            // the one replaced.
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
        EXPECT_EQ(sigtest::loadAsFromOutside(sc.dom.curve, Q), SC_OK);
        typename H::Affine bad = Q;
        // The zeroed pair (0, 0) does not satisfy the equation of P-256, whose b is not 0, so it
        // is refused like any other point off the curve.
        bad.SetZero();
        EXPECT_EQ(sigtest::loadAsFromOutside(sc.dom.curve, bad), SC_NO_ROOT);
        bad = Q;
        // For a given x only y and -y lie on the curve, so changing one bit of y leads off it.
        bad.Y.words[0] ^= 1;
        EXPECT_EQ(sigtest::loadAsFromOutside(sc.dom.curve, bad), SC_NO_ROOT);
        // x + p: the same point modulo p, not a reduced coordinate (where it still fits
        // the coordinate's bytes).
        bad = Q;
        const Num p = H::fromBn(h.p.get());
        Num::AddInPlace(&bad.X, &p);
        Bn wide = H::toBn(bad.X);
        if (BN_num_bytes(wide.get()) <= int(H::Affine::kCoordBytes)) {
            EXPECT_EQ(sigtest::loadAsFromOutside(sc.dom.curve, bad), SC_BAD_POINT);
        }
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
        // The fixed seed makes the count below the same on every run, so the statistical check
        // cannot fail now and then by chance.
        MtRng rng(0xB0256);
        const auto ctx = h.ctx.get();
        const BIGNUM* n = h.n.get();
        Bn half(BN_new());
        BN_rshift1(half.get(), n);
        // A 128-bit number, far below the 256-bit n, and therefore a valid key without reduction.
        Bn dBn = bnHex("1234567890ABCDEF1234567890ABCDEF");
        const auto d = H::fromBn(dBn.get());
        const std::vector<uint8_t> le(32, 0x33);
        // 32 bytes are exactly the 256 bits of n, so nothing is shifted out and the reduction that
        // follows is enough to get the signer's e.
        Bn e(BN_bin2bn(reversed(le).data(), 32, nullptr));
        BN_nnmod(e.get(), e.get(), n, ctx);
        constexpr int kSigs = 800;
        int below = 0;
        for (int i = 0; i < kSigs; ++i) {
            typename H::Num r, s;
            ASSERT_EQ((ecSign<ECScheme::ECDSA>(sc.dom, &rng, d, le.data(), 32, r, s)), SC_OK);
            Bn k(BN_new()), t(BN_new());
            // The signing equation s = k^-1 (e + d*r) is turned round step by step: d*r, plus e,
            // times the inverse of s. This works only because the test knows d.
            BN_mod_mul(t.get(), dBn.get(), H::toBn(r).get(), n, ctx);
            BN_mod_add(t.get(), t.get(), e.get(), n, ctx);
            Bn sinv(BN_mod_inverse(nullptr, H::toBn(s).get(), n, ctx));
            BN_mod_mul(k.get(), t.get(), sinv.get(), n, ctx);
            // The comparison adds 1 or 0. A uniform nonce falls below n/2 in about 400 of the 800
            // signatures.
            below += BN_cmp(k.get(), half.get()) < 0;
        }
        // Fixed seed; sigma is 1.8 %, and the biased draw would sit 10 sigma away.
        EXPECT_NEAR(double(below) / kSigs, 0.5, 0.07);
    });
}

} // namespace

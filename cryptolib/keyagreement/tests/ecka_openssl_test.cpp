// DH1 against OpenSSL's scalar multiplication on every curve row (named groups, and the
// DSTU 4145 curves as explicit binary groups), with the cofactor on and off; the published
// ECDH values of RFC 5903 section 8 and RFC 7027; the four public-point forms against
// EC_POINT_point2oct and the DSTU 4145 encoder fixtures; refused peers.
#include "keyagreement/tests/kas_support.h"
#include "tests/support/vectors.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>

namespace {

using namespace kastest;

class Dh1Rows : public ::testing::TestWithParam<Row> {};

// Our party against OpenSSL: the shared x equals x((h*d)*Q) (cofactor step) or x(d*Q).
TEST_P(Dh1Rows, SharedPointEqualsOpenSsl)
{
    const Row& r = GetParam();
    Grp g = sslGroup(r);
    ASSERT_TRUE(g);
    Ctx ctx(BN_CTX_new());
    for (uint32_t skip = 0; skip < 2; ++skip) {
        PartyPtr a = makeParty(r, 0x40);
        ASSERT_TRUE(a);
        setFlag(a.get(), 0, skip);
        ASSERT_EQ(a->Generate(), SC_OK);
        const uint32_t L = coordBytes(a.get());
        // The peer: a random OpenSSL key.
        Bn e(BN_new());
        BN_rand_range(e.get(), EC_GROUP_get0_order(g.get()));
        Pt Q(EC_POINT_new(g.get()));
        EC_POINT_mul(g.get(), Q.get(), e.get(), nullptr, nullptr, ctx.get());
        KeyPtr peer = loadPeer(a.get(), pointXY(g.get(), Q.get(), L));
        ASSERT_EQ(a->ComputeKey(peer.get()), SC_OK);

        Bn d = privateKey(a.get());
        if (!skip)
            BN_mul_word(d.get(), r.cofactor);
        Pt Z(EC_POINT_new(g.get()));
        EC_POINT_mul(g.get(), Z.get(), nullptr, Q.get(), d.get(), ctx.get());
        const auto want = pointXY(g.get(), Z.get(), L);
        EXPECT_EQ(secret(a.get(), 1), want) << r.name << " skip " << skip;
        EXPECT_EQ(secret(a.get(), 0), std::vector<uint8_t>(want.begin(), want.begin() + L));

        // Our public key is -d*G under the default DSTU key form, its coordinates at the
        // field's length.
        Pt W(EC_POINT_new(g.get()));
        Bn dd = privateKey(a.get());
        EC_POINT_mul(g.get(), W.get(), dd.get(), nullptr, nullptr, ctx.get());
        EC_POINT_invert(g.get(), W.get(), ctx.get());
        const size_t Ls = (EC_GROUP_get_degree(g.get()) + 7) / 8;
        EXPECT_EQ(publicXY(a.get()), pointXY(g.get(), W.get(), Ls)) << r.name;
    }
}

// Every public-point form against OpenSSL's octet strings (coordinates reversed), and
// every form loads back to the same point.
TEST_P(Dh1Rows, PointFormatsMatchOpenSsl)
{
    const Row& r = GetParam();
    Grp g = sslGroup(r);
    PartyPtr a = makeParty(r, 0x40);
    ASSERT_TRUE(a);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(a->Generate(), SC_OK);
        IKASPublicKey* pk = nullptr;
        ASSERT_EQ(a->GetPublicKey(&pk), SC_OK);
        KeyPtr key(pk);
        std::vector<uint8_t> f[4];
        for (uint32_t fmt = 0; fmt < 4; ++fmt) {
            f[fmt].resize(300);
            uint32_t len = 300;
            ASSERT_EQ(key->Save(f[fmt].data(), &len, fmt), SC_OK);
            f[fmt].resize(len);
        }
        Pt P = pointFromXY(g.get(), f[0]);
        // OpenSSL's octets with each coordinate reversed: the same lengths, secp224k1's
        // 28-byte coordinates included.
        const size_t Ls = (EC_GROUP_get_degree(g.get()) + 7) / 8;
        const auto coord = [&](const uint8_t* be) {
            std::vector<uint8_t> v(be, be + Ls);
            std::reverse(v.begin(), v.end());
            return v;
        };
        uint8_t oct[200];
        size_t n = EC_POINT_point2oct(g.get(), P.get(), POINT_CONVERSION_UNCOMPRESSED, oct, sizeof(oct), nullptr);
        ASSERT_EQ(n, 1 + 2 * Ls);
        std::vector<uint8_t> want = {oct[0]};
        const auto ox = coord(oct + 1), oy = coord(oct + 1 + Ls);
        want.insert(want.end(), ox.begin(), ox.end());
        want.insert(want.end(), oy.begin(), oy.end());
        EXPECT_EQ(f[1], want) << r.name;
        n = EC_POINT_point2oct(g.get(), P.get(), POINT_CONVERSION_COMPRESSED, oct, sizeof(oct), nullptr);
        ASSERT_EQ(n, 1 + Ls);
        want = {oct[0]};
        want.insert(want.end(), ox.begin(), ox.end());
        EXPECT_EQ(f[3], want) << r.name;
        if (r.dstuIndex < 0) {
            // x shifted up one bit with the prefix's bit below it.
            Bn v = bnLE(f[0].data(), Ls);
            BN_lshift1(v.get(), v.get());
            if (oct[0] == 3)
                BN_set_bit(v.get(), 0);
            EXPECT_EQ(f[2], le(v.get(), f[2].size())) << r.name;
        }
        for (uint32_t fmt = 0; fmt < 4; ++fmt) {
            IKASPublicKey* back = nullptr;
            ASSERT_EQ(a->CreatePublicKey(&back), SC_OK);
            KeyPtr b(back);
            ASSERT_EQ(back->Load(f[fmt].data(), uint32_t(f[fmt].size()), 1, fmt == 1 || fmt == 3), SC_OK)
                << r.name << " format " << fmt;
            for (uint32_t out = 0; out < 4; ++out) {
                std::vector<uint8_t> again(300);
                uint32_t len = 300;
                ASSERT_EQ(back->Save(again.data(), &len, out), SC_OK);
                again.resize(len);
                EXPECT_EQ(again, f[out]) << r.name << " " << fmt << " -> " << out;
            }
        }
    }
}

struct EvpFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpFree>;
using EvpCtx = std::unique_ptr<EVP_PKEY_CTX, EvpFree>;

// OpenSSL's EVP key of a named curve from SEC 1 public octets; null when OpenSSL refuses
// them.
EvpKey sslPublicKey(const char* curve, const std::vector<uint8_t>& octets)
{
    OSSL_PARAM_BLD* b = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(b, OSSL_PKEY_PARAM_GROUP_NAME, curve, 0);
    OSSL_PARAM_BLD_push_octet_string(b, OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(b);
    OSSL_PARAM_BLD_free(b);
    EvpCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* k = nullptr;
    const bool made = EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                      EVP_PKEY_fromdata(ctx.get(), &k, EVP_PKEY_PUBLIC_KEY, params) == 1;
    OSSL_PARAM_free(params);
    EvpKey key(made ? k : nullptr);
    if (key) {
        EvpCtx check(EVP_PKEY_CTX_new(key.get(), nullptr));
        if (EVP_PKEY_public_check(check.get()) != 1)
            key.reset();
    }
    return key;
}

// Our exported public key as OpenSSL takes it: the uncompressed form with each coordinate
// reversed to big-endian, at OpenSSL's own length (28 bytes on secp224k1, whose numbers
// are 225 bits wide here). OpenSSL then derives with its key and our point the secret we
// derive with ours and its point.
TEST_P(Dh1Rows, OpenSslTakesOurPublicKeyAndAgrees)
{
    const Row& r = GetParam();
    if (r.nid == 0)
        GTEST_SKIP() << "OpenSSL has no name for this curve";
    const char* name = OBJ_nid2sn(r.nid);
    PartyPtr a = makeParty(r, 0x40);
    ASSERT_TRUE(a);
    setFlag(a.get(), 0, 1); // no cofactor step: plain ECDH as OpenSSL's derive does it
    ASSERT_EQ(a->Generate(), SC_OK);
    IKASPublicKey* pk = nullptr;
    ASSERT_EQ(a->GetPublicKey(&pk), SC_OK);
    KeyPtr ours(pk);
    std::vector<uint8_t> enc(300);
    uint32_t len = uint32_t(enc.size());
    ASSERT_EQ(ours->Save(enc.data(), &len, 1), SC_OK);
    enc.resize(len);
    const size_t L = (len - 1) / 2;
    std::reverse(enc.begin() + 1, enc.begin() + 1 + L);
    std::reverse(enc.begin() + 1 + L, enc.end());
    EvpKey ourKey = sslPublicKey(name, enc);
    ASSERT_TRUE(ourKey) << r.name << ": OpenSSL refuses our public key of " << len << " bytes";

    EvpKey theirs(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name));
    ASSERT_TRUE(theirs);
    std::vector<uint8_t> theirPub(300);
    size_t tlen = theirPub.size();
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(theirs.get(), OSSL_PKEY_PARAM_PUB_KEY, theirPub.data(), tlen, &tlen),
              1);
    theirPub.resize(tlen);
    ASSERT_EQ(tlen, len) << r.name;
    std::reverse(theirPub.begin() + 1, theirPub.begin() + 1 + L);
    std::reverse(theirPub.begin() + 1 + L, theirPub.end());
    KeyPtr peer = loadPeer(a.get(), std::vector<uint8_t>(theirPub.begin() + 1, theirPub.end()));
    ASSERT_EQ(a->ComputeKey(peer.get()), SC_OK);

    EvpCtx dctx(EVP_PKEY_CTX_new(theirs.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init(dctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_derive_set_peer(dctx.get(), ourKey.get()), 1);
    size_t zlen = 0;
    ASSERT_EQ(EVP_PKEY_derive(dctx.get(), nullptr, &zlen), 1);
    std::vector<uint8_t> z(zlen);
    ASSERT_EQ(EVP_PKEY_derive(dctx.get(), z.data(), &zlen), 1);
    ASSERT_EQ(zlen, L);
    std::reverse(z.begin(), z.end());
    // Our secret is x at the width of our numbers: on secp224k1 a zero byte more.
    auto mine = secret(a.get(), 0);
    ASSERT_GE(mine.size(), L);
    EXPECT_TRUE(std::all_of(mine.begin() + L, mine.end(), [](uint8_t v) { return v == 0; }));
    mine.resize(L);
    EXPECT_EQ(mine, z) << r.name;
}

INSTANTIATE_TEST_SUITE_P(AllRows, Dh1Rows, ::testing::ValuesIn(allRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// The DSTU 4145 one-number compression against Bouncy Castle's encoder (fixture).
TEST(EckaPointForms, DstuCompressionMatchesBouncyCastle)
{
    const auto all = testvec::load("../oracles/dstu4145_point_encoding.txt");
    ASSERT_FALSE(all.empty());
    for (const auto& rec : all) {
        const unsigned m = unsigned(std::stoul(rec.text("m")));
        const Row& r = rowNamed("dstu" + std::to_string(m));
        PartyPtr a = makeParty(r, 0x40);
        const uint32_t L = (m + 7) / 8;
        Bn x = bnHex(rec.text("x").c_str()), y = bnHex(rec.text("y").c_str()), enc = bnHex(rec.text("enc").c_str());
        auto xy = le(x.get(), L);
        auto yy = le(y.get(), L);
        xy.insert(xy.end(), yy.begin(), yy.end());
        KeyPtr k = loadPeer(a.get(), xy);
        std::vector<uint8_t> f2(L);
        uint32_t len = L;
        ASSERT_EQ(k->Save(f2.data(), &len, 2), SC_OK);
        EXPECT_EQ(f2, le(enc.get(), L)) << rec.text("id");
        KeyPtr back = loadPeer(a.get(), f2);
        std::vector<uint8_t> again(2 * L);
        len = 2 * L;
        ASSERT_EQ(back->Save(again.data(), &len, 0), SC_OK);
        EXPECT_EQ(again, xy) << rec.text("id");
    }
}

struct PublishedDh {
    const char* row;
    const char* d;  // big-endian
    const char* qx;
    const char* qy;
    const char* zx;
};

// RFC 5903 section 8 (P-256, P-384, P-521) and RFC 7027 appendix A (brainpool r1).
TEST(EckaPublished, EcdhValues)
{
    const PublishedDh v[] = {
        {"P256", "C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433",
         "D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63",
         "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB",
         "D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE"},
        {"P384",
         "099F3C7034D4A2C699884D73A375A67F7624EF7C6B3C0F160647B67414DCE655E35B538041E649EE3FAEF896783AB194",
         "E558DBEF53EECDE3D3FCCFC1AEA08A89A987475D12FD950D83CFA41732BC509D0D1AC43A0336DEF96FDA41D0774A3571",
         "DCFBEC7AACF3196472169E838430367F66EEBE3C6E70C416DD5F0C68759DD1FFF83FA40142209DFF5EAAD96DB9E6386C",
         "11187331C279962D93D604243FD592CB9D0A926F422E47187521287E7156C5C4D603135569B9E9D09CF5D4A270F59746"},
        {"P521",
         "0037ADE9319A89F4DABDB3EF411AACCCA5123C61ACAB57B5393DCE47608172A095AA85A30FE1C2952C6771D937BA9777F5957B2639BA"
         "B072462F68C27A57382D4A52",
         "00D0B3975AC4B799F5BEA16D5E13E9AF971D5E9B984C9F39728B5E5739735A219B97C356436ADC6E95BB0352F6BE64A6C2912D4EF2D0"
         "433CED2B6171640012D9460F",
         "015C68226383956E3BD066E797B623C27CE0EAC2F551A10C2C724D9852077B87220B6536C5C408A1D2AEBB8E86D678AE49CB57091F47"
         "32296579AB44FCD17F0FC56A",
         "01144C7D79AE6956BC8EDB8E7C787C4521CB086FA64407F97894E5E6B2D79B04D1427E73CA4BAA240A34786859810C06B3C715A3A8CC"
         "3151F2BEE417996D19F3DDEA"},
        {"bp256r1", "81DB1EE100150FF2EA338D708271BE38300CB54241D79950F77B063039804F1D",
         "8D2D688C6CF93E1160AD04CC4429117DC2C41825E1E9FCA0ADDD34E6F1B39F7B",
         "990C57520812BE512641E47034832106BC7D3E8DD0E4C7F1136D7006547CEC6A",
         "89AFC39D41D3B327814B80940B042590F96556EC91E6AE7939BCE31F3A18BF2B"},
        {"bp384r1",
         "1E20F5E048A5886F1F157C74E91BDE2B98C8B52D58E5003D57053FC4B0BD65D6F15EB5D1EE1610DF870795143627D042",
         "4D44326F269A597A5B58BBA565DA5556ED7FD9A8A9EB76C25F46DB69D19DC8CE6AD18E404B15738B2086DF37E71D1EB4",
         "62D692136DE56CBE93BF5FA3188EF58BC8A3A0EC6C1E151A21038A42E9185329B5B275903D192F8D4E1F32FE9CC78C48",
         "0BD9D3A7EA0B3D519D09D8E48D0785FB744A6B355E6304BC51C229FBBCE239BBADF6403715C35D4FB2A5444F575D4F42"},
    };
    for (const auto& t : v) {
        const Row& r = rowNamed(t.row);
        PartyPtr a = makeParty(r, 0x40);
        const uint32_t L = coordBytes(a.get());
        setFlag(a.get(), 3, 0); // plain key range
        const auto d = le(bnHex(t.d).get(), L);
        ASSERT_EQ(a->Load(d.data(), L, 1), SC_OK) << t.row;
        auto xy = le(bnHex(t.qx).get(), L);
        const auto y = le(bnHex(t.qy).get(), L);
        xy.insert(xy.end(), y.begin(), y.end());
        KeyPtr peer = loadPeer(a.get(), xy);
        ASSERT_EQ(a->ComputeKey(peer.get()), SC_OK);
        EXPECT_EQ(secret(a.get(), 0), le(bnHex(t.zx).get(), L)) << t.row;
    }
}

// Peers that must not be used: the point of order 2 and a point of order 2n on a binary
// curve (small subgroup), a point off the curve, an unreduced coordinate, a point of
// another size.
TEST(EckaPeers, InvalidPointsAreRefusedBeforeAnyProduct)
{
    const Row& r = rowNamed("dstu163");
    Grp g = sslGroup(r);
    Ctx ctx(BN_CTX_new());
    PartyPtr a = makeParty(r, 0x40);
    ASSERT_EQ(a->Generate(), SC_OK);
    const uint32_t L = 21;
    // (0, sqrt b) from OpenSSL: the point with x = 0.
    Pt T(EC_POINT_new(g.get()));
    Bn zero(BN_new());
    BN_zero(zero.get());
    ASSERT_EQ(EC_POINT_set_compressed_coordinates(g.get(), T.get(), zero.get(), 0, ctx.get()), 1);
    const auto order2 = pointXY(g.get(), T.get(), L);
    // G + T has order 2n.
    Pt S(EC_POINT_new(g.get()));
    EC_POINT_add(g.get(), S.get(), EC_GROUP_get0_generator(g.get()), T.get(), ctx.get());
    const auto order2n = pointXY(g.get(), S.get(), L);
    auto offCurve = pointXY(g.get(), EC_GROUP_get0_generator(g.get()), L);
    offCurve[L] ^= 1;
    auto unreduced = pointXY(g.get(), EC_GROUP_get0_generator(g.get()), L);
    unreduced[L - 1] |= 0x80; // degree 167 > 162
    struct Case {
        const char* what;
        std::vector<uint8_t> xy;
        int validated; // Load with validation
        int computed;  // ComputeKey after an unvalidated Load
    } cases[] = {
        {"order 2", order2, SC_BAD_POINT, SC_BAD_POINT},
        {"order 2n", order2n, SC_BAD_POINT, SC_BAD_POINT},
        {"off the curve", offCurve, SC_NO_ROOT, SC_NO_ROOT},
    };
    for (const auto& c : cases) {
        IKASPublicKey* k = nullptr;
        ASSERT_EQ(a->CreatePublicKey(&k), SC_OK);
        KeyPtr key(k);
        EXPECT_EQ(k->Load(c.xy.data(), uint32_t(c.xy.size()), 1, 0), c.validated) << c.what;
        ASSERT_EQ(k->Load(c.xy.data(), uint32_t(c.xy.size()), 0, 0), SC_OK) << c.what;
        EXPECT_EQ(a->ComputeKey(k), c.computed) << c.what;
        uint8_t out[64];
        uint32_t len = sizeof(out);
        EXPECT_EQ(a->GetSharedSecret(0, out, &len), SC_NOT_READY) << c.what;
    }
    IKASPublicKey* k = nullptr;
    ASSERT_EQ(a->CreatePublicKey(&k), SC_OK);
    KeyPtr key(k);
    EXPECT_EQ(k->Load(unreduced.data(), uint32_t(unreduced.size()), 0, 0), SC_BAD_POINT);
    // A key of a larger curve exports more than x||y of this size.
    PartyPtr big = makeParty(rowNamed("dstu431"), 0x40);
    ASSERT_EQ(big->Generate(), SC_OK);
    IKASPublicKey* other = nullptr;
    ASSERT_EQ(big->GetPublicKey(&other), SC_OK);
    KeyPtr otherKey(other);
    EXPECT_EQ(a->ComputeKey(other), SC_BAD_LENGTH);
}

} // namespace

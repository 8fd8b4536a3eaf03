// RSA1 and RSA2 signature keys: signatures against OpenSSL's raw private operation and
// its X9.31 padding path, verification of s and n - s, the signature value's layouts,
// the key life cycle (load, save, generate from a replayed stream, derive, clone) and
// the factory's routes.
#include "rsa/tests/rsa_test_util.h"
#include "signature/ecsignature.h"
#include "signature/rsasig.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <fstream>
#include <map>

using namespace rsatest;

namespace {

using SigKey = std::unique_ptr<IDSPrivateKey, KeyDeleter>;
using VerKey = std::unique_ptr<IDSPublicKey, KeyDeleter>;
using SigVal = std::unique_ptr<ISignature, KeyDeleter>;

SigKey makeSigner(AlgId id, IRNG* rng, unsigned bits, uint32_t type = 0)
{
    IDSPrivateKey* k = nullptr;
    EXPECT_EQ(createDigitalSignatureCtx(id, rng, bits, 0, type, &k), SC_OK);
    return SigKey(k);
}

SigVal makeSig(IDSPrivateKey* k)
{
    ISignature* s = nullptr;
    EXPECT_EQ(k->CreateSignature(&s), SC_OK);
    return SigVal(s);
}

Bytes saveSig(const ISignature* s, uint32_t layout)
{
    uint32_t len = s->GetSize();
    Bytes out(len);
    EXPECT_EQ(s->SaveEx(out.data(), &len, layout), SC_OK);
    return out;
}

Bytes bnLE(const BIGNUM* b, size_t len)
{
    Bytes out(len);
    EXPECT_EQ(BN_bn2lebinpad(b, out.data(), int(len)), int(len));
    return out;
}

// An OpenSSL key and the same key as a full private block.
struct OsslKey {
    RSA* rsa = nullptr;
    Bytes full, nd;
    Z n;
    ~OsslKey() { RSA_free(rsa); }
};

std::unique_ptr<OsslKey> osslKey(unsigned bits)
{
    auto k = std::make_unique<OsslKey>();
    k->rsa = RSA_new();
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    EXPECT_EQ(RSA_generate_key_ex(k->rsa, int(bits), e, nullptr), 1);
    BN_free(e);
    const BIGNUM *n, *ee, *d, *p, *q, *dp, *dq, *qi;
    RSA_get0_key(k->rsa, &n, &ee, &d);
    RSA_get0_factors(k->rsa, &p, &q);
    RSA_get0_crt_params(k->rsa, &dp, &dq, &qi);
    const size_t L = bits / 8;
    auto add = [&](Bytes& to, const BIGNUM* b) {
        Bytes x = bnLE(b, L);
        to.insert(to.end(), x.begin(), x.end());
    };
    add(k->full, n);
    const Bytes e4 = bnLE(ee, 4);
    k->full.insert(k->full.end(), e4.begin(), e4.end());
    for (const BIGNUM* b : {d, p, q, dp, dq, qi})
        add(k->full, b);
    add(k->nd, n);
    add(k->nd, d);
    k->n = fromLE(bnLE(n, L));
    return k;
}

Bytes hexToBytes(const std::string& h)
{
    Bytes out(h.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::stoul(h.substr(2 * i, 2), nullptr, 16));
    return out;
}

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

} // namespace

// RSA1 signs by the raw private operation: equal to OpenSSL's unpadded one, from both key
// formats (full: blinded, checked, CRT; n and d only: the plain power).
TEST(RsaSignature, Rsa1EqualsOpenSslRawPrivateOperation)
{
    OpenSSLRng rng;
    for (unsigned bits : {1024u, 2048u}) {
        auto ok = osslKey(bits);
        const size_t L = bits / 8;
        for (uint32_t format : {RSA_KEY_FMT_FULL, RSA_KEY_FMT_ND}) {
            SigKey key = makeSigner(ALGID_RSA1, &rng, bits);
            const Bytes& blob = format == RSA_KEY_FMT_FULL ? ok->full : ok->nd;
            ASSERT_EQ(key->Load(blob.data(), uint32_t(blob.size()), 1, format), SC_OK);
            SigVal sig = makeSig(key.get());
            const Z nm1 = ok->n - 1;
            for (const Z& f : {Z(1), Z(2), nm1, fromLE(Bytes(L - 1, 0xA5))}) {
                const Bytes fle = toLE(f, L);
                ASSERT_EQ(key->Sign(fle.data(), uint32_t(L), sig.get()), SC_OK);
                Bytes expect(L);
                const Bytes fbe = reversed(fle);
                ASSERT_EQ(RSA_private_encrypt(int(L), fbe.data(), expect.data(), ok->rsa, RSA_NO_PADDING), int(L));
                EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_BE), expect) << bits << " format " << format;
            }
        }
    }
}

// RSA2 with an X9.31 representative equals OpenSSL's X9.31 padding path (which also
// returns min(t, n - t)); the verifier accepts s and n - s.
TEST(RsaSignature, Rsa2EqualsOpenSslX931AndVerifiesBothValues)
{
    OpenSSLRng rng;
    const unsigned bits = 2048;
    const size_t L = bits / 8;
    auto ok = osslKey(bits);
    SigKey key = makeSigner(ALGID_RSA2, &rng, bits);
    ASSERT_EQ(key->Load(ok->full.data(), uint32_t(ok->full.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
    IDSPublicKey* pubRaw = nullptr;
    ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
    VerKey pub(pubRaw);
    for (int round = 0; round < 4; ++round) {
        Bytes hashId(33);
        RAND_bytes(hashId.data(), 32);
        hashId[32] = 0x34; // SHA-256's X9.31 identifier
        Bytes fbe(L);
        ASSERT_EQ(RSA_padding_add_X931(fbe.data(), int(L), hashId.data(), int(hashId.size())), 1);
        Bytes expect(L);
        ASSERT_EQ(RSA_private_encrypt(int(hashId.size()), hashId.data(), expect.data(), ok->rsa, RSA_X931_PADDING),
                  int(L));
        const Bytes f = reversed(fbe);
        SigVal sig = makeSig(key.get());
        ASSERT_EQ(key->Sign(f.data(), uint32_t(L), sig.get()), SC_OK);
        const Bytes s = saveSig(sig.get(), IFSIG_LAYOUT_BE);
        EXPECT_EQ(s, expect);
        EXPECT_EQ(pub->Verify(f.data(), uint32_t(L), sig.get()), SC_OK);
        // OpenSSL recovers the hash from our value.
        Bytes rec(L);
        EXPECT_EQ(RSA_public_decrypt(int(L), s.data(), rec.data(), ok->rsa, RSA_X931_PADDING), int(hashId.size()));
        EXPECT_TRUE(std::equal(hashId.begin(), hashId.end(), rec.begin()));
        // n - s verifies too; s + 1 does not.
        const Z sv = fromLE(reversed(s));
        const Bytes comp = toLE(ok->n - sv, L);
        ASSERT_EQ(sig->LoadEx(comp.data(), uint32_t(L), IFSIG_LAYOUT_LE), SC_OK);
        EXPECT_EQ(pub->Verify(f.data(), uint32_t(L), sig.get()), SC_OK);
        const Bytes bad = toLE(sv + 1, L);
        ASSERT_EQ(sig->LoadEx(bad.data(), uint32_t(L), IFSIG_LAYOUT_LE), SC_OK);
        EXPECT_EQ(pub->Verify(f.data(), uint32_t(L), sig.get()), SC_MISMATCH);
    }
}

TEST(RsaSignature, SignAndVerifyRefusals)
{
    OpenSSLRng rng;
    const unsigned bits = 1024;
    const uint32_t L = bits / 8;
    auto ok = osslKey(bits);
    for (AlgId id : {ALGID_RSA1, ALGID_RSA2}) {
        SigKey key = makeSigner(id, &rng, bits);
        SigVal sig = makeSig(key.get());
        const Bytes twelve = toLE(Z(12), L);
        EXPECT_EQ(key->Sign(nullptr, 0, sig.get()), SC_NULL_ARG);
        EXPECT_EQ(key->Sign(twelve.data(), L, sig.get()), SC_NOT_READY);
        ASSERT_EQ(key->Load(ok->full.data(), uint32_t(ok->full.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
        const Bytes longer(L + 1, 0);
        EXPECT_EQ(key->Sign(longer.data(), L + 1, sig.get()), SC_BAD_LENGTH);
        // A signature object of another size or scheme gives a status, not an exception.
        SigKey other = makeSigner(id, &rng, 2048);
        SigVal foreign = makeSig(other.get());
        TECSignature<256>* ec = new TECSignature<256>();
        EXPECT_EQ(key->Sign(twelve.data(), L, foreign.get()), SC_BAD_FORMAT);
        EXPECT_EQ(key->Sign(twelve.data(), L, ec), SC_BAD_FORMAT);
        // f >= n is refused and leaves the previous value.
        ASSERT_EQ(key->Sign(twelve.data(), L, sig.get()), SC_OK);
        const Bytes before = saveSig(sig.get(), IFSIG_LAYOUT_LE);
        Z big = ok->n;
        while (mpz_fdiv_ui(big.v, 16) != 12)
            big = big + 1;
        const Bytes fbig = toLE(big, L);
        EXPECT_EQ(key->Sign(fbig.data(), L, sig.get()), SC_OUT_OF_RANGE);
        EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_LE), before);
        if (id == ALGID_RSA2) {
            const Bytes seven = toLE(Z(7), L);
            EXPECT_EQ(key->Sign(seven.data(), L, sig.get()), SC_OUT_OF_RANGE);
            EXPECT_EQ(key->Sign(seven.data(), 0, sig.get()), SC_OUT_OF_RANGE);
            // 6 mod 16 is signed, and verifies (it once never did: a failure reported as
            // success).
            const Bytes six = toLE(Z(22), L);
            ASSERT_EQ(key->Sign(six.data(), L, sig.get()), SC_OK);
        }
        IDSPublicKey* pubRaw = nullptr;
        ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
        VerKey pub(pubRaw);
        if (id == ALGID_RSA2) {
            const Bytes six = toLE(Z(22), L);
            EXPECT_EQ(pub->Verify(six.data(), L, sig.get()), SC_OK);
            EXPECT_EQ(pub->Verify(twelve.data(), L, sig.get()), SC_MISMATCH);
            // Both forms near n as well.
            for (unsigned form : {6u, 12u}) {
                Z f = ok->n - Z(40);
                while (mpz_fdiv_ui(f.v, 16) != form)
                    f = f + 1;
                const Bytes fb = toLE(f, L);
                ASSERT_EQ(key->Sign(fb.data(), L, sig.get()), SC_OK);
                EXPECT_EQ(pub->Verify(fb.data(), L, sig.get()), SC_OK);
            }
        }
        EXPECT_EQ(pub->Verify(nullptr, 0, sig.get()), SC_NULL_ARG);
        EXPECT_EQ(pub->Verify(longer.data(), L + 1, ec), SC_BAD_LENGTH);
        EXPECT_EQ(pub->Verify(twelve.data(), L, ec), SC_BAD_FORMAT);
        // s = 0 and s >= n.
        const Bytes zero(L, 0);
        ASSERT_EQ(sig->LoadEx(zero.data(), L, IFSIG_LAYOUT_LE), SC_OK);
        EXPECT_EQ(pub->Verify(twelve.data(), L, sig.get()), SC_BAD_LENGTH);
        const Bytes nb = toLE(ok->n, L);
        ASSERT_EQ(sig->LoadEx(nb.data(), L, IFSIG_LAYOUT_LE), SC_OK);
        EXPECT_EQ(pub->Verify(twelve.data(), L, sig.get()), SC_BAD_LENGTH);
        // Out-of-range representative after a good value.
        ASSERT_EQ(key->Sign(twelve.data(), L, sig.get()), SC_OK);
        EXPECT_EQ(pub->Verify(twelve.data(), L, sig.get()), SC_OK);
        EXPECT_EQ(pub->Verify(fbig.data(), L, sig.get()), SC_OUT_OF_RANGE);
        // A verifier with no key refuses every value.
        IDSPublicKey* emptyRaw = nullptr;
        ASSERT_EQ(key->CreatePublicKey(&emptyRaw), SC_OK);
        VerKey empty(emptyRaw);
        EXPECT_EQ(empty->Verify(twelve.data(), L, sig.get()), SC_BAD_LENGTH);
        EXPECT_EQ(empty->GetAlgId(), id);
        EXPECT_EQ(empty->Reserved(), SC_OK);
        EXPECT_EQ(empty->SetParam(0, nullptr, 0, 0), SC_NOT_SUPPORTED);
        uint32_t plen = 0;
        EXPECT_EQ(empty->Save(nullptr, &plen, 0), SC_NULL_ARG);
        EXPECT_EQ(plen, 2 * L);
        // Public keys from outside: an even modulus or an exponent of 1 is refused and the
        // loaded key stays.
        Bytes pk(2 * L);
        ASSERT_EQ(pub->Save(pk.data(), &plen, 0), SC_OK);
        Bytes evenN = pk, eOne = pk;
        evenN[0] &= 0xFE;
        eOne[L] = 1, eOne[L + 1] = 0, eOne[L + 2] = 0;
        EXPECT_EQ(pub->Load(evenN.data(), 2 * L, 1, 0), SC_BAD_KEY);
        EXPECT_EQ(pub->Load(eOne.data(), 2 * L, 1, 0), SC_BAD_KEY);
        EXPECT_EQ(pub->Verify(twelve.data(), L, sig.get()), SC_OK);
        ec->Release();
    }
}

TEST(RsaSignature, ValueLayouts)
{
    OpenSSLRng rng;
    SigKey key = makeSigner(ALGID_RSA1, &rng, 512);
    SigVal sig = makeSig(key.get());
    const uint32_t L = 64;
    EXPECT_EQ(sig->GetSize(), L);
    EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_LE), Bytes(L, 0));
    const uint8_t abc[] = {1, 2, 3};
    ASSERT_EQ(sig->LoadEx(abc, 3, IFSIG_LAYOUT_BE), SC_OK);
    Bytes le(L, 0), be(L, 0);
    le[0] = 3, le[1] = 2, le[2] = 1;
    be[L - 3] = 1, be[L - 2] = 2, be[L - 1] = 3;
    EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_LE), le);
    EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_BE), be);
    // Load/Save: only byte-order flag 1 means big-endian.
    for (uint8_t flag : {0, 2}) {
        ASSERT_EQ(sig->Load(abc, 3, 0, flag), SC_OK);
        uint32_t len = L;
        Bytes out(L);
        ASSERT_EQ(sig->Save(out.data(), &len, 1, flag), SC_OK);
        Bytes expect(L, 0);
        expect[0] = 1, expect[1] = 2, expect[2] = 3;
        EXPECT_EQ(out, expect);
    }
    ASSERT_EQ(sig->Load(be.data(), L, 1, 1), SC_OK);
    EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_LE), le);
    // Limits and errors.
    const Bytes wide(2 * L + 1, 0);
    EXPECT_EQ(sig->LoadEx(wide.data(), 2 * L, IFSIG_LAYOUT_LE), SC_OK);
    EXPECT_EQ(sig->LoadEx(wide.data(), 2 * L + 1, 7), SC_BAD_LENGTH);
    EXPECT_EQ(sig->LoadEx(wide.data(), 3, 7), SC_BAD_ENCODING);
    EXPECT_EQ(sig->LoadEx(nullptr, 0, IFSIG_LAYOUT_LE), SC_NULL_ARG);
    uint32_t len = 0;
    EXPECT_EQ(sig->SaveEx(nullptr, &len, IFSIG_LAYOUT_LE), SC_BAD_LENGTH);
    EXPECT_EQ(len, L);
    Bytes out(L, 0xEE);
    len = L - 1;
    EXPECT_EQ(sig->SaveEx(out.data(), &len, IFSIG_LAYOUT_LE), SC_BAD_LENGTH);
    EXPECT_EQ(len, L);
    EXPECT_EQ(out, Bytes(L, 0xEE));
    len = L;
    EXPECT_EQ(sig->SaveEx(out.data(), &len, 7), SC_BAD_ENCODING);
    EXPECT_EQ(out, Bytes(L, 0));
}

// Generation from a replayed stream: the same stream gives the same key; the key saves,
// derives its verifier, signs and verifies, and its clone signs the same.
TEST(RsaSignature, GenerateFromReplayedStreamSignVerify)
{
    const unsigned bits = 1024;
    const uint32_t L = bits / 8;
    // Record one generation's draws, then replay them.
    class Recorder final : public testrng::FakeRngBase {
    public:
        int Generate(uint8_t* out, uint32_t len) override
        {
            if (out == nullptr || len == 0)
                return SC_NULL_ARG;
            if (RAND_bytes(out, int(len)) != 1)
                return SC_BAD_SEQUENCE;
            data.insert(data.end(), out, out + len);
            return SC_OK;
        }
        Bytes data;
    } rec;
    Bytes saved[2];
    for (AlgId id : {ALGID_RSA1, ALGID_RSA2}) {
        SigKey first = makeSigner(id, &rec, bits);
        const uint8_t e4[] = {0x01, 0x00, 0x01, 0x00};
        ASSERT_EQ(first->SetParam(0, e4, 4, 0), SC_OK);
        ASSERT_EQ(first->Generate(), SC_OK);
        ReplayRng replay(rec.data);
        rec.data.clear();
        SigKey key = makeSigner(id, &replay, bits);
        ASSERT_EQ(key->SetParam(0, e4, 4, 0), SC_OK);
        ASSERT_EQ(key->Generate(), SC_OK);
        EXPECT_EQ(replay.Remaining(), 0u);
        for (int i = 0; i < 2; ++i) {
            uint32_t len = 4 + 7 * L;
            saved[i].assign(len, 0);
            ASSERT_EQ((i == 0 ? first : key)->Save(saved[i].data(), &len, RSA_KEY_FMT_FULL), SC_OK);
        }
        EXPECT_EQ(saved[0], saved[1]);
        // Load the saved key into a new signer and derive the verifier from it.
        OpenSSLRng rng;
        SigKey loaded = makeSigner(id, &rng, bits);
        ASSERT_EQ(loaded->Load(saved[0].data(), uint32_t(saved[0].size()), 1, RSA_KEY_FMT_FULL), SC_OK);
        IDSPublicKey* pubRaw = nullptr;
        ASSERT_EQ(loaded->GetPublicKey(&pubRaw), SC_OK);
        VerKey pub(pubRaw);
        IDSPrivateKey* cloneRaw = nullptr;
        ASSERT_EQ(key->Clone(&cloneRaw), SC_OK);
        SigKey clone(cloneRaw);
        IDSPublicKey* pubCloneRaw = nullptr;
        ASSERT_EQ(pub->Clone(&pubCloneRaw), SC_OK);
        VerKey pubClone(pubCloneRaw);
        const Bytes f = toLE(Z(0x123456789abcdefcULL), L); // 12 mod 16
        SigVal a = makeSig(key.get()), b = makeSig(clone.get());
        ASSERT_EQ(key->Sign(f.data(), L, a.get()), SC_OK);
        ASSERT_EQ(clone->Sign(f.data(), L, b.get()), SC_OK);
        EXPECT_EQ(saveSig(a.get(), IFSIG_LAYOUT_LE), saveSig(b.get(), IFSIG_LAYOUT_LE));
        // Round trip through the little-endian form, then verify.
        const Bytes le = saveSig(a.get(), IFSIG_LAYOUT_LE);
        ASSERT_EQ(b->LoadEx(le.data(), L, IFSIG_LAYOUT_LE), SC_OK);
        EXPECT_EQ(pub->Verify(f.data(), L, b.get()), SC_OK);
        EXPECT_EQ(pubClone->Verify(f.data(), L, a.get()), SC_OK);
        // The public key saved by the verifier is (n, e) of the saved private key.
        Bytes pubBlock(2 * L);
        uint32_t plen = 2 * L;
        ASSERT_EQ(pub->Save(pubBlock.data(), &plen, 0), SC_OK);
        EXPECT_TRUE(std::equal(saved[0].begin(), saved[0].begin() + L, pubBlock.begin()));
        EXPECT_EQ(fromLE(pubBlock.data() + L, L), Z(65537));
    }
}

TEST(RsaSignature, SignerPlumbing)
{
    OpenSSLRng rng;
    SigKey key = makeSigner(ALGID_RSA2, &rng, 1000);
    EXPECT_EQ(key->GetKeyBits(), 1024u);
    EXPECT_EQ(key->GetAlgId(), ALGID_RSA2);
    EXPECT_EQ(key->GetParamCount(), 1u);
    IPreSignature* pre = reinterpret_cast<IPreSignature*>(&rng);
    EXPECT_EQ(key->CreatePreSignature(&pre), SC_OK);
    EXPECT_EQ(pre, reinterpret_cast<IPreSignature*>(&rng));
    EXPECT_EQ(key->Prepare(nullptr), SC_OK);
    EXPECT_EQ(key->GetPreSignature(), nullptr);
    EXPECT_EQ(key->GenerateParam(0), SC_NOT_SUPPORTED);
    // Default exponent 3; format 0 forgets e, so no public key can be derived.
    uint8_t e4[4];
    uint32_t len = 4;
    ASSERT_EQ(key->GetParam(0, e4, &len, 0), SC_OK);
    EXPECT_EQ(e4[0], 3);
    auto ok = osslKey(1024);
    ASSERT_EQ(key->Load(ok->nd.data(), uint32_t(ok->nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
    IDSPublicKey* pub = nullptr;
    EXPECT_EQ(key->GetPublicKey(&pub), SC_INFINITY);
    EXPECT_EQ(pub, nullptr);
    // Save checks the capacity before writing.
    Bytes out(2 * 128 - 1, 0xEE);
    len = uint32_t(out.size());
    EXPECT_EQ(key->Save(out.data(), &len, RSA_KEY_FMT_ND), SC_BAD_LENGTH);
    EXPECT_EQ(out, Bytes(2 * 128 - 1, 0xEE));
}

TEST(RsaSignature, FactoryRoutes)
{
    OpenSSLRng rng;
    struct Case {
        AlgId id;
        uint32_t bits, type;
        int rc;
        uint32_t keyBits;
    };
    const Case cases[] = {
        {ALGID_RSA1, 512, 0, SC_OK, 512},     {ALGID_RSA2, 513, 1, SC_OK, 1024},
        {ALGID_RSA1, 0, 2, SC_OK, 512},       {ALGID_RSA2, 16384, 3, SC_OK, 16384},
        {ALGID_RSA1, 2048, 4, SC_OK, 2048},   {ALGID_RSA1, 16385, 0, SC_BAD_SIZE, 0},
        {ALGID_RSA1, 2048, 5, SC_UNKNOWN_FAMILY, 0}, {0x04000029, 2048, 0, SC_UNKNOWN_FAMILY, 0},
        {ALGID_RSA2 | 0x100, 1024, 0, SC_OK, 1024},
    };
    for (const Case& c : cases) {
        IDSPrivateKey* k = reinterpret_cast<IDSPrivateKey*>(&rng);
        EXPECT_EQ(createDigitalSignatureCtx(c.id, &rng, c.bits, 0, c.type, &k), c.rc) << std::hex << c.id;
        if (c.rc == SC_OK) {
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->GetKeyBits(), c.keyBits);
            EXPECT_EQ(k->GetAlgId(), c.id);
            k->Release();
        } else {
            EXPECT_EQ(k, nullptr);
        }
    }
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_RSA1, &rng, 1024, 0, 0, nullptr), SC_NULL_ARG);
}

// Bouncy Castle's X9.31 signer (committed fixture, tests/oracles/RsaX931Signatures.java):
// our RSA2 signature of the same representative is byte for byte Bouncy Castle's, which
// that signer verified, and our verifier accepts it.
TEST(RsaSignature, Rsa2MatchesBouncyCastleX931Fixture)
{
    std::ifstream in(std::string(ORVANE_VECTORS_DIR) + "/../oracles/rsa_x931_signatures.txt");
    ASSERT_TRUE(in.good());
    OpenSSLRng rng;
    std::map<std::string, std::string> kv;
    SigKey key;
    VerKey pub;
    unsigned bits = 0, checked = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find(" = ");
        ASSERT_NE(eq, std::string::npos);
        const std::string k = line.substr(0, eq), v = line.substr(eq + 3);
        kv[k] = v;
        if (k == "q") {
            bits = unsigned(std::stoul(kv["bits"]));
            GmpKey g {fromHexBE(kv["n"]), fromHexBE(kv["e"]), fromHexBE(kv["d"]), fromHexBE(kv["p"]), fromHexBE(kv["q"])};
            const Bytes blob = blockFull(g, bits);
            key = makeSigner(ALGID_RSA2, &rng, bits);
            ASSERT_EQ(key->Load(blob.data(), uint32_t(blob.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
            IDSPublicKey* raw = nullptr;
            ASSERT_EQ(key->GetPublicKey(&raw), SC_OK);
            pub.reset(raw);
        } else if (k == "sig") {
            const size_t L = bits / 8;
            const Bytes msg = hexToBytes(kv["msg"]), bc = hexToBytes(v);
            ASSERT_EQ(bc.size(), L);
            Bytes hashId(33);
            SHA256(msg.data(), msg.size(), hashId.data());
            hashId[32] = 0x34;
            Bytes fbe(L);
            ASSERT_EQ(RSA_padding_add_X931(fbe.data(), int(L), hashId.data(), int(hashId.size())), 1);
            const Bytes f = reversed(fbe);
            SigVal sig = makeSig(key.get());
            ASSERT_EQ(key->Sign(f.data(), uint32_t(L), sig.get()), SC_OK);
            EXPECT_EQ(saveSig(sig.get(), IFSIG_LAYOUT_BE), bc);
            ASSERT_EQ(sig->LoadEx(bc.data(), uint32_t(L), IFSIG_LAYOUT_BE), SC_OK);
            EXPECT_EQ(pub->Verify(f.data(), uint32_t(L), sig.get()), SC_OK);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 6u);
}

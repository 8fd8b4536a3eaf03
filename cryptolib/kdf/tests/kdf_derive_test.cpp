// PBKDF2, PBKDF1, KDF1/KDF2/KDF3 and the PFX derivation against published vectors, OpenSSL and
// small models written from the standards; the key-derivation factory over every identifier.
#include "hash/ihash.h"
#include "kdf_test_util.h"
#include "mac/tests/mac_test_util.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <cstring>

using namespace kdftest;

namespace kdftest {

Bytes libHash(uint8_t number, const Bytes& data)
{
    IHash* h = nullptr;
    EXPECT_EQ(createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, number), &h), SC_OK);
    Bytes out(size_t(h->GetDigestSize()));
    h->Init(nullptr, 0);
    h->Update(data.data(), data.size());
    h->Final();
    h->GetDigest(out.data(), out.size());
    h->Release();
    return out;
}

} // namespace kdftest

namespace {

constexpr AlgId kdfId(uint8_t kind, uint8_t hh, uint8_t b2 = 0) { return makeAlgId(ALGCAT_KDF, b2, hh, kind); }

Bytes derive(IKDF* k, const Bytes& secret, size_t n, int expectRc = SC_OK)
{
    Bytes out(n + 1); // never a null buffer, also for n = 0
    EXPECT_EQ(k->Derive(secret.data(), uint32_t(secret.size()), out.data(), uint32_t(n)), expectRc);
    out.resize(n);
    return out;
}

Bytes pbkdf2(uint8_t hh, const Bytes& pw, const Bytes& salt, uint32_t iterations, size_t n)
{
    Obj<IKDF> k;
    EXPECT_EQ(make(kdfId(KDF_KIND_PBKDF2, hh), k), SC_OK);
    EXPECT_EQ(setBytes(k.p, 2, salt), SC_OK);
    EXPECT_EQ(setU32(k.p, 3, iterations), SC_OK);
    return derive(k.p, pw, n);
}

Bytes opensslPbkdf2(const char* md, const Bytes& pw, const Bytes& salt, uint32_t iterations, size_t n)
{
    Bytes out(n);
    EVP_MD* m = EVP_MD_fetch(nullptr, md, nullptr);
    EXPECT_NE(m, nullptr) << md;
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(pw.data()), int(pw.size()), salt.data(), int(salt.size()),
                  int(iterations), m, int(n), out.data()),
        1);
    EVP_MD_free(m);
    return out;
}

// ---- PBKDF2 ----

TEST(Pbkdf2, PublishedAndComputedVectors)
{
    const auto all = testvec::load("kdf.txt");
    ASSERT_FALSE(all.empty());
    for (const auto& r : all) {
        SCOPED_TRACE(r.text("id"));
        const uint8_t hh = r.text("alg") == "PBKDF2-HMAC-SHA1" ? ALG_SHA1 : ALG_GOST34311;
        const AlgId id = kdfId(KDF_KIND_PBKDF2, hh);
        Obj<IKDF> k;
        ASSERT_EQ(make(id, k), SC_OK);
        ASSERT_EQ(setBytes(k.p, 2, r.bytes("salt")), SC_OK);
        ASSERT_EQ(setU32(k.p, 3, uint32_t(r.number("iterations"))), SC_OK);
        EXPECT_EQ(testvec::toHex(derive(k.p, r.bytes("password"), size_t(r.number("dklen")))), r.text("dk"));
    }
}

TEST(Pbkdf2, Wycheproof)
{
    const std::pair<const char*, uint8_t> files[] = { { "pbkdf2_hmacsha1_test.json", ALG_SHA1 },
        { "pbkdf2_hmacsha256_test.json", ALG_SHA256 }, { "pbkdf2_hmacsha512_test.json", ALG_SHA512 } };
    for (const auto& [file, hh] : files) {
        const auto cases = mactest::wycheproof(file);
        ASSERT_FALSE(cases.empty()) << file;
        for (const auto& c : cases) {
            const uint32_t iterations = uint32_t(std::stoul(c.fields.at("iterationCount")));
            const Bytes pw = c.bytes("password");
            if (iterations > 100000 || pw.empty())
                continue; // the longest runs add time, not coverage; an empty password is refused
            SCOPED_TRACE(std::string(file) + " tc " + c.fields.at("tcId"));
            const Bytes dk = c.bytes("dk");
            EXPECT_EQ(pbkdf2(hh, pw, c.bytes("salt"), iterations, dk.size()), dk);
        }
    }
}

TEST(Pbkdf2, MatchesOpenSSLOverShaTwoAndThree)
{
    std::mt19937 rng(7);
    for (const auto& h : allHashes()) {
        if (h.opensslName == nullptr)
            continue;
        SCOPED_TRACE(h.opensslName);
        // Below one block, one block, three blocks of which the last contributes one byte, and a long secret.
        for (size_t n : { size_t(1), size_t(h.digest), size_t(2 * h.digest + 1) }) {
            const Bytes pw = randomBytes(rng, 1 + rng() % 200), salt = randomBytes(rng, rng() % 40);
            const uint32_t it = 1 + rng() % 50;
            EXPECT_EQ(pbkdf2(h.number, pw, salt, it, n), opensslPbkdf2(h.opensslName, pw, salt, it, n));
        }
    }
}

TEST(Pbkdf2, RefusesAndRoutesParameters)
{
    Obj<IKDF> k;
    ASSERT_EQ(make(kdfId(KDF_KIND_PBKDF2, ALG_SHA256, 5), k), SC_OK);
    EXPECT_EQ(k->GetAlgId(), 0x0800147Fu);
    EXPECT_EQ(k->GetParamCount(), 5);
    const Bytes pw = { 'p', 'w' }, salt = { 1, 2, 3 };
    Bytes out(8, 0xEE);
    EXPECT_EQ(k->Derive(pw.data(), 2, out.data(), 8), SC_MISSING_INPUT); // no salt
    EXPECT_EQ(setBytes(k.p, 2, salt), SC_OK);
    EXPECT_EQ(setU32(k.p, 3, 0), SC_OK);
    EXPECT_EQ(k->Derive(pw.data(), 2, out.data(), 8), SC_MISSING_INPUT); // count 0
    EXPECT_EQ(out, Bytes(8, 0xEE));
    EXPECT_EQ(setU32(k.p, 3, 2), SC_OK);
    EXPECT_EQ(k->Derive(nullptr, 2, out.data(), 8), SC_NULL_ARG);
    EXPECT_EQ(k->Derive(pw.data(), 0, out.data(), 8), SC_NULL_ARG);
    EXPECT_EQ(k->Derive(pw.data(), 2, out.data(), 0), SC_NULL_ARG);
    EXPECT_EQ(k->Derive(pw.data(), 2, nullptr, 8), SC_NULL_ARG);
    EXPECT_EQ(k->Derive(pw.data(), 1u << 29, out.data(), 8), SC_BAD_LENGTH); // bit length would wrap
    const uint32_t eight[2] = { 1, 0 };
    EXPECT_EQ(k->SetParam(3, eight, 8, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(k->SetParam(5, eight, 4, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(k->SetParam(2, nullptr, 0, 0), SC_NULL_ARG);
    EXPECT_EQ(k->SetParam(0, eight, 4, 0), SC_BAD_PARAM_LENGTH); // SHA takes no S-box
    EXPECT_EQ(k->SetParam(4, eight, 4, 0), SC_BAD_PARAM_LENGTH);
    // The initial value must be the state size and leaves SHA output alone.
    const Bytes before = derive(k.p, pw, 40);
    EXPECT_EQ(setBytes(k.p, 1, Bytes(28, 1)), SC_BAD_LENGTH);
    EXPECT_EQ(setBytes(k.p, 1, Bytes(32, 1)), SC_OK);
    EXPECT_EQ(derive(k.p, pw, 40), before);
    // A second salt replaces the first completely; an empty salt is allowed.
    EXPECT_EQ(setBytes(k.p, 2, Bytes { 9, 9, 9, 9 }), SC_OK);
    EXPECT_EQ(derive(k.p, pw, 40), pbkdf2(ALG_SHA256, pw, Bytes { 9, 9, 9, 9 }, 2, 40));
    EXPECT_EQ(setBytes(k.p, 2, Bytes {}), SC_OK);
    EXPECT_EQ(derive(k.p, pw, 40), opensslPbkdf2("SHA256", pw, Bytes {}, 2, 40));
}

TEST(Pbkdf2, GostHashParametersReachTheHmac)
{
    const Bytes pw = { 'k', 'e', 'y' }, salt(16, 0x5A);
    Obj<IKDF> k;
    ASSERT_EQ(make(kdfId(KDF_KIND_PBKDF2, ALG_GOST34311), k), SC_OK);
    EXPECT_EQ(k->GetStateSize(), 32);
    ASSERT_EQ(setBytes(k.p, 2, salt), SC_OK);
    ASSERT_EQ(setU32(k.p, 3, 3), SC_OK);
    const Bytes dflt = derive(k.p, pw, 32);
    // The default S-box given explicitly changes nothing; another one changes the key.
    const auto gost = testvec::load("gost.txt");
    EXPECT_EQ(setBytes(k.p, 0, testvec::byId(gost, "gost28147-sbox-dstu4145-default").bytes("sbox")), SC_OK);
    EXPECT_EQ(derive(k.p, pw, 32), dflt);
    EXPECT_EQ(setBytes(k.p, 0, testvec::byId(gost, "gost28147-sbox-test-34311").bytes("sbox")), SC_OK);
    const Bytes other = derive(k.p, pw, 32);
    EXPECT_NE(other, dflt);
    // The starting value of the GOST hash enters every HMAC evaluation.
    EXPECT_EQ(setBytes(k.p, 1, Bytes(32, 0)), SC_OK);
    EXPECT_EQ(derive(k.p, pw, 32), other);
    EXPECT_EQ(setBytes(k.p, 1, Bytes(32, 7)), SC_OK);
    EXPECT_NE(derive(k.p, pw, 32), other);
}

// ---- PBKDF1 ----

TEST(Pbkdf1, PkcsFiveExampleAndModel)
{
    Obj<IKDF> k;
    ASSERT_EQ(make(kdfId(KDF_KIND_PBKDF1, ALG_SHA1, 5), k), SC_OK);
    EXPECT_EQ(k->GetAlgId(), 0x0800127Eu);
    const Bytes pw = { 'p', 'a', 's', 's', 'w', 'o', 'r', 'd' };
    ASSERT_EQ(setBytes(k.p, 2, testvec::fromHex("78578E5A5D63CB06")), SC_OK);
    ASSERT_EQ(setU32(k.p, 3, 1000), SC_OK);
    EXPECT_EQ(testvec::toHex(derive(k.p, pw, 16)), "DC19847E05C64D2FAF10EBFB4A3D2A20");

    // Every hash: T1 = H(P || S), T2 = H(T1); the output is at most one digest.
    std::mt19937 rng(3);
    for (const auto& h : allHashes()) {
        SCOPED_TRACE(int(h.number));
        Obj<IKDF> o;
        ASSERT_EQ(make(kdfId(KDF_KIND_PBKDF1, h.number), o), SC_OK);
        EXPECT_EQ(o->GetStateSize(), int(h.state));
        const Bytes p = randomBytes(rng, 11), s = randomBytes(rng, 5);
        ASSERT_EQ(setBytes(o.p, 2, s), SC_OK);
        ASSERT_EQ(setU32(o.p, 3, 2), SC_OK);
        Bytes ps = p;
        ps.insert(ps.end(), s.begin(), s.end());
        EXPECT_EQ(derive(o.p, p, h.digest), libHash(h.number, libHash(h.number, ps)));
        derive(o.p, p, h.digest + 1, SC_BAD_SIZE);
        Bytes none(1, 0xEE);
        EXPECT_EQ(o->Derive(p.data(), 11, none.data(), 0), SC_OK);
        // An empty password hashes the salt alone.
        ASSERT_EQ(setU32(o.p, 3, 1), SC_OK);
        Bytes empty(h.digest);
        EXPECT_EQ(o->Derive(nullptr, 0, empty.data(), h.digest), SC_OK);
        EXPECT_EQ(empty, libHash(h.number, s));
    }
}

TEST(Pbkdf1, Refusals)
{
    Obj<IKDF> k;
    ASSERT_EQ(make(kdfId(KDF_KIND_PBKDF1, ALG_SHA224), k), SC_OK);
    const Bytes pw = { 1 };
    derive(k.p, pw, 4, SC_MISSING_INPUT);
    EXPECT_EQ(k->Derive(nullptr, 1, nullptr, 0), SC_NULL_ARG);
    EXPECT_EQ(setBytes(k.p, 1, Bytes(28)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(k.p, 1, Bytes(32, 3)), SC_OK);
    EXPECT_EQ(setBytes(k.p, 0, Bytes(128)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(k.p, 4, Bytes(64)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(k.p, 5, Bytes(4)), SC_BAD_PARAM_TYPE);
    ASSERT_EQ(setBytes(k.p, 2, Bytes(8, 1)), SC_OK);
    derive(k.p, pw, 4, SC_MISSING_INPUT); // no count
}

// ---- KDF1, KDF2, KDF3 ----

// H(a || b || c) over the counters of the standard, cut to n bytes.
Bytes counterModel(uint8_t hh, const Bytes& secret, const Bytes& info, uint32_t start, bool counterFirst, size_t n)
{
    Bytes out;
    for (uint32_t k = start; out.size() < n; ++k) {
        const Bytes ctr = { uint8_t(k >> 24), uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k) };
        Bytes in = counterFirst ? ctr : secret;
        const Bytes& second = counterFirst ? secret : ctr;
        in.insert(in.end(), second.begin(), second.end());
        in.insert(in.end(), info.begin(), info.end());
        const Bytes d = libHash(hh, in);
        out.insert(out.end(), d.begin(), d.end());
    }
    out.resize(n);
    return out;
}

TEST(HashKdf, Kdf1IsMgf1OfOpenSSL)
{
    std::mt19937 rng(11);
    for (const auto& h : allHashes()) {
        if (h.opensslName == nullptr)
            continue;
        SCOPED_TRACE(h.opensslName);
        Obj<IKDF> k;
        ASSERT_EQ(make(kdfId(KDF_KIND_MGF1, h.number, 3), k), SC_OK);
        EXPECT_EQ(k->GetAlgId(), kdfId(KDF_KIND_KDF1, h.number)); // MGF1 reports itself as KDF1
        const Bytes seed = randomBytes(rng, 1 + rng() % 70);
        const size_t n = 3 * h.digest + 5;
        Bytes ref(n);
        EVP_MD* m = EVP_MD_fetch(nullptr, h.opensslName, nullptr);
        ASSERT_EQ(PKCS1_MGF1(ref.data(), long(n), seed.data(), long(seed.size()), m), 0);
        EVP_MD_free(m);
        EXPECT_EQ(derive(k.p, seed, n), ref);
    }
}

TEST(HashKdf, Kdf2WithSharedInfoIsX963OfOpenSSL)
{
    std::mt19937 rng(12);
    for (const auto& h : allHashes()) {
        if (h.opensslName == nullptr || std::strncmp(h.opensslName, "SHA3", 4) == 0)
            continue; // X9.63 is defined over SHA-1 and SHA-2
        SCOPED_TRACE(h.opensslName);
        Obj<IKDF> k;
        ASSERT_EQ(make(kdfId(KDF_KIND_KDF2, h.number), k), SC_OK);
        const Bytes z = randomBytes(rng, 24), info = randomBytes(rng, 1 + rng() % 30);
        ASSERT_EQ(setBytes(k.p, HASH_KDF_PARAM_SHARED_INFO, info), SC_OK);
        const size_t n = 2 * h.digest + 3;
        Bytes ref(n);
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "X963KDF", nullptr);
        ASSERT_NE(kdf, nullptr);
        EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(h.opensslName), 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t*>(z.data()), z.size()),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t*>(info.data()), info.size()),
            OSSL_PARAM_construct_end(),
        };
        ASSERT_EQ(EVP_KDF_derive(ctx, ref.data(), n, params), 1);
        EVP_KDF_CTX_free(ctx);
        EVP_KDF_free(kdf);
        EXPECT_EQ(derive(k.p, z, n), ref);
    }
}

TEST(HashKdf, EveryHashAgainstTheModel)
{
    std::mt19937 rng(13);
    for (const auto& h : allHashes()) {
        SCOPED_TRACE(int(h.number));
        const Bytes secret = randomBytes(rng, 8), info = randomBytes(rng, 5);
        for (uint8_t kind : { KDF_KIND_KDF1, KDF_KIND_KDF2, KDF_KIND_KDF3 }) {
            Obj<IKDF> k;
            ASSERT_EQ(make(kdfId(kind, h.number, 9), k), SC_OK);
            EXPECT_EQ(k->GetAlgId(), kdfId(kind, h.number));
            EXPECT_EQ(k->GetStateSize(), int(h.state));
            const uint32_t start = kind == KDF_KIND_KDF2 ? 1 : 0;
            const bool first = kind == KDF_KIND_KDF3;
            for (size_t n : { size_t(0), size_t(5), size_t(h.digest), size_t(h.digest + 1) })
                EXPECT_EQ(derive(k.p, secret, n), counterModel(h.number, secret, {}, start, first, n)) << n;
            // Empty shared information is the same as none; a second one replaces the first.
            ASSERT_EQ(k->SetParam(HASH_KDF_PARAM_SHARED_INFO, "", 0, 0), SC_OK);
            EXPECT_EQ(derive(k.p, secret, 40), counterModel(h.number, secret, {}, start, first, 40));
            ASSERT_EQ(setBytes(k.p, HASH_KDF_PARAM_SHARED_INFO, Bytes { 1, 2 }), SC_OK);
            ASSERT_EQ(setBytes(k.p, HASH_KDF_PARAM_SHARED_INFO, info), SC_OK);
            EXPECT_EQ(derive(k.p, secret, 40), counterModel(h.number, secret, info, start, first, 40));
            EXPECT_EQ(derive(k.p, {}, 40), counterModel(h.number, {}, info, start, first, 40));
        }
    }
}

TEST(HashKdf, ParametersAndRefusals)
{
    Obj<IKDF> sha, gost, kupyna;
    ASSERT_EQ(make(kdfId(KDF_KIND_KDF1, ALG_SHA256), sha), SC_OK);
    ASSERT_EQ(make(kdfId(KDF_KIND_KDF3, ALG_GOST34311), gost), SC_OK);
    ASSERT_EQ(make(kdfId(KDF_KIND_KDF2, ALG_KUPYNA256), kupyna), SC_OK);
    const Bytes s = { 1, 2, 3, 4, 5, 6, 7, 8 };
    Bytes out(4);
    EXPECT_EQ(sha->Derive(s.data(), 8, nullptr, 0), SC_NULL_ARG);
    EXPECT_EQ(sha->Derive(nullptr, 8, out.data(), 4), SC_NULL_ARG);
    EXPECT_EQ(sha->GetParamCount(), 4);
    // Initial value: exactly the state size; only GOST 34.311-95 starts from it.
    const Bytes shaOut = derive(sha.p, s, 32);
    EXPECT_EQ(setBytes(sha.p, 1, Bytes(28)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(sha.p, 1, Bytes(32, 9)), SC_OK);
    EXPECT_EQ(derive(sha.p, s, 32), shaOut);
    const Bytes gostOut = derive(gost.p, s, 32);
    EXPECT_EQ(setBytes(gost.p, 1, Bytes(32, 0)), SC_OK);
    EXPECT_EQ(derive(gost.p, s, 32), gostOut);
    EXPECT_EQ(setBytes(gost.p, 1, Bytes(32, 9)), SC_OK);
    EXPECT_NE(derive(gost.p, s, 32), gostOut);
    // Table parameters by hash.
    for (uint32_t t : { 0u, 3u })
        EXPECT_EQ(setBytes(sha.p, t, Bytes(64)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(gost.p, 3, Bytes(64)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(kupyna.p, 0, Bytes(1023)), SC_BAD_LENGTH);
    EXPECT_EQ(kupyna->SetParam(0, "", 0, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(kupyna.p, 3, Bytes(63)), SC_BAD_LENGTH);
    EXPECT_EQ(setBytes(sha.p, 4, Bytes(4)), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(sha->SetParam(2, nullptr, 0, 0), SC_NULL_ARG);
    // A changed Kupyna matrix changes the output.
    const Bytes kOut = derive(kupyna.p, s, 32);
    Bytes matrix(64, 1);
    EXPECT_EQ(setBytes(kupyna.p, 3, matrix), SC_OK);
    EXPECT_NE(derive(kupyna.p, s, 32), kOut);
}

// ---- PFX derivation ----

Bytes stretchModel(const Bytes& x, size_t v)
{
    Bytes out;
    const size_t total = v * (x.size() / v + 1);
    while (out.size() < total)
        out.push_back(x[out.size() % x.size()]);
    return out;
}

// A = H(32 x 0x03 || stretch(S) || stretch(P)), then A = H(A) for each further iteration.
Bytes pfxModel(uint8_t hh, size_t u, const Bytes& pw, const Bytes& salt, uint32_t iterations)
{
    Bytes in(32, 3);
    const Bytes s = stretchModel(salt, u), p = stretchModel(pw, u);
    in.insert(in.end(), s.begin(), s.end());
    in.insert(in.end(), p.begin(), p.end());
    Bytes a = libHash(hh, in);
    for (uint32_t i = 1; i < iterations; ++i)
        a = libHash(hh, a);
    return a;
}

TEST(PfxKdf, EveryInstanceAgainstTheModel)
{
    const std::pair<uint8_t, size_t> inst[] = { { ALG_GOST34311, 32 }, { ALG_KUPYNA256, 32 }, { ALG_KUPYNA384, 48 },
        { ALG_KUPYNA512, 64 } };
    std::mt19937 rng(21);
    for (const auto& [hh, u] : inst) {
        SCOPED_TRACE(int(hh));
        Obj<IKDF> k;
        ASSERT_EQ(make(kdfId(KDF_KIND_PFX, hh), k), SC_OK);
        EXPECT_EQ(k->GetAlgId(), kdfId(KDF_KIND_PFX, hh, PFX_FACTORY_MARK));
        // Salt and password lengths below, at and above a multiple of the unit.
        for (size_t saltLen : { size_t(4), u - 1, u, u + 1 }) {
            const Bytes salt = randomBytes(rng, saltLen), pw = randomBytes(rng, 2 * u);
            ASSERT_EQ(setBytes(k.p, 2, salt), SC_OK);
            for (uint32_t it : { 1u, 3u }) {
                ASSERT_EQ(setU32(k.p, 3, it), SC_OK);
                const Bytes a = pfxModel(hh, u, pw, salt, it);
                EXPECT_EQ(derive(k.p, pw, u), a);
                const Bytes half = derive(k.p, pw, u / 2);
                EXPECT_TRUE(std::equal(half.begin(), half.end(), a.begin()));
            }
        }
    }
}

TEST(PfxKdf, RefusalsWriteNothing)
{
    Obj<IKDF> k;
    ASSERT_EQ(make(kdfId(KDF_KIND_PFX, ALG_GOST34311), k), SC_OK);
    const Bytes pw = { 'p', 0 };
    derive(k.p, pw, 32, SC_MISSING_INPUT);
    EXPECT_EQ(setBytes(k.p, 2, Bytes {}), SC_BAD_PARAM_LENGTH); // nothing to repeat
    ASSERT_EQ(setBytes(k.p, 2, Bytes(32, 1)), SC_OK);
    derive(k.p, pw, 32, SC_MISSING_INPUT); // no count
    ASSERT_EQ(setU32(k.p, 3, 1), SC_OK);
    // A request beyond one digest fails whole instead of leaving the rest of the key unset.
    Bytes big(100, 0xEE);
    EXPECT_EQ(k->Derive(pw.data(), 2, big.data(), 100), SC_BAD_SIZE);
    EXPECT_EQ(big, Bytes(100, 0xEE));
    EXPECT_EQ(k->Derive(pw.data(), 0, big.data(), 32), SC_NULL_ARG);
    EXPECT_EQ(k->Derive(pw.data(), 2, big.data(), 0), SC_NULL_ARG);
    EXPECT_EQ(setBytes(k.p, 1, Bytes(3)), SC_OK); // accepted, ignored
    EXPECT_EQ(derive(k.p, pw, 32), pfxModel(ALG_GOST34311, 32, pw, Bytes(32, 1), 1));
    EXPECT_EQ(setBytes(k.p, 4, Bytes(64)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(k.p, 5, Bytes(4)), SC_BAD_PARAM_TYPE);
    Obj<IKDF> kup;
    ASSERT_EQ(make(kdfId(KDF_KIND_PFX, ALG_KUPYNA384), kup), SC_OK);
    EXPECT_EQ(setBytes(kup.p, 4, Bytes(63)), SC_BAD_LENGTH);
    EXPECT_EQ(kup->SetParam(4, "", 0, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(setBytes(kup.p, 4, Bytes(64, 2)), SC_OK);
    EXPECT_EQ(setBytes(kup.p, 0, Bytes(1000)), SC_BAD_LENGTH);
}

// ---- factory ----

TEST(KdfFactory, EveryIdentifier)
{
    std::vector<uint8_t> hashes;
    for (const auto& h : allHashes())
        hashes.push_back(h.number);
    for (unsigned kind = 0; kind < 256; ++kind) {
        for (unsigned hh = 0; hh < 40; ++hh) {
            const AlgId id = makeAlgId(ALGCAT_KDF, 0x42, uint8_t(hh), uint8_t(kind));
            IKDF* k = reinterpret_cast<IKDF*>(uintptr_t(1));
            const int rc = createKDFCtx(id, &k);
            const bool knownKind = kind == 120 || kind == 121 || kind == 122 || kind == 124 || kind == 126
                || kind == 127 || kind == 128;
            const bool hashOk = kind == KDF_KIND_PFX ? (hh == 16 || (hh >= 25 && hh <= 27))
                                                     : std::count(hashes.begin(), hashes.end(), uint8_t(hh)) != 0;
            if (!knownKind) {
                EXPECT_EQ(rc, SC_UNSUPPORTED) << kind;
                EXPECT_EQ(k, nullptr);
            } else if (!hashOk) {
                EXPECT_EQ(rc, SC_UNKNOWN_FAMILY) << kind << " " << hh;
                EXPECT_EQ(k, nullptr);
            } else {
                ASSERT_EQ(rc, SC_OK) << kind << " " << hh;
                const uint8_t reported = kind == KDF_KIND_MGF1 ? uint8_t(KDF_KIND_KDF1) : uint8_t(kind);
                EXPECT_EQ(k->GetAlgId(), kdfId(reported, uint8_t(hh), kind == KDF_KIND_PFX ? PFX_FACTORY_MARK : 0));
                EXPECT_EQ(k->Release(), SC_OK);
            }
        }
    }
    IKDF* keep = reinterpret_cast<IKDF*>(uintptr_t(1));
    EXPECT_EQ(createKDFCtx(makeAlgId(ALGCAT_HASH, 0, ALG_SHA256, 127), &keep), SC_NOT_PROVIDED);
    EXPECT_EQ(keep, reinterpret_cast<IKDF*>(uintptr_t(1)));
    EXPECT_EQ(createKDFCtx(kdfId(127, ALG_SHA256), nullptr), SC_NULL_ARG);
}

} // namespace

// HMAC_DRBG beside OpenSSL's SP 800-90A HMAC-DRBG (fed the same entropy, nonce and
// personalization through its test source); Hash_DRBG and the GOST 34.311-95 generator
// beside small models written from their algorithms over OpenSSL's digests.
#include "rng/hash_drbg.h"
#include "rng/rng_factory.h"
#include "rng/tests/rng_test_util.h"
#include "rng/trng.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compares three kinds of hash-based generator byte by byte with independent models. The
// generators take entropy from CFixedEntropy and CPoolModel replays the same stream, so a test can
// work out the entropy drawn at Init, feed it to a model with the used part of the seed, and
// compare the outputs. A model must therefore draw in the same order and amounts as its generator.
// One test replaces the source by a fixed vector and reads the cache directly; the remaining ones
// check parameters, reseeding, failures and creation by id.
template <HashRngKind Kind>
using TTestRng = TRNG<THashRng<Kind, CFixedEntropy>>;

template <HashRngKind Kind, uint8_t Family>
std::unique_ptr<TTestRng<Kind>, void (*)(TTestRng<Kind>*)> makeRng(uint8_t hashNo)
{
    auto* p = new TTestRng<Kind>(makeAlgId(ALGCAT_RNG, 0, hashNo, Family), hashNo);
    return {p, [](TTestRng<Kind>* r) { r->Release(); }};
}

Bytes request(IRNG& rng, uint32_t n)
{
    Bytes v(n);
    EXPECT_EQ(rng.Generate(v.data(), n), SC_OK);
    return v;
}

struct HashCase {
    uint8_t hashNo;
    const char* name;
    uint32_t outlen;
};
const HashCase kHashes[] = {{ALG_SHA1, "SHA1", 20}, {ALG_SHA224, "SHA224", 28}, {ALG_SHA256, "SHA256", 32}};

// SP 800-90A HMAC_DRBG written from the standard over OpenSSL's HMAC: instantiate, then
// one generate call of n bytes without additional input.
Bytes hmacDrbgModel(const EVP_MD* md, const Bytes& entropy, const Bytes& nonce, const Bytes& pers, size_t n)
{
    const size_t l = size_t(EVP_MD_get_size(md));
    Bytes k(l, 0x00), v(l, 0x01);
    auto mac = [&](const Bytes& msg) {
        Bytes out(l);
        unsigned len = 0;
        HMAC(md, k.data(), int(k.size()), msg.data(), msg.size(), out.data(), &len);
        return out;
    };
    // One pass with separator 0x00, and a second with 0x01 only if there is data. In each, K is
    // replaced first and V is then recomputed under the new K, which mac sees by reference;
    // swapping the two lines would give another stream.
    auto update = [&](const Bytes& data) {
        for (uint8_t sep : {uint8_t(0), uint8_t(1)}) {
            if (sep == 1 && data.empty())
                break;
            Bytes m = v;
            m.push_back(sep);
            m.insert(m.end(), data.begin(), data.end());
            k = mac(m);
            v = mac(v);
        }
    };
    Bytes material = entropy;
    material.insert(material.end(), nonce.begin(), nonce.end());
    material.insert(material.end(), pers.begin(), pers.end());
    update(material);
    Bytes out;
    // Whole blocks are appended and the excess is cut: 512 bytes with SHA-1 take 26 blocks, 520
    // bytes, of which 8 are dropped. The closing update is left out because it cannot change the
    // bytes of this single call.
    while (out.size() < n) {
        v = mac(v);
        out.insert(out.end(), v.begin(), v.end());
    }
    out.resize(n);
    return out;
}

// A request of a whole cache after seeding is one generate call of the standard.
TEST(HmacDrbg, FirstRequestMatchesStandardModel)
{
    const EVP_MD* mds[] = {EVP_sha1(), EVP_sha224(), EVP_sha256()};
    for (size_t i = 0; i < 3; ++i) {
        const auto& h = kHashes[i];
        for (bool withPers : {false, true}) {
            auto rng = makeRng<HashRngKind::Hmac, RNG_FAMILY_HMAC>(h.hashNo);
            ASSERT_TRUE(rng->Constructed());
            const uint32_t e = hashRngEntropyBytes(h.outlen);
            const Bytes pers = withPers ? Bytes{'o', 'r', 'v', 'a', 'n', 'e'} : Bytes{};
            if (withPers) {
                ASSERT_EQ(rng->SetParam(RNG_PARAM_PERSONALIZATION, pers.data(), uint32_t(pers.size()), 0), SC_OK);
            }
            Bytes seed(40);
            for (size_t j = 0; j < seed.size(); ++j)
                seed[j] = uint8_t(0xA0 + j);
            ASSERT_EQ(rng->Init(seed.data(), uint32_t(seed.size())), SC_OK);
            CPoolModel pool;
            const Bytes entropy = pool.Draw(e);
            const Bytes nonce(seed.begin(), seed.begin() + e / 2); // the rest of the seed is not used
            // Requests are served from the top of the cache, so a full 512 bytes returns the
            // stream from its start, whereas a first request of 16 would return cache[496..511].
            EXPECT_EQ(request(*rng, 512), hmacDrbgModel(mds[i], entropy, nonce, pers, 512)) << h.name;
        }
    }
}

// Hands out one fixed entropy string from the top of the pool.
class CVectorEntropy : public TEntropyCache<512> {
public:
    explicit CVectorEntropy(Bytes v) : m_v(std::move(v)) {}
    int Gather() override
    {
        // The vector is put at the end of the pool because draws are taken from there: 32 bytes
        // land at pool[480..511]. It must not be longer than kSize, or the copy would start before
        // the pool.
        std::memset(pool, 0, sizeof pool);
        std::memcpy(pool + kSize - m_v.size(), m_v.data(), m_v.size());
        fill = kSize;
        return SC_OK;
    }

private:
    Bytes m_v;
};

// NIST CAVP HMAC_DRBG.rsp, [SHA-256] no reseed, no prediction resistance, COUNT = 0: two
// generate calls of 1024 bits, the second returned. White-box: the generator's FillBlock
// and closing update are the standard's generate steps.
TEST(HmacDrbg, CavpSha256Count0)
{
    const Bytes entropy = testvec::fromHex("ca851911349384bffe89de1cbdc46e6831e44d34a4fb935ee285dd14b71a7488");
    const Bytes nonce = testvec::fromHex("659ba96c601dc69fc902940805ec0ca8");
    const Bytes expected = testvec::fromHex(
        "e528e9abf2dece54d47c7e75e5fe302149f817ea9fb4bee6f4199697d04d5b89d54fbb978a15b5c443c9ec21036d2460"
        "b6f73ebad0dc2aba6e624abf07745bc107694bb7547bb0995f70de25d6b29e2d3011bb19d27676c07162c8b5ccde0668"
        "961df86803482cb37ed6d5c0bb8d50cf1f50d476aa0458bdaba806f48be9dcb8");
    THMACDRBG<CVectorEntropy> gen(ALG_SHA256, entropy);
    ASSERT_TRUE(gen.Constructed());
    ASSERT_EQ(gen.Instantiate(nonce.data(), uint32_t(nonce.size())), SC_OK);
    // Each call gives 32 bytes, so four make up one 1024-bit generate call. The update before the
    // fifth block closes the first call, and the second call then fills cache[128..255]. No update
    // follows the eighth block, as it would come after the bytes compared.
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            gen.UpdateState(nullptr, 0);
        gen.FillBlock();
    }
    EXPECT_EQ(Bytes(gen.cache + 128, gen.cache + 256), expected);
}

// Hash_DRBG model: little-endian additions over L = 56 bytes, whole digests from Hash_df.
class HashDrbgModel {
public:
    explicit HashDrbgModel(const EVP_MD* md) : m_md(md), m_out(uint32_t(EVP_MD_get_size(md))) {}
    // C is derived from a zero byte and the first 56 bytes of V. The counter starts at 1 and is
    // raised twice per request, so the first request adds 2 to V and the second adds 4.
    void Instantiate(const Bytes& material)
    {
        m_v = df(material);
        Bytes c0{0};
        c0.insert(c0.end(), m_v.begin(), m_v.begin() + 56);
        m_c = df(c0);
        m_counter = 1;
    }
    // Output is cut from the end of m_cache, which is refilled by the taken amount in the same
    // pass. With a full cache, n = 700 takes 512 bytes, generates 512, takes 188 and generates
    // 188. Refills run before V changes, so the next request still starts with bytes made from the
    // old V.
    Bytes Request(uint32_t n)
    {
        ++m_counter; // BeginRequest
        Bytes out;
        if (m_cache.empty()) { // first request: an empty pass, then a full refill
            m_data = m_v;
            m_firstChunk = false;
            m_cache = gen(512);
        }
        while (out.size() < n) {
            const size_t k = std::min<size_t>(n - out.size(), m_cache.size());
            out.insert(out.end(), m_cache.end() - k, m_cache.end());
            m_cache.resize(m_cache.size() - k);
            // m_data restarts from V once per request and then runs on across passes; restarting
            // on each pass would repeat blocks. The flag is already cleared when the first request
            // has just filled the empty cache.
            if (m_firstChunk) {
                m_data = m_v;
                m_firstChunk = false;
            }
            const Bytes more = gen(512 - m_cache.size());
            m_cache.insert(m_cache.end(), more.begin(), more.end());
        }
        // Closing step: V = V + H(0x03 || V) + C + counter, with the hash taken over V as it was
        // before the additions.
        Bytes t{3};
        t.insert(t.end(), m_v.begin(), m_v.begin() + 56);
        add(m_v, hash(t));
        add(m_v, Bytes(m_c.begin(), m_c.begin() + 56));
        add(m_v, Bytes{uint8_t(m_counter), uint8_t(m_counter >> 8), uint8_t(m_counter >> 16), uint8_t(m_counter >> 24)});
        ++m_counter;
        m_firstChunk = true;
        return out;
    }

private:
    Bytes hash(const Bytes& in)
    {
        Bytes d(m_out);
        unsigned n = 0;
        EVP_Digest(in.data(), in.size(), d.data(), &n, m_md, nullptr);
        return d;
    }
    // Each round hashes a counter byte, the length of 440 bits as four little-endian bytes, and
    // the input. It stops at 55 bytes or more but keeps whole digests: SHA-1 takes 3 rounds for 60
    // bytes, SHA-224 takes 2 for 56, SHA-256 takes 2 for 64. Callers use the first 56.
    Bytes df(const Bytes& in)
    {
        Bytes out;
        for (uint8_t i = 1; out.size() * 8 < 440; ++i) {
            Bytes x{i, 440 & 0xFF, 440 >> 8, 0, 0};
            x.insert(x.end(), in.begin(), in.end());
            const Bytes d = hash(x);
            out.insert(out.end(), d.begin(), d.end());
        }
        out.resize(std::max<size_t>(out.size(), 56));
        return out;
    }
    // Adds b into the first 56 bytes of a, least significant byte first, modulo 2^448. A shorter b
    // counts as zero-extended and the last carry is dropped: FF + 01 in byte 0 gives 00 and
    // carries 1 into byte 1.
    static void add(Bytes& a, const Bytes& b)
    {
        unsigned carry = 0;
        for (size_t i = 0; i < 56; ++i) {
            const unsigned s = a[i] + (i < b.size() ? b[i] : 0u) + carry;
            a[i] = uint8_t(s);
            carry = s >> 8;
        }
    }
    // Hashes m_data and adds 1 to it per digest. The last digest is cut to fit and its rest is
    // lost, since m_data has moved on: 100 bytes with SHA-256 are three digests and 4 bytes of a
    // fourth.
    Bytes gen(size_t n)
    {
        Bytes out;
        while (out.size() < n) {
            const Bytes d = hash(Bytes(m_data.begin(), m_data.begin() + 56));
            out.insert(out.end(), d.begin(), d.begin() + std::min<size_t>(d.size(), n - out.size()));
            add(m_data, Bytes{1});
        }
        return out;
    }

    const EVP_MD* m_md;
    uint32_t m_out;
    Bytes m_v, m_c, m_data, m_cache;
    uint32_t m_counter = 0;
    bool m_firstChunk = true;
};

// One generator per hash serves all five requests, so each starts from the cache and V left by the
// one before: 700 crosses a refill, and after the request for 1 byte the last one begins with 511
// older bytes.
TEST(HashDrbg, RequestsMatchModel)
{
    const struct {
        uint8_t hashNo;
        const EVP_MD* md;
    } rows[] = {{ALG_SHA1, EVP_sha1()}, {ALG_SHA224, EVP_sha224()}, {ALG_SHA256, EVP_sha256()}};
    for (const auto& r : rows) {
        auto rng = makeRng<HashRngKind::Hash, RNG_FAMILY_HASH>(r.hashNo);
        const uint32_t outlen = uint32_t(EVP_MD_get_size(r.md));
        const Bytes seed = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        ASSERT_EQ(rng->Init(seed.data(), uint32_t(seed.size())), SC_OK);
        CPoolModel pool;
        const uint32_t e = hashRngEntropyBytes(outlen);
        Bytes material = pool.Draw(e);
        material.insert(material.end(), seed.begin(), seed.begin() + e / 2);
        HashDrbgModel model(r.md);
        model.Instantiate(material);
        for (uint32_t n : {512u, 100u, 700u, 1u, 512u})
            EXPECT_EQ(request(*rng, n), model.Request(n)) << "hash " << int(r.hashNo) << " n " << n;
    }
}

// GOST 34.311-95 generator model (over SHA-256 here): V = H(E || V || 0x00 || A) at seeding,
// V = H(V) per output block, which hands out H(V || 0x02), and V = H(V || 0x00 || A) (then
// H(V || 0x01 || A)) per update.
TEST(GostDrbg, RequestsMatchModel)
{
    auto sha = [](const Bytes& in) {
        Bytes d(32);
        unsigned n = 0;
        EVP_Digest(in.data(), in.size(), d.data(), &n, EVP_sha256(), nullptr);
        return d;
    };
    for (bool withAddIn : {false, true}) {
        auto rng = makeRng<HashRngKind::Gost, RNG_FAMILY_GOST34311>(ALG_SHA256);
        const Bytes a = {0xAD, 0xD1};
        if (withAddIn) {
            ASSERT_EQ(rng->SetParam(RNG_PARAM_ADDITIONAL_INPUT, a.data(), 2, 0), SC_OK);
        }
        const uint8_t seed[1] = {1};
        // This kind refuses a seed, but a null pointer with a non-zero length passes as no seed.
        EXPECT_EQ(rng->Init(seed, 1), SC_BAD_SEQUENCE);
        ASSERT_EQ(rng->Init(nullptr, 5), SC_OK);
        CPoolModel pool;
        const Bytes aIn = withAddIn ? a : Bytes{};
        // The prefix is the entropy at seeding and empty for an update inside a request. Without
        // additional input the second hash, the one with 0x01, is left out.
        auto update = [&](Bytes& v, const Bytes& prefix) {
            Bytes x = prefix;
            x.insert(x.end(), v.begin(), v.end());
            x.push_back(0);
            x.insert(x.end(), aIn.begin(), aIn.end());
            v = sha(x);
            if (!aIn.empty()) {
                Bytes y = v;
                y.push_back(1);
                y.insert(y.end(), aIn.begin(), aIn.end());
                v = sha(y);
            }
        };
        // V starts as 32 bytes of 0x01. With additional input the request opens with one more
        // update, hence the second call; without it V goes straight from seeding to output.
        Bytes v(32, 0x01);
        update(v, pool.Draw(32));
        Bytes expect;
        if (withAddIn)
            update(v, {});
        // Sixteen digests of 32 bytes fill the 512-byte cache. The byte 0x02 goes into a copy, so
        // V itself advances only by V = H(V).
        for (int i = 0; i < 16; ++i) {
            v = sha(v);
            Bytes out = v;
            out.push_back(2);
            out = sha(out);
            expect.insert(expect.end(), out.begin(), out.end());
        }
        const Bytes got = request(*rng, 512);
        EXPECT_EQ(got, expect);
        // No block is the hash of the one handed out before it.
        for (size_t i = 0; i + 64 <= got.size(); i += 32)
            EXPECT_NE(sha(Bytes(got.begin() + long(i), got.begin() + long(i) + 32)),
                      Bytes(got.begin() + long(i) + 32, got.begin() + long(i) + 64));
        EXPECT_EQ(rng->Generator().reseedCounter, 2u); // one per request, none per update
    }
}

TEST(HashRngs, ParametersPerKind)
{
    auto hash = makeRng<HashRngKind::Hash, RNG_FAMILY_HASH>(ALG_SHA256);
    const uint8_t v[8] = {};
    EXPECT_EQ(hash->GetParamCount(), 2u);
    EXPECT_EQ(hash->SetParam(2, v, 8, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(hash->SetParam(0, nullptr, 8, 0), SC_NULL_ARG);
    EXPECT_EQ(hash->SetParam(1, v, 8, 0), SC_BAD_PARAM_LENGTH);
    auto gost = makeRng<HashRngKind::Gost, RNG_FAMILY_GOST34311>(ALG_GOST34311);
    EXPECT_EQ(gost->GetStrength(), 256u);
    EXPECT_EQ(gost->SetParam(RNG_PARAM_KEY, v, 8, 0), SC_NOT_PROVIDED);
    EXPECT_EQ(gost->SetParam(RNG_PARAM_RESEED_INTERVAL, v, 8, 0), SC_OK);
    EXPECT_EQ(gost->SetParam(RNG_PARAM_PERSONALIZATION, v, 0, 0), SC_OK);
    // Only the low seven bits are compared: after the accepted interval and the accepted empty
    // personalization, bits 5 and 4 are set, and the refused key has left no mark.
    EXPECT_EQ(gost->Flags() & 0x7F, (1u << 5) | (1u << 4));
    auto hmac = makeRng<HashRngKind::Hmac, RNG_FAMILY_HMAC>(ALG_SHA1);
    EXPECT_EQ(hmac->SetParam(RNG_PARAM_KEY, v, 8, 0), SC_OK);
    uint8_t big[21] = {};
    EXPECT_EQ(hmac->SetParam(RNG_PARAM_KEY, big, 21, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(hmac->SetParam(RNG_PARAM_MDS, big, 21, 0), SC_BAD_PARAM_LENGTH);
}

// Reseed after the interval draws E fresh bytes; a failing source gives no output.
TEST(HashRngs, ReseedIntervalAndFailure)
{
    auto rng = makeRng<HashRngKind::Hmac, RNG_FAMILY_HMAC>(ALG_SHA256);
    const uint8_t three[8] = {3};
    ASSERT_EQ(rng->SetParam(RNG_PARAM_RESEED_INTERVAL, three, 8, 0), SC_OK);
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    auto& gen = rng->Generator();
    // Counter 1 after seeding; each request adds 2 (start and closing update), so the
    // second request finds 3 and reseeds.
    uint32_t before = gen.entropy.fill;
    request(*rng, 16);
    EXPECT_EQ(gen.entropy.fill, before);
    request(*rng, 16);
    EXPECT_EQ(gen.entropy.fill, before - 32);
    // The pool still holds unused bytes that could serve a reseed, so it is emptied to make the
    // next draw call Gather, which then fails.
    gen.entropy.DropPool();
    gen.entropy.failNext = true;
    request(*rng, 16); // counter 2 -> 3, no reseed yet
    uint8_t buf[16];
    // The non-zero fill shows that the zeros checked below were written by the failing Generate.
    std::memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_REJECTED);
    EXPECT_EQ(Bytes(buf, buf + 16), Bytes(16, 0));
}

TEST(HashRngs, ShaCreators)
{
    IRNG* rng = reinterpret_cast<IRNG*>(1);
    // The two creators tell the kinds apart by the low byte: this one refuses 0x65 and
    // createHMACDRBGCtx refuses 0x64, though both ids carry the same hash number 0x14. A refusal
    // still clears the marker.
    EXPECT_EQ(createHashDRBGCtx(0x07001465, &rng), SC_UNSUPPORTED);
    EXPECT_EQ(rng, nullptr);
    EXPECT_EQ(createHMACDRBGCtx(0x07001464, &rng), SC_UNSUPPORTED);
    EXPECT_EQ(createHMACDRBGCtx(0x07001065, &rng), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(createHashDRBGCtx(0x07001564, &rng), SC_UNKNOWN_FAMILY);
    ASSERT_EQ(createHMACDRBGCtx(0x07AB1465, &rng), SC_OK);
    EXPECT_EQ(rng->GetAlgId(), 0x07AB1465u);
    uint8_t b[4];
    EXPECT_EQ(rng->Generate(b, 4), SC_BAD_SEQUENCE);
    rng->Release();
}

TEST(HashRngs, FactoryEntries)
{
    const struct {
        AlgId id;
        int status;
        uint32_t strength, params;
    } rows[] = {
        {0x07001060, SC_OK, 256, 7}, {0x07001160, SC_UNKNOWN_FAMILY, 0, 0}, {0x07001760, SC_UNKNOWN_FAMILY, 0, 0},
        {0x07001C60, SC_UNKNOWN_FAMILY, 0, 0}, {0x07001764, SC_UNKNOWN_FAMILY, 0, 0},
        {0x07001865, SC_UNKNOWN_FAMILY, 0, 0}, {0x07009164, SC_OK, 128, 2}, {0x07009265, SC_OK, 256, 7},
        {0x07001464, SC_OK, 256, 2}, {0x07001265, SC_OK, 160, 7}, {0x07001B65, SC_OK, 512, 7},
        {0x07001E64, SC_OK, 384, 2},
    };
    for (const auto& r : rows) {
        IRNG* rng = nullptr;
        ASSERT_EQ(createRngCtx(r.id, &rng), r.status) << std::hex << r.id;
        if (r.status != SC_OK) {
            EXPECT_EQ(rng, nullptr);
            continue;
        }
        EXPECT_EQ(rng->GetStrength(), r.strength) << std::hex << r.id;
        EXPECT_EQ(rng->GetParamCount(), r.params);
        ASSERT_EQ(rng->Init(nullptr, 0), SC_OK) << std::hex << r.id;
        uint8_t a[40], b[40];
        ASSERT_EQ(rng->Generate(a, 40), SC_OK);
        ASSERT_EQ(rng->Generate(b, 40), SC_OK);
        EXPECT_NE(std::memcmp(a, b, 40), 0);
        rng->Release();
    }
}

} // namespace

// One stream contract for every cipher object the factory builds: a message split over
// calls gives the output of one call. Keystream modes take splits at any byte through
// ProcessFinal; whole-block modes take splits at block boundaries through ProcessBlocks.
// The DSTU 7624 CFB, whose standard takes a short last segment from the right end of the
// keystream block, ends the message at a partial segment and refuses more data until the
// next IV: never a different output with success.
#include "cipher_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

struct Case {
    AlgId id;
    std::string name;
};

// Every identifier of categories 0x01 and 0x0C that the factory answers with an object,
// except the key wraps and the authenticated modes, whose output is one sealed message.
std::vector<Case> factoryStreams()
{
    std::vector<Case> out;
    for (uint8_t cipher = 1; cipher <= 15; ++cipher)
        for (uint8_t mode = 1; mode < 64; ++mode) {
            if (mode == ALGMODE_KEY_WRAP || mode == ALGMODE_KEY_WRAP_PAD || mode == ALGMODE_GCM
                || mode == ALGMODE_CHACHA20_POLY1305)
                continue;
            // Strumok ignores the mode byte: one identifier per generator is enough.
            if ((cipher == ALG_STRUMOK256 || cipher == ALG_STRUMOK512) && mode != ALGMODE_STREAM)
                continue;
            if (!symCipherModeListed(cipher, mode))
                continue;
            const AlgId id = makeAlgId(ALGCAT_SYMMETRIC, mode, 0, cipher);
            ISymCipher* p = nullptr;
            if (createSymCipherCtx(id, nullptr, &p) != SC_OK)
                continue;
            p->Release();
            char name[16];
            std::snprintf(name, sizeof name, "0x%08X", unsigned(id));
            out.push_back({id, name});
        }
    return out;
}

bool wholeBlockMode(uint8_t mode) { return mode == ALGMODE_ECB || mode == ALGMODE_CBC || mode == ALGMODE_XTS; }
bool dstu7624Cfb(AlgId id)
{
    return algMode(id) == ALGMODE_CFB && algNumber(id) >= ALG_KALYNA_128_128 && algNumber(id) <= ALG_KALYNA_512_512;
}

CipherPtr keyed(AlgId id, const Bytes& key, uint32_t keyBits, const Bytes& iv, bool encrypt)
{
    CipherPtr c = makeCipher(id);
    EXPECT_EQ(c->SetKey(key.data(), keyBits, encrypt), SC_OK);
    if (!iv.empty()) {
        EXPECT_EQ(c->SetIV(iv.data(), uint32_t(iv.size())), SC_OK);
    }
    return c;
}

class SplitStream : public ::testing::TestWithParam<Case> {};

TEST_P(SplitStream, RandomSplitsEqualOneCall)
{
    const AlgId id = GetParam().id;
    std::mt19937 rng(id);
    CipherPtr probe = makeCipher(id);
    uint32_t minBits = 0, maxBits = 0, step = 0;
    probe->GetKeySizes(&minBits, &maxBits, &step);
    const uint32_t B = uint32_t(probe->GetBlockSize());
    const Bytes key = randomBytes(rng, (maxBits + 7) / 8);
    // Strumok-256 lists both generators' sizes but takes its own.
    const uint32_t keyBits = probe->SetKey(key.data(), maxBits, true) == SC_OK ? maxBits : minBits;
    Bytes iv = randomBytes(rng, uint32_t(probe->GetIVSize()));
    if (algMode(id) == ALGMODE_CCM)
        iv.resize(12); // the counter half takes a 7..13-byte nonce
    const uint8_t mode = uint8_t(algMode(id));

    for (bool encrypt : {true, false})
        for (int round = 0; round < 6; ++round) {
            const bool whole = wholeBlockMode(mode) || dstu7624Cfb(id);
            size_t len = 1 + rng() % (5 * B);
            if (whole)
                len -= len % B; // partial segments of the DSTU 7624 CFB: below
            const Bytes msg = randomBytes(rng, len);

            auto one = keyed(id, key, keyBits, iv, encrypt);
            Bytes expected(len + B);
            uint32_t outLen = 0;
            ASSERT_EQ(one->ProcessFinal(expected.data(), &outLen, msg.data(), uint32_t(len), 8, 0), SC_OK);
            ASSERT_EQ(outLen, len);
            expected.resize(len);

            auto split = keyed(id, key, keyBits, iv, encrypt);
            const Bytes got = whole ? runBlockSplits(*split, msg, rng) : runByteSplits(*split, msg, rng);
            EXPECT_EQ(got, expected) << GetParam().name << (encrypt ? " enc" : " dec") << " len " << len;
        }
}

INSTANTIATE_TEST_SUITE_P(Factory, SplitStream, ::testing::ValuesIn(factoryStreams()),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(SplitStream, CoversEveryStreamFamily)
{
    // A guard against the enumeration silently losing rows of the factory.
    bool seen[16] = {};
    for (const Case& c : factoryStreams())
        seen[algNumber(c.id)] = true;
    for (uint8_t cipher = 1; cipher <= 15; ++cipher)
        EXPECT_TRUE(seen[cipher]) << int(cipher);
}

// The DSTU 7624 CFB: whole blocks in any chunks, then a partial last segment, equal one
// call; after the partial segment the object refuses data until a new IV.
TEST(SplitStream, Dstu7624CfbEndsTheMessageAtAPartialSegment)
{
    std::mt19937 rng(7624);
    for (uint8_t variant = ALG_KALYNA_128_128; variant <= ALG_KALYNA_512_512; ++variant) {
        const AlgId id = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CFB, 0, variant);
        CipherPtr probe = makeCipher(id);
        const uint32_t B = uint32_t(probe->GetBlockSize()), K = uint32_t(probe->GetKeySize());
        const Bytes key = randomBytes(rng, K), iv = randomBytes(rng, B);
        const Bytes msg = randomBytes(rng, 3 * B + 5);
        for (bool encrypt : {true, false}) {
            auto one = keyed(id, key, K * 8, iv, encrypt);
            Bytes expected(msg.size());
            uint32_t len = 0;
            ASSERT_EQ(one->ProcessFinal(expected.data(), &len, msg.data(), uint32_t(msg.size()), 8, 0), SC_OK);

            auto split = keyed(id, key, K * 8, iv, encrypt);
            Bytes got(msg.size());
            ASSERT_EQ(split->ProcessBlocks(got.data(), msg.data(), 1), SC_OK);
            ASSERT_EQ(split->ProcessFinal(got.data() + B, &len, msg.data() + B, B, 8, 0), SC_OK);
            ASSERT_EQ(split->ProcessFinal(got.data() + 2 * B, &len, msg.data() + 2 * B, B + 5, 8, 0), SC_OK);
            EXPECT_EQ(got, expected) << int(variant);

            uint8_t more[64];
            EXPECT_EQ(split->ProcessFinal(more, &len, msg.data(), 1, 8, 0), SC_NOT_READY);
            EXPECT_EQ(split->ProcessBlocks(more, msg.data(), 1), SC_NOT_READY);
            ASSERT_EQ(split->SetIV(iv.data(), B), SC_OK);
            ASSERT_EQ(split->ProcessFinal(got.data(), &len, msg.data(), uint32_t(msg.size()), 8, 0), SC_OK);
            EXPECT_EQ(got, expected) << int(variant);
        }
    }
}

} // namespace

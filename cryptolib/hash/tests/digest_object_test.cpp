// The factory and the rules every hash object shares: sequence, reading, verification, Clone.
#include "common/algid.h"
#include "hash/hashing_cache.h"
#include "hash_test_util.h"

#include <cstring>
#include <vector>

using namespace hashtest;

namespace {

struct Sizes {
    AlgId id;
    int block, digest, state, params;
};

const Sizes kAll[] = {
    { ALGID_GOST34311, 32, 32, 32, 5 },  { ALGID_SHA1, 64, 20, 20, 0 },      { ALGID_SHA224, 64, 28, 32, 0 },
    { ALGID_SHA256, 64, 32, 32, 0 },     { ALGID_SHA384, 128, 48, 64, 0 },   { ALGID_SHA512, 128, 64, 64, 0 },
    { ALGID_SHA512_224, 128, 28, 64, 0 }, { ALGID_SHA512_256, 128, 32, 64, 0 }, { ALGID_KUPYNA256, 64, 32, 64, 2 },
    { ALGID_KUPYNA384, 128, 48, 128, 2 }, { ALGID_KUPYNA512, 128, 64, 128, 2 }, { ALGID_SHA3_224, 144, 28, 28, 0 },
    { ALGID_SHA3_256, 136, 32, 32, 0 },  { ALGID_SHA3_384, 104, 48, 48, 0 }, { ALGID_SHA3_512, 72, 64, 64, 0 },
    { ALGID_SHAKE128, 168, 16, 16, 0 },  { ALGID_SHAKE256, 136, 32, 32, 0 },
};

} // namespace

TEST(HashFactory, EveryHashNumberBuildsItsObject)
{
    for (const auto& s : kAll) {
        // The middle bytes are not examined and come back unchanged.
        const AlgId withMiddle = s.id | 0x00AB1200u;
        for (AlgId id : { s.id, withMiddle }) {
            IHash* h = nullptr;
            ASSERT_EQ(createHashCtx(id, &h), SC_OK) << std::hex << id;
            EXPECT_EQ(h->GetAlgId(), id);
            EXPECT_EQ(h->GetBlockSize(), s.block) << std::hex << id;
            EXPECT_EQ(h->GetDigestSize(), s.digest) << std::hex << id;
            EXPECT_EQ(h->GetStateSize(), s.state) << std::hex << id;
            EXPECT_EQ(h->GetParamCount(), s.params) << std::hex << id;
            h->Release();
        }
    }
}

TEST(HashFactory, RefusesOtherIdentifiers)
{
    std::vector<uint8_t> known;
    for (const auto& s : kAll)
        known.push_back(algNumber(s.id));
    for (unsigned n = 0; n < 256; ++n) {
        if (std::find(known.begin(), known.end(), uint8_t(n)) != known.end())
            continue;
        IHash* h = reinterpret_cast<IHash*>(0x10);
        EXPECT_EQ(createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, uint8_t(n)), &h), SC_UNSUPPORTED) << n;
        EXPECT_EQ(h, nullptr);
    }
    IHash* h = reinterpret_cast<IHash*>(0x10);
    EXPECT_EQ(createHashCtx(makeAlgId(ALGCAT_MAC, 0, 0, ALG_SHA256), &h), SC_NOT_PROVIDED);
    EXPECT_EQ(h, reinterpret_cast<IHash*>(0x10)); // untouched for a foreign category
    EXPECT_EQ(createHashCtx(ALGID_SHA256, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createHashCtx(makeAlgId(ALGCAT_MAC, 0, 0, ALG_SHA256), nullptr), SC_NULL_ARG);
    EXPECT_EQ(createSHAHashCtx(ALGID_GOST34311, &h), SC_UNSUPPORTED);
    EXPECT_EQ(h, nullptr);
}

TEST(HashObject, SequenceRules)
{
    for (const auto& s : kAll) {
        SCOPED_TRACE(testing::Message() << std::hex << s.id);
        auto h = makeHash(s.id);
        EXPECT_EQ(h->Update("abc", 3), SC_BAD_SEQUENCE); // before Init
        EXPECT_EQ(h->Final(), SC_BAD_SEQUENCE);
        ASSERT_EQ(h->Init(nullptr, 0), SC_OK);
        EXPECT_EQ(h->Update(nullptr, 0), SC_OK);
        EXPECT_EQ(h->Update(nullptr, 5), SC_NULL_ARG);
        ASSERT_EQ(h->Update("abc", 3), SC_OK);
        ASSERT_EQ(h->Final(), SC_OK);
        const Bytes d = readDigest(h.p);
        EXPECT_EQ(h->Update("abc", 3), SC_BAD_SEQUENCE); // after Final
        EXPECT_EQ(h->Final(), SC_BAD_SEQUENCE);
        EXPECT_EQ(h->FinalBits(0, 0), SC_BAD_SEQUENCE);
        EXPECT_EQ(readDigest(h.p), d); // still readable and unchanged

        // FinalBits with 8 bits is refused and ends the message.
        ASSERT_EQ(h->Init(nullptr, 0), SC_OK);
        EXPECT_EQ(h->FinalBits(0xFF, 8), SC_BAD_LENGTH);
        EXPECT_EQ(h->Update("abc", 3), SC_BAD_SEQUENCE);
        EXPECT_EQ(h->Final(), SC_BAD_SEQUENCE);

        // Init restarts; FinalBits(x, 0) equals Final.
        ASSERT_EQ(h->Init(nullptr, 0), SC_OK);
        ASSERT_EQ(h->Update("abc", 3), SC_OK);
        ASSERT_EQ(h->FinalBits(0x5A, 0), SC_OK);
        EXPECT_EQ(readDigest(h.p), d);
    }
}

TEST(HashObject, ReadingAndVerifying)
{
    for (const auto& s : kAll) {
        SCOPED_TRACE(testing::Message() << std::hex << s.id);
        const Bytes d = hashPieces(s.id, { 'a', 'b', 'c' });
        auto h = makeHash(s.id);
        ASSERT_EQ(h->Init(nullptr, 0), SC_OK);
        ASSERT_EQ(h->Update("abc", 3), SC_OK);
        ASSERT_EQ(h->Final(), SC_OK);

        uint8_t out[100];
        std::memset(out, 0xEE, sizeof(out));
        ASSERT_EQ(h->GetDigest(out, sizeof(out)), SC_OK);
        EXPECT_EQ(Bytes(out, out + s.digest), d);
        EXPECT_EQ(out[s.digest], 0xEE); // nothing beyond the digest
        std::memset(out, 0xEE, sizeof(out));
        ASSERT_EQ(h->GetDigest(out, 0), SC_OK);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(h->GetDigest(nullptr, 32), SC_NULL_ARG);

        // Short reads: the front of the digest, except Kupyna, which gives its tail.
        const bool tail = algNumber(s.id) >= ALG_KUPYNA256 && algNumber(s.id) <= ALG_KUPYNA512;
        ASSERT_EQ(h->GetDigest(out, 10), SC_OK);
        const Bytes part = tail ? Bytes(d.end() - 10, d.end()) : Bytes(d.begin(), d.begin() + 10);
        EXPECT_EQ(Bytes(out, out + 10), part);

        EXPECT_EQ(h->VerifyDigest(d.data(), d.size()), SC_OK);
        EXPECT_EQ(h->VerifyDigest(part.data(), 10), SC_OK);
        Bytes longer = d;
        longer.resize(d.size() + 20, 0x77); // bytes past the digest are not compared
        EXPECT_EQ(h->VerifyDigest(longer.data(), longer.size()), SC_OK);
        EXPECT_EQ(h->VerifyDigest(d.data(), 0), SC_MISMATCH);
        EXPECT_EQ(h->VerifyDigest(nullptr, 10), SC_NULL_ARG);
        for (size_t i : { size_t(0), d.size() / 2, d.size() - 1 }) {
            Bytes bad = d;
            bad[i] ^= 0x01;
            EXPECT_EQ(h->VerifyDigest(bad.data(), bad.size()), SC_MISMATCH) << i;
        }
    }
}

TEST(HashObject, ParametersOfObjectsWithout)
{
    for (const auto& s : kAll) {
        if (s.params != 0)
            continue;
        auto h = makeHash(s.id);
        uint8_t buf[64] = {};
        uint32_t len = 64, format = 0;
        EXPECT_EQ(h->SetParam(0, buf, 64, 0), SC_BAD_PARAM_TYPE);
        EXPECT_EQ(h->GetParam(0, buf, &len, &format), SC_BAD_PARAM_TYPE);
    }
}

TEST(HashObject, CloneContinuesTheMessage)
{
    Bytes msg(500);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = uint8_t(i * 13);
    for (const auto& s : kAll) {
        SCOPED_TRACE(testing::Message() << std::hex << s.id);
        auto h = makeHash(s.id);
        ASSERT_EQ(h->Init(nullptr, 0), SC_OK);
        ASSERT_EQ(h->Update(msg.data(), 201), SC_OK);

        // *out holding another object: it is released and replaced.
        IHash* c = nullptr;
        ASSERT_EQ(createHashCtx(ALGID_SHA1, &c), SC_OK);
        ASSERT_EQ(h->Clone(&c), SC_OK);
        Obj<IHash> copy(c);
        EXPECT_EQ(copy->GetAlgId(), s.id);
        ASSERT_EQ(copy->Update(msg.data() + 201, msg.size() - 201), SC_OK);
        ASSERT_EQ(h->Update(msg.data() + 201, msg.size() - 201), SC_OK);
        ASSERT_EQ(copy->Final(), SC_OK);
        ASSERT_EQ(h->Final(), SC_OK);
        EXPECT_EQ(readDigest(copy.p), readDigest(h.p));
        EXPECT_EQ(readDigest(h.p), hashPieces(s.id, msg));

        // A clone of a finished object delivers the digest and is finished too.
        IHash* f = nullptr;
        ASSERT_EQ(h->Clone(&f), SC_OK);
        Obj<IHash> fin(f);
        EXPECT_EQ(readDigest(fin.p), readDigest(h.p));
        EXPECT_EQ(fin->Update("x", 1), SC_BAD_SEQUENCE);

        // Cloning into the pointer that holds the source itself leaves the source intact.
        IHash* self = h.p;
        ASSERT_EQ(h->Clone(&self), SC_OK);
        Obj<IHash> third(self);
        EXPECT_NE(self, h.p);
        EXPECT_EQ(readDigest(third.p), readDigest(h.p));
        EXPECT_EQ(h->Clone(nullptr), SC_NULL_ARG);
    }
}

// A cache that records the calls to ProcessBlocks.
struct RecordingCache : THashingCache<32> {
    std::vector<std::pair<const uint8_t*, size_t>> calls;
    std::vector<uint8_t> seen;
    void ProcessBlocks(const uint8_t* data, size_t n) override
    {
        calls.emplace_back(data, n);
        seen.insert(seen.end(), data, data + 32 * n);
    }
};

TEST(BlockCache, UpdateHandsOverBlocksInOrder)
{
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);

    RecordingCache c;
    c.Update(data.data(), 0);
    EXPECT_TRUE(c.calls.empty());
    c.Update(data.data(), 20); // fewer than a block: a zero-block call, bytes wait
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].second, 0u);
    EXPECT_EQ(c.count, 20u);
    c.Update(data.data() + 20, 5); // only appends
    EXPECT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.count, 25u);
    c.calls.clear();
    // 25 waiting + 75: the cached block, then two blocks straight from the caller, 4 left.
    c.Update(data.data() + 25, 75);
    ASSERT_EQ(c.calls.size(), 2u);
    EXPECT_EQ(c.calls[0].first, c.buffer);
    EXPECT_EQ(c.calls[0].second, 1u);
    EXPECT_EQ(c.calls[1].first, data.data() + 32);
    EXPECT_EQ(c.calls[1].second, 2u);
    EXPECT_EQ(c.count, 4u);
    EXPECT_EQ(Bytes(c.seen.begin(), c.seen.end()), Bytes(data.begin(), data.begin() + 96));

    // Exactly filling the cached block leaves nothing waiting.
    RecordingCache e;
    e.Update(data.data(), 10);
    e.calls.clear();
    e.Update(data.data() + 10, 22);
    ASSERT_EQ(e.calls.size(), 2u);
    EXPECT_EQ(e.calls[1].second, 0u);
    EXPECT_EQ(e.count, 0u);

    // A multiple of the block on an empty cache is processed from the caller's memory.
    RecordingCache w;
    w.Update(data.data(), 96);
    ASSERT_EQ(w.calls.size(), 1u);
    EXPECT_EQ(w.calls[0].first, data.data());
    EXPECT_EQ(w.count, 0u);
}

TEST(BlockCache, DestructorWipesBufferAndCount)
{
    alignas(16) unsigned char storage[sizeof(RecordingCache)];
    auto* c = new (storage) RecordingCache;
    c->Update("0123456789", 10);
    const size_t off = c->buffer - storage;
    c->~RecordingCache();
    for (size_t i = 0; i < 32 + 4; ++i)
        ASSERT_EQ(storage[off + i], 0) << i;
}

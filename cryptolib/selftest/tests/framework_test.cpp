// The table walk over a fake hash factory: every way a record can fail, and the release of
// every object the factory handed out.
#include "hash/msg_digest.h"
#include "hash/sha.h"
#include "selftest/framework.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr AlgId kSha1 = 0x02000012;

// Refuse and NullObject act in fakeCreate before any object exists; the other faults act inside a
// FakeHash that has already been counted. ParamNotSupported behaves like None, since SetParam
// answers SC_NOT_SUPPORTED for everything but ParamRefused.
enum class Fault { None, Refuse, NullObject, WrongId, FailFinal, WritesNothing, ParamNotSupported, ParamRefused };

struct FakeState {
    Fault fault = Fault::None;
    int created = 0;
    int released = 0;
};
// Global because the factory entries are plain functions with no context argument. A test must
// reset it before each walk, or counts and faults carry over.
FakeState g_fake;

// SHA-1 behind IHash, with one fault switched on.
class FakeHash : public IHash {
public:
    int Release() override
    {
        // Counted in the global state, so the number outlives the object, which deletes itself on
        // the next line.
        ++g_fake.released;
        delete this;
        return SC_OK;
    }
    AlgId GetAlgId() const override { return g_fake.fault == Fault::WrongId ? kSha1 + 1 : kSha1; }
    // One slot matches the single entry of kItem, so the item cases turn on SetParam's answer
    // alone.
    int GetParamCount() const override { return 1; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override
    {
        return g_fake.fault == Fault::ParamRefused ? SC_BAD_PARAM_TYPE : SC_NOT_SUPPORTED;
    }
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) override { return SC_NOT_SUPPORTED; }
    int GetBlockSize() const override { return m_h.GetBlockSize(); }
    int GetDigestSize() const override { return m_h.GetDigestSize(); }
    int GetStateSize() const override { return m_h.GetStateSize(); }
    int Init(const void* p, size_t n) override { return m_h.Init(p, n); }
    int Update(const void* d, size_t n) override { return m_h.Update(d, n); }
    // The status is the only sign of this fault: m_h is not finished, and nothing is written
    // anywhere.
    int Final() override { return g_fake.fault == Fault::FailFinal ? SC_NOT_READY : m_h.Final(); }
    int FinalBits(uint8_t b, uint32_t n) override { return m_h.FinalBits(b, n); }
    int GetDigest(void* out, size_t n) override
    {
        // Claims success but leaves the buffer untouched, so only a compare of the digest bytes
        // can expose it.
        return g_fake.fault == Fault::WritesNothing ? SC_OK : m_h.GetDigest(out, n);
    }
    int VerifyDigest(const void* e, size_t n) override
    {
        return g_fake.fault == Fault::WritesNothing ? SC_NOT_SUPPORTED : m_h.VerifyDigest(e, n);
    }
    int Clone(IHash**) override { return SC_NOT_SUPPORTED; }

private:
    // Built with the right identifier even under WrongId, so that case differs in GetAlgId alone
    // and not in the digest.
    THash<CSHA160> m_h { kSha1 };
};

// Ignores the requested identifier. The created counter rises only when an object is really made,
// which lets it be compared with released.
int fakeCreate(AlgId, IHash** out)
{
    if (g_fake.fault == Fault::Refuse)
        return SC_UNSUPPORTED;
    // A success status with a null pointer: the walk has to test the pointer as well as the
    // status.
    if (g_fake.fault == Fault::NullObject) {
        *out = nullptr;
        return SC_OK;
    }
    ++g_fake.created;
    *out = new FakeHash;
    return SC_OK;
}

int noCipher(AlgId, void*, ISymCipher**) { return SC_UNSUPPORTED; }
int noMac(AlgId, IKeyedDigest**) { return SC_UNSUPPORTED; }
int noKdf(AlgId, IKDF**) { return SC_UNSUPPORTED; }
int noPbmac(AlgId, IPBKeyedDigest**) { return SC_UNSUPPORTED; }
int noPbes(AlgId, IPBES**) { return SC_UNSUPPORTED; }
int noMem(AlgId, IMEM**) { return SC_UNSUPPORTED; }
// Initialised by position, with fakeCreate in the hash slot; a request for any other kind of
// object is refused.
const SSelfTestFactories kFake = {noCipher, noMac, fakeCreate, noKdf, noPbmac, noPbes, noMem};

// FIPS 180-4 "abc", then "a" and the empty message (digests from tests/vectors/sha.txt).
const uint8_t kAbc[] = {'a', 'b', 'c'};
const uint8_t kA[] = {'a'};
const uint8_t kMdAbc[] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E, 0x25, 0x71, 0x78, 0x50,
    0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
const uint8_t kMdA[] = {0x86, 0xF7, 0xE4, 0x37, 0xFA, 0xA5, 0xA7, 0xFC, 0xE1, 0x5D, 0x1D, 0xDC, 0xB9, 0xEA,
    0xEA, 0xEA, 0x37, 0x76, 0x67, 0xB8};
const uint8_t kMdEmpty[] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55, 0xBF, 0xEF, 0x95, 0x60,
    0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};
const uint8_t kZero[4] = {};
// The fake reads neither type nor data, so only the presence of an item matters.
const STestParam kItem[] = {{7, 0, 4, kZero}};

// Makes VerifyAPI and VerifyTable callable on their own. The inherited constructors allow both
// Walker(kFake) and the default Walker().
class Walker : public THashVerifier<20> {
public:
    using THashVerifier<20>::THashVerifier;
    bool Verify() override { return true; }
};

struct Case {
    // Becomes the test name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Fault fault;
    int flipRecord; // -1: none; else the record whose expected digest gets one flipped byte
    bool withItem;
    bool pass;
    int created; // objects the factory handed out before the walk stopped
};

class FrameworkWalk : public ::testing::TestWithParam<Case> {};

TEST_P(FrameworkWalk, AnswersAndReleasesEverything)
{
    const Case& c = GetParam();
    // Writable copies, so a flipped byte never reaches the shared constants. With flipRecord 1,
    // byte 5 of the second digest goes from 0xA5 to 0xA4.
    std::vector<uint8_t> md[3] = {{kMdAbc, kMdAbc + 20}, {kMdA, kMdA + 20}, {kMdEmpty, kMdEmpty + 20}};
    if (c.flipRecord >= 0)
        md[c.flipRecord][5] ^= 0x01;
    const uint32_t items = c.withItem ? 1 : 0;
    // Message lengths are in bits (24 for three bytes), digest lengths in bytes. The empty message
    // has a null data pointer.
    const SHashTestVector recs[3] = {
        {items, kItem, 0, nullptr, 24, kAbc, 20, md[0].data()},
        {items, kItem, 0, nullptr, 8, kA, 20, md[1].data()},
        {items, kItem, 0, nullptr, 0, nullptr, 20, md[2].data()},
    };
    g_fake = FakeState {};
    g_fake.fault = c.fault;
    Walker v(kFake);
    bool walked = true;
    // Stops at the first failure, so the created count shows how far the walk came: with
    // flipRecord 1 the first record passes, the second fails after its object was made, and the
    // count is 2.
    for (const SHashTestVector& r : recs)
        if (!v.VerifyAPI(kSha1, r)) {
            walked = false;
            break;
        }
    EXPECT_EQ(walked, c.pass);
    EXPECT_EQ(g_fake.created, c.created);
    // Must hold on the failing paths too, where the walk is left early with an object in hand.
    EXPECT_EQ(g_fake.released, g_fake.created);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameworkWalk,
    ::testing::Values(Case {"AllPass", Fault::None, -1, false, true, 3},
        Case {"ItemNotNeededIsSkipped", Fault::ParamNotSupported, -1, true, true, 3},
        Case {"ItemRefused", Fault::ParamRefused, -1, true, false, 1},
        Case {"FirstFailureStopsLaterRecords", Fault::None, 1, false, false, 2},
        Case {"LastRecordFails", Fault::None, 2, false, false, 3},
        Case {"RefusedCreation", Fault::Refuse, -1, false, false, 0},
        Case {"NullObject", Fault::NullObject, -1, false, false, 0},
        Case {"WrongIdentifier", Fault::WrongId, -1, false, false, 1},
        Case {"FailingCall", Fault::FailFinal, -1, false, false, 1},
        Case {"ObjectThatWritesNothing", Fault::WritesNothing, -1, false, false, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(FrameworkWalk, TableWalkStopsAtTheFirstFailingRecord)
{
    std::vector<uint8_t> bad(kMdA, kMdA + 20);
    // Changes the last byte from 0xB8 to 0x38, so a compare that stopped short of 20 bytes would
    // miss it.
    bad[19] ^= 0x80;
    const SHashTestVector recs[3] = {
        {0, nullptr, 0, nullptr, 24, kAbc, 20, kMdAbc},
        {0, nullptr, 0, nullptr, 8, kA, 20, bad.data()},
        {0, nullptr, 0, nullptr, 0, nullptr, 20, kMdEmpty},
    };
    g_fake = FakeState {};
    Walker v(kFake);
    EXPECT_TRUE(v.VerifyTable<THash<CSHA160>>({kSha1, recs, 1}));
    EXPECT_EQ(g_fake.created, 1);
    g_fake = FakeState {};
    // Record 2 fails its direct check: no API object for it, none for record 3.
    EXPECT_FALSE(v.VerifyTable<THash<CSHA160>>({kSha1, recs, 3}));
    EXPECT_EQ(g_fake.created, 1);
    EXPECT_EQ(g_fake.released, 1);
    // An empty table passes.
    EXPECT_TRUE(v.VerifyTable<THash<CSHA160>>({kSha1, recs, 0}));
}

TEST(FrameworkWalk, ObjectWithTooFewParameterSlotsFails)
{
    // SHA-1 from the real factory takes no items.
    const SHashTestVector r = {1, kItem, 0, nullptr, 24, kAbc, 20, kMdAbc};
    // Message and digest are correct, so the item is the only reason to fail.
    EXPECT_FALSE(Walker().VerifyAPI(kSha1, r));
}

TEST(CompareBytes, LengthZeroPassesAndAnyDifferenceThrows)
{
    // The arrays differ only at index 4: a length of 4 stops just before it, 5 includes it.
    const uint8_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 6};
    EXPECT_NO_THROW(CompareBytes(a, b, 0));
    EXPECT_NO_THROW(CompareBytes(a, b, 4));
    EXPECT_THROW(CompareBytes(a, b, 5), int);
}

TEST(CheckStatus, OnlySuccessPassesExceptForSkippedItems)
{
    EXPECT_NO_THROW(CheckStatus(SC_OK));
    EXPECT_THROW(CheckStatus(SC_NOT_SUPPORTED), int);
    EXPECT_THROW(CheckStatus(SC_UNSUPPORTED), int);
    // The same status makes CheckStatus throw; this exception is what lets a record carry an item
    // its object does not need.
    EXPECT_NO_THROW(CheckParamStatus(SC_NOT_SUPPORTED));
    EXPECT_THROW(CheckParamStatus(SC_BAD_PARAM_TYPE), int);
}

} // namespace

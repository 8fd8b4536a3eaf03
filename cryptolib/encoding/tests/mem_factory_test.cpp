// createMEMCtx and what every encoding object shares: dispatch, identifiers, parameter
// counts, the common SetParam checks, the streaming state machine and the initial chaining
// value.
#include "mem_test_util.h"

using namespace memtest;

namespace {

// One row per method. SetParam types count up from 0, so paramCount is also the first type number
// the method refuses.
struct MethodInfo {
    uint8_t method;
    std::vector<uint8_t> hashes; // hash numbers the method takes
    int paramCount;
    bool streaming; // Update answers -16 before Start
};

// The methods with the hashes each accepts, as the factory's table lists them.
const std::vector<MethodInfo>& methods()
{
    // 17 is missing from this list and from the shorter ones below, so the sweep over hash bytes
    // expects it to be refused for each method.
    static const std::vector<uint8_t> all = { 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27 };
    static const std::vector<MethodInfo> v = {
        { ALG_EMSA1, all, 3, true },
        { ALG_EMSA2, { 16, 18, 19, 20, 21, 22, 23, 24 }, 2, true },
        { ALG_EMSA3, { 18, 19, 20, 21, 22, 23, 24 }, 0, true },
        { ALG_EMSA4, all, 4, true },
        { ALG_EMSR1, all, 8, false },
        { ALG_EMSR3, all, 6, true },
        { ALG_EME2, all, 5, false },
    };
    return v;
}

} // namespace

TEST(MemFactory, RefusesWhatItDoesNotServe)
{
    EXPECT_EQ(createMEMCtx(memId(ALG_EMSA1, ALG_SHA1), nullptr), SC_NULL_ARG);

    // The value is only compared, never dereferenced. It lets a check tell an out pointer that was
    // left alone from one that was set to null.
    IMEM* sentinel = reinterpret_cast<IMEM*>(uintptr_t(0x10));
    IMEM* out = sentinel;
    EXPECT_EQ(createMEMCtx(makeAlgId(0x0A, 0, ALG_SHA1, ALG_EMSA1), &out), SC_NOT_PROVIDED);
    // A foreign category is turned away before out is written. An unknown method or hash in the
    // right category, checked below, sets it to null instead.
    EXPECT_EQ(out, sentinel);

    for (uint8_t method : { uint8_t(0), uint8_t(133), uint8_t(139), uint8_t(144), uint8_t(255) }) {
        out = sentinel;
        EXPECT_EQ(createMEMCtx(memId(method, ALG_SHA1), &out), SC_UNSUPPORTED) << int(method);
        EXPECT_EQ(out, nullptr);
    }
    for (const auto& m : methods()) {
        // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not
        // end.
        for (int hh = 0; hh < 256; ++hh) {
            const bool accepted = std::find(m.hashes.begin(), m.hashes.end(), hh) != m.hashes.end();
            // The round before left either null or a released object here, so the sentinel is put
            // back; otherwise a stale null would pass for a fresh one.
            out = sentinel;
            const int rc = createMEMCtx(memId(m.method, uint8_t(hh)), &out);
            if (accepted) {
                ASSERT_EQ(rc, SC_OK) << int(m.method) << "/" << hh;
                EXPECT_EQ(out->GetParamCount(), m.paramCount);
                // The pointer is raw in this loop, so each accepted combination has to be released
                // by hand.
                EXPECT_EQ(out->Release(), SC_OK);
            } else {
                EXPECT_EQ(rc, SC_UNSUPPORTED) << int(m.method) << "/" << hh;
                EXPECT_EQ(out, nullptr);
            }
        }
    }
}

TEST(MemFactory, EME1IgnoresTheHashAndDstu9041ChecksHashThenSize)
{
    // None of these three numbers is in the hash table above, yet each gives an object.
    for (int hh : { 0, 17, 200 }) {
        Mem m(memId(ALG_EME1, uint8_t(hh)));
        ASSERT_NE(m.p, nullptr);
        EXPECT_EQ(m->GetParamCount(), 1);
    }
    IMEM* out = nullptr;
    // Size 34 is valid with the two hashes used below, so only the hash can cause this refusal. In
    // the next check hash and size are both wrong, and the hash's status must win.
    EXPECT_EQ(createMEMCtx(memId(ALG_EME_DSTU9041, ALG_KUPYNA384, 34), &out), SC_UNSUPPORTED);
    EXPECT_EQ(createMEMCtx(memId(ALG_EME_DSTU9041, ALG_SHA256, 99), &out), SC_UNSUPPORTED);
    // 33 and 38 lie just outside the accepted sizes 34 to 37. With a valid hash the status changes
    // to SC_UNKNOWN_FAMILY.
    EXPECT_EQ(createMEMCtx(memId(ALG_EME_DSTU9041, ALG_KUPYNA256, 33), &out), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(createMEMCtx(memId(ALG_EME_DSTU9041, ALG_KUPYNA512, 38), &out), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(out, nullptr);
    for (uint8_t hh : { ALG_KUPYNA256, ALG_KUPYNA512 })
        for (uint8_t size = 34; size <= 37; ++size) {
            Mem m(memId(ALG_EME_DSTU9041, hh, size));
            ASSERT_NE(m.p, nullptr);
            EXPECT_EQ(m->GetParamCount(), 3);
        }
}

TEST(MemFactory, KeepsTheWholeIdentifier)
{
    for (const auto& m : methods()) {
        // 0xA5 in the size byte must neither prevent creation nor be dropped from the identifier
        // the object reports.
        const AlgId id = makeAlgId(ALGCAT_MEM, 0xA5, m.hashes.front(), m.method);
        Mem o(id);
        ASSERT_NE(o.p, nullptr);
        EXPECT_EQ(o->GetAlgId(), id);
    }
    Mem eme1(makeAlgId(ALGCAT_MEM, 0x77, 0x99, ALG_EME1));
    EXPECT_EQ(eme1->GetAlgId(), makeAlgId(ALGCAT_MEM, 0x77, 0x99, ALG_EME1));
}

TEST(MemCommon, SetParamChecksTypeThenData)
{
    for (const auto& m : methods())
        for (uint8_t hh : m.hashes) {
            Mem o(memId(m.method, hh));
            const uint8_t byte = 1;
            // The data is valid, so the refusal can only come from the type. EMSA1 has three
            // parameters, types 0 to 2, and is asked for type 3.
            EXPECT_EQ(o->SetParam(uint32_t(m.paramCount), &byte, 1, 0), SC_BAD_PARAM_TYPE);
            // Type and data are both bad here; the type's status has to come first.
            EXPECT_EQ(o->SetParam(100, nullptr, 0, 0), SC_BAD_PARAM_TYPE);
            // A method without parameters, EMSA3, refuses type 0 as a type and never gets as far
            // as the null check.
            if (m.paramCount > 0) {
                EXPECT_EQ(o->SetParam(0, nullptr, 0, 0), SC_NULL_ARG);
            }
        }
}

TEST(MemCommon, StreamingStateMachine)
{
    const uint8_t data[4] = { 1, 2, 3, 4 };
    // 2048 bits make a block of 256 bytes, so the buffer has room to spare.
    uint8_t out[512];
    uint32_t n = 0;
    for (const auto& m : methods()) {
        if (!m.streaming)
            continue;
        Mem o(memId(m.method, ALG_SHA256));
        o.set(1, Bytes(32, 7)); // the salt of EMSA4 and EMSR3; other methods ignore the outcome
        EXPECT_EQ(o->Update(data, 4), SC_BAD_SEQUENCE) << int(m.method);
        EXPECT_EQ(o->Finish(2048, out, &n), SC_BAD_SEQUENCE);
        EXPECT_EQ(o->Start(nullptr, 0), SC_NULL_ARG);
        EXPECT_EQ(o->Update(data, 4), SC_BAD_SEQUENCE) << "a refused Start starts nothing";
        ASSERT_EQ(o->Start(data, 4), SC_OK);
        EXPECT_EQ(o->Update(nullptr, 0), SC_NULL_ARG);
        EXPECT_EQ(o->Finish(2048, nullptr, &n), SC_NULL_ARG);
        EXPECT_EQ(o->Finish(0, out, &n), SC_BAD_SIZE) << "the message stays open";
        // This success shows that none of the three refused calls before it closed the message.
        EXPECT_EQ(o->Update(data, 4), SC_OK);
        EXPECT_EQ(o->Finish(2048, out, &n), SC_OK);
        EXPECT_EQ(o->Update(data, 4), SC_BAD_SEQUENCE);
        // A successful Finish ends the message, so a second one is out of sequence until the next
        // Start.
        EXPECT_EQ(o->Finish(2048, out, &n), SC_BAD_SEQUENCE);
    }
}

TEST(MemCommon, InitialChainingValueOnlyMovesGost)
{
    const Bytes msg = text("message");
    for (uint8_t method : { ALG_EMSA1, ALG_EMSA2, ALG_EMSA4 }) {
        for (const auto& h : allHashes()) {
            if (method == ALG_EMSA2 && h.number >= ALG_KUPYNA256)
                continue;
            Mem o(memId(method, h.number));
            // The salt is fixed before the first encoding and shared by both, so a difference
            // between them can only come from the chaining value.
            o.set(1, Bytes(h.digest, 0x5A)); // EMSA4 salt
            Bytes before, after;
            ASSERT_EQ(o.encode(msg, 2048, before), SC_OK);
            // The length must match the chaining state, not the digest. SHA-224 has a 28-byte
            // digest but a 32-byte state, so 31 and 33 bytes are refused and 32 are taken.
            EXPECT_EQ(o.set(0, Bytes(h.state - 1, 1)), SC_BAD_PARAM_LENGTH);
            EXPECT_EQ(o.set(0, Bytes(h.state + 1, 1)), SC_BAD_PARAM_LENGTH);
            // Each hash accepts a value of the right length, even those whose output then stays
            // the same.
            ASSERT_EQ(o.set(0, Bytes(h.state, 1)), SC_OK);
            ASSERT_EQ(o.encode(msg, 2048, after), SC_OK);
            if (h.number == ALG_GOST34311)
                EXPECT_NE(before, after) << int(method);
            else
                EXPECT_EQ(before, after) << int(method) << "/" << int(h.number);
        }
    }
}

TEST(MemCommon, HashParametersFollowTheHash)
{
    const Bytes sbox1024(1024, 1), matrix(64, 1);
    for (const auto& h : allHashes()) {
        Mem emsa1(memId(ALG_EMSA1, h.number));
        Mem emsa4(memId(ALG_EMSA4, h.number));
        const bool kupyna = h.number >= ALG_KUPYNA256, gost = h.number == ALG_GOST34311;
        // EMSA4 numbers its hash parameters one higher than EMSA1, because its type 1 is the salt:
        // the S-box is type 2 instead of 1, the matrix type 3 instead of 2.
        if (!gost && !kupyna) {
            EXPECT_EQ(emsa1.set(1, sbox1024), SC_BAD_PARAM_LENGTH);
            EXPECT_EQ(emsa4.set(2, sbox1024), SC_BAD_PARAM_LENGTH);
        }
        if (!kupyna) {
            EXPECT_EQ(emsa1.set(2, matrix), SC_BAD_PARAM_LENGTH);
            EXPECT_EQ(emsa4.set(3, matrix), SC_BAD_PARAM_LENGTH);
        } else {
            // For Kupyna an empty value and a non-empty one of the wrong size give different
            // codes, so the two cases must stay apart.
            EXPECT_EQ(emsa1.set(1, Bytes()), SC_BAD_PARAM_LENGTH);
            EXPECT_EQ(emsa1.set(1, Bytes(1000, 1)), SC_BAD_LENGTH);
            EXPECT_EQ(emsa4.set(2, Bytes(1000, 1)), SC_BAD_LENGTH);
            EXPECT_EQ(emsa4.set(3, Bytes(63, 1)), SC_BAD_LENGTH);
            EXPECT_EQ(emsa4.set(3, Bytes()), SC_BAD_PARAM_LENGTH);
        }
    }
    // A GOST S-box in the 64-byte packed form: the loader's codes come back.
    Mem gost(memId(ALG_EMSA1, ALG_GOST34311));
    // The length is right and only the format number is bad; the next line turns this round, with
    // 63 bytes in a format that is not refused as such.
    EXPECT_EQ(gost.set(1, Bytes(64, 0x10), 9), SC_BAD_FORMAT);
    EXPECT_EQ(gost.set(1, Bytes(63, 0x10), 1), SC_BAD_LENGTH);
}

// createEncryptionCtx as one table: identifier, size, parallel type and null arguments to
// the status, the object built (class and reported identifier), and the out-pointer's
// target after a failure.
#include "common/iencryption.h"
#include "edwards/dstu9041.h"
#include "rsa/rsa_keys.h"
#include "tests/support/fake_rng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Gives the same byte sequence in each run. The counter carries on across calls, so successive
// requests get different stretches of it: the first byte is 1 * 151 + 7 = 158, the second 309 mod
// 256 = 53.
class CountingRng final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_next++ * 151 + 7);
        return SC_OK;
    }

private:
    uint32_t m_next = 1;
};

// Tells which class template instance the factory chose, something the interface alone does not
// show. A null pointer gives false.
template <class T>
bool is(IEPrivateKey* k)
{
    return dynamic_cast<T*>(k) != nullptr;
}

using Check = std::function<bool(IEPrivateKey*)>;

// Never dereferenced; it only marks a target the factory has not written to.
IEPrivateKey* const kUntouched = reinterpret_cast<IEPrivateKey*>(0x10);

} // namespace

TEST(EncryptionFactory, IdentifierSizeAndParallelTypeTable)
{
    CountingRng rng;
    struct Row {
        AlgId id;
        uint32_t bits;
        uint32_t parallel;
        int rc;
        Check built; // for successes
        IEPrivateKey* targetAfter; // for failures: null, or untouched
    };
    // RSA sizes move up to the next supported class: 2000 becomes 2048, 1025 becomes 1536, 4097
    // becomes 7168, and even 0 becomes 512, while 16385 is beyond the largest. DSTU 9041 sizes
    // must match exactly. There the size is judged before the cipher byte: 0x05000B32 is
    // SC_UNSUPPORTED at 256 bits but SC_BAD_SIZE at 300. Parallel types 2 and 3 work for RSA and
    // are refused for DSTU 9041. The numbers 0x28 and 0x2A sit on either side of RSA's 0x29, and a
    // foreign category leaves the target alone.
    const Row rows[] = {
        // RSA: sizes rounded up, byte 1 and byte 2 not examined, backend by parallel type.
        {0x05000029, 2048, 0, SC_OK, is<TRSADecryptor<2048, TLargeNum>>, nullptr},
        {0x05000029, 2000, 0, SC_OK, is<TRSADecryptor<2048, TLargeNum>>, nullptr},
        {0x05000029, 0, 1, SC_OK, is<TRSADecryptor<512, TLargeNum>>, nullptr},
        {0x05000029, 1025, 2, SC_OK, is<TRSADecryptor<1536, TLargeNum2x>>, nullptr},
        {0x05000029, 4097, 3, SC_OK, is<TRSADecryptor<7168, TLargeNumMx>>, nullptr},
        {0x05000029, 512, 4, SC_OK, is<TRSADecryptor<512, TLargeNumMx>>, nullptr},
        {0x05110029, 1024, 0, SC_OK, is<TRSADecryptor<1024, TLargeNum>>, nullptr},
        {0x0500FF29, 1024, 0, SC_OK, is<TRSADecryptor<1024, TLargeNum>>, nullptr},
        {0x05000029, 16384, 0, SC_OK, is<TRSADecryptor<16384, TLargeNum>>, nullptr},
        {0x05000029, 16385, 0, SC_BAD_SIZE, nullptr, nullptr},
        {0x05000029, 0xFFFFFFFF, 0, SC_BAD_SIZE, nullptr, nullptr},
        {0x05000029, 1024, 5, SC_UNKNOWN_FAMILY, nullptr, nullptr},
        // DSTU 9041: byte 1 names the key-wrap cipher of the size, byte 0 the prime.
        {0x05000932, 256, 0, SC_OK, is<TDSTU9041Decryptor<256>>, nullptr},
        {0x05000936, 384, 1, SC_OK, is<TDSTU9041Decryptor<384>>, nullptr},
        {0x05000B34, 512, 4, SC_OK, is<TDSTU9041Decryptor<512>>, nullptr},
        {0x05000B36, 768, 0, SC_OK, is<TDSTU9041Decryptor<768>>, nullptr},
        {0x05000B32, 256, 0, SC_UNSUPPORTED, nullptr, nullptr},
        {0x05000932, 512, 0, SC_UNSUPPORTED, nullptr, nullptr},
        {0x05000932, 300, 0, SC_BAD_SIZE, nullptr, nullptr},
        {0x05000B32, 300, 0, SC_BAD_SIZE, nullptr, nullptr},
        {0x05000932, 256, 2, SC_UNKNOWN_FAMILY, nullptr, nullptr},
        {0x05000932, 256, 3, SC_UNKNOWN_FAMILY, nullptr, nullptr},
        {0x05000932, 256, 5, SC_UNKNOWN_FAMILY, nullptr, nullptr},
        // Other algorithms and categories.
        {0x05000037, 256, 0, SC_UNSUPPORTED, nullptr, nullptr},
        {0x0500002A, 2048, 0, SC_UNSUPPORTED, nullptr, nullptr},
        {0x05000028, 2048, 0, SC_UNSUPPORTED, nullptr, nullptr},
        {0x04000029, 2048, 0, SC_NOT_PROVIDED, nullptr, kUntouched},
        {0x06000932, 256, 0, SC_NOT_PROVIDED, nullptr, kUntouched},
    };
    for (const Row& r : rows) {
        // Names the row in any failure message, since all rows share the same checks.
        SCOPED_TRACE(testing::Message() << std::hex << r.id << std::dec << " size " << r.bits << " type " << r.parallel);
        // Starting each row from the marker proves that a null found after a failure was written
        // by the factory.
        IEPrivateKey* k = kUntouched;
        ASSERT_EQ(createEncryptionCtx(r.id, &rng, r.bits, 0, r.parallel, &k), r.rc);
        if (r.rc == SC_OK) {
            // Stops the test before the class check and the calls below would use a null object.
            ASSERT_NE(k, nullptr);
            EXPECT_TRUE(r.built(k));
            // The full identifier must come back, including the bytes RSA does not examine, such
            // as the 0xFF in 0x0500FF29.
            EXPECT_EQ(k->GetAlgId(), r.id);
            k->Release();
        } else {
            EXPECT_EQ(k, r.targetAfter);
        }
    }
}

TEST(EncryptionFactory, NullArgumentsComeFirst)
{
    CountingRng rng;
    IEPrivateKey* k = kUntouched;
    // The list mixes two valid identifiers with one of a foreign category and one with an unserved
    // number. All of them must give SC_NULL_ARG, which shows that the pointers are checked before
    // the identifier.
    for (AlgId id : {AlgId(0x05000029), AlgId(0x05000932), AlgId(0x04000029), AlgId(0x05000037)}) {
        EXPECT_EQ(createEncryptionCtx(id, nullptr, 256, 0, 0, &k), SC_NULL_ARG) << std::hex << id;
        // With a null generator the target must not even be cleared.
        EXPECT_EQ(k, kUntouched);
        EXPECT_EQ(createEncryptionCtx(id, &rng, 256, 0, 0, nullptr), SC_NULL_ARG) << std::hex << id;
    }
}

// A new decryptor holds no key; its public key object computes once a key is generated.
TEST(EncryptionFactory, ObjectsStartWithoutKey)
{
    CountingRng rng;
    for (auto [id, bits] : {std::pair<AlgId, uint32_t> {0x05000029, 512}, {0x05000932, 256}}) {
        IEPrivateKey* k = nullptr;
        ASSERT_EQ(createEncryptionCtx(id, &rng, bits, 0, 0, &k), SC_OK);
        // 64 bytes are exactly one block for the 512-bit RSA key, so the input length gives no
        // other reason to refuse.
        uint8_t in[64] = {1}, out[256];
        uint32_t outLen = sizeof out;
        EXPECT_EQ(k->Decrypt(in, 64, out, &outLen), SC_NOT_READY) << std::hex << id;
        IEPublicKey* pub = nullptr;
        // Only a failure is required here, not a particular status.
        EXPECT_NE(k->GetPublicKey(&pub), SC_OK) << std::hex << id;
        k->Release();
    }
}

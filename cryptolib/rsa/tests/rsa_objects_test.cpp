// Key objects: factory choices, the length protocol, key blocks and parameters, copies,
// and the refusals of malformed keys, each followed by a check that the key loaded
// before still works.
#include "rsa/tests/rsa_test_util.h"

using namespace rsatest;

namespace {

// With L at 128 bytes, a format-0 block takes 2 * 128 = 256 bytes and a full block 4 + 7 * 128 =
// 900.
constexpr unsigned kBits = 1024, L = kBits / 8;

// The fixed seed gives each test the same key. GMP makes the key and the ciphertext, so the
// library's results are compared with values it did not compute itself.
class RsaObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        gmp_randinit_default(m_st);
        gmp_randseed_ui(m_st, 31337);
        // The exponent 17 differs from the 3 that a new object reports, so reading 17 back shows
        // that it came from the key block.
        m_key = twoPrimeKey(m_st, kBits, 17);
        m_full = blockFull(m_key, kBits);
        // Blocks are little-endian and zero-padded: the message is EE FF C0 followed by 125 zero
        // bytes.
        m_msg = toLE(Z(0xC0FFEE), L);
        m_ct = toLE(powm(Z(0xC0FFEE), m_key.e, m_key.n), L);
    }
    // GMP's random state has no destructor, so the state set up in SetUp must be cleared here.
    void TearDown() override { gmp_randclear(m_st); }

    // Loads with the consistency check on. The object is given a pointer to m_rng, so a test
    // should keep the key local and let it go before the fixture does.
    PrivPtr loaded()
    {
        PrivPtr k = makeKey(&m_rng, kBits);
        EXPECT_EQ(k->Load(m_full.data(), uint32_t(m_full.size()), 1, RSA_KEY_FMT_FULL), SC_OK);
        return k;
    }
    // Decryption alone could miss a changed field that it does not use, so the full block is also
    // compared byte for byte with the one first loaded.
    void expectStillWorks(IEPrivateKey* k)
    {
        EXPECT_EQ(decrypt(k, m_ct), m_msg);
        EXPECT_EQ(saveKey(k, RSA_KEY_FMT_FULL), m_full);
    }

    gmp_randstate_t m_st;
    GmpKey m_key;
    Bytes m_full, m_msg, m_ct;
    OpenSSLRng m_rng;
};

TEST(RsaFactory, SizesTypesAndRefusals)
{
    OpenSSLRng rng;
    struct Row {
        uint32_t bits;
        ParallelType type;
        int rc;
        int keyBits;
    };
    // Sizes are rounded up to a supported one: 0 and 1 give 512, 513 gives 1024, 2000 gives 2048.
    // One bit above 16384 is refused, and so is type 5.
    const Row rows[] = {
        {0, 0, SC_OK, 512},      {1, 0, SC_OK, 512},          {512, 1, SC_OK, 512}, {513, 2, SC_OK, 1024},
        {2000, 3, SC_OK, 2048},  {16384, 4, SC_OK, 16384},    {16385, 0, SC_BAD_SIZE, 0},
        {1024, 5, SC_UNKNOWN_FAMILY, 0},
    };
    for (const Row& r : rows) {
        // Starts as a non-null junk value, so the null check in the refusal branch proves that the
        // factory wrote the pointer.
        IEPrivateKey* k = reinterpret_cast<IEPrivateKey*>(0x1);
        EXPECT_EQ(createEncryptionCtx(kRsaEnc, &rng, r.bits, 0, r.type, &k), r.rc) << r.bits << "/" << r.type;
        if (r.rc == SC_OK) {
            EXPECT_EQ(k->GetKeyBits(), r.keyBits);
            EXPECT_EQ(k->GetAlgId(), kRsaEnc);
            // A new object already reports exponent 3, before a key is loaded.
            EXPECT_EQ(getExponent(k), 3u);
            k->Release();
        } else {
            EXPECT_EQ(k, nullptr);
        }
    }
    IEPrivateKey* k = nullptr;
    EXPECT_EQ(createEncryptionCtx(kRsaEnc, nullptr, 1024, 0, 0, &k), SC_NULL_ARG);
    EXPECT_EQ(createEncryptionCtx(kRsaEnc, &rng, 1024, 0, 0, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createEncryptionCtx(0x04000029, &rng, 1024, 0, 0, &k), SC_NOT_PROVIDED);
    EXPECT_EQ(createEncryptionCtx(0x05000028, &rng, 1024, 0, 0, &k), SC_UNSUPPORTED);
}

TEST_F(RsaObjects, LengthProtocolOfTheRawOperations)
{
    PrivPtr key = loaded();
    IEPublicKey* pubRaw = nullptr;
    ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
    PubPtr pub(pubRaw);
    // The 8 spare bytes keep their 0xEE fill unless a call writes beyond L.
    Bytes out(L + 8, 0xEE);
    uint32_t len = 0;
    // A null output is an error that still reports the needed size, 128 here. saveKey relies on
    // the same behaviour of Save.
    EXPECT_EQ(pub->Encrypt(m_msg.data(), L, nullptr, &len), SC_NULL_ARG);
    EXPECT_EQ(len, L);
    EXPECT_EQ(pub->Encrypt(m_msg.data(), L, out.data(), nullptr), SC_NULL_ARG);
    // One byte short: the call fails, raises the length from 127 to 128 and leaves the first
    // output byte alone.
    len = L - 1;
    EXPECT_EQ(pub->Encrypt(m_msg.data(), L, out.data(), &len), SC_BAD_LENGTH);
    EXPECT_EQ(len, L);
    EXPECT_EQ(out[0], 0xEE);
    len = L + 8;
    // An input of 129 bytes is refused too, but here the output length stays at 136.
    EXPECT_EQ(pub->Encrypt(m_msg.data(), L + 1, out.data(), &len), SC_BAD_LENGTH);
    EXPECT_EQ(len, L + 8);
    // n and above: refused (RFC 8017 takes 0 <= x < n; n itself was once taken as 0).
    const Bytes nBlock = toLE(m_key.n, L), above = toLE(m_key.n + 1, L);
    EXPECT_EQ(pub->Encrypt(above.data(), L, out.data(), &len), SC_BAD_LENGTH);
    EXPECT_EQ(key->Decrypt(above.data(), L, out.data(), &len), SC_BAD_LENGTH);
    EXPECT_EQ(pub->Encrypt(nBlock.data(), L, out.data(), &len), SC_BAD_LENGTH);
    EXPECT_EQ(key->Decrypt(nBlock.data(), L, out.data(), &len), SC_BAD_LENGTH);
    // Byte order: 2^3 = 8 with e = 3.
    const uint8_t two = 2;
    ASSERT_EQ(setExponent(key.get(), 3), SC_OK);
    // e = 3 does not belong to this d: the public key of (n, 3) still encrypts.
    IEPublicKey* p3 = nullptr;
    ASSERT_EQ(key->GetPublicKey(&p3), SC_OK);
    PubPtr pub3(p3);
    len = L + 8;
    // A one-byte input is accepted, yet the result fills all 128 bytes: 8 in the lowest, zero in
    // the highest, and the spare byte after it untouched.
    ASSERT_EQ(pub3->Encrypt(&two, 1, out.data(), &len), SC_OK);
    EXPECT_EQ(len, L);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[L - 1], 0);
    EXPECT_EQ(out[L], 0xEE);
    // In place.
    Bytes io = m_ct;
    len = L;
    // d was made for 17, so the exponent has to go back before this key can be expected to
    // decrypt.
    ASSERT_EQ(setExponent(key.get(), 17), SC_OK);
    ASSERT_EQ(key->Decrypt(io.data(), L, io.data(), &len), SC_OK);
    EXPECT_EQ(io, m_msg);
}

TEST_F(RsaObjects, NoKeyMeansNotReady)
{
    PrivPtr key = makeKey(&m_rng, kBits);
    // 512 bytes are more than any call here needs, so the refusals cannot be about length.
    Bytes out(4 * L);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(key->Decrypt(m_ct.data(), L, out.data(), &len), SC_NOT_READY);
    EXPECT_EQ(key->Save(out.data(), &len, RSA_KEY_FMT_ND), SC_NOT_READY);
    IEPublicKey* pub = nullptr;
    EXPECT_EQ(key->GetPublicKey(&pub), SC_NOT_READY);
    // GetPublicKey needs a key to copy from, while CreatePublicKey hands out an empty object that
    // refuses work until it is loaded.
    ASSERT_EQ(key->CreatePublicKey(&pub), SC_OK);
    PubPtr holder(pub);
    EXPECT_EQ(pub->Encrypt(m_msg.data(), L, out.data(), &len), SC_NOT_READY);
    EXPECT_EQ(pub->GetAlgId(), kRsaEnc);
    IEPrivateKey* copy = nullptr;
    // Cloning an empty key succeeds, and the copy is just as empty.
    ASSERT_EQ(key->Clone(&copy), SC_OK);
    PrivPtr copyHolder(copy);
    EXPECT_EQ(copy->Decrypt(m_ct.data(), L, out.data(), &len), SC_NOT_READY);
}

TEST_F(RsaObjects, BlocksRoundTripAndFormatZeroForgetsTheExponent)
{
    PrivPtr key = loaded();
    EXPECT_EQ(getExponent(key.get()), 17u);
    const Bytes nd = saveKey(key.get(), RSA_KEY_FMT_ND);
    EXPECT_EQ(nd, blockND(m_key, kBits));
    PrivPtr other = makeKey(&m_rng, kBits);
    ASSERT_EQ(other->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
    // A format-0 block carries no e, so the exponent becomes 0 and no public key can be derived.
    // Decryption needs only n and d and still works.
    EXPECT_EQ(getExponent(other.get()), 0u);
    IEPublicKey* pub = nullptr;
    EXPECT_EQ(other->GetPublicKey(&pub), SC_INFINITY);
    EXPECT_EQ(decrypt(other.get(), m_ct), m_msg);
    // The new object has no CRT values: the full format stops at p.
    Bytes out(4 + 7 * L, 0xEE);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(other->Save(out.data(), &len, RSA_KEY_FMT_FULL), SC_BAD_ENCODING);
    // The reported length covers n, e and d: 128 + 4 + 128 = 260.
    EXPECT_EQ(len, 2 * L + 4);
    // Format 0 into the object that held the full key keeps its CRT values.
    ASSERT_EQ(key->Load(nd.data(), uint32_t(nd.size()), 0, RSA_KEY_FMT_ND), SC_OK);
    // The full block stores e after n, so 17 must be set again before the bytes can equal m_full.
    ASSERT_EQ(setExponent(key.get(), 17), SC_OK);
    EXPECT_EQ(saveKey(key.get(), RSA_KEY_FMT_FULL), m_full);
    // Copies hold the same key and live on their own.
    IEPrivateKey* copy = nullptr;
    ASSERT_EQ(key->Clone(&copy), SC_OK);
    // The source goes first, so the copy has to work without it.
    key.reset();
    PrivPtr copyHolder(copy);
    expectStillWorks(copy);
}

TEST_F(RsaObjects, Parameters)
{
    PrivPtr key = makeKey(&m_rng, kBits);
    EXPECT_EQ(key->GetParamCount(), 1);
    EXPECT_EQ(key->GenerateParam(0), SC_NOT_SUPPORTED);
    EXPECT_EQ(key->GenerateParam(1), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(key->SetParam(1, nullptr, 4, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(key->SetParam(0, nullptr, 4, 0), SC_NULL_ARG);
    const uint8_t three[3] = {3, 0, 0};
    EXPECT_EQ(key->SetParam(0, three, 3, 0), SC_BAD_PARAM_LENGTH);
    // Being odd is not enough: 7 and 65539 are refused like the even 2.
    for (uint32_t bad : {1u, 2u, 7u, 65535u, 65539u})
        EXPECT_EQ(setExponent(key.get(), bad), SC_BAD_PARAM_LENGTH) << bad;
    // None of the refused values replaced the initial 3.
    EXPECT_EQ(getExponent(key.get()), 3u);
    // Zero is accepted as well; it is the value an object reports after a format-0 load.
    for (uint32_t good : {0u, 3u, 5u, 17u, 31u, 47u, 257u, 65537u}) {
        EXPECT_EQ(setExponent(key.get(), good), SC_OK);
        EXPECT_EQ(getExponent(key.get()), good);
    }
    uint8_t b[8];
    // Unlike Save and Encrypt, GetParam leaves a too-small length as it was.
    uint32_t len = 3;
    EXPECT_EQ(key->GetParam(0, b, &len, 0), SC_BAD_LENGTH);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(key->GetParam(0, nullptr, &len, 0), SC_NULL_ARG);
    EXPECT_EQ(key->GetParam(2, b, &len, 0), SC_BAD_PARAM_TYPE);
}

TEST_F(RsaObjects, SaveNeverWritesPastTheBuffer)
{
    PrivPtr key = loaded();
    for (uint32_t format : {RSA_KEY_FMT_ND, RSA_KEY_FMT_FULL}) {
        const uint32_t need = format == RSA_KEY_FMT_ND ? 2 * L : 4 + 7 * L;
        Bytes out(need, 0xEE);
        // The buffer really has room for the whole block and only the stated length is one short,
        // so a partial write would show in the fill.
        uint32_t len = need - 1;
        EXPECT_EQ(key->Save(out.data(), &len, format), SC_BAD_LENGTH);
        EXPECT_EQ(len, need);
        EXPECT_EQ(out, Bytes(need, 0xEE));
    }
    uint32_t len = 0;
    // The format is judged before the buffer: a null buffer with a known format gives SC_NULL_ARG
    // instead.
    EXPECT_EQ(key->Save(nullptr, &len, 2), SC_BAD_FORMAT);
}

// Malformed keys are refused before anything is stored.
TEST_F(RsaObjects, MalformedPrivateKeysLeaveThePreviousKey)
{
    // Offsets in the full block: e at 128, d at 132, p at 260, dP at 516. The exponent 17 fits its
    // lowest byte, so changing that byte sets the whole exponent.
    const size_t eAt = L, dAt = L + 4, pAt = 2 * L + 4, dPAt = 4 * L + 4;
    auto withFull = [&](auto change) {
        Bytes b = m_full;
        change(b);
        return b;
    };
    struct Row {
        const char* name;
        Bytes block;
        // Passed to Load as its third argument. Rows with 0 must be refused even without the
        // consistency check.
        uint8_t check;
        uint32_t format;
        int rc;
    };
    Bytes evenN = blockND(m_key, kBits);
    // n is a product of odd primes and its lowest byte comes first, so flipping this bit makes it
    // even.
    evenN[0] ^= 1;
    Bytes oneN = Bytes(2 * L, 0);
    oneN[0] = 1;
    // d is 1, which is odd, so this row is not refused for an even d.
    oneN[L] = 1;
    Bytes evenD = blockND(m_key, kBits);
    // d is odd because it is invertible modulo an even number; the flip makes it even.
    evenD[L] ^= 1;
    const Row rows[] = {
        {"even n", evenN, 0, RSA_KEY_FMT_ND, SC_BAD_KEY},
        {"n = 1", oneN, 0, RSA_KEY_FMT_ND, SC_BAD_KEY},
        {"even d", evenD, 0, RSA_KEY_FMT_ND, SC_BAD_KEY},
        {"too long", Bytes(2 * L + 1, 1), 0, RSA_KEY_FMT_ND, SC_BAD_LENGTH},
        {"full, too short", Bytes(3, 1), 0, RSA_KEY_FMT_FULL, SC_BAD_LENGTH},
        {"full, d = 0", Bytes(10, 0), 0, RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"even e", withFull([&](Bytes& b) { b[eAt] = 16; }), 0, RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"e = 1", withFull([&](Bytes& b) { b[eAt] = 1; }), 0, RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"p = 1", withFull([&](Bytes& b) { std::fill(b.begin() + pAt, b.begin() + pAt + L, 0); b[pAt] = 1; }), 1,
         RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"p = 2", withFull([&](Bytes& b) { std::fill(b.begin() + pAt, b.begin() + pAt + L, 0); b[pAt] = 2; }), 1,
         RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"dP changed", withFull([&](Bytes& b) { b[dPAt] ^= 2; }), 1, RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"d changed", withFull([&](Bytes& b) { b[dAt + 1] ^= 1; }), 1, RSA_KEY_FMT_FULL, SC_BAD_KEY},
        {"unknown format", m_full, 0, 2, SC_BAD_FORMAT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a freshly loaded key, so one row's failure cannot spread to the
        // next.
        PrivPtr key = loaded();
        EXPECT_EQ(key->Load(row.block.data(), uint32_t(row.block.size()), row.check, row.format), row.rc);
        expectStillWorks(key.get());
    }
    // With the check off a wrong d loads, and the result check refuses to release what
    // it computes.
    PrivPtr key = loaded();
    // Flipping bit 8 shifts d by 256 and keeps it odd, so the refusal of an even d does not catch
    // it.
    const Bytes wrongD = withFull([&](Bytes& b) { b[dAt + 1] ^= 1; });
    ASSERT_EQ(key->Load(wrongD.data(), uint32_t(wrongD.size()), 0, RSA_KEY_FMT_FULL), SC_OK);
    // Taking the code through rc stops decrypt from expecting SC_OK.
    int rc = 0;
    (void)decrypt(key.get(), m_ct, &rc);
    EXPECT_EQ(rc, SC_BAD_KEY);
}

TEST_F(RsaObjects, MalformedPublicKeysLeaveThePreviousKey)
{
    PrivPtr key = loaded();
    IEPublicKey* pubRaw = nullptr;
    ASSERT_EQ(key->GetPublicKey(&pubRaw), SC_OK);
    PubPtr pub(pubRaw);
    // 2^32 + 1 is odd, so its width and not its parity is at issue; its low 32 bits alone would
    // read as 1.
    Z wide = pow2(32) + 1;
    struct PubRow {
        const char* name;
        Bytes block;
        int rc;
    };
    const PubRow rows[] = {
        {"even n", blockNE(m_key.n + 1, m_key.e, kBits), SC_BAD_KEY},
        {"n = 1", blockNE(Z(1), m_key.e, kBits), SC_BAD_KEY},
        {"even e", blockNE(m_key.n, Z(65536), kBits), SC_BAD_KEY},
        {"e = 1", blockNE(m_key.n, Z(1), kBits), SC_BAD_KEY},
        {"e of 33 bits", blockNE(m_key.n, wide, kBits), SC_BAD_KEY},
        {"too long", Bytes(2 * L + 1, 1), SC_BAD_LENGTH},
    };
    for (const PubRow& row : rows) {
        SCOPED_TRACE(row.name);
        // One object serves all rows, so the encryption after each refusal shows whether n or e
        // was disturbed.
        EXPECT_EQ(pub->Load(row.block.data(), uint32_t(row.block.size()), 0, 0), row.rc);
        EXPECT_EQ(encrypt(pub.get(), m_msg), m_ct);
    }
    // Shorter halves are zero-extended and save back at full length.
    const Bytes shortBlock = [&] {
        Bytes n = toLE(m_key.n, L), e = toLE(m_key.e, L);
        Bytes b(n.begin(), n.end());
        b.insert(b.end(), e.begin(), e.end());
        return b;
    }();
    ASSERT_EQ(pub->Load(shortBlock.data(), uint32_t(shortBlock.size()), 0, 0), SC_OK);
    Bytes saved(2 * L);
    // At 255 bytes Save fails and sets the length to 256, which the next call uses as it stands.
    uint32_t len = 2 * L - 1;
    EXPECT_EQ(pub->Save(saved.data(), &len, 0), SC_BAD_LENGTH);
    EXPECT_EQ(len, 2 * L);
    ASSERT_EQ(pub->Save(saved.data(), &len, 0), SC_OK);
    EXPECT_EQ(saved, blockNE(m_key.n, m_key.e, kBits));
    IEPublicKey* copy = nullptr;
    ASSERT_EQ(pub->Clone(&copy), SC_OK);
    pub.reset();
    PubPtr copyHolder(copy);
    EXPECT_EQ(encrypt(copy, m_msg), m_ct);
}

} // namespace

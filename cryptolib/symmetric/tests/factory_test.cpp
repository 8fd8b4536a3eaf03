/*
 * Pins what the factory answers for an algorithm id: an object, or a refusal with a particular
 * status and a particular effect on the output pointer. One test sends malformed ids, one sweeps
 * ciphers 1 to 15 against modes 0 to 63 in two categories, and one spot-checks the mode table
 * directly. The sweep takes symCipherModeListed as its reference, so the spot checks are what hold
 * that table itself to fixed values.
 */
#include "symmetric/symcipher_factory.h"

#include <gtest/gtest.h>

namespace {

struct Released {
    void operator()(ISymCipher* p) const
    {
        if (p)
            p->Release();
    }
};

} // namespace

TEST(SymCipherFactory, ArgumentOrder)
{
    // Never dereferenced; it only shows whether a call wrote to the output. A refused category
    // leaves it alone, while a cipher byte of 0 or 0x10 sets it to null.
    ISymCipher* sentinel = reinterpret_cast<ISymCipher*>(uintptr_t(0x1000));
    ISymCipher* out = sentinel;
    EXPECT_EQ(createSymCipherCtx(0x01010003, nullptr, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createSymCipherCtx(0x02010003, nullptr, &out), SC_NOT_PROVIDED);
    EXPECT_EQ(out, sentinel);
    EXPECT_EQ(createSymCipherCtx(0x01010000, nullptr, &out), SC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    // Set again because the call before left null, which would make the next null check pass
    // without a write.
    out = sentinel;
    EXPECT_EQ(createSymCipherCtx(0x01010010, nullptr, &out), SC_UNSUPPORTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(createAESCipherCtx(0x01010003, nullptr, &out), SC_UNSUPPORTED);
}

// Every (cipher, mode) pair: listed pairs build an object or answer SC_UNSUPPORTED while
// their objects are still missing; unlisted ones answer SC_UNKNOWN_FAMILY.
TEST(SymCipherFactory, DecisionTable)
{
    // Cipher numbers whose objects exist in this library.
    const bool built[16] = { false, true, true, true, true, true, true, false, false, false, false, false, false, false, true, false };
    for (uint32_t cipher = 1; cipher <= 15; ++cipher) {
        for (uint32_t mode = 0; mode < 64; ++mode) {
            for (uint8_t cat : { 0x01, 0x0C }) {
                // The 0xFF byte must not affect the choice, yet GetAlgId has to give it back
                // unchanged.
                const AlgId id = makeAlgId(cat, uint8_t(mode), 0xFF, uint8_t(cipher));
                ISymCipher* out = nullptr;
                const int rc = createSymCipherCtx(id, nullptr, &out);
                // Takes ownership before the assertions, since a failing ASSERT returns at once.
                std::unique_ptr<ISymCipher, Released> hold(out);
                if (!symCipherModeListed(uint8_t(cipher), uint8_t(mode))) {
                    EXPECT_EQ(rc, SC_UNKNOWN_FAMILY) << std::hex << id;
                    EXPECT_EQ(out, nullptr);
                    continue;
                }
                // Only ciphers marked false may answer SC_UNSUPPORTED; for a built one this falls
                // through and fails below.
                if (rc == SC_UNSUPPORTED && !built[cipher]) {
                    EXPECT_EQ(out, nullptr);
                    continue;
                }
                ASSERT_EQ(rc, SC_OK) << std::hex << id;
                ASSERT_NE(out, nullptr);
                EXPECT_EQ(out->GetAlgId(), id);
                EXPECT_EQ(out->GetMode(), int(mode));
                // A fresh object reports decryption, except GOST key wrap, which starts out
                // encrypting.
                EXPECT_EQ(out->IsEncrypt(), cipher == ALG_GOST28147 && mode == ALGMODE_KEY_WRAP ? 1 : 0);
                EXPECT_FALSE(out->IsIVSet());
            }
        }
    }
}

TEST(SymCipherFactory, ListedModes)
{
    EXPECT_TRUE(symCipherModeListed(4, 11));
    EXPECT_FALSE(symCipherModeListed(4, 6));
    EXPECT_FALSE(symCipherModeListed(4, 12));
    EXPECT_FALSE(symCipherModeListed(4, 13));
    EXPECT_TRUE(symCipherModeListed(3, 13));
    EXPECT_FALSE(symCipherModeListed(3, 10));
    EXPECT_TRUE(symCipherModeListed(9, 6));
    EXPECT_FALSE(symCipherModeListed(9, 10));
    EXPECT_TRUE(symCipherModeListed(12, 0));
    EXPECT_TRUE(symCipherModeListed(12, 28));
    EXPECT_FALSE(symCipherModeListed(15, 5));
    EXPECT_TRUE(symCipherModeListed(15, 41));
    EXPECT_TRUE(symCipherModeListed(14, 5));
}

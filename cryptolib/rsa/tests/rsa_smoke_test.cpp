/*
 * Creates one 1024-bit private key object through the factory, checks its size and releases it.
 */
#include "factory/encryption_factory.h"
#include "rng/simple_rng.h"

#include <gtest/gtest.h>

TEST(RsaSmoke, CreatesAndReleases)
{
    CTestRand rng(0x07000062);
    IEPrivateKey* key = nullptr;
    ASSERT_EQ(createEncryptionCtx(0x05000029, &rng, 1024, 0, 0, &key), SC_OK);
    EXPECT_EQ(key->GetKeyBits(), 1024);
    key->Release();
}

#include "selftest/aes_suite.h"
#include "selftest/chacha_suites.h"
#include "selftest/hash_suites.h"

#include <gtest/gtest.h>

TEST(SelfTestSuites, EachPasses)
{
    EXPECT_TRUE(CCryptTestAes().Verify());
    EXPECT_TRUE(CMacTestAes().Verify());
    EXPECT_TRUE(GCMCryptTestAes().Verify());
    EXPECT_TRUE(CHashTestSHA1().Verify());
    EXPECT_TRUE(CHashTestSHA2().Verify());
    EXPECT_TRUE(CHashTestSHA3().Verify());
    EXPECT_TRUE(CHMACTestSHA1().Verify());
    EXPECT_TRUE(CCryptTestCHACHA20().Verify());
    EXPECT_TRUE(CAEADTestChacha20Poly1305().Verify());
    EXPECT_TRUE(CMacTestPoly1305().Verify());
}

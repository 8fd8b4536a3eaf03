/*
 * Checks how runSelfTests selects, orders and reports families, without running any cryptography
 * in the full-suite tests. Override swaps registered makers for ones that build a FakeTest with a
 * fixed result, and its destructor puts the old makers back when the test ends. Each test then
 * runs the driver into a string stream and compares status, line count and chosen lines. The
 * registry is shared by the whole process, so the Override must live until the last run of its
 * test.
 */
#include "common/status.h"
#include "selftest/selftest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const char* kHead = "Testing Orvane Cryptographic Performance Primitives Library v2.5.7.1";

template <bool Result>
class FakeTest : public IVerifyDataTest {
public:
    bool Run() override { return Result; }
};

std::unique_ptr<IVerifyDataTest> makePass() { return std::make_unique<FakeTest<true>>(); }
std::unique_ptr<IVerifyDataTest> makeFail() { return std::make_unique<FakeTest<false>>(); }

std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

// Replaces registered test classes for the length of a test, restoring them afterwards.
class Override {
public:
    // Stores the maker that registerSelfTest returns, which is the one being replaced.
    void set(const std::string& name, SelfTestMaker m) { m_saved.emplace_back(name, registerSelfTest(name, m)); }
    ~Override()
    {
        // Newest first, because a name may be set twice. For CCHACHA20DataTest, set to makePass
        // and then makeFail, this restores makePass and then the original; the other order would
        // leave makePass registered.
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            registerSelfTest(it->first, it->second);
    }

private:
    std::vector<std::pair<std::string, SelfTestMaker>> m_saved;
};

const std::vector<std::string> kFullSuiteClasses = {
    "CAESDataTest", "CGOST2814789DataTest", "CDSTU76242014DataTest", "CDSTU88452019DataTest", "CCHACHA20DataTest",
    "CAEAD_CHACHA20_POLY1305DataTest", "CPOLY1305CDataTest", "CGOST3431195DataTest", "CSHA1DataTest", "CSHA2DataTest",
    "CSHA3DataTest", "CDSTU75642014DataTest", "CDSTU41452002DataTest", "CECDSADataTest", "CRSA1SDataTest",
    "CRFC8032DataTest", "CRSAOAEPDataTest", "CDSTU9041EDataTest", "CECKASDH1StaticDataTest", "CEdCKASDH1StaticDataTest"};

} // namespace

TEST(SelfTestDriver, FullSuiteAllPassingHas21Lines)
{
    Override o;
    for (const auto& c : kFullSuiteClasses)
        o.set(c, makePass);
    std::ostringstream out;
    EXPECT_EQ(runSelfTests(out, 0), SC_OK);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 21u);
    EXPECT_EQ(l[0], kHead);
    EXPECT_EQ(l[1], "    [Ok]    AES");
    EXPECT_EQ(l[20], "    [Ok]    EdCKAS-DH1 based on RFC 7748 over GF(p255) and GF(p448)");
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
}

TEST(SelfTestDriver, FailedChaChaDropsTheAeadLineAndTheSuiteFails)
{
    Override o;
    for (const auto& c : kFullSuiteClasses)
        o.set(c, makePass);
    o.set("CCHACHA20DataTest", makeFail);
    std::ostringstream out;
    EXPECT_EQ(runSelfTests(out, 0), SC_SELFTEST_FAILED);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 20u);
    EXPECT_EQ(l[5], "    [Failed]ChaCha20 based on RFC 8439");
    EXPECT_EQ(l[6], "    [Ok]    Poly1305 based on RFC 8439");
}

TEST(SelfTestDriver, FullSuiteFailsWhenAFamilyIsMissing)
{
    Override o;
    for (const auto& c : kFullSuiteClasses)
        o.set(c, makePass);
    // A null maker stands for a class that is not registered. Its line still appears, marked as
    // failed, so the count stays 21.
    o.set("CSHA3DataTest", nullptr);
    std::ostringstream out;
    EXPECT_EQ(runSelfTests(out, 0), SC_SELFTEST_FAILED);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), 21u);
    EXPECT_EQ(l[11].rfind("    [Failed]", 0), 0u) << l[11];
}

TEST(SelfTestDriver, SingleSelectors)
{
    Override o;
    o.set("CRSAOAEPDataTest", makePass);
    o.set("CRSAEPKCS115DataTest", makePass);
    o.set("CGOST3431195DataTest", makeFail);
    // Set to pass, so that a follow-up run by mistake would show as a third line.
    o.set("CGOST3431195HMACDataTest", makePass);

    std::ostringstream rsa;
    EXPECT_EQ(runSelfTests(rsa, 41), SC_OK);
    auto l = lines(rsa.str());
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3], "    [Ok]    RSA Encryption with Encoding based on PKCS#1 v2.2");

    std::ostringstream gost;
    EXPECT_EQ(runSelfTests(gost, 16), SC_SELFTEST_FAILED);
    l = lines(gost.str());
    ASSERT_EQ(l.size(), 2u) << "the HMAC follow-up runs only after a pass";
    EXPECT_EQ(l[1], "    [Failed]GOST 34.311-95");

    // Selectors with no suite behind them print the heading alone and count as success.
    for (unsigned sel : {17u, 200u, 125u}) {
        std::ostringstream none;
        EXPECT_EQ(runSelfTests(none, sel), SC_OK);
        EXPECT_EQ(none.str(), std::string(kHead) + "\n");
    }
}

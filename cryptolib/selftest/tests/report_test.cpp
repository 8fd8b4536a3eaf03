// The full run over the suites built into the library: one "[Ok]" line per suite, in the
// report's order, and a second run in the same process gives the same report.
#include "common/status.h"
#include "selftest/selftest.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kBuiltFullRun = {
    "AES",
    "GOST 28147-89",
    "DSTU 7624:2014",
    "DSTU 8845:2019",
    "ChaCha20 based on RFC 8439",
    "AEAD-ChaCha20-Poly1305 based on RFC 8439",
    "Poly1305 based on RFC 8439",
    "GOST 34.311-95",
    "SHA-1",
    "SHA-224, SHA-256, SHA-384, SHA-512, SHA-512/224, SHA-512/256",
    "SHA-3/224, SHA-3/256, SHA-3/384, SHA-3/512, SHAKE-128, SHAKE-256",
    "DSTU 7564:2014",
    "DSTU 4145:2002 over GF(2^163)",
    "ECDSA based on IEEE P1363-2000 with NIST FIPS 186-3 over GF(p), p=192, 256, 384 and SEC2 over GF(p), p=224, 256",
    "RSA1 Signature based on IEEE P1363-2000",
    "EdDSA Signature based on RFC8032 over GF(p255) and GF(p448)",
    "RSA Encryption based on PKCS#1 v2.2",
    "DSTU 9041:2020 Encryption",
    "ECKAS-DH1 based on IEEE P1363-2000 with NIST FIPS186-3 over GF(2^m) and GF(p), on RFC5639-r and RFC5639-t over GF(p)",
    "EdCKAS-DH1 based on RFC 7748 over GF(p255) and GF(p448)",
};

// A trailing newline adds no empty entry, and an empty string gives no lines. A carriage return
// would stay in the line and break the exact compare.
std::vector<std::string> lines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST(SelfTestReport, OneOkLinePerBuiltSuite)
{
    std::ostringstream first, second;
    ASSERT_EQ(runSelfTests(first, 0), SC_OK);
    const auto l = lines(first.str());
    // Has to be an ASSERT: with too few lines, l[i + 1] below would read past the end.
    ASSERT_EQ(l.size(), kBuiltFullRun.size() + 1);
    for (size_t i = 0; i < kBuiltFullRun.size(); ++i)
        EXPECT_EQ(l[i + 1], "    [Ok]    " + kBuiltFullRun[i]);
    EXPECT_EQ(runSelfTests(second, 0), SC_OK);
    // Compared byte for byte, so state left behind by the first run shows up as a difference in
    // the second.
    EXPECT_EQ(first.str(), second.str());
}

TEST(SelfTestReport, SelectorOnlySuitesPass)
{
    // One selector and the captions it must print, in order and without the heading.
    struct Run {
        unsigned selector;
        std::vector<std::string> captions;
    };
    // Captions are matched exactly, and the wording can differ from the full run for the same
    // family: selector 42 prints "RFC 8032" where the full run prints "RFC8032". Some selectors
    // run more than one suite, such as 18 with the hash and then its HMAC mode.
    const Run runs[] = {
        {1, {"DES"}},
        {2, {"TDES"}},
        {120, {"KDF1/MGF1 based on ISO-18033-2"}},
        {124, {"KDF1/MGF1 based on ISO-18033-2"}},
        {121, {"KDF2 based on ISO-18033-2"}},
        {122, {"KDF3"}},
        {126, {"PBKDF1 based on PKCS#5 v1"}},
        {127, {"PBKDF2 based on PKCS#5 v2"}},
        {128, {"PBKDFUA PFX"}},
        {131, {"PBES2 based on PKCS#5 v2"}},
        {132, {"PBMAC1 based on PKCS#5 v2"}},
        {134, {"EMSA1 based on IEEE P1363-2000"}},
        {135, {"EMSA2 on IEEE P1363-2000 & x9.31"}},
        {136, {"EMSA3 based on PKCS#1 v1.5"}},
        {137, {"EMSA4 based on PKCS#1 v2.2"}},
        {138, {"EMSR1 based on PKCS#1 v1.5"}},
        {140, {"EMSR3 based on PKCS#1 v1.5"}},
        {141, {"EME1 based on PKCS#1 v1.5"}},
        {142, {"EME2-OAEP based on PKCS#1 v2.2"}},
        {143, {"EME based on DSTU 9041:2020"}},
        {25, {"DSTU 7564:2014", "DSTU 7564:2014 in KMAC mode"}},
        {14, {"RC2 based on RFC 2268"}},
        {16, {"GOST 34.311-95", "GOST 34.311-95 in HMAC mode"}},
        {18, {"SHA-1", "SHA-1 in HMAC mode"}},
        {15, {"ChaCha20 based on RFC 8439", "AEAD-ChaCha20-Poly1305 based on RFC 8439"}},
        {32, {"DSTU 4145:2002 over GF(2^163)"}},
        {33, {"ECDSA based on IEEE P1363-2000 with NIST FIPS 186-3 over GF(p), p=192, 256, 384 and SEC2 over GF(p), "
              "p=224, 256"}},
        {39, {"RSA1 Signature based on IEEE P1363-2000", "RSA-PSS Signature on PKCS#1 v2.2"}},
        {34, {"ECGDSA based on BSI-TR-03111:2012 with NIST FIPS 186-3 over GF(p), p=192 and SEC2 over GF(p), p=224"}},
        {40, {"RSA2 Signature based on X9.31"}},
        {41, {"RSA Encryption based on PKCS#1 v2.2", "RSA Encryption with Encoding based on PKCS#1 v1.5",
              "RSA Encryption with Encoding based on PKCS#1 v2.2"}},
        {42, {"EdDSA Signature based on RFC 8032 over GF(p255) and GF(p448)"}},
        {52, {"DSTU 9041:2020 Encryption"}},
        {64, {"ECKAS-DH1 based on IEEE P1363-2000 with NIST FIPS186-3 over GF(2^m) and GF(p), on on RFC 5639-r and RFC "
               "5639-t over GF(p)"}},
        {73, {"EdCKAS-DH1 based on RFC 7748 over GF(p255) and GF(p448)"}},
    };
    for (const Run& r : runs) {
        std::ostringstream out;
        EXPECT_EQ(runSelfTests(out, r.selector), SC_OK) << r.selector;
        const auto l = lines(out.str());
        // A wrong line count ends the whole test, so later selectors are not tried; a wrong status
        // or caption only marks the test failed and the loop goes on.
        ASSERT_EQ(l.size(), r.captions.size() + 1) << r.selector;
        for (size_t i = 0; i < r.captions.size(); ++i)
            EXPECT_EQ(l[i + 1], "    [Ok]    " + r.captions[i]);
    }
}

} // namespace

namespace {

class Failing : public IVerifyDataTest {
public:
    bool Run() override { return false; }
};

// Uses a standard exception type that has nothing to do with test results, to show that an
// arbitrary failure inside a family is contained.
class Throwing : public IVerifyDataTest {
public:
    bool Run() override { throw std::bad_alloc(); }
};

} // namespace

// One failing family marks its own line and fails the run; every other family still runs
// and reports.
TEST(SelfTestReport, InjectedFailureMarksOnlyItsLine)
{
    // registerSelfTest hands back the maker it replaces; that value is needed to undo the change.
    const SelfTestMaker saved = registerSelfTest(
        "CRSA1SDataTest", []() -> std::unique_ptr<IVerifyDataTest> { return std::make_unique<Failing>(); });
    std::ostringstream out;
    const int rc = runSelfTests(out, 0);
    // Restored before the checks, because a failing ASSERT returns from the test at once and would
    // leave the failing family registered for the tests that follow.
    registerSelfTest("CRSA1SDataTest", saved);
    EXPECT_EQ(rc, SC_SELFTEST_FAILED);
    const auto l = lines(out.str());
    ASSERT_EQ(l.size(), kBuiltFullRun.size() + 1);
    for (size_t i = 0; i < kBuiltFullRun.size(); ++i) {
        const bool failed = kBuiltFullRun[i] == "RSA1 Signature based on IEEE P1363-2000";
        // Both markers are 12 characters wide, so captions start in the same column: "[Failed]"
        // fills the space that "[Ok]" pads with four blanks.
        EXPECT_EQ(l[i + 1], std::string(failed ? "    [Failed]" : "    [Ok]    ") + kBuiltFullRun[i]);
    }
}

// A family that throws is a failed family; the exception never reaches the caller.
TEST(SelfTestReport, ThrowingFamilyFailsItsLine)
{
    const SelfTestMaker saved = registerSelfTest(
        "CRSA2SDataTest", []() -> std::unique_ptr<IVerifyDataTest> { return std::make_unique<Throwing>(); });
    std::ostringstream out;
    // Declared outside because the assignment happens within the EXPECT_NO_THROW statement and the
    // value is checked after it.
    int rc = 0;
    EXPECT_NO_THROW(rc = runSelfTests(out, 40));
    // As above, the registry is put back before an ASSERT can leave the test.
    registerSelfTest("CRSA2SDataTest", saved);
    EXPECT_EQ(rc, SC_SELFTEST_FAILED);
    const auto l = lines(out.str());
    // The heading and the one family that selector 40 runs.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[1], "    [Failed]RSA2 Signature based on X9.31");
}

/*
 * Keeps a mutex-guarded map from class name to maker and runs tests out of it. Registration fills
 * the map, normally from static initializers. runSelfTests then picks either the full suite or the
 * chain of one algorithm number, and runStep looks each class up, builds it, runs it and writes
 * its line. A class that is not registered counts as a failure in the full run but quietly ends a
 * chain.
 */
#include "selftest/selftest.h"

#include "common/status.h"
#include "factory/libinfo.h"

#include <map>
#include <mutex>
#include <vector>

namespace {

// A function-local static is constructed on first use, so registrations made by the static
// initializers of other source files work in whatever order those run. The same holds for the map
// below.
std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

// Touch the map only while holding registryMutex; this function does not lock.
std::map<std::string, SelfTestMaker>& registry()
{
    static std::map<std::string, SelfTestMaker> r;
    return r;
}

// Copies the pointer out and drops the lock before anyone calls the maker, so a running test can
// use the registry itself without deadlock. An unknown name gives nullptr.
SelfTestMaker findMaker(const std::string& name)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

// The caption is only printed. className is the lookup key and must match the registered spelling
// exactly.
struct TestStep {
    const char* caption;
    const char* className;
};

// Full suite, in report order. The AEAD test runs only after ChaCha20 passed.
const TestStep kFullSuite[] = {
    {"AES", "CAESDataTest"},
    {"GOST 28147-89", "CGOST2814789DataTest"},
    {"DSTU 7624:2014", "CDSTU76242014DataTest"},
    {"DSTU 8845:2019", "CDSTU88452019DataTest"},
    {"ChaCha20 based on RFC 8439", "CCHACHA20DataTest"},
    {"AEAD-ChaCha20-Poly1305 based on RFC 8439", "CAEAD_CHACHA20_POLY1305DataTest"},
    {"Poly1305 based on RFC 8439", "CPOLY1305CDataTest"},
    {"GOST 34.311-95", "CGOST3431195DataTest"},
    {"SHA-1", "CSHA1DataTest"},
    {"SHA-224, SHA-256, SHA-384, SHA-512, SHA-512/224, SHA-512/256", "CSHA2DataTest"},
    {"SHA-3/224, SHA-3/256, SHA-3/384, SHA-3/512, SHAKE-128, SHAKE-256", "CSHA3DataTest"},
    {"DSTU 7564:2014", "CDSTU75642014DataTest"},
    {"DSTU 4145:2002 over GF(2^163)", "CDSTU41452002DataTest"},
    {"ECDSA based on IEEE P1363-2000 with NIST FIPS 186-3 over GF(p), p=192, 256, 384 and SEC2 over GF(p), p=224, 256",
     "CECDSADataTest"},
    {"RSA1 Signature based on IEEE P1363-2000", "CRSA1SDataTest"},
    {"EdDSA Signature based on RFC8032 over GF(p255) and GF(p448)", "CRFC8032DataTest"},
    {"RSA Encryption based on PKCS#1 v2.2", "CRSAOAEPDataTest"},
    {"DSTU 9041:2020 Encryption", "CDSTU9041EDataTest"},
    {"ECKAS-DH1 based on IEEE P1363-2000 with NIST FIPS186-3 over GF(2^m) and GF(p), on RFC5639-r and RFC5639-t over GF(p)",
     "CECKASDH1StaticDataTest"},
    {"EdCKAS-DH1 based on RFC 7748 over GF(p255) and GF(p448)", "CEdCKASDH1StaticDataTest"},
};

// Single-algorithm chains: each later step runs only when the one before passed.
struct Chain {
    // Both ends are inclusive: selectors 4, 5 and 6 all run the AES chain.
    unsigned lo, hi;
    std::vector<TestStep> steps;
};

// The ranges do not overlap, so the order of entries has no effect, and 145 to 146 can stand
// before 32. Keep new ranges disjoint, because only the first match runs. Numbers in a gap, such
// as 17, select nothing.
const std::vector<Chain>& chains()
{
    static const std::vector<Chain> c = {
        {1, 1, {{"DES", "CDESDataTest"}}},
        {2, 2, {{"TDES", "CTDESDataTest"}}},
        {3, 3, {{"GOST 28147-89", "CGOST2814789DataTest"}}},
        {4, 6, {{"AES", "CAESDataTest"}}},
        {7, 11, {{"DSTU 7624:2014", "CDSTU76242014DataTest"}}},
        {12, 13, {{"DSTU 8845:2019", "CDSTU88452019DataTest"}}},
        {14, 14, {{"RC2 based on RFC 2268", "CRC2DataTest"}}},
        {15, 15, {{"ChaCha20 based on RFC 8439", "CCHACHA20DataTest"},
                  {"AEAD-ChaCha20-Poly1305 based on RFC 8439", "CAEAD_CHACHA20_POLY1305DataTest"}}},
        {16, 16, {{"GOST 34.311-95", "CGOST3431195DataTest"}, {"GOST 34.311-95 in HMAC mode", "CGOST3431195HMACDataTest"}}},
        {18, 18, {{"SHA-1", "CSHA1DataTest"}, {"SHA-1 in HMAC mode", "CSHA1HMACDataTest"}}},
        {19, 24, {{"SHA-224, SHA-256, SHA-384, SHA-512, SHA-512/224, SHA-512/256", "CSHA2DataTest"}}},
        {25, 27, {{"DSTU 7564:2014", "CDSTU75642014DataTest"}, {"DSTU 7564:2014 in KMAC mode", "CDSTU75642014KMACDataTest"}}},
        {28, 31, {{"SHA-3/224, SHA-3/256, SHA-3/384, SHA-3/512, SHAKE-128, SHAKE-256", "CSHA3DataTest"}}},
        {145, 146, {{"SHA-3/224, SHA-3/256, SHA-3/384, SHA-3/512, SHAKE-128, SHAKE-256", "CSHA3DataTest"}}},
        {32, 32, {{"DSTU 4145:2002 over GF(2^163)", "CDSTU41452002DataTest"}}},
        {33, 33, {{"ECDSA based on IEEE P1363-2000 with NIST FIPS 186-3 over GF(p), p=192, 256, 384 and SEC2 over GF(p), p=224, 256",
                   "CECDSADataTest"}}},
        {34, 34, {{"ECGDSA based on BSI-TR-03111:2012 with NIST FIPS 186-3 over GF(p), p=192 and SEC2 over GF(p), p=224",
                   "CECGDSADataTest"}}},
        {39, 39, {{"RSA1 Signature based on IEEE P1363-2000", "CRSA1SDataTest"},
                  {"RSA-PSS Signature on PKCS#1 v2.2", "CRSAPSSDataTest"}}},
        {40, 40, {{"RSA2 Signature based on X9.31", "CRSA2SDataTest"}}},
        {41, 41, {{"RSA Encryption based on PKCS#1 v2.2", "CRSAOAEPDataTest"},
                  {"RSA Encryption with Encoding based on PKCS#1 v1.5", "CRSAEPKCS115DataTest"},
                  {"RSA Encryption with Encoding based on PKCS#1 v2.2", "CRSAOAEPDataTest"}}},
        {42, 42, {{"EdDSA Signature based on RFC 8032 over GF(p255) and GF(p448)", "CRFC8032DataTest"}}},
        {50, 54, {{"DSTU 9041:2020 Encryption", "CDSTU9041EDataTest"}}},
        {64, 64, {{"ECKAS-DH1 based on IEEE P1363-2000 with NIST FIPS186-3 over GF(2^m) and GF(p), on on RFC 5639-r and RFC 5639-t over GF(p)",
                   "CECKASDH1StaticDataTest"}}},
        {73, 73, {{"EdCKAS-DH1 based on RFC 7748 over GF(p255) and GF(p448)", "CEdCKASDH1StaticDataTest"}}},
        {120, 120, {{"KDF1/MGF1 based on ISO-18033-2", "CKDF1DataTest"}}},
        {124, 124, {{"KDF1/MGF1 based on ISO-18033-2", "CKDF1DataTest"}}},
        {121, 121, {{"KDF2 based on ISO-18033-2", "CKDF2DataTest"}}},
        {122, 122, {{"KDF3", "CKDF3DataTest"}}},
        {126, 126, {{"PBKDF1 based on PKCS#5 v1", "CPBKDF1DataTest"}}},
        {127, 127, {{"PBKDF2 based on PKCS#5 v2", "CPBKDF2DataTest"}}},
        {128, 128, {{"PBKDFUA PFX", "CPBKDFUAPfxDataTest"}}},
        {131, 131, {{"PBES2 based on PKCS#5 v2", "CPBES2DataTest"}}},
        {132, 132, {{"PBMAC1 based on PKCS#5 v2", "CPBMAC1DataTest"}}},
        {134, 134, {{"EMSA1 based on IEEE P1363-2000", "CEMSA1DataTest"}}},
        {135, 135, {{"EMSA2 on IEEE P1363-2000 & x9.31", "CEMSA2DataTest"}}},
        {136, 136, {{"EMSA3 based on PKCS#1 v1.5", "CEMSA3DataTest"}}},
        {137, 137, {{"EMSA4 based on PKCS#1 v2.2", "CEMSA4DataTest"}}},
        {138, 138, {{"EMSR1 based on PKCS#1 v1.5", "CEMSR1DataTest"}}},
        {140, 140, {{"EMSR3 based on PKCS#1 v1.5", "CEMSR3DataTest"}}},
        {141, 141, {{"EME1 based on PKCS#1 v1.5", "CEME1DataTest"}}},
        {142, 142, {{"EME2-OAEP based on PKCS#1 v2.2", "CEME2DataTest"}}},
        {143, 143, {{"EME based on DSTU 9041:2020", "CEMEDSTU90412020DataTest"}}},
        {144, 144, {{"Poly1305 based on RFC 8439", "CPOLY1305CDataTest"}}},
    };
    return c;
}

// NotBuilt is kept apart from Failed because the full run and the chains react to it differently.
enum class Outcome { NotBuilt, Passed, Failed };

// Runs one test and writes its line. A class that is not part of this build writes nothing.
Outcome runStep(std::ostream& out, const TestStep& step)
{
    SelfTestMaker maker = findMaker(step.className);
    if (maker == nullptr)
        return Outcome::NotBuilt;
    // Nothing may leave the driver: a family that throws (out of memory in a routine's
    // buffers, say) has failed.
    bool ok = false;
    // The maker call and the test's destruction both lie inside the try block. A maker that
    // returns null leaves ok false, so the step counts as failed.
    try {
        if (std::unique_ptr<IVerifyDataTest> test = maker())
            ok = test->Run();
    } catch (...) {
        ok = false;
    }
    // Both marks are eight characters wide, "[Ok]" being padded with four spaces, so the captions
    // line up.
    out << "    " << (ok ? "[Ok]    " : "[Failed]") << step.caption << '\n';
    return ok ? Outcome::Passed : Outcome::Failed;
}

} // namespace

// Registering nullptr removes the entry. A caller can therefore swap a maker and later hand back
// the returned one, which also restores the case where nothing was registered before.
SelfTestMaker registerSelfTest(const std::string& className, SelfTestMaker maker)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    SelfTestMaker& slot = registry()[className];
    // Read before the slot is overwritten, and held by value because erase invalidates the slot
    // reference. For a new name operator[] has just inserted a null pointer, so null is returned.
    SelfTestMaker previous = slot;
    slot = maker;
    if (maker == nullptr)
        registry().erase(className);
    return previous;
}

bool isSelfTestRegistered(const std::string& className) { return findMaker(className) != nullptr; }

int runSelfTests(std::ostream& out, unsigned selector)
{
    uint8_t buf[1024];
    // Goes in as the capacity and comes back as the length used below. If the call fails, the
    // version stays empty and the heading is still written.
    uint32_t len = sizeof(buf);
    std::string version;
    if (getLibraryInfo(1, buf, &len) == SC_OK)
        version.assign(reinterpret_cast<const char*>(buf), len);
    out << "Testing Orvane Cryptographic Performance Primitives Library v" << version << '\n';

    // The full run goes on after a failure, so the report shows the other families too; a single
    // failure still decides the result.
    if (selector == 0) {
        bool all = true;
        bool chachaPassed = false;
        for (const TestStep& step : kFullSuite) {
            const std::string name = step.className;
            // Skipped without a line. The result is already a failure by then, since ChaCha20 has
            // not passed. This relies on ChaCha20 standing before the AEAD step in kFullSuite; in
            // the reverse order the AEAD test would never run.
            if (name == "CAEAD_CHACHA20_POLY1305DataTest" && !chachaPassed)
                continue;
            const Outcome o = runStep(out, step);
            if (name == "CCHACHA20DataTest")
                chachaPassed = (o == Outcome::Passed);
            // Every family of the full run has its suite: one missing is a failure, never a
            // line quietly left out of a run that passes.
            if (o == Outcome::NotBuilt)
                out << "    [Failed]" << step.caption << '\n';
            // Covers NotBuilt as well as Failed, so a missing family also fails the run.
            if (o != Outcome::Passed)
                all = false;
        }
        return all ? SC_OK : SC_SELFTEST_FAILED;
    }

    for (const Chain& chain : chains()) {
        if (selector < chain.lo || selector > chain.hi)
            continue;
        for (const TestStep& step : chain.steps) {
            const Outcome o = runStep(out, step);
            // Unlike the full run, a chain stops at its first failure, and the steps after it get
            // no line.
            if (o == Outcome::Failed)
                return SC_SELFTEST_FAILED;
            // A missing class ends the chain without failing it. For selector 16 without the HMAC
            // class, the report has only the hash line, and a passing hash gives SC_OK.
            if (o == Outcome::NotBuilt)
                break;
        }
        return SC_OK;
    }
    // Reached when no range holds the selector: only the heading is written, and the result is
    // SC_OK although no test ran.
    return SC_OK;
}

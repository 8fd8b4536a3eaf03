// Wycheproof ECDSA P1363 files (r | s big-endian, fixed length) through the verifier core and
// through the verifier objects of the signature factory (the key loaded from its encoding):
// every valid signature verifies, every invalid one is refused, and the refusals of a wrong
// signature length (SignatureSize) are the library's own.
#include "signature/ecdsa_core.h"

#include "ec/ecpoint_io.h"
#include "signature/ecsignature.h"

#include "common/algid.h"
#include "signature/isignature.h"

#include "ec/ecgroup.h"
#include "ec/tests/ecp_test_support.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace ecptest;
using Bytes = std::vector<uint8_t>;

// Only fills the last template argument of createAdditiveGroup in the first test; no object of it
// is made in this file.
struct NoRecord {
    const uint8_t* combTable;
};

// One test vector. The key and the hash name belong to a group of tests in the file, so load
// copies them into each entry and a test can be run alone.
struct WycheTest {
    Bytes key, msg, sig;
    std::string sha, result, flags;
    int id = 0;
};

// Turns the flat run of key/value items into tests. The key and hash name live outside cur because
// they hold for every test that follows until the next such item replaces them. Items with other
// names are skipped.
std::vector<WycheTest> load(const std::string& file)
{
    std::vector<WycheTest> out;
    WycheTest cur;
    Bytes key;
    std::string sha;
    for (const auto& it : testvec::wycheproofItems(file)) {
        const std::string name = it.key;
        if (name == "uncompressed")
            key = testvec::fromHex(it.value);
        else if (name == "sha")
            sha = it.value;
        else if (name == "tcId")
            cur.id = std::stoi(it.value);
        else if (name == "msg")
            cur.msg = testvec::fromHex(it.value);
        else if (name == "sig")
            cur.sig = testvec::fromHex(it.value);
        else if (name == "flags")
            cur.flags = it.value;
        else if (name == "result") {
            // The result closes a test, so msg, sig, flags and tcId must come before it in the
            // file; a field read after it would land in the next test.
            cur.result = it.value;
            cur.key = key;
            cur.sha = sha;
            out.push_back(cur);
            // A fresh record keeps a field that one test lacks from being inherited from the test
            // before it.
            cur = WycheTest {};
        }
    }
    return out;
}

// Returns the hash in its usual byte order, which both tests then reverse. A name other than
// SHA-256 or SHA-384 falls through to SHA-512, so a file with another hash needs a new case here.
Bytes digest(const std::string& sha, const Bytes& msg)
{
    const EVP_MD* md = sha == "SHA-256" ? EVP_sha256() : sha == "SHA-384" ? EVP_sha384() : EVP_sha512();
    Bytes out(EVP_MD_get_size(md));
    unsigned len = 0;
    EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out.data(), &len, md, nullptr), 1);
    return out;
}

// One parameter of the suite. The first test finds its curve by name in allCurves, so the spelling
// must match there; family and bits serve only the second test, which builds the algorithm id from
// them.
struct File {
    const char* curve;
    const char* file;
    uint8_t family = 0;
    uint32_t bits = 0;
};
// GoogleTest finds this by argument lookup and prints the file name in place of the raw bytes of
// the struct.
void PrintTo(const File& f, std::ostream* os) { *os << f.file; }

class ECDSAWycheproof : public ::testing::TestWithParam<File> {};
// The curve name becomes the suffix of the test name, so it may hold only characters GoogleTest
// allows there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(P1363, ECDSAWycheproof,
                         ::testing::Values(
                             File {"P256", "ecdsa_secp256r1_sha256_p1363_test.json", ALGFAM_FIPS_PRIME, 256},
                             File {"P384", "ecdsa_secp384r1_sha384_p1363_test.json", ALGFAM_FIPS_PRIME, 384},
                             File {"P521", "ecdsa_secp521r1_sha512_p1363_test.json", ALGFAM_FIPS_PRIME, 521},
                             File {"secp256k1", "ecdsa_secp256k1_sha256_p1363_test.json", ALGFAM_SEC2_KOBLITZ, 256},
                             File {"brainpoolP256r1", "ecdsa_brainpoolP256r1_sha256_p1363_test.json",
                                   ALGFAM_BRAINPOOL_R1, 256}),
                         [](const auto& info) { return std::string(info.param.curve); });

TEST_P(ECDSAWycheproof, VerifiesExactlyTheValidSignatures)
{
    const auto& curves = allCurves();
    const auto c = std::find_if(curves.begin(), curves.end(),
                                [&](const NamedCurve& x) { return std::string(x.name) == GetParam().curve; });
    ASSERT_NE(c, curves.end());
    const auto tests = load(GetParam().file);
    // A file that parsed to few or no entries would let the loop below pass without checking much.
    ASSERT_GT(tests.size(), 100u);
    withCurve(*c, [&](auto& h) {
        using H = std::decay_t<decltype(h)>;
        // The holder h keeps ownership of the curve; the empty deleter stops the shared pointer
        // from freeing it a second time.
        auto curve = std::shared_ptr<typename H::Curve>(h.serial.get(), [](typename H::Curve*) {});
        std::unique_ptr<IAdditiveGroup<H::N, typename H::Affine>> group(
            createAdditiveGroup<H::N, typename H::Affine, typename H::Prj, typename H::Curve, NoRecord>(
                h.G, H::fromBn(h.n.get()), curve, 1, 0, nullptr, GROUP_SERIAL));
        const TECDomain<H::N, typename H::Affine, typename H::Curve> dom {h.fn.get(), group.get(), h.serial.get()};
        // The byte length of the order also serves as the coordinate length, which holds for the
        // curves listed above. For P-521 it is 66, so an encoded key has 1 + 2 * 66 = 133 bytes.
        const size_t half = size_t(BN_num_bytes(h.n.get()));
        size_t valid = 0;
        for (const auto& t : tests) {
            SCOPED_TRACE(std::string(GetParam().file) + " tcId " + std::to_string(t.id) + " " + t.flags);
            ASSERT_EQ(t.key.size(), 1 + 2 * half);
            // The library decides: the key through the strict point loader, the signature
            // through the signature object's fixed-length import.
            Bytes le = t.key;
            // The file holds big-endian coordinates and the loader takes little-endian ones. Each
            // half is turned on its own and the leading format byte stays: with half = 32, bytes 1
            // to 32 and then 33 to 64 are reversed.
            std::reverse(le.begin() + 1, le.begin() + 1 + long(half));
            std::reverse(le.begin() + 1 + long(half), le.end());
            typename H::Affine Q;
            // One status runs through key loading, signature import and verification. The first
            // refusal skips the later steps and counts as the verdict for the test.
            int status = loadPublicPoint(h.serial.get(), le.data(), uint32_t(le.size()), true, false, &Q);
            if (status == SC_OK) {
                TECSignature<H::N> sig;
                status = sig.LoadEx(t.sig.data(), uint32_t(t.sig.size()), 2);
                if (status == SC_OK) {
                    Bytes e = digest(t.sha, t.msg);
                    // The hash goes in with its least significant byte first, like the
                    // coordinates, while the signature was imported in its big-endian file form.
                    std::reverse(e.begin(), e.end());
                    status = ecVerify<ECScheme::ECDSA>(dom, Q, e.data(), uint32_t(e.size()), sig.R(), sig.S());
                }
            }
            // A result other than these two words is neither checked nor counted, though its steps
            // still run.
            if (t.result == "valid") {
                EXPECT_EQ(status, SC_OK);
                ++valid;
            } else if (t.result == "invalid") {
                EXPECT_NE(status, SC_OK);
            }
        }
        // Without enough valid entries, a verifier that refuses everything could pass.
        EXPECT_GT(valid, 10u);
    });
}

// The same files through the key objects: the public key enters through IDSPublicKey::Load
// (0x04 || x || y, little-endian coordinates) and the signature through ISignature::LoadEx.
TEST_P(ECDSAWycheproof, VerifierObjectsVerifyExactlyTheValidSignatures)
{
    const File& f = GetParam();
    const auto tests = load(f.file);
    ASSERT_GT(tests.size(), 100u);
    IDSPrivateKey* signer = nullptr;
    // The private key object gets no random source and no key value, because here it only creates
    // the public keys.
    ASSERT_EQ(createDigitalSignatureCtx(makeAlgId(ALGCAT_SIGNATURE, f.family, 0, ALG_ECDSA), nullptr, f.bits, 0, 0,
                                        &signer),
              SC_OK);
    // Rounds up to whole bytes: 521 bits give (521 + 7) / 8 = 66, and 256 bits give 32.
    const size_t half = (f.bits + 7) / 8;
    size_t valid = 0;
    for (const auto& t : tests) {
        SCOPED_TRACE(std::string(f.file) + " tcId " + std::to_string(t.id) + " " + t.flags);
        ASSERT_EQ(t.key.size(), 1 + 2 * half);
        Bytes le = t.key;
        std::reverse(le.begin() + 1, le.begin() + 1 + long(half));
        std::reverse(le.begin() + 1 + long(half), le.end());
        IDSPublicKey* pub = nullptr;
        // Each test gets a new key object, so nothing loaded for one vector can carry over to the
        // next.
        ASSERT_EQ(signer->CreatePublicKey(&pub), SC_OK);
        int status = pub->Load(le.data(), uint32_t(le.size()), 1, 1);
        if (status == SC_OK) {
            ISignature* sig = nullptr;
            ASSERT_EQ(pub->CreateSignature(&sig), SC_OK);
            // Import may refuse the signature by its length alone; the status then skips Verify
            // and still counts as a refusal.
            status = sig->LoadEx(t.sig.data(), uint32_t(t.sig.size()), 2);
            if (status == SC_OK) {
                Bytes e = digest(t.sha, t.msg);
                std::reverse(e.begin(), e.end());
                status = pub->Verify(e.data(), uint32_t(e.size()), sig);
            }
            // Released whether or not the import succeeded, and before the key that created it.
            sig->Release();
        }
        pub->Release();
        if (t.result == "valid") {
            EXPECT_EQ(status, SC_OK);
            ++valid;
        } else if (t.result == "invalid") {
            EXPECT_NE(status, SC_OK);
        }
    }
    signer->Release();
    EXPECT_GT(valid, 10u);
}

} // namespace

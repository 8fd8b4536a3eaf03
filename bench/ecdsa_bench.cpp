// ECDSA sign and verify on P-256 and P-384 through the library's signer and verifier objects
// (as the signature factory hands them out) beside OpenSSL's ECDSA_do_sign / ECDSA_do_verify.
// P-256 always has the fixed-base comb (the factory forces it); P-384 runs without and with.
// Aim: signing within 3x of OpenSSL on P-256, within 2x on the other curves.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "common/algid.h"
#include "signature/isignature.h"
#include "tests/support/fake_rng.h"

#include <benchmark/benchmark.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <vector>

namespace {

// Times ECDSA signing and verification of a fixed hash, through the library's objects and through
// OpenSSL. The library benchmarks fetch a shared Keys from keys(), which creates the signer,
// verifier and signature object before the timed loop starts. Signing and verifying reuse that one
// signature object, so a verify run signs again first. The OpenSSL benchmarks make a new key on
// each run and free it at the end. Sizes are matched by hand in the registrations: 256 bits with a
// 32-byte hash, 384 bits with 48.
struct Keys {
    // The signer is created with a pointer to this generator, so it has to stay in place for as
    // long as the signer may draw from it.
    testrng::SeededRng<> rng {42};
    IDSPrivateKey* signer = nullptr;
    IDSPublicKey* verifier = nullptr;
    ISignature* sig = nullptr;
    std::vector<uint8_t> hashLe;

    Keys(uint32_t bits, uint8_t precompute)
    {
        const AlgId id = makeAlgId(ALGCAT_SIGNATURE, ALGFAM_FIPS_PRIME, 0, ALG_ECDSA);
        // Each step uses the pointer filled by an earlier one, and the || chain stops at the first
        // failure. sig comes last, so an early return leaves ready() false.
        if (createDigitalSignatureCtx(id, &rng, bits, precompute, 0, &signer) != SC_OK || signer->Generate() != SC_OK ||
            signer->GetPublicKey(&verifier) != SC_OK || signer->CreateSignature(&sig) != SC_OK)
            return;
        // 256 bits give 32 bytes and 384 give 48. All bytes are equal, so the hash is the same
        // number whether read in little-endian order or in the big-endian order OpenSSL uses.
        hashLe.assign(bits / 8, 0xA5);
        (void)signer->Sign(hashLe.data(), uint32_t(hashLe.size()), sig);
    }
    bool ready() const { return sig != nullptr; }
};

Keys& keys(uint32_t bits, uint8_t precompute)
{
    // Shared for the whole run.
    static Keys* k256 = new Keys(256, 1);
    // All three sets are built on the first call, whichever is asked for, and that happens outside
    // the timed loop.
    static Keys* k384 = new Keys(384, 0);
    static Keys* k384comb = new Keys(384, 1);
    return bits == 256 ? *k256 : (precompute ? *k384comb : *k384);
}

void BM_OursSign(benchmark::State& st, uint32_t bits, uint8_t precompute)
{
    Keys& k = keys(bits, precompute);
    if (!k.ready()) {
        st.SkipWithError("no signer");
        return;
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(k.signer->Sign(k.hashLe.data(), uint32_t(k.hashLe.size()), k.sig));
}

void BM_OursVerify(benchmark::State& st, uint32_t bits, uint8_t precompute)
{
    Keys& k = keys(bits, precompute);
    if (!k.ready() || k.signer->Sign(k.hashLe.data(), uint32_t(k.hashLe.size()), k.sig) != SC_OK) {
        st.SkipWithError("no signer");
        return;
    }
    for (auto _ : st) {
        if (k.verifier->Verify(k.hashLe.data(), uint32_t(k.hashLe.size()), k.sig) != SC_OK)
            st.SkipWithError("signature refused");
    }
}

EC_KEY* opensslKey(int nid)
{
    EC_KEY* key = EC_KEY_new_by_curve_name(nid);
    EC_KEY_generate_key(key);
    return key;
}

void BM_OpenSSLSign(benchmark::State& st, int nid, size_t hashLen)
{
    EC_KEY* key = opensslKey(nid);
    const std::vector<uint8_t> hash(hashLen, 0xA5);
    for (auto _ : st) {
        // ECDSA_do_sign allocates a new signature on each call, so it is freed inside the loop and
        // both costs are part of the timing.
        ECDSA_SIG* sig = ECDSA_do_sign(hash.data(), int(hash.size()), key);
        ECDSA_SIG_free(sig);
    }
    EC_KEY_free(key);
}

void BM_OpenSSLVerify(benchmark::State& st, int nid, size_t hashLen)
{
    EC_KEY* key = opensslKey(nid);
    const std::vector<uint8_t> hash(hashLen, 0xA5);
    ECDSA_SIG* sig = ECDSA_do_sign(hash.data(), int(hash.size()), key);
    for (auto _ : st) {
        // The result is 1 for a valid signature, 0 for an invalid one and -1 for an error, so
        // testing for nonzero would accept errors.
        if (ECDSA_do_verify(hash.data(), int(hash.size()), sig, key) != 1)
            st.SkipWithError("signature refused");
    }
    ECDSA_SIG_free(sig);
    EC_KEY_free(key);
}

BENCHMARK_CAPTURE(BM_OursSign, P256_ours, 256u, uint8_t(1))->Name("ECDSA/P256/sign/ours");
BENCHMARK_CAPTURE(BM_OpenSSLSign, P256_openssl, NID_X9_62_prime256v1, size_t(32))->Name("ECDSA/P256/sign/openssl");
BENCHMARK_CAPTURE(BM_OursVerify, P256_ours, 256u, uint8_t(1))->Name("ECDSA/P256/verify/ours");
BENCHMARK_CAPTURE(BM_OpenSSLVerify, P256_openssl, NID_X9_62_prime256v1, size_t(32))
    ->Name("ECDSA/P256/verify/openssl");
BENCHMARK_CAPTURE(BM_OursSign, P384_ours, 384u, uint8_t(0))->Name("ECDSA/P384/sign/ours");
BENCHMARK_CAPTURE(BM_OursSign, P384_ours_comb, 384u, uint8_t(1))->Name("ECDSA/P384/sign/ours_comb");
BENCHMARK_CAPTURE(BM_OpenSSLSign, P384_openssl, NID_secp384r1, size_t(48))->Name("ECDSA/P384/sign/openssl");
BENCHMARK_CAPTURE(BM_OursVerify, P384_ours, 384u, uint8_t(0))->Name("ECDSA/P384/verify/ours");
BENCHMARK_CAPTURE(BM_OursVerify, P384_ours_comb, 384u, uint8_t(1))->Name("ECDSA/P384/verify/ours_comb");
BENCHMARK_CAPTURE(BM_OpenSSLVerify, P384_openssl, NID_secp384r1, size_t(48))->Name("ECDSA/P384/verify/openssl");

} // namespace

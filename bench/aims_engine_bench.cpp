// Public-key rows of the aims table through the engine, as OpenSSL's callers reach the
// library, each beside the same library objects called directly in the form the engine uses:
// ECDSA P-256 and P-384 signing and DSTU 4145-163/257/307 signing and verification (signers
// with the fixed-base comb table of G, as the engine's), ECDH P-256 (a new peer point per
// call, as a derive has), RSA-2048 verification, beside the library and beside OpenSSL's own
// portable code, and PBKDF2 over GOST 34.311-95 through OpenSSL with the engine's digest beside
// the library's own PBKDF2. The library side draws its nonces from the generator the
// engine's signers use (eight lanes of the DSTU 4145 generator over AES-256; beside the single
// generator in a row of its own), so a row measures what the engine adds. Aim: 0.8 of the
// library's speed.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "common/algid.h"
#include "engine/uadstu/dstu_key.h"
#include "common/iencryption.h"
#include "kdf/ikdf.h"
#include "keyagreement/ikas.h"
#include "rng/dstu4145_drbg_lanes.h"
#include "rng/irng.h"
#include "signature/isignature.h"

#include "aims.h"
#include "engine_module.h"
#include "rsa/rsa_params.h"
#include "rsa_key_block.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using aims::Pair;
using aims::Rel;

// The generator the engine's signers draw from: the DSTU 4145 generator over AES-256 in
// eight lanes, seeded from the library's entropy.
IRNG* engineKindRng()
{
    static IRNG* rng = [] {
        IRNG* r = nullptr;
        if (createDstu4145AesLanesRng(&r) != SC_OK || r == nullptr || r->Init(nullptr, 0) != SC_OK)
            return static_cast<IRNG*>(nullptr);
        return r;
    }();
    return rng;
}

// A signature nonce's 32 bytes from the eight-lane generator beside the single generator
// (the engine's process-wide one, 0x07000661). Aim: 4 times the single generator's speed.
void BM_Aim_NonceGenerator(benchmark::State& state)
{
    IRNG* single = nullptr;
    const bool made = createRngCtx(0x07000661, &single) == SC_OK && single->Init(nullptr, 0) == SC_OK
        && engineKindRng() != nullptr;
    uint8_t a[32], b[32];
    aims::run(state, "BM_Aim_NonceGenerator", aims::Peer::Other, aims::Sense::SpeedX, 4.0,
              [&](Pair& p, std::string& error) {
                  if (!made) {
                      error = "no generator";
                      return false;
                  }
                  p = aims::interleave([&] { engineKindRng()->Generate(a, 32); }, [&] { single->Generate(b, 32); },
                                       11, 20);
                  return true;
              }, "vs the single generator");
    if (single != nullptr)
        single->Release();
}

std::vector<uint8_t> le(const BIGNUM* v, size_t len)
{
    std::vector<uint8_t> out(len);
    BN_bn2lebinpad(v, out.data(), int(len));
    return out;
}

// ECDSA: ECDSA_do_sign on a key of the engine's EC method beside the library's signer over the
// same scalar, with the comb table (the engine's form). Both signatures are checked by
// OpenSSL's own verification first.
void ecdsaSignRow(benchmark::State& state, const std::string& row, int nid, uint32_t bits)
{
    const int L = int((bits + 7) / 8);
    ENGINE* e = benchengine::engine();
    EC_KEY* plain = EC_KEY_new_by_curve_name(nid);
    EC_KEY_generate_key(plain);
    EC_KEY* viaEngine = e != nullptr ? EC_KEY_new_method(e) : nullptr;
    if (viaEngine != nullptr) {
        EC_KEY_set_group(viaEngine, EC_KEY_get0_group(plain));
        EC_KEY_set_private_key(viaEngine, EC_KEY_get0_private_key(plain));
        EC_KEY_set_public_key(viaEngine, EC_KEY_get0_public_key(plain));
    }
    Rel<IDSPrivateKey> signer;
    Rel<ISignature> value;
    const std::vector<uint8_t> d = le(EC_KEY_get0_private_key(plain), size_t(L));
    const bool made = engineKindRng() != nullptr
        && createDigitalSignatureCtx(0x04140021, engineKindRng(), bits, 1, 0, &signer.p) == SC_OK
        && signer.p->Load(d.data(), uint32_t(L), 1, 0) == SC_OK && signer.p->CreateSignature(&value.p) == SC_OK;
    std::vector<uint8_t> dgst(static_cast<size_t>(L));
    RAND_bytes(dgst.data(), L);
    std::vector<uint8_t> hashLe(dgst.rbegin(), dgst.rend());
    auto runOurs = [&] { ECDSA_SIG_free(ECDSA_do_sign(dgst.data(), L, viaEngine)); };
    auto runPeer = [&] { benchmark::DoNotOptimize(signer.p->Sign(hashLe.data(), uint32_t(L), value.p)); };
    aims::run(state, row, aims::Peer::Other, aims::Sense::SpeedX, 0.8, [&](Pair& p, std::string& error) {
        ECDSA_SIG* s = viaEngine != nullptr ? ECDSA_do_sign(dgst.data(), L, viaEngine) : nullptr;
        const bool oursOk = s != nullptr && ECDSA_do_verify(dgst.data(), L, s, plain) == 1;
        ECDSA_SIG_free(s);
        std::vector<uint8_t> raw(2 * size_t(L));
        uint32_t len = uint32_t(raw.size());
        bool peerOk = made && signer.p->Sign(hashLe.data(), uint32_t(L), value.p) == SC_OK
            && value.p->Save(raw.data(), &len, 0, 0) == SC_OK && len == raw.size();
        if (peerOk) {
            ECDSA_SIG* t = ECDSA_SIG_new();
            ECDSA_SIG_set0(t, BN_lebin2bn(raw.data(), L, nullptr), BN_lebin2bn(raw.data() + L, L, nullptr));
            peerOk = ECDSA_do_verify(dgst.data(), L, t, plain) == 1;
            ECDSA_SIG_free(t);
        }
        if (!oursOk || !peerOk) {
            error = !oursOk ? "engine signature refused" : "library signature refused";
            return false;
        }
        p = aims::interleave(runOurs, runPeer, 15, 40);
        return true;
    }, "vs the library's signer");
    EC_KEY_free(viaEngine);
    EC_KEY_free(plain);
}

void BM_Aim_EngineEcdsaP256Sign(benchmark::State& state)
{
    ecdsaSignRow(state, "BM_Aim_EngineEcdsaP256Sign", NID_X9_62_prime256v1, 256);
}

void BM_Aim_EngineEcdsaP384Sign(benchmark::State& state)
{
    ecdsaSignRow(state, "BM_Aim_EngineEcdsaP384Sign", NID_secp384r1, 384);
}

// ECDH P-256: ECDH_compute_key on a key of the engine's EC method (a new peer point each call,
// as a derive has it) beside the library's party holding the same scalar, made once.
// Argument: 0 the party takes the peer's point into a new public key per call, as the engine
// does; 1 the peer's public key is loaded once (the party's ComputeKey alone, as the library
// aims row). The shared values must be equal.
void BM_Aim_EngineEcdhP256(benchmark::State& state)
{
    const bool peerPerCall = state.range(0) == 0;
    ENGINE* e = benchengine::engine();
    EC_KEY* own = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    EC_KEY* peer = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    EC_KEY_generate_key(own);
    EC_KEY_generate_key(peer);
    EC_KEY* viaEngine = e != nullptr ? EC_KEY_new_method(e) : nullptr;
    if (viaEngine != nullptr) {
        EC_KEY_set_group(viaEngine, EC_KEY_get0_group(own));
        EC_KEY_set_private_key(viaEngine, EC_KEY_get0_private_key(own));
        EC_KEY_set_public_key(viaEngine, EC_KEY_get0_public_key(own));
    }
    const EC_POINT* q = EC_KEY_get0_public_key(peer);
    BIGNUM *x = BN_new(), *y = BN_new();
    EC_POINT_get_affine_coordinates(EC_KEY_get0_group(peer), q, x, y, nullptr);
    std::vector<uint8_t> qLe = le(x, 32);
    const std::vector<uint8_t> yLe = le(y, 32);
    qLe.insert(qLe.end(), yLe.begin(), yLe.end());
    BN_free(x);
    BN_free(y);
    Rel<IKASPrivateKey> party;
    const std::vector<uint8_t> d = le(EC_KEY_get0_private_key(own), 32);
    const uint8_t on[4] = {1, 0, 0, 0};
    const bool made = createKeyAgreementCtx(0x06140040, engineKindRng(), 256, 0, 0, &party.p) == SC_OK
        && party.p->Load(d.data(), 32, 1) == SC_OK && party.p->SetParam(0, on, 4, 0) == SC_OK;
    uint8_t ours[32] = {}, theirs[64] = {};
    uint32_t theirsLen = 0;
    auto runOurs = [&] { benchmark::DoNotOptimize(ECDH_compute_key(ours, sizeof ours, q, viaEngine, nullptr)); };
    Rel<IKASPublicKey> loaded;
    const bool loadedOk = made && party.p->CreatePublicKey(&loaded.p) == SC_OK && loaded.p->Load(qLe.data(), 64, 0, 0) == SC_OK;
    auto runPeer = [&] {
        theirsLen = sizeof theirs;
        if (!peerPerCall) {
            if (party.p->ComputeKey(loaded.p) == SC_OK)
                party.p->GetSharedSecret(0, theirs, &theirsLen);
            return;
        }
        Rel<IKASPublicKey> pk;
        if (party.p->CreatePublicKey(&pk.p) == SC_OK && pk.p->Load(qLe.data(), 64, 0, 0) == SC_OK
            && party.p->ComputeKey(pk.p) == SC_OK)
            party.p->GetSharedSecret(0, theirs, &theirsLen);
    };
    const std::string row = std::string("BM_Aim_EngineEcdhP256/") + (peerPerCall ? "0" : "1");
    aims::run(state, row, aims::Peer::Other, aims::Sense::SpeedX, 0.8,
              [&](Pair& p, std::string& error) {
                  const bool oursOk = viaEngine != nullptr && ECDH_compute_key(ours, sizeof ours, q, viaEngine, nullptr) == 32;
                  theirsLen = 0;
                  if (made && loadedOk)
                      runPeer();
                  // The library's value is little-endian, the engine's (OpenSSL's) big-endian.
                  if (!oursOk || theirsLen != 32 || !std::equal(ours, ours + 32, std::reverse_iterator<uint8_t*>(theirs + 32))) {
                      error = "shared values differ";
                      return false;
                  }
                  p = aims::interleave(runOurs, runPeer, 15, 40);
                  return true;
              }, peerPerCall ? "vs the library's party, peer point per call" : "vs the library's party, peer key loaded once");
    EC_KEY_free(viaEngine);
    EC_KEY_free(own);
    EC_KEY_free(peer);
}

// DSTU 4145 through EVP_PKEY_sign / EVP_PKEY_verify on a dstu4145le key of the engine (a
// context per operation, as a caller makes one) beside the library's signer and verifier over
// the same key, with the comb table (the engine's form). Argument: 0 signing, 1 verification.
void dstuRow(benchmark::State& state, const std::string& name, const char* curve, uint32_t m)
{
    const bool sign = state.range(0) == 0;
    ENGINE* e = benchengine::engine();
    const int nid = OBJ_sn2nid("dstu4145le");
    EVP_PKEY* key = nullptr;
    if (e != nullptr && nid != NID_undef) {
        EVP_PKEY_CTX* g = EVP_PKEY_CTX_new_id(nid, e);
        if (g != nullptr && EVP_PKEY_keygen_init(g) == 1 && EVP_PKEY_CTX_ctrl_str(g, "curve", curve) == 1)
            EVP_PKEY_keygen(g, &key);
        EVP_PKEY_CTX_free(g);
    }
    const auto* data = key != nullptr ? static_cast<const orvane::DSTU_KEY_DATA*>(EVP_PKEY_get0(key)) : nullptr;
    const EC_KEY* ec = data != nullptr ? data->ec : nullptr;
    Rel<IDSPrivateKey> signer;
    Rel<IDSPublicKey> verifier;
    Rel<ISignature> value;
    bool made = false;
    if (ec != nullptr && engineKindRng() != nullptr) {
        const std::vector<uint8_t> d = le(EC_KEY_get0_private_key(ec), size_t(BN_num_bytes(EC_GROUP_get0_order(EC_KEY_get0_group(ec)))));
        made = createDigitalSignatureCtx(ALGID_DSTU41452002_UA, engineKindRng(), m, 1, 0, &signer.p) == SC_OK
            && signer.p->Load(d.data(), uint32_t(d.size()), 0, 0) == SC_OK
            && signer.p->GetPublicKey(&verifier.p) == SC_OK && signer.p->CreateSignature(&value.p) == SC_OK;
    }
    uint8_t hash[32];
    RAND_bytes(hash, sizeof hash);
    std::vector<uint8_t> sig(256);
    size_t sigLen = sig.size();
    auto engineSign = [&] {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, e);
        sigLen = sig.size();
        const bool ok = c != nullptr && EVP_PKEY_sign_init(c) == 1 && EVP_PKEY_sign(c, sig.data(), &sigLen, hash, 32) == 1;
        EVP_PKEY_CTX_free(c);
        return ok;
    };
    auto engineVerify = [&] {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, e);
        const int r = c != nullptr && EVP_PKEY_verify_init(c) == 1 ? EVP_PKEY_verify(c, sig.data(), sigLen, hash, 32) : 0;
        EVP_PKEY_CTX_free(c);
        return r == 1;
    };
    auto librarySign = [&] {
        return signer.p->Prepare(nullptr) == SC_OK && signer.p->Sign(hash, 32, value.p) == SC_OK;
    };
    auto libraryVerify = [&] { return verifier.p->Verify(hash, 32, value.p) == SC_OK; };
    const std::string row = name + (sign ? "/0" : "/1");
    aims::run(state, row, aims::Peer::Other, aims::Sense::SpeedX, 0.8, [&](Pair& p, std::string& error) {
        if (!made || !engineSign() || !engineVerify() || !librarySign() || !libraryVerify()) {
            error = "no key, or a signature refused";
            return false;
        }
        if (sign)
            p = aims::interleave([&] { engineSign(); }, [&] { librarySign(); }, 15, 20);
        else
            p = aims::interleave([&] { engineVerify(); }, [&] { libraryVerify(); }, 15, 20);
        return true;
    }, sign ? "sign, vs the library's signer" : "verify, vs the library's verifier");
    EVP_PKEY_free(key);
}

void BM_Aim_EngineDstu163(benchmark::State& state) { dstuRow(state, "BM_Aim_EngineDstu163", "uacurve163", 163); }
void BM_Aim_EngineDstu257(benchmark::State& state) { dstuRow(state, "BM_Aim_EngineDstu257", "uacurve257", 257); }
void BM_Aim_EngineDstu307(benchmark::State& state) { dstuRow(state, "BM_Aim_EngineDstu307", "uacurve307", 307); }

// RSA-2048 verification (RSA_public_decrypt, PKCS #1 v1.5) on a key of the engine's RSA
// method. Argument: 0 beside the library's encryptor over the same key, called directly
// (the raw operation, its output checked against OpenSSL's); 1 beside OpenSSL's own
// portable code.
void BM_Aim_EngineRsa2048Verify(benchmark::State& state)
{
    const bool masked = state.range(0) == 1;
    constexpr int k = 256;
    ENGINE* e = benchengine::engine();
    RSA* plain = benchrsa::generate(2048);
    RSA* viaEngine = e != nullptr ? RSA_new_method(e) : nullptr;
    const BIGNUM *n = nullptr, *pe = nullptr;
    RSA_get0_key(plain, &n, &pe, nullptr);
    if (viaEngine != nullptr)
        RSA_set0_key(viaEngine, BN_dup(n), BN_dup(pe), nullptr);
    uint8_t msg[32], sig[k], outOurs[k], outPeer[k];
    RAND_bytes(msg, sizeof msg);
    const bool signedOk = RSA_private_encrypt(int(sizeof msg), msg, sig, plain, RSA_PKCS1_PADDING) == k;
    // The library's encryptor over (n, e).
    Rel<IEPrivateKey> maker;
    Rel<IEPublicKey> pub;
    std::vector<uint8_t> blob = le(n, k);
    const std::vector<uint8_t> eLe = le(pe, k);
    blob.insert(blob.end(), eLe.begin(), eLe.end());
    const bool made = engineKindRng() != nullptr
        && createEncryptionCtx(ALGID_RSA_ENCRYPTION, engineKindRng(), 2048, 1, 0, &maker.p) == SC_OK
        && maker.p->CreatePublicKey(&pub.p) == SC_OK && pub.p->Load(blob.data(), uint32_t(blob.size()), 0, 0) == SC_OK;
    std::vector<uint8_t> sigLe(sig, sig + k), rawLe(k);
    std::reverse(sigLe.begin(), sigLe.end());
    auto runOurs = [&] { benchmark::DoNotOptimize(RSA_public_decrypt(k, sig, outOurs, viaEngine, RSA_PKCS1_PADDING)); };
    auto runLibrary = [&] {
        uint32_t len = k;
        benchmark::DoNotOptimize(pub.p->Encrypt(sigLe.data(), k, rawLe.data(), &len));
    };
    auto runOpenssl = [&] { benchmark::DoNotOptimize(RSA_public_decrypt(k, sig, outPeer, plain, RSA_PKCS1_PADDING)); };
    const std::string row = std::string("BM_Aim_EngineRsa2048Verify/") + (masked ? "1" : "0");
    aims::run(state, row, masked ? aims::Peer::Masked : aims::Peer::Other, aims::Sense::SpeedX, masked ? 0.7 : 0.8,
              [&](Pair& p, std::string& error) {
                  uint8_t block[k];
                  const bool ok = signedOk && made && viaEngine != nullptr
                      && RSA_public_decrypt(k, sig, outOurs, viaEngine, RSA_PKCS1_PADDING) == int(sizeof msg)
                      && std::memcmp(outOurs, msg, sizeof msg) == 0
                      && RSA_public_decrypt(k, sig, block, plain, RSA_NO_PADDING) == k;
                  runLibrary();
                  if (!ok || !std::equal(rawLe.begin(), rawLe.end(), std::reverse_iterator<uint8_t*>(block + k))) {
                      error = "outputs differ";
                      return false;
                  }
                  p = masked ? aims::interleave(runOurs, runOpenssl, 15, 200) : aims::interleave(runOurs, runLibrary, 15, 200);
                  return true;
              }, masked ? "" : "vs the library's encryptor");
    RSA_free(viaEngine);
    RSA_free(plain);
}

// PBKDF2-HMAC over GOST 34.311-95 (the key containers' derivation): PKCS5_PBKDF2_HMAC with
// the engine's digest beside the library's PBKDF2 object, 1000 iterations, default S-box.
// OpenSSL 3.0 runs it as a legacy digest of an engine that has the NID in its digest table
// (the engine registers its digests at binding; the client also sets them as default): every
// context then holds a reference to the engine, and each of the four context copies HMAC makes
// per iteration takes OpenSSL's global engine lock twice (ENGINE_init on the source,
// ENGINE_finish on the destination). Those eight lock round trips and OpenSSL's own copy and
// final work take more per iteration than the 0.8 aim leaves beside the six compressions.
void BM_Aim_EnginePbkdf2Gost34311(benchmark::State& state)
{
    constexpr uint32_t kIterations = 1000;
    static const char kPassword[] = "container password";
    uint8_t salt[16];
    RAND_bytes(salt, sizeof salt);
    ENGINE* e = benchengine::engine();
    const int nid = OBJ_sn2nid("dstu34311");
    const EVP_MD* md = e != nullptr && nid != NID_undef ? ENGINE_get_digest(e, nid) : nullptr;
    Rel<IKDF> kdf;
    if (createKDFCtx(makeAlgId(ALGCAT_KDF, 0, ALG_GOST34311, KDF_KIND_PBKDF2), &kdf.p) == SC_OK) {
        uint32_t iterations = kIterations;
        kdf.p->SetParam(2, salt, sizeof salt, 0);
        kdf.p->SetParam(3, &iterations, 4, 0);
    }
    uint8_t ours[32] {}, peer[32] {};
    auto runOurs = [&] {
        PKCS5_PBKDF2_HMAC(kPassword, int(sizeof kPassword - 1), salt, int(sizeof salt), int(kIterations), md,
                          int(sizeof ours), ours);
    };
    auto runPeer = [&] { kdf.p->Derive(kPassword, sizeof kPassword - 1, peer, sizeof peer); };
    aims::run(state, "BM_Aim_EnginePbkdf2Gost34311", aims::Peer::Other, aims::Sense::SpeedX, 0.8,
              [&](Pair& p, std::string& error) {
                  if (md == nullptr || kdf.p == nullptr) {
                      error = "no engine digest or no KDF";
                      return false;
                  }
                  return aims::equalThenInterleave(runOurs, runPeer, ours, peer, sizeof ours, 11, 2, p, error);
              }, "vs the library's PBKDF2");
}

} // namespace

// RSA-2048 private operation (RSA_private_decrypt, no padding) on a key of the engine's RSA
// method holding the whole key, beside the library's decryptor over the same key called
// directly. Outputs are compared first.
void BM_Aim_EngineRsa2048Private(benchmark::State& state)
{
    constexpr int k = 256;
    ENGINE* e = benchengine::engine();
    RSA* plain = benchrsa::generate(2048);
    RSA* viaEngine = e != nullptr ? RSA_new_method(e) : nullptr;
    if (viaEngine != nullptr) {
        const BIGNUM *n = nullptr, *pe = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
        const BIGNUM *dp = nullptr, *dq = nullptr, *qi = nullptr;
        RSA_get0_key(plain, &n, &pe, &d);
        RSA_get0_factors(plain, &p, &q);
        RSA_get0_crt_params(plain, &dp, &dq, &qi);
        RSA_set0_key(viaEngine, BN_dup(n), BN_dup(pe), BN_dup(d));
        RSA_set0_factors(viaEngine, BN_dup(p), BN_dup(q));
        RSA_set0_crt_params(viaEngine, BN_dup(dp), BN_dup(dq), BN_dup(qi));
    }
    Rel<IEPrivateKey> lib;
    const std::vector<uint8_t> block = benchrsa::fullKeyBlock(plain, k);
    const bool made = engineKindRng() != nullptr
        && createEncryptionCtx(ALGID_RSA_ENCRYPTION, engineKindRng(), 2048, 0, 0, &lib.p) == SC_OK
        && lib.p->Load(block.data(), uint32_t(block.size()), 1, RSA_KEY_FMT_FULL) == SC_OK;
    std::vector<uint8_t> in(k, 0x5A), inLe(k), outEngine(k), outLe(k);
    in[0] = 0x01;
    std::reverse_copy(in.begin(), in.end(), inLe.begin());
    auto runOurs = [&] { benchmark::DoNotOptimize(RSA_private_decrypt(k, in.data(), outEngine.data(), viaEngine, RSA_NO_PADDING)); };
    auto runLibrary = [&] {
        uint32_t len = k;
        benchmark::DoNotOptimize(lib.p->Decrypt(inLe.data(), k, outLe.data(), &len));
    };
    aims::run(state, "BM_Aim_EngineRsa2048Private", aims::Peer::Other, aims::Sense::SpeedX, 0.8,
              [&](Pair& p, std::string& error) {
                  const bool ok = made && viaEngine != nullptr
                      && RSA_private_decrypt(k, in.data(), outEngine.data(), viaEngine, RSA_NO_PADDING) == k;
                  runLibrary();
                  if (!ok || !std::equal(outLe.begin(), outLe.end(), outEngine.rbegin())) {
                      error = "outputs differ";
                      return false;
                  }
                  p = aims::interleave(runOurs, runLibrary, 15, 20);
                  return true;
              }, "vs the library's decryptor");
    RSA_free(viaEngine);
    RSA_free(plain);
}

AIM_ROW(BM_Aim_NonceGenerator);
AIM_ROW(BM_Aim_EngineEcdsaP256Sign);
AIM_ROW(BM_Aim_EngineEcdsaP384Sign);
AIM_ROW(BM_Aim_EngineEcdhP256)->DenseRange(0, 1); // 0 peer point per call, 1 peer key loaded once
AIM_ROW(BM_Aim_EngineDstu163)->DenseRange(0, 1);      // 0 sign, 1 verify
AIM_ROW(BM_Aim_EngineDstu257)->DenseRange(0, 1);      // 0 sign, 1 verify
AIM_ROW(BM_Aim_EngineDstu307)->DenseRange(0, 1);      // 0 sign, 1 verify
AIM_ROW(BM_Aim_EngineRsa2048Verify)->DenseRange(0, 1); // 0 vs the library, 1 vs OpenSSL's portable code
AIM_ROW(BM_Aim_EngineRsa2048Private);
AIM_ROW(BM_Aim_EnginePbkdf2Gost34311);

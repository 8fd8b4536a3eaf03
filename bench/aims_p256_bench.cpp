// P-256 rows of the aims table beside OpenSSL's portable code (SSE level, see aims.h): ECDSA
// signing and verification through the library's signer and verifier, and ECDH through the
// library's key-agreement party. The library's signer draws its nonces from OpenSSL's private
// generator, as ECDSA_do_sign does. ECDH: the peer's key is loaded once, and each call checks
// the peer's point, computes and reads the shared x; OpenSSL's side takes the same point from
// its bytes per call (EC_POINT_oct2point, which checks it is on the curve) before
// ECDH_compute_key. Signatures are checked by the other side first; the shared values must be
// equal. Aim: 0.7 of OpenSSL's speed.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "common/algid.h"
#include "keyagreement/ikas.h"
#include "signature/isignature.h"
#include "aims.h"
#include "aims_rng.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using aims::Pair;

std::vector<uint8_t> le(const BIGNUM* v, size_t len)
{
    std::vector<uint8_t> out(len);
    BN_bn2lebinpad(v, out.data(), int(len));
    return out;
}

// x then y, 32 bytes each, little-endian.
std::vector<uint8_t> pointLe(const EC_KEY* k)
{
    BIGNUM *x = BN_new(), *y = BN_new();
    EC_POINT_get_affine_coordinates(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k), x, y, nullptr);
    std::vector<uint8_t> out = le(x, 32), ys = le(y, 32);
    out.insert(out.end(), ys.begin(), ys.end());
    BN_free(x);
    BN_free(y);
    return out;
}

EC_KEY* newKey()
{
    EC_KEY* k = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    EC_KEY_generate_key(k);
    return k;
}

// Argument: 0 signing, 1 verification.
void BM_Aim_P256Ecdsa(benchmark::State& state)
{
    const bool sign = state.range(0) == 0;
    aims::OpensslDrbg rng;
    EC_KEY* key = newKey();
    IDSPrivateKey* signer = nullptr;
    IDSPublicKey* verifier = nullptr;
    ISignature* value = nullptr;
    const std::vector<uint8_t> d = le(EC_KEY_get0_private_key(key), 32), q = pointLe(key);
    const bool made = createDigitalSignatureCtx(0x04140021, &rng, 256, 0, 0, &signer) == SC_OK
        && signer->Load(d.data(), 32, 1, 0) == SC_OK && signer->CreatePublicKey(&verifier) == SC_OK
        && verifier->Load(q.data(), 64, 0, 0) == SC_OK && signer->CreateSignature(&value) == SC_OK;
    uint8_t dgst[32];
    RAND_bytes(dgst, sizeof dgst);
    std::vector<uint8_t> hashLe(dgst, dgst + 32);
    std::reverse(hashLe.begin(), hashLe.end());
    ECDSA_SIG* theirs = ECDSA_do_sign(dgst, 32, key);
    const std::string row = std::string("BM_Aim_P256Ecdsa/") + (sign ? "0" : "1");
    aims::run(state, row, aims::Peer::Masked, aims::Sense::SpeedX, 0.7, [&](Pair& p, std::string& error) {
        uint8_t raw[64];
        uint32_t len = sizeof raw;
        bool ok = made && signer->Sign(hashLe.data(), 32, value) == SC_OK && value->Save(raw, &len, 0, 0) == SC_OK
            && len == 64;
        if (ok) {
            ECDSA_SIG* ours = ECDSA_SIG_new();
            ECDSA_SIG_set0(ours, BN_lebin2bn(raw, 32, nullptr), BN_lebin2bn(raw + 32, 32, nullptr));
            ok = ECDSA_do_verify(dgst, 32, ours, key) == 1 && verifier->Verify(hashLe.data(), 32, value) == SC_OK;
            ECDSA_SIG_free(ours);
        }
        if (!ok) {
            error = "a signature refused";
            return false;
        }
        if (sign)
            p = aims::interleave([&] { signer->Sign(hashLe.data(), 32, value); },
                                 [&] { ECDSA_SIG_free(ECDSA_do_sign(dgst, 32, key)); }, 15, 50);
        else
            p = aims::interleave([&] { benchmark::DoNotOptimize(verifier->Verify(hashLe.data(), 32, value)); },
                                 [&] { benchmark::DoNotOptimize(ECDSA_do_verify(dgst, 32, theirs, key)); }, 15, 50);
        return true;
    }, sign ? "sign" : "verify");
    ECDSA_SIG_free(theirs);
    if (value != nullptr)
        value->Release();
    if (verifier != nullptr)
        verifier->Release();
    if (signer != nullptr)
        signer->Release();
    EC_KEY_free(key);
}

void BM_Aim_P256Ecdh(benchmark::State& state)
{
    aims::OpensslDrbg rng;
    EC_KEY *own = newKey(), *peer = newKey();
    IKASPrivateKey *party = nullptr, *peerParty = nullptr;
    IKASPublicKey* peerKey = nullptr;
    const std::vector<uint8_t> d = le(EC_KEY_get0_private_key(own), 32), q = pointLe(peer);
    const uint8_t on[4] = {1, 0, 0, 0};
    const bool made = createKeyAgreementCtx(0x06140040, &rng, 256, 0, 0, &party) == SC_OK
        && createKeyAgreementCtx(0x06140040, &rng, 256, 0, 0, &peerParty) == SC_OK
        && party->Load(d.data(), 32, 1) == SC_OK && party->SetParam(0, on, 4, 0) == SC_OK
        && peerParty->CreatePublicKey(&peerKey) == SC_OK && peerKey->Load(q.data(), 64, 1, 0) == SC_OK;
    uint8_t ours[64] = {}, theirs[32] = {};
    uint32_t oursLen = sizeof ours;
    auto runOurs = [&] {
        party->ComputeKey(peerKey);
        oursLen = sizeof ours;
        party->GetSharedSecret(0, ours, &oursLen);
    };
    const EC_GROUP* group = EC_KEY_get0_group(peer);
    uint8_t peerOctets[65];
    const size_t peerLen = EC_POINT_point2oct(group, EC_KEY_get0_public_key(peer), POINT_CONVERSION_UNCOMPRESSED,
                                              peerOctets, sizeof peerOctets, nullptr);
    EC_POINT* peerPoint = EC_POINT_new(group);
    auto runPeer = [&] {
        if (EC_POINT_oct2point(group, peerPoint, peerOctets, peerLen, nullptr) == 1)
            ECDH_compute_key(theirs, sizeof theirs, peerPoint, own, nullptr);
    };
    aims::run(state, "BM_Aim_P256Ecdh", aims::Peer::Masked, aims::Sense::SpeedX, 0.7, [&](Pair& p, std::string& error) {
        if (!made) {
            error = "no party";
            return false;
        }
        runOurs();
        runPeer();
        // Ours is little-endian, OpenSSL's big-endian.
        if (oursLen != 32 || !std::equal(ours, ours + 32, std::reverse_iterator<uint8_t*>(theirs + 32))) {
            error = "shared values differ";
            return false;
        }
        p = aims::interleave(runOurs, runPeer, 15, 50);
        return true;
    });
    for (auto* o : {party, peerParty})
        if (o != nullptr)
            o->Release();
    if (peerKey != nullptr)
        peerKey->Release();
    EC_POINT_free(peerPoint);
    EC_KEY_free(own);
    EC_KEY_free(peer);
}

} // namespace

AIM_ROW(BM_Aim_P256Ecdsa)->DenseRange(0, 1); // 0 sign, 1 verify
AIM_ROW(BM_Aim_P256Ecdh);

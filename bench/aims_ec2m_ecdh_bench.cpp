// Binary-curve key-agreement rows of the aims table: ECDH (DH1, cofactor step off, as
// ECDH_compute_key) on B-283 and B-409 through the library's party beside OpenSSL's portable
// code (see aims.h), and DSTU 4145-257 key agreement (DH1 with the cofactor step) beside the
// same library's DSTU 4145-257 verification. The peer's key is loaded once; each call
// validates the peer's point (on the curve, and its order by traces where the cofactor is 2),
// computes and reads the shared x. OpenSSL's side takes the same point from its bytes per call
// (EC_POINT_oct2point checks it is on the curve; OpenSSL has no order check to add) before
// ECDH_compute_key. Aims: 0.7 of OpenSSL's speed; 0.5 of the verification's.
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
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using aims::Pair;
using aims::Rel;

std::vector<uint8_t> le(const BIGNUM* v, size_t len)
{
    std::vector<uint8_t> out(len);
    BN_bn2lebinpad(v, out.data(), int(len));
    return out;
}

// x then y, `len` bytes each, little-endian.
std::vector<uint8_t> pointLe(const EC_KEY* k, size_t len)
{
    BIGNUM *x = BN_new(), *y = BN_new();
    EC_POINT_get_affine_coordinates(EC_KEY_get0_group(k), EC_KEY_get0_public_key(k), x, y, nullptr);
    std::vector<uint8_t> out = le(x, len), ys = le(y, len);
    out.insert(out.end(), ys.begin(), ys.end());
    BN_free(x);
    BN_free(y);
    return out;
}

// Argument: m, 283 (sect283r1) or 409 (sect409r1).
void BM_Aim_Ec2mEcdh(benchmark::State& state)
{
    const unsigned m = unsigned(state.range(0));
    const int nid = m == 283 ? NID_sect283r1 : NID_sect409r1;
    const size_t L = (m + 7) / 8;
    aims::OpensslDrbg rng;
    EC_KEY *own = EC_KEY_new_by_curve_name(nid), *peer = EC_KEY_new_by_curve_name(nid);
    EC_KEY_generate_key(own);
    EC_KEY_generate_key(peer);
    Rel<IKASPrivateKey> party, peerParty;
    Rel<IKASPublicKey> peerKey;
    const std::vector<uint8_t> d = le(EC_KEY_get0_private_key(own), L), q = pointLe(peer, L);
    const uint8_t on[4] = {1, 0, 0, 0};
    const AlgId dh1 = makeAlgId(ALGCAT_KEY_AGREEMENT, ALGFAM_FIPS_BINARY, 0, ALG_ECKAS_DH1);
    const bool made = createKeyAgreementCtx(dh1, &rng, m, 0, 0, &party.p) == SC_OK
        && createKeyAgreementCtx(dh1, &rng, m, 0, 0, &peerParty.p) == SC_OK
        && party.p->Load(d.data(), uint32_t(L), 1) == SC_OK && party.p->SetParam(0, on, 4, 0) == SC_OK
        && peerParty.p->CreatePublicKey(&peerKey.p) == SC_OK
        && peerKey.p->Load(q.data(), uint32_t(q.size()), 0, 0) == SC_OK;
    std::vector<uint8_t> ours(2 * L), theirs(L);
    uint32_t oursLen = 0;
    auto runOurs = [&] {
        party.p->ComputeKey(peerKey.p);
        oursLen = uint32_t(ours.size());
        party.p->GetSharedSecret(0, ours.data(), &oursLen);
    };
    const EC_GROUP* group = EC_KEY_get0_group(peer);
    std::vector<uint8_t> peerOctets(1 + 2 * L);
    const size_t peerLen = EC_POINT_point2oct(group, EC_KEY_get0_public_key(peer), POINT_CONVERSION_UNCOMPRESSED,
                                              peerOctets.data(), peerOctets.size(), nullptr);
    EC_POINT* peerPoint = EC_POINT_new(group);
    auto runPeer = [&] {
        if (EC_POINT_oct2point(group, peerPoint, peerOctets.data(), peerLen, nullptr) == 1)
            ECDH_compute_key(theirs.data(), L, peerPoint, own, nullptr);
    };
    const std::string row = "BM_Aim_Ec2mEcdh/" + std::to_string(m);
    aims::run(state, row, aims::Peer::Masked, aims::Sense::SpeedX, 0.7, [&](Pair& p, std::string& error) {
        if (!made) {
            error = "no party";
            return false;
        }
        runOurs();
        runPeer();
        // Ours is little-endian, OpenSSL's big-endian.
        if (oursLen != L || !std::equal(ours.begin(), ours.begin() + long(L), theirs.rbegin())) {
            error = "shared values differ";
            return false;
        }
        p = aims::interleave(runOurs, runPeer, 15, 20);
        return true;
    }, m == 283 ? "B-283" : "B-409");
    EC_POINT_free(peerPoint);
    EC_KEY_free(own);
    EC_KEY_free(peer);
}

// DSTU 4145-257: DH1 of two generated parties (the DSTU key form and the cofactor step, the
// defaults) beside the verification of a signature over a 32-byte hash.
void BM_Aim_Dstu257KeyAgreement(benchmark::State& state)
{
    aims::OpensslDrbg rng;
    const AlgId dh1 = makeAlgId(ALGCAT_KEY_AGREEMENT, ALGFAM_DSTU4145, 0, ALG_ECKAS_DH1);
    Rel<IKASPrivateKey> party, peerParty;
    Rel<IKASPublicKey> peerKey, ownKey;
    Rel<IDSPrivateKey> signer;
    Rel<IDSPublicKey> verifier;
    Rel<ISignature> value;
    const bool made = createKeyAgreementCtx(dh1, &rng, 257, 0, 0, &party.p) == SC_OK
        && createKeyAgreementCtx(dh1, &rng, 257, 0, 0, &peerParty.p) == SC_OK && party.p->Generate() == SC_OK
        && peerParty.p->Generate() == SC_OK && peerParty.p->GetPublicKey(&peerKey.p) == SC_OK
        && party.p->GetPublicKey(&ownKey.p) == SC_OK
        && createDigitalSignatureCtx(ALGID_DSTU41452002_UA, &rng, 257, 0, 0, &signer.p) == SC_OK
        && signer.p->Generate() == SC_OK && signer.p->GetPublicKey(&verifier.p) == SC_OK
        && signer.p->CreateSignature(&value.p) == SC_OK;
    uint8_t hash[32];
    RAND_bytes(hash, sizeof hash);
    uint8_t ours[66] = {}, theirs[66] = {};
    uint32_t oursLen = 0;
    auto runOurs = [&] {
        party.p->ComputeKey(peerKey.p);
        oursLen = sizeof ours;
        party.p->GetSharedSecret(0, ours, &oursLen);
    };
    auto runVerify = [&] { benchmark::DoNotOptimize(verifier.p->Verify(hash, 32, value.p)); };
    aims::run(state, "BM_Aim_Dstu257KeyAgreement", aims::Peer::Other, aims::Sense::SpeedX, 0.5,
              [&](Pair& p, std::string& error) {
                  uint32_t theirsLen = sizeof theirs;
                  const bool ok = made && signer.p->Prepare(nullptr) == SC_OK && signer.p->Sign(hash, 32, value.p) == SC_OK
                      && verifier.p->Verify(hash, 32, value.p) == SC_OK && party.p->ComputeKey(peerKey.p) == SC_OK
                      && peerParty.p->ComputeKey(ownKey.p) == SC_OK
                      && peerParty.p->GetSharedSecret(0, theirs, &theirsLen) == SC_OK;
                  runOurs();
                  if (!ok || oursLen != theirsLen || !std::equal(ours, ours + oursLen, theirs)) {
                      error = "no party, a signature refused, or the two sides disagree";
                      return false;
                  }
                  p = aims::interleave(runOurs, runVerify, 15, 20);
                  return true;
              }, "vs the library's DSTU 4145-257 verification");
}

} // namespace

AIM_ROW(BM_Aim_Ec2mEcdh)->Arg(283)->Arg(409);
AIM_ROW(BM_Aim_Dstu257KeyAgreement);

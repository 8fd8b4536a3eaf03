// Edwards and Montgomery rows of the aims table: Ed25519 and Ed448 signing and verification,
// X25519 and X448, beside OpenSSL on the same keys and messages (see aims.h for how a row is
// measured). Argument: 0 OpenSSL's SSE-level code (CPU extensions masked), 1 OpenSSL stock.
// Aims: Ed25519 and X25519 0.8 times OpenSSL's portable speed, Ed448 and X448 1.0; the
// validated agreement through the factory's objects 0.7 (X25519) and 1.0 (X448).
#include "edwards/eddsa.h"
#include "edwards/xdh.h"
#include "keyagreement/ikas.h"
#include "signature/isignature.h"
#include "aims.h"
#include "aims_rng.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using aims::Pair;

const Bytes kMsg(64, 0x61);

aims::Peer peerOf(const benchmark::State& state) { return state.range(0) == 0 ? aims::Peer::Masked : aims::Peer::Stock; }

// One key on both sides: ours (pure Ed25519, Ed448 with an empty context) and OpenSSL's. Our
// signer and verifier are kept, and so are OpenSSL's contexts: set up once, they sign and
// verify message after message (OpenSSL 3.0 lets a one-shot context run again; where one
// refuses a second run, it is set up again per message and the label says so).
struct EdPair {
    uint32_t bits;
    IDSPrivateKey* signer = nullptr;
    IDSPublicKey* verifier = nullptr;
    ISignature* sig = nullptr;
    EVP_PKEY* key = nullptr;
    EVP_MD_CTX* signCtx = EVP_MD_CTX_new();
    EVP_MD_CTX* verifyCtx = EVP_MD_CTX_new();
    bool signKept = false, verifyKept = false;
    Bytes ourSig, theirSig;
    bool ok = false;

    explicit EdPair(uint32_t b) : bits(b)
    {
        const Bytes sk(bits == 255 ? 32 : 57, 0x5C);
        createDigitalSignatureCtx(ALGID_EDDSA, nullptr, bits, 1, 0, &signer);
        if (signer == nullptr || signer->Load(sk.data(), uint32_t(sk.size()), 0, 0) != SC_OK)
            return;
        const uint8_t mode[4] = { uint8_t(bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX), 0, 0, 0 };
        signer->SetParam(EDDSA_PARAM_MODE, mode, 4, 0);
        signer->GetPublicKey(&verifier);
        verifier->SetParam(EDDSA_PARAM_MODE, mode, 4, 0);
        signer->CreateSignature(&sig);
        key = EVP_PKEY_new_raw_private_key(bits == 255 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448, nullptr, sk.data(), sk.size());
        ok = key != nullptr && ourSign() && EVP_DigestSignInit(signCtx, nullptr, nullptr, nullptr, key) == 1 && signOnce()
            && EVP_DigestVerifyInit(verifyCtx, nullptr, nullptr, nullptr, key) == 1 && verifyOnce();
        // A second run on each context as it stands.
        const Bytes first = theirSig;
        signKept = ok && signOnce() && theirSig == first;
        verifyKept = ok && verifyOnce();
        theirSig = first;
    }
    ~EdPair()
    {
        if (sig != nullptr)
            sig->Release();
        if (verifier != nullptr)
            verifier->Release();
        if (signer != nullptr)
            signer->Release();
        EVP_MD_CTX_free(signCtx);
        EVP_MD_CTX_free(verifyCtx);
        EVP_PKEY_free(key);
    }
    bool ourSign()
    {
        if (signer->Sign(kMsg.data(), uint32_t(kMsg.size()), sig) != SC_OK)
            return false;
        ourSig.assign(bits == 255 ? 64 : 114, 0);
        uint32_t len = uint32_t(ourSig.size());
        return sig->Save(ourSig.data(), &len, 0, 0) == SC_OK && len == ourSig.size();
    }
    bool signOnce()
    {
        size_t n = 114;
        theirSig.assign(n, 0);
        const bool good = EVP_DigestSign(signCtx, theirSig.data(), &n, kMsg.data(), kMsg.size()) == 1;
        theirSig.resize(n);
        return good;
    }
    bool verifyOnce()
    {
        return EVP_DigestVerify(verifyCtx, theirSig.data(), theirSig.size(), kMsg.data(), kMsg.size()) == 1;
    }
    bool theirSign() { return (signKept || EVP_DigestSignInit(signCtx, nullptr, nullptr, nullptr, key) == 1) && signOnce(); }
    bool ourVerify() { return verifier->Verify(kMsg.data(), uint32_t(kMsg.size()), sig) == SC_OK; }
    bool theirVerify()
    {
        return (verifyKept || EVP_DigestVerifyInit(verifyCtx, nullptr, nullptr, nullptr, key) == 1) && verifyOnce();
    }
};

void signRow(benchmark::State& state, const std::string& row, uint32_t bits, double aim)
{
    EdPair e(bits);
    const std::string name = row + "/" + std::to_string(state.range(0));
    aims::run(state, name, peerOf(state), aims::Sense::SpeedX, aim, [&](Pair& p, std::string& error) {
        if (!e.ok || e.ourSig != e.theirSig) {
            error = "signatures differ";
            return false;
        }
        p = aims::interleave([&] { benchmark::DoNotOptimize(e.ourSign()); }, [&] { benchmark::DoNotOptimize(e.theirSign()); },
                             21, bits == 255 ? 200 : 50);
        return true;
    }, e.signKept ? "context kept" : "context set up per message");
}

void verifyRow(benchmark::State& state, const std::string& row, uint32_t bits, double aim)
{
    EdPair e(bits);
    const std::string name = row + "/" + std::to_string(state.range(0));
    aims::run(state, name, peerOf(state), aims::Sense::SpeedX, aim, [&](Pair& p, std::string& error) {
        if (!e.ok || !e.ourVerify() || !e.theirVerify()) {
            error = "a signature was refused";
            return false;
        }
        p = aims::interleave([&] { benchmark::DoNotOptimize(e.ourVerify()); },
                             [&] { benchmark::DoNotOptimize(e.theirVerify()); }, 21, bits == 255 ? 100 : 30);
        return true;
    }, e.verifyKept ? "context kept" : "context set up per message");
}

// The agreement alone on both sides: our function, and EVP_PKEY_derive on one context kept
// with its key and peer set (the scalar and the peer's u are the same), so that neither side
// builds anything per call.
void xdhRow(benchmark::State& state, const std::string& row, uint32_t bits, double aim)
{
    const bool x25 = bits == 255;
    const int type = x25 ? EVP_PKEY_X25519 : EVP_PKEY_X448;
    const Bytes a(x25 ? 32 : 56, 0x77), b(a.size(), 0x78);
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(type, nullptr, a.data(), a.size());
    EVP_PKEY* bk = EVP_PKEY_new_raw_private_key(type, nullptr, b.data(), b.size());
    Bytes pub(a.size()), ours(a.size()), theirs(a.size());
    size_t n = pub.size();
    EVP_PKEY_get_raw_public_key(bk, pub.data(), &n);
    EVP_PKEY* p = EVP_PKEY_new_raw_public_key(type, nullptr, pub.data(), pub.size());
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
    const bool kept = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, p) == 1;
    auto ourSide = [&] {
        return x25 ? x25519(a.data(), pub.data(), ours.data()) : x448(a.data(), pub.data(), ours.data());
    };
    auto theirSide = [&] {
        size_t len = theirs.size();
        return EVP_PKEY_derive(ctx, theirs.data(), &len) == 1;
    };
    const std::string name = row + "/" + std::to_string(state.range(0));
    aims::run(state, name, peerOf(state), aims::Sense::SpeedX, aim, [&](Pair& pr, std::string& error) {
        if (!kept) {
            error = "no OpenSSL context";
            return false;
        }
        return aims::equalThenInterleave([&] { benchmark::DoNotOptimize(ourSide()); },
                                         [&] { benchmark::DoNotOptimize(theirSide()); }, ours.data(), theirs.data(),
                                         ours.size(), 21, x25 ? 100 : 30, pr, error);
    }, "context kept");
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(p);
    EVP_PKEY_free(bk);
    EVP_PKEY_free(k);
}

// From the peer's public bytes to the shared secret, as a caller of the objects runs it: the
// peer's key loaded with validation asked (range, curve, small order), ComputeKey,
// GetSharedSecret; OpenSSL's side takes the same bytes as a key (EVP_PKEY_new_raw_public_key)
// and derives.
void xdhValidatedRow(benchmark::State& state, const std::string& row, uint32_t bits, double aim)
{
    const bool x25 = bits == 255;
    const int type = x25 ? EVP_PKEY_X25519 : EVP_PKEY_X448;
    const Bytes a(x25 ? 32 : 56, 0x77), b(a.size(), 0x78);
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(type, nullptr, a.data(), a.size());
    EVP_PKEY* bk = EVP_PKEY_new_raw_private_key(type, nullptr, b.data(), b.size());
    Bytes pub(a.size()), ours(a.size()), theirs(a.size());
    size_t n = pub.size();
    EVP_PKEY_get_raw_public_key(bk, pub.data(), &n);
    aims::OpensslDrbg rng;
    IKASPrivateKey* party = nullptr;
    IKASPublicKey* peer = nullptr;
    const bool made = createKeyAgreementCtx(ALGID_EDCKAS_DH1, &rng, bits, 0, 0, &party) == SC_OK &&
                      party->Load(a.data(), uint32_t(a.size()), 0) == SC_OK && party->CreatePublicKey(&peer) == SC_OK;
    auto ourSide = [&] {
        uint32_t len = uint32_t(ours.size());
        return peer->Load(pub.data(), uint32_t(pub.size()), 1, 0) == SC_OK && party->ComputeKey(peer) == SC_OK &&
               party->GetSharedSecret(0, ours.data(), &len) == SC_OK;
    };
    auto theirSide = [&] {
        EVP_PKEY* p = EVP_PKEY_new_raw_public_key(type, nullptr, pub.data(), pub.size());
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
        size_t len = theirs.size();
        const bool good = p != nullptr && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, p) == 1 &&
                          EVP_PKEY_derive(ctx, theirs.data(), &len) == 1;
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(p);
        return good;
    };
    const std::string name = row + "/" + std::to_string(state.range(0));
    aims::run(state, name, peerOf(state), aims::Sense::SpeedX, aim, [&](Pair& pr, std::string& error) {
        if (!made) {
            error = "no party";
            return false;
        }
        return aims::equalThenInterleave([&] { benchmark::DoNotOptimize(ourSide()); },
                                         [&] { benchmark::DoNotOptimize(theirSide()); }, ours.data(), theirs.data(),
                                         ours.size(), 21, x25 ? 100 : 30, pr, error);
    }, "peer key from its bytes per call");
    if (peer != nullptr)
        peer->Release();
    if (party != nullptr)
        party->Release();
    EVP_PKEY_free(bk);
    EVP_PKEY_free(k);
}

void BM_Aim_Ed25519Sign(benchmark::State& s) { signRow(s, "BM_Aim_Ed25519Sign", 255, 0.8); }
void BM_Aim_Ed25519Verify(benchmark::State& s) { verifyRow(s, "BM_Aim_Ed25519Verify", 255, 0.8); }
void BM_Aim_Ed448Sign(benchmark::State& s) { signRow(s, "BM_Aim_Ed448Sign", 448, 1.0); }
void BM_Aim_Ed448Verify(benchmark::State& s) { verifyRow(s, "BM_Aim_Ed448Verify", 448, 1.0); }
void BM_Aim_X25519(benchmark::State& s) { xdhRow(s, "BM_Aim_X25519", 255, 0.8); }
void BM_Aim_X448(benchmark::State& s) { xdhRow(s, "BM_Aim_X448", 448, 1.0); }
void BM_Aim_X25519Validated(benchmark::State& s) { xdhValidatedRow(s, "BM_Aim_X25519Validated", 255, 0.7); }
void BM_Aim_X448Validated(benchmark::State& s) { xdhValidatedRow(s, "BM_Aim_X448Validated", 448, 1.0); }

} // namespace

// 0 OpenSSL's portable code, 1 OpenSSL stock (printed beside it)
AIM_ROW(BM_Aim_Ed25519Sign)->DenseRange(0, 1);
AIM_ROW(BM_Aim_Ed25519Verify)->DenseRange(0, 1);
AIM_ROW(BM_Aim_Ed448Sign)->DenseRange(0, 1);
AIM_ROW(BM_Aim_Ed448Verify)->DenseRange(0, 1);
AIM_ROW(BM_Aim_X25519)->DenseRange(0, 1);
AIM_ROW(BM_Aim_X448)->DenseRange(0, 1);
AIM_ROW(BM_Aim_X25519Validated)->DenseRange(0, 1);
AIM_ROW(BM_Aim_X448Validated)->DenseRange(0, 1);

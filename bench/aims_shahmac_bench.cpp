// Aims rows of the SHA family: SHA-1, SHA-256 and SHA-512 over 1 MiB, HMAC-SHA-256 of a short
// message under a key set once, and PBKDF2-HMAC-SHA-256, each beside OpenSSL's SSE-level code
// (masked child, see aims.h). Aim: OpenSSL's speed.
#include "common/algid.h"
#include "hash/ihash.h"
#include "kdf/ikdf.h"

#include "aims.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using aims::Pair;

// SHA-1, SHA-256, SHA-512 of 1 MiB: one Init/Update/Final beside EVP_Digest.
void BM_Aim_ShaBulk(benchmark::State& state)
{
    static const struct {
        uint8_t alg;
        const char* name;
        size_t len;
    } kAlgs[] = {{ALG_SHA1, "SHA1", 20}, {ALG_SHA256, "SHA256", 32}, {ALG_SHA512, "SHA512", 64}};
    const auto& a = kAlgs[state.range(0)];
    constexpr size_t kLen = 1 << 20;
    std::vector<uint8_t> in(kLen);
    RAND_bytes(in.data(), int(kLen));
    IHash* h = nullptr;
    createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, a.alg), &h);
    EVP_MD* md = EVP_MD_fetch(nullptr, a.name, nullptr);
    uint8_t ours[64] {}, peer[64] {};
    auto runOurs = [&] {
        h->Init(nullptr, 0);
        h->Update(in.data(), kLen);
        h->Final();
        h->GetDigest(ours, a.len);
    };
    auto runPeer = [&] {
        unsigned int len = 0;
        EVP_Digest(in.data(), kLen, peer, &len, md, nullptr);
    };
    aims::run(state, "BM_Aim_ShaBulk/" + std::to_string(state.range(0)), aims::Peer::Masked, aims::Sense::SpeedX, 1.0,
              [&](Pair& p, std::string& error) {
                  if (h == nullptr || md == nullptr) {
                      error = "no object";
                      return false;
                  }
                  return aims::equalThenInterleave(runOurs, runPeer, ours, peer, a.len, 21, 3, p, error);
              }, a.name);
    EVP_MD_free(md);
    if (h != nullptr)
        h->Release();
}

// HMAC-SHA-256 of 64 bytes under a fixed 32-byte key: our keyed object (key set once, then
// Init/Update/Final/GetDigest per message) beside OpenSSL's HMAC_CTX re-initialised without
// a key, which starts from its kept inner and outer states.
void BM_Aim_HmacSha256Short(benchmark::State& state)
{
    uint8_t key[32], msg[64];
    RAND_bytes(key, sizeof(key));
    RAND_bytes(msg, sizeof(msg));
    IKeyedDigest* m = nullptr;
    createKeyedDigestCtx(makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_SHA256), &m);
    if (m != nullptr)
        m->SetKey(key, 8 * sizeof(key));
    HMAC_CTX* ctx = HMAC_CTX_new();
    HMAC_Init_ex(ctx, key, int(sizeof(key)), EVP_sha256(), nullptr);
    uint8_t ours[32] {}, peer[32] {};
    auto runOurs = [&] {
        m->Init(nullptr, 0);
        m->Update(msg, sizeof(msg));
        m->Final();
        m->GetDigest(ours, sizeof(ours));
    };
    auto runPeer = [&] {
        unsigned int len = 0;
        HMAC_Init_ex(ctx, nullptr, 0, nullptr, nullptr);
        HMAC_Update(ctx, msg, sizeof(msg));
        HMAC_Final(ctx, peer, &len);
    };
    aims::run(state, "BM_Aim_HmacSha256Short", aims::Peer::Masked, aims::Sense::SpeedX, 1.0,
              [&](Pair& p, std::string& error) {
                  if (m == nullptr) {
                      error = "no object";
                      return false;
                  }
                  return aims::equalThenInterleave(runOurs, runPeer, ours, peer, sizeof(ours), 21, 20000, p, error);
              });
    HMAC_CTX_free(ctx);
    if (m != nullptr)
        m->Release();
}

// PBKDF2-HMAC-SHA-256, 10 000 iterations, 32-byte key, beside PKCS5_PBKDF2_HMAC.
void BM_Aim_Pbkdf2Sha256(benchmark::State& state)
{
    constexpr uint32_t kIterations = 10000;
    static const char kPassword[] = "container password";
    uint8_t salt[16];
    RAND_bytes(salt, sizeof(salt));
    IKDF* k = nullptr;
    createKDFCtx(makeAlgId(ALGCAT_KDF, 0, ALG_SHA256, KDF_KIND_PBKDF2), &k);
    if (k != nullptr) {
        uint32_t iterations = kIterations;
        k->SetParam(2, salt, sizeof(salt), 0);
        k->SetParam(3, &iterations, 4, 0);
    }
    uint8_t ours[32] {}, peer[32] {};
    auto runOurs = [&] { k->Derive(kPassword, sizeof(kPassword) - 1, ours, sizeof(ours)); };
    auto runPeer = [&] {
        PKCS5_PBKDF2_HMAC(kPassword, int(sizeof(kPassword) - 1), salt, int(sizeof(salt)), int(kIterations),
                          EVP_sha256(), int(sizeof(peer)), peer);
    };
    aims::run(state, "BM_Aim_Pbkdf2Sha256", aims::Peer::Masked, aims::Sense::SpeedX, 1.0,
              [&](Pair& p, std::string& error) {
                  if (k == nullptr) {
                      error = "no object";
                      return false;
                  }
                  return aims::equalThenInterleave(runOurs, runPeer, ours, peer, sizeof(ours), 15, 2, p, error);
              });
    if (k != nullptr)
        k->Release();
}

} // namespace

AIM_ROW(BM_Aim_ShaBulk)->DenseRange(0, 2); // 0 SHA-1, 1 SHA-256, 2 SHA-512
AIM_ROW(BM_Aim_HmacSha256Short);
AIM_ROW(BM_Aim_Pbkdf2Sha256);

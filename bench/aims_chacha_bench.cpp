// ChaCha20-Poly1305 over 1 MiB beside OpenSSL's SSE-level code (masked child), with the
// two halves alone to show where the time goes: ChaCha20 (EVP_chacha20) and Poly1305
// (EVP_MAC "POLY1305"). Aim: OpenSSL's speed.
#include "common/algid.h"
#include "hash/ihash.h"
#include "symmetric/symcipher_factory.h"

#include "aims.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using aims::Pair;

constexpr size_t kLen = 1 << 20;

// Argument 0: the AEAD, encryption with its tag; 1: ChaCha20 alone.
void BM_Aim_ChaCha20Bulk(benchmark::State& state)
{
    const bool aead = state.range(0) == 0;
    std::vector<uint8_t> key(32), nonce(12), in(kLen), ours(kLen + 16), peer(kLen + 16);
    RAND_bytes(key.data(), 32);
    RAND_bytes(nonce.data(), 12);
    RAND_bytes(in.data(), int(kLen));

    const AlgId id = aead ? AlgId(0x0C29900F) : AlgId(0x011C000F);
    ISymCipher* c = nullptr;
    createSymCipherCtx(id, nullptr, &c);
    c->SetKey(key.data(), 256, true);
    auto runOurs = [&] {
        c->SetIV(nonce.data(), 12);
        uint32_t len = 0;
        c->ProcessFinal(ours.data(), &len, in.data(), uint32_t(kLen), 8, 0);
    };
    // EVP_chacha20 takes a 16-byte IV: the 32-bit block counter, then the nonce. The AEAD
    // starts its payload at counter 1, the plain cipher at 0, as ours.
    uint8_t iv16[16] = {};
    std::memcpy(iv16 + 4, nonce.data(), 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, aead ? EVP_chacha20_poly1305() : EVP_chacha20(), nullptr, key.data(), nullptr);
    auto runPeer = [&] {
        int l = 0;
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, aead ? nonce.data() : iv16);
        EVP_EncryptUpdate(ctx, peer.data(), &l, in.data(), int(kLen));
        EVP_EncryptFinal_ex(ctx, peer.data() + l, &l);
        if (aead)
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, peer.data() + kLen);
    };
    aims::run(state, "BM_Aim_ChaCha20Bulk/" + std::to_string(state.range(0)), aims::Peer::Masked,
              aims::Sense::SpeedX, 1.0, [&](Pair& p, std::string& error) {
                  return aims::equalThenInterleave(runOurs, runPeer, ours.data(), peer.data(), aead ? kLen + 16 : kLen, 21, 3, p, error);
              }, aead ? "ChaCha20-Poly1305" : "ChaCha20");
    EVP_CIPHER_CTX_free(ctx);
    c->Release();
}

// Poly1305 alone: one key, Init, 1 MiB, tag.
void BM_Aim_Poly1305Bulk(benchmark::State& state)
{
    std::vector<uint8_t> key(32), msg(kLen);
    RAND_bytes(key.data(), 32);
    RAND_bytes(msg.data(), int(kLen));
    uint8_t ours[16] = {}, peer[16] = {};

    IKeyedDigest* m = nullptr;
    createKeyedDigestCtx(makeAlgId(ALGCAT_MAC, ALGMODE_CHACHA20_POLY1305, 0, ALG_POLY1305), &m);
    auto runOurs = [&] {
        m->SetKey(key.data(), 256);
        m->Init(nullptr, 0);
        m->Update(msg.data(), msg.size());
        m->Final();
        m->GetDigest(ours, 16);
    };
    EVP_MAC* impl = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(impl);
    auto runPeer = [&] {
        size_t len = 0;
        EVP_MAC_init(ctx, key.data(), key.size(), nullptr);
        EVP_MAC_update(ctx, msg.data(), msg.size());
        EVP_MAC_final(ctx, peer, &len, sizeof(peer));
    };
    aims::run(state, "BM_Aim_Poly1305Bulk", aims::Peer::Masked, aims::Sense::SpeedX, 1.0,
              [&](Pair& p, std::string& error) {
                  return aims::equalThenInterleave(runOurs, runPeer, ours, peer, 16, 21, 3, p, error);
              });
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(impl);
    m->Release();
}

} // namespace

AIM_ROW(BM_Aim_ChaCha20Bulk)->DenseRange(0, 1); // 0 ChaCha20-Poly1305, 1 ChaCha20
AIM_ROW(BM_Aim_Poly1305Bulk);

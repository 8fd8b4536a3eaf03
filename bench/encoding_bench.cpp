// PSS and OAEP encoding and OAEP decoding at a 2048-bit modulus over SHA-256, beside
// OpenSSL's raw padding functions (the work in front of every RSA signature or decryption).
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "encoding/imem.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kBits = 2048;
constexpr uint32_t kBytes = kBits / 8;

// Returns a SHA-256 encoding object that the caller must end with Release, or null if creation
// leaves m unset. The 32-byte salt has the length the OpenSSL PSS call is also given.
IMEM* encoder(uint8_t method)
{
    IMEM* m = nullptr;
    createMEMCtx(makeAlgId(ALGCAT_MEM, 0, ALG_SHA256, method), &m);
    if (m != nullptr) {
        const std::vector<uint8_t> salt(32, 0x5A);
        m->SetParam(1, salt.data(), 32, 0);
    }
    return m;
}

// An RSA object carrying only a 2048-bit modulus: all the padding functions read.
RSA* modulusOnly()
{
    RSA* rsa = RSA_new();
    BIGNUM* n = BN_new();
    BIGNUM* e = BN_new();
    // Setting bit 2047 makes the modulus exactly 2048 bits long, so OpenSSL works with 256-byte
    // blocks; bit 0 makes it odd.
    BN_set_bit(n, kBits - 1);
    BN_set_bit(n, 0);
    BN_set_word(e, 65537);
    // On success the RSA object owns n and e, so RSA_free releases them too and neither may be
    // freed here.
    RSA_set0_key(rsa, n, e, nullptr);
    return rsa;
}

void BM_EMSA4_Encode_1KB_Orvane(benchmark::State& state)
{
    IMEM* m = encoder(ALG_EMSA4);
    const std::vector<uint8_t> msg(1024, 0x61);
    std::vector<uint8_t> out(kBytes);
    uint32_t n = 0;
    for (auto _ : state) {
        m->Encode(msg.data(), uint32_t(msg.size()), kBits, out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    }
    m->Release();
}

void BM_EMSA4_Encode_1KB_OpenSSL(benchmark::State& state)
{
    RSA* rsa = modulusOnly();
    const std::vector<uint8_t> msg(1024, 0x61);
    std::vector<uint8_t> out(kBytes);
    uint8_t mHash[32];
    for (auto _ : state) {
        unsigned len = 0;
        // Encode is handed the whole 1024-byte message, while this padding call takes a finished
        // hash, so hashing belongs inside the timed loop.
        EVP_Digest(msg.data(), msg.size(), mHash, &len, EVP_sha256(), nullptr);
        RSA_padding_add_PKCS1_PSS_mgf1(rsa, out.data(), mHash, EVP_sha256(), EVP_sha256(), 32);
        benchmark::DoNotOptimize(out.data());
    }
    RSA_free(rsa);
}

void BM_EME2_EncodeDecode_Orvane(benchmark::State& state)
{
    IMEM* m = encoder(ALG_EME2);
    const std::vector<uint8_t> msg(32, 0x4B);
    std::vector<uint8_t> block(kBytes), back(kBytes);
    uint32_t n = 0;
    for (auto _ : state) {
        m->Encode(msg.data(), uint32_t(msg.size()), kBits, block.data(), &n);
        // n carries the block length from Encode into Decode and then receives Decode's own output
        // length, so Encode must set it afresh in each pass.
        m->Decode(block.data(), n, kBits, back.data(), &n);
        benchmark::DoNotOptimize(back.data());
    }
    m->Release();
}

void BM_EME2_EncodeDecode_OpenSSL(benchmark::State& state)
{
    const std::vector<uint8_t> msg(32, 0x4B);
    std::vector<uint8_t> block(kBytes), back(kBytes);
    for (auto _ : state) {
        // A 256-byte block with a 32-byte hash leaves OAEP 256 - 2*32 - 2 = 190 message bytes, so
        // 32 fit. The empty label must match in both calls.
        RSA_padding_add_PKCS1_OAEP_mgf1(block.data(), int(kBytes), msg.data(), int(msg.size()), nullptr, 0,
                                        EVP_sha256(), EVP_sha256());
        RSA_padding_check_PKCS1_OAEP_mgf1(back.data(), int(kBytes), block.data(), int(kBytes), int(kBytes), nullptr,
                                          0, EVP_sha256(), EVP_sha256());
        benchmark::DoNotOptimize(back.data());
    }
}

} // namespace

BENCHMARK(BM_EMSA4_Encode_1KB_Orvane);
BENCHMARK(BM_EMSA4_Encode_1KB_OpenSSL);
BENCHMARK(BM_EME2_EncodeDecode_Orvane);
BENCHMARK(BM_EME2_EncodeDecode_OpenSSL);

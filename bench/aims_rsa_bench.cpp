// RSA private operation beside OpenSSL's, stock and without AVX-512 IFMA: CRT with our blinding and check against
// RSA_private_decrypt without padding on the same key and input, the blinding of both drawn from OpenSSL's generator.
// Aim: 1.5 times OpenSSL's time.
#include "common/iencryption.h"
#include "rsa/rsa_params.h"

#include "aims.h"
#include "aims_rng.h"
#include "rsa_key_block.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

template <int bits>
void rsaPrivateRow(benchmark::State& state, const std::string& row, int rounds, int batch)
{
    constexpr size_t L = bits / 8;
    aims::OpensslDrbg rng;
    RSA* rsa = benchrsa::generate(bits);
    const std::vector<uint8_t> block = benchrsa::fullKeyBlock(rsa, L);
    IEPrivateKey* ours = nullptr;
    createEncryptionCtx(0x05000029, &rng, uint32_t(bits), 0, 0, &ours);
    const bool loaded = ours != nullptr && ours->Load(block.data(), uint32_t(block.size()), 1, RSA_KEY_FMT_FULL) == SC_OK;

    // The same number to both: ours reads little-endian, OpenSSL big-endian.
    std::vector<uint8_t> le(L, 0x5A), be(L), outLe(L), outBe(L);
    le.back() = 0x01;
    std::reverse_copy(le.begin(), le.end(), be.begin());
    uint32_t len = uint32_t(L);
    const bool same = loaded && ours->Decrypt(le.data(), uint32_t(L), outLe.data(), &len) == SC_OK &&
                      RSA_private_decrypt(int(L), be.data(), outBe.data(), rsa, RSA_NO_PADDING) == int(L) &&
                      std::equal(outLe.begin(), outLe.end(), outBe.rbegin());
    const aims::Peer peer = state.range(0) == 1 ? aims::Peer::NoIfma : aims::Peer::Stock;
    const std::string name = row + "/" + std::to_string(state.range(0));
    aims::run(state, name, peer, aims::Sense::TimeX, 1.5, [&](aims::Pair& pr, std::string& error) {
        if (!same) {
            error = "outputs differ";
            return false;
        }
        pr = aims::interleave(
            [&] {
                uint32_t l = uint32_t(L);
                benchmark::DoNotOptimize(ours->Decrypt(le.data(), uint32_t(L), outLe.data(), &l));
            },
            [&] { benchmark::DoNotOptimize(RSA_private_decrypt(int(L), be.data(), outBe.data(), rsa, RSA_NO_PADDING)); },
            rounds, batch);
        return true;
    });
    if (ours != nullptr)
        ours->Release();
    RSA_free(rsa);
}

void BM_Aim_Rsa2048Private(benchmark::State& state)
{
    rsaPrivateRow<2048>(state, "BM_Aim_Rsa2048Private", 15, 20);
}

void BM_Aim_Rsa4096Private(benchmark::State& state)
{
    rsaPrivateRow<4096>(state, "BM_Aim_Rsa4096Private", 15, 4);
}

} // namespace

// 0 stock OpenSSL, 1 OpenSSL without AVX-512 IFMA (portable code has no 52-bit vector products)
AIM_ROW(BM_Aim_Rsa2048Private)->DenseRange(0, 1);
AIM_ROW(BM_Aim_Rsa4096Private)->DenseRange(0, 1);

// DSTU 9041 encryption and decryption per second at 256 and 512 bits (sets 0 and 10), with
// the plain point group and with the precomputed comb (second argument 1). OpenSSL has no
// DSTU 9041, so these rows stand alone.
#include "common/iencryption.h"
#include "edwards/dstu9041.h"
#include "rng/irng.h"
#include "tests/support/fake_rng.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct Keys {
    // Seeded with a constant, so runs use the same keys. The decryptor gets its address, and the
    // destructor releases the decryptor before this member goes.
    testrng::SeededRng<> rng {9041};
    IEPrivateKey* dec = nullptr;
    IEPublicKey* enc = nullptr;
    std::vector<uint8_t> payload, ct;
    Keys(uint32_t bits, uint8_t precompute)
    {
        // Any size other than 256 gets the second id, so the rows below must keep to 256 and 512.
        const AlgId id = bits == 256 ? 0x050D0932u : 0x050D0B32u;
        createEncryptionCtx(id, &rng, bits, precompute, 0, &dec);
        dec->Generate();
        dec->GetPublicKey(&enc);
        // The payload is as long as the field size: 32 bytes at 256 bits, 64 at 512.
        payload.assign(bits / 8, 0x42);
        ct.assign(400, 0);
        // Capacity on the way in, real length on the way out; the ciphertext is then cut to it,
        // because Decrypt is given ct.size().
        uint32_t len = uint32_t(ct.size());
        enc->Encrypt(payload.data(), uint32_t(payload.size()), ct.data(), &len);
        ct.resize(len);
    }
    ~Keys()
    {
        enc->Release();
        dec->Release();
    }
};

void Dstu9041Encrypt(benchmark::State& st)
{
    Keys k(uint32_t(st.range(0)), uint8_t(st.range(1)));
    std::vector<uint8_t> out(400);
    for (auto _ : st) {
        // Set again on each pass, as the previous call may have left the output length in it.
        uint32_t len = uint32_t(out.size());
        benchmark::DoNotOptimize(k.enc->Encrypt(k.payload.data(), uint32_t(k.payload.size()), out.data(), &len));
    }
    // Makes the library report operations per second.
    st.SetItemsProcessed(st.iterations());
}

void Dstu9041Decrypt(benchmark::State& st)
{
    // The ciphertext was made in the constructor, so the loop times decryption alone, on the same
    // input each time.
    Keys k(uint32_t(st.range(0)), uint8_t(st.range(1)));
    std::vector<uint8_t> out(400);
    for (auto _ : st) {
        uint32_t len = uint32_t(out.size());
        benchmark::DoNotOptimize(k.dec->Decrypt(k.ct.data(), uint32_t(k.ct.size()), out.data(), &len));
    }
    st.SetItemsProcessed(st.iterations());
}

} // namespace

// Args are the size in bits and precompute, read back as range(0) and range(1).
BENCHMARK(Dstu9041Encrypt)->Args({256, 0})->Args({256, 1})->Args({512, 0})->Args({512, 1});
BENCHMARK(Dstu9041Decrypt)->Args({256, 0})->Args({256, 1})->Args({512, 0})->Args({512, 1});

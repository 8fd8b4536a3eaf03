// DSTU 4145 signing (Prepare + Sign) and verification per second on the 257- and 431-bit
// curves, with and without the comb table, beside OpenSSL's ECDSA on B-283 and B-409 in the
// same run for scale.
#include "rng/irng.h"
#include "ec/params/ecparams_sets.h"
#include "signature/dstu4145.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A repeatable generator: the fixed seed gives the same keys and nonces in every run, so results
// can be compared between builds. It is predictable and fit for benchmarks only.
class BenchRng final : public IRNG {
public:
    int Init(const uint8_t*, uint32_t) override { return SC_OK; }
    int CheckReady() const override { return SC_OK; }
    bool GenerateBit() override { return (m_gen() & 1) != 0; }
    uint8_t GenerateByte() override { return uint8_t(m_gen()); }
    // Spends one 64-bit output per byte and keeps the low 8 bits. The cost of these draws is part
    // of the signing figures.
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_gen());
        return SC_OK;
    }
    uint32_t GetStrength() const override { return 256; }
    uint32_t GetParamCount() const override { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_BAD_PARAM_TYPE; }
    // Frees nothing, because the object is a plain member of Keys and goes away with it.
    int Release() override { return SC_OK; }
    AlgId GetAlgId() const override { return 0; }

private:
    std::mt19937_64 m_gen {4145};
};

// The strings are big-endian hexadecimal, and poly lists the exponents of the field polynomial:
// {257, 12, 0} stands for x^257 + x^12 + 1.
struct CurveText {
    std::vector<unsigned> poly;
    int32_t a;
    const char *b, *n, *gx, *gy;
    uint32_t h;
};

const CurveText kM257 = {{257, 12, 0}, 0,
                         "01CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10",
                         "00800000000000000000000000000000006759213AF182E987D3E17714907D470D",
                         "002A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7",
                         "010686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF", 4};
const CurveText kM431 = {
    {431, 5, 3, 1, 0}, 1,
    "03CE10490F6A708FC26DFE8C3D27C4F94E690134D5BFF988D8D28AAEAEDE975936C66BAC536B18AE2DC312CA493117DAA469C640CAF3",
    "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBA3175458009A8C0A724F02F81AA8A1FCBAF80D90C7A95110504CF",
    "1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27BED49A2A95058068426C2171E99FD3B43C5947C857D",
    "70B5E1E14031C1F70BBEFE96BDDE66F451754B4CA5F48DA241F331AA396B8D1839A855C1769B1EA14BA53308B5E2723724E090E02DB9", 2};

template <class T>
void fromHex(const char* hex, T* out)
{
    std::memset(out->words, 0, sizeof(out->words));
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    std::vector<uint8_t> le(sizeof(out->words));
    BN_bn2lebinpad(b, le.data(), int(le.size()));
    std::memcpy(out->words, le.data(), le.size());
    BN_free(b);
}

// The built-in parameter set of degree M (the same curve as `t`).
template <unsigned M>
std::shared_ptr<TDstu4145Params<M>> domain(const CurveText&, uint8_t precompute)
{
    // The set is chosen by M alone and the unnamed curve argument has no influence on it.
    // precompute is the benchmark's argument, 0 or 1.
    std::shared_ptr<TDstu4145Params<M>> p;
    (void)TDSTU4145SystemParams<M>::Create(precompute, 0, false, p);
    return p;
}

template <unsigned M>
struct Keys {
    // Has to outlive the signer, which is given its address. The destructor body releases the
    // signer before the members are destroyed, so that holds.
    BenchRng rng;
    IDSPrivateKey* signer = nullptr;
    IDSPublicKey* pub = nullptr;
    ISignature* sig = nullptr;
    Keys(const CurveText& t, uint8_t precompute)
    {
        // The order matters: the public key can be taken only once Generate has given the signer a
        // key.
        signer = createDSTU4145Signer<M>(0x04110020, &rng, domain<M>(t, precompute));
        (void)signer->Generate();
        (void)signer->GetPublicKey(&pub);
        (void)signer->CreateSignature(&sig);
    }
    // Releases in the reverse order of creation, so the signer goes last, after the objects made
    // from it.
    ~Keys()
    {
        sig->Release();
        pub->Release();
        signer->Release();
    }
};

template <unsigned M>
void BM_Sign(benchmark::State& state, const CurveText* t)
{
    // Key generation and any table set-up happen here, before the loop, and stay out of the
    // timing.
    Keys<M> k(*t, uint8_t(state.range(0)));
    uint8_t hash[32] = {1, 2, 3};
    // Prepare stands inside the loop, so the rate covers both halves of a signature and not just
    // the short final step.
    for (auto _ : state) {
        (void)k.signer->Prepare(nullptr);
        benchmark::DoNotOptimize(k.signer->Sign(hash, 32, k.sig));
    }
    // kIsRate divides the count by the elapsed time: 5000 iterations in 2 seconds show as 2500 per
    // second.
    state.counters["per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

template <unsigned M>
void BM_Verify(benchmark::State& state, const CurveText* t)
{
    // One signature is made before the loop and checked again on each iteration, so only Verify is
    // timed.
    Keys<M> k(*t, uint8_t(state.range(0)));
    uint8_t hash[32] = {1, 2, 3};
    (void)k.signer->Prepare(nullptr);
    (void)k.signer->Sign(hash, 32, k.sig);
    for (auto _ : state)
        benchmark::DoNotOptimize(k.pub->Verify(hash, 32, k.sig));
    state.counters["per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Serves both OpenSSL rows of a curve; sign picks the operation inside the loop. The key is made
// once per call and freed at the end.
void BM_OpenSslEcdsa(benchmark::State& state, int nid, bool sign)
{
    EC_KEY* key = EC_KEY_new_by_curve_name(nid);
    EC_KEY_generate_key(key);
    unsigned char hash[32] = {1, 2, 3};
    // ECDSA_size is the upper limit of the DER length. The real length changes from one signature
    // to the next, as the encoding of r and s drops leading zero bytes.
    std::vector<unsigned char> der(ECDSA_size(key));
    unsigned int len = 0;
    // Gives the verify branch its signature. In the sign branch the buffer is merely overwritten.
    ECDSA_sign(0, hash, 32, der.data(), &len, key);
    for (auto _ : state) {
        if (sign) {
            // A length of its own, so that len keeps describing the signature made before the
            // loop.
            unsigned int l = 0;
            benchmark::DoNotOptimize(ECDSA_sign(0, hash, 32, der.data(), &l, key));
        } else {
            // Takes len, not the buffer size: OpenSSL refuses a DER signature with extra bytes
            // after it.
            benchmark::DoNotOptimize(ECDSA_verify(0, hash, 32, der.data(), int(len), key));
        }
    }
    state.counters["per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    EC_KEY_free(key);
}

// Argument: precompute (0 ladder, 1 comb table).
void BM_Dstu4145Sign257(benchmark::State& s) { BM_Sign<257>(s, &kM257); }
// These wrappers bind the degree and the matching curve, since BENCHMARK registers a function that
// takes the state alone.
void BM_Dstu4145Verify257(benchmark::State& s) { BM_Verify<257>(s, &kM257); }
void BM_Dstu4145Sign431(benchmark::State& s) { BM_Sign<431>(s, &kM431); }
void BM_Dstu4145Verify431(benchmark::State& s) { BM_Verify<431>(s, &kM431); }
// Each Arg adds a row, and its value arrives as state.range(0), which becomes precompute in Keys.
BENCHMARK(BM_Dstu4145Sign257)->Arg(0)->Arg(1);
BENCHMARK(BM_Dstu4145Verify257)->Arg(0)->Arg(1);
BENCHMARK(BM_Dstu4145Sign431)->Arg(0)->Arg(1);
BENCHMARK(BM_Dstu4145Verify431)->Arg(0)->Arg(1);
// The second macro argument only ends the row's name, as in BM_OpenSslEcdsa/sign_B283; the values
// after it are passed on as nid and sign.
BENCHMARK_CAPTURE(BM_OpenSslEcdsa, sign_B283, NID_sect283r1, true);
BENCHMARK_CAPTURE(BM_OpenSslEcdsa, verify_B283, NID_sect283r1, false);
BENCHMARK_CAPTURE(BM_OpenSslEcdsa, sign_B409, NID_sect409r1, true);
BENCHMARK_CAPTURE(BM_OpenSslEcdsa, verify_B409, NID_sect409r1, false);

} // namespace

// Prime-field rows of the aims table: the 256- and 384-bit products and the 256-bit addition
// beside OpenSSL's (see aims.h for how a row is measured).
#include "field/fpfield.h"

#include "aims.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using aims::Pair;

// One modulus, two random elements, in our word layout and as OpenSSL numbers.
template <unsigned N>
struct FieldPair {
    static constexpr unsigned kBytes = N / 8;
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *p = nullptr, *a = BN_new(), *b = BN_new(), *r = BN_new();
    TBigNum<N> pw {}, aw {}, bw {}, rw {};
    std::unique_ptr<IField<N>> f;

    template <class R>
    explicit FieldPair(const char* hex, R*)
    {
        BN_hex2bn(&p, hex);
        BN_rand_range(a, p);
        BN_rand_range(b, p);
        BN_bn2lebinpad(p, reinterpret_cast<uint8_t*>(pw.words), kBytes);
        BN_bn2lebinpad(a, reinterpret_cast<uint8_t*>(aw.words), kBytes);
        BN_bn2lebinpad(b, reinterpret_cast<uint8_t*>(bw.words), kBytes);
        (void)createFpField<N, R>(pw.words, f);
    }
    ~FieldPair()
    {
        for (BIGNUM* x : {p, a, b, r})
            BN_free(x);
        BN_CTX_free(ctx);
    }
    // Our result equals the OpenSSL number x.
    bool same(const BIGNUM* x) const
    {
        TBigNum<N> peer {};
        BN_bn2lebinpad(x, reinterpret_cast<uint8_t*>(peer.words), kBytes);
        return std::memcmp(peer.words, rw.words, kBytes) == 0;
    }
};

const char* const kP384 = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff";
const char* const kBrainpool384 =
    "8cb91e82a3386d280f5d6f7e50e641df152f7109ed5456b412b1da197fb71123acd3a729901d1a71874700133107ec53";
const char* const kP256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
const char* const kBrainpool256 = "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377";

// Prime-field product beside OpenSSL's Montgomery product on the same modulus (its operands
// in Montgomery form, ours plain). Argument: 0 the NIST prime (fast reduction), 1 the
// brainpool prime of the same size (Barrett). Aim: OpenSSL's speed.
template <unsigned N>
void fieldMulRow(benchmark::State& state, const std::string& name, const char* nistHex, const char* brainpoolHex)
{
    const int which = int(state.range(0));
    std::unique_ptr<FieldPair<N>> fp;
    if (which == 0)
        fp = std::make_unique<FieldPair<N>>(nistHex, static_cast<TMersenneReducer<N, 0>*>(nullptr));
    else
        fp = std::make_unique<FieldPair<N>>(brainpoolHex, static_cast<TBarrettReducer<N, TBigNum<N>>*>(nullptr));
    FieldPair<N>& x = *fp;
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    BN_MONT_CTX_set(mont, x.p, x.ctx);
    BIGNUM *am = BN_new(), *bm = BN_new(), *rm = BN_new();
    BN_to_montgomery(am, x.a, mont, x.ctx);
    BN_to_montgomery(bm, x.b, mont, x.ctx);
    x.f->Mul(x.aw.words, x.bw.words, x.rw.words);
    BN_mod_mul_montgomery(rm, am, bm, mont, x.ctx);
    BN_from_montgomery(x.r, rm, mont, x.ctx);
    const bool same = x.same(x.r);
    aims::run(state, name + "/" + std::to_string(which), aims::Peer::Stock, aims::Sense::SpeedX, 1.0,
              [&](Pair& pr, std::string& error) {
                  if (!same) {
                      error = "outputs differ";
                      return false;
                  }
                  pr = aims::interleave(
                      [&] {
                          x.f->Mul(x.aw.words, x.bw.words, x.rw.words);
                          benchmark::DoNotOptimize(x.rw);
                      },
                      [&] { benchmark::DoNotOptimize(BN_mod_mul_montgomery(rm, am, bm, mont, x.ctx)); }, 21, 20000);
                  return true;
              }, (which == 0 ? "P-" : "brainpoolP") + std::to_string(N) + (which == 0 ? "" : "r1"));
    BN_MONT_CTX_free(mont);
    for (BIGNUM* v : {am, bm, rm})
        BN_free(v);
}

void BM_Aim_FieldMul256(benchmark::State& state) { fieldMulRow<256>(state, "BM_Aim_FieldMul256", kP256, kBrainpool256); }

void BM_Aim_FieldMul384(benchmark::State& state) { fieldMulRow<384>(state, "BM_Aim_FieldMul384", kP384, kBrainpool384); }

// 256-bit prime-field addition beside OpenSSL's BN_mod_add_quick (operands below p, as
// ours). Argument: 0 the P-256 prime, 1 brainpoolP256r1's. Aim: OpenSSL's speed.
void BM_Aim_FieldAdd256(benchmark::State& state)
{
    const int which = int(state.range(0));
    std::unique_ptr<FieldPair<256>> fp;
    if (which == 0)
        fp = std::make_unique<FieldPair<256>>(kP256, static_cast<TMersenneReducer<256, 0>*>(nullptr));
    else
        fp = std::make_unique<FieldPair<256>>(kBrainpool256, static_cast<TBarrettReducer<256, TBigNum<256>>*>(nullptr));
    FieldPair<256>& x = *fp;
    x.f->Add(x.aw.words, x.bw.words, x.rw.words);
    BN_mod_add_quick(x.r, x.a, x.b, x.p);
    const bool same = x.same(x.r);
    aims::run(state, "BM_Aim_FieldAdd256/" + std::to_string(which), aims::Peer::Stock, aims::Sense::SpeedX, 1.0,
              [&](Pair& pr, std::string& error) {
                  if (!same) {
                      error = "outputs differ";
                      return false;
                  }
                  pr = aims::interleave(
                      [&] {
                          x.f->Add(x.aw.words, x.bw.words, x.rw.words);
                          benchmark::DoNotOptimize(x.rw);
                      },
                      [&] { benchmark::DoNotOptimize(BN_mod_add_quick(x.r, x.a, x.b, x.p)); }, 21, 20000);
                  return true;
              }, which == 0 ? "P-256" : "brainpoolP256r1");
}

} // namespace

AIM_ROW(BM_Aim_FieldMul256)->DenseRange(0, 1); // 0 P-256, 1 brainpoolP256r1
AIM_ROW(BM_Aim_FieldMul384)->DenseRange(0, 1); // 0 P-384, 1 brainpoolP384r1
AIM_ROW(BM_Aim_FieldAdd256)->DenseRange(0, 1); // 0 P-256, 1 brainpoolP256r1

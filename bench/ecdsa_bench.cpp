// ECDSA sign and verify on P-256 and P-384 beside OpenSSL's ECDSA_do_sign / ECDSA_do_verify,
// over a plain group and over the comb group that the parameter sets build for P-256.
// Aim: signing within 3x of OpenSSL on P-256, within 2x on the other curves.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "bigint/barrett.h"
#include "bn_words.h"
#include "ec/ecgroup.h"
#include "ec/ecp_curve.h"
#include "field/fpfield.h"
#include "rng/irng.h"
#include "seeded_rng.h"
#include "signature/ecdsa_core.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct NoRecord {
    const uint8_t* combTable;
};

template <unsigned N>
struct Curve {
    using Num = TBigNum<N>;
    using Affine = TAffineECPoint<N, Num>;
    using Prj = TPrjECPoint<N, Num>;
    using Iface = IEllipticCurveEquation<N, Num>;
    std::unique_ptr<IField<N>> field, order;
    std::shared_ptr<Iface> curve;
    std::unique_ptr<IAdditiveGroup<N, Affine>> plain, comb;
    Affine G, Q;
    Num n {}, d {};
    EC_KEY* key = nullptr;
    std::vector<uint8_t> hashBe, hashLe;

    explicit Curve(int nid)
    {
        EC_GROUP* grp = EC_GROUP_new_by_curve_name(nid);
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(grp, p, a, b, ctx);
        EC_POINT_get_affine_coordinates(grp, EC_GROUP_get0_generator(grp), x, y, ctx);
        Num pw {}, bw {};
        toWords(p, &pw);
        toWords(b, &bw);
        toWords(EC_GROUP_get0_order(grp), &n);
        toWords(x, &G.X);
        toWords(y, &G.Y);
        (void)createFpField<N, TMersenneReducer<N, 0>>(pw.words, field);
        (void)createFpField<N, TBarrettReducer<N, Num>>(n.words, order);
        curve = std::make_shared<TFpEllipticCurveEquationW<N>>(-3, bw, field.get(), order.get());
        plain.reset(createAdditiveGroup<N, Affine, Prj, Iface, NoRecord>(G, n, curve, 1, 0, nullptr, GROUP_SERIAL));
        comb.reset(createAdditiveGroup<N, Affine, Prj, Iface, NoRecord>(G, n, curve, 1, 1, nullptr, GROUP_SERIAL));

        key = EC_KEY_new();
        EC_KEY_set_group(key, grp);
        EC_KEY_generate_key(key);
        toWords(EC_KEY_get0_private_key(key), &d);
        (void)ecPublicKey<ECScheme::ECDSA>(domain(false), d, Q);
        hashBe.assign(N / 8, 0xA5);
        hashLe.assign(hashBe.rbegin(), hashBe.rend());
        for (BIGNUM* v : {p, a, b, x, y})
            BN_free(v);
        BN_CTX_free(ctx);
        EC_GROUP_free(grp);
    }
    TECDomain<N, Affine, Iface> domain(bool useComb) const
    {
        return {order.get(), useComb ? comb.get() : plain.get(), curve.get()};
    }
};

template <unsigned N, int Nid>
Curve<N>& curve()
{
    static Curve<N>* c = new Curve<N>(Nid); // shared for the whole run
    return *c;
}

template <unsigned N, int Nid, bool Comb>
void BM_OursSign(benchmark::State& st)
{
    auto& c = curve<N, Nid>();
    const auto dom = c.domain(Comb);
    SeededBenchRng rng { 42 };
    TBigNum<N> r, s;
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            ecSign<ECScheme::ECDSA>(dom, &rng, c.d, c.hashLe.data(), uint32_t(c.hashLe.size()), r, s));
    }
}

template <unsigned N, int Nid, bool Comb>
void BM_OursVerify(benchmark::State& st)
{
    auto& c = curve<N, Nid>();
    const auto dom = c.domain(Comb);
    SeededBenchRng rng { 42 };
    TBigNum<N> r, s;
    (void)ecSign<ECScheme::ECDSA>(dom, &rng, c.d, c.hashLe.data(), uint32_t(c.hashLe.size()), r, s);
    for (auto _ : st) {
        if (ecVerify<ECScheme::ECDSA>(dom, c.Q, c.hashLe.data(), uint32_t(c.hashLe.size()), r, s) != SC_OK)
            st.SkipWithError("signature refused");
    }
}

template <unsigned N, int Nid>
void BM_OpenSSLSign(benchmark::State& st)
{
    auto& c = curve<N, Nid>();
    for (auto _ : st) {
        ECDSA_SIG* sig = ECDSA_do_sign(c.hashBe.data(), int(c.hashBe.size()), c.key);
        ECDSA_SIG_free(sig);
    }
}

template <unsigned N, int Nid>
void BM_OpenSSLVerify(benchmark::State& st)
{
    auto& c = curve<N, Nid>();
    ECDSA_SIG* sig = ECDSA_do_sign(c.hashBe.data(), int(c.hashBe.size()), c.key);
    for (auto _ : st) {
        if (ECDSA_do_verify(c.hashBe.data(), int(c.hashBe.size()), sig, c.key) != 1)
            st.SkipWithError("signature refused");
    }
    ECDSA_SIG_free(sig);
}

constexpr int kP256 = NID_X9_62_prime256v1;
constexpr int kP384 = NID_secp384r1;

BENCHMARK(BM_OursSign<256, kP256, false>)->Name("ECDSA/P256/sign/ours_plain");
BENCHMARK(BM_OursSign<256, kP256, true>)->Name("ECDSA/P256/sign/ours_comb");
BENCHMARK(BM_OpenSSLSign<256, kP256>)->Name("ECDSA/P256/sign/openssl");
BENCHMARK(BM_OursVerify<256, kP256, false>)->Name("ECDSA/P256/verify/ours_plain");
BENCHMARK(BM_OursVerify<256, kP256, true>)->Name("ECDSA/P256/verify/ours_comb");
BENCHMARK(BM_OpenSSLVerify<256, kP256>)->Name("ECDSA/P256/verify/openssl");
BENCHMARK(BM_OursSign<384, kP384, false>)->Name("ECDSA/P384/sign/ours_plain");
BENCHMARK(BM_OpenSSLSign<384, kP384>)->Name("ECDSA/P384/sign/openssl");
BENCHMARK(BM_OursVerify<384, kP384, false>)->Name("ECDSA/P384/verify/ours_plain");
BENCHMARK(BM_OpenSSLVerify<384, kP384>)->Name("ECDSA/P384/verify/openssl");

} // namespace

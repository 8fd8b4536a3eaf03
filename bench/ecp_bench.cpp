// Scalar multiplication k P on prime curves: the library's ladder (serial and two-thread)
// and its word double-and-add, beside OpenSSL's EC_POINT_mul on the same curve, both as an
// explicit group (OpenSSL's generic prime-curve code, also with its CPU extensions masked)
// and as its named group (for P-256 its dedicated code).
#include "ec/ecp_curve.h"
#include "field/fpfield.h"
#include "masked_openssl.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// Times scalar multiplication on four prime curves, with the benchmark argument choosing an Impl.
// A Setup for each curve is built on first use from OpenSSL's named-group parameters and holds the
// library's two curve objects, two OpenSSL groups and one random scalar. BM_EcpMul runs the chosen
// implementation on it, except in the masked case, where it starts a child process and reports the
// time measured there. In the child, the initializer of kChild recognises the request, runs
// timeGenericMul, writes the result file and ends the process.
template <unsigned N>
TBigNum<N> fromBn(const BIGNUM* v)
{
    // The little-endian bytes are written straight over the word array and zero-padded to its full
    // length. That yields the right words on a little-endian host, where a word's lowest byte
    // comes first.
    TBigNum<N> x;
    std::memset(x.words, 0, sizeof x.words);
    BN_bn2lebinpad(v, reinterpret_cast<uint8_t*>(x.words), 4 * TBigNum<N>::kWords);
    return x;
}

// A named group's parameters as our curve and as OpenSSL's groups.
template <unsigned N, EcpCoef K>
struct Setup {
    using Num = TBigNum<N>;
    using Curve = std::conditional_t<K == EcpCoef::Koblitz, IKoblitzCurveEquation<N>,
                                     IEllipticCurveEquation<N, TBigNum<N>>>;
    // Both curves below are built on raw pointers to these fields, so the fields are declared
    // first and destroyed last.
    std::unique_ptr<IField<N>> fp, fn;
    std::unique_ptr<Curve> serial, mx;
    EC_GROUP* named = nullptr;
    EC_GROUP* generic = nullptr;
    BN_CTX* ctx = BN_CTX_new();
    TAffineECPoint<N, Num> G;
    Num k;
    BIGNUM* bk = BN_new();

    Setup(int nid, bool nistReducer)
    {
        named = EC_GROUP_new_by_curve_name(nid);
        BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new();
        EC_GROUP_get_curve(named, p, a, b, ctx);
        // Borrowed from named, so it is not freed with the other numbers and is valid only while
        // named exists.
        const BIGNUM* n = EC_GROUP_get0_order(named);
        generic = EC_GROUP_new_curve_GFp(p, a, b, ctx);
        EC_GROUP_set_generator(generic, EC_GROUP_get0_generator(named), n, BN_value_one());
        const Num pw = fromBn<N>(p), nw = fromBn<N>(n), bw = fromBn<N>(b);
        // The if constexpr keeps TMersenneReducer from being instantiated for other sizes. Size
        // alone does not settle the choice: brainpoolP256r1 and secp256k1 are 256-bit too but have
        // other primes, so they pass nistReducer as false and get Barrett reduction.
        if constexpr (N == 192 || N == 224 || N == 256 || N == 384 || N == 521) {
            if (nistReducer)
                (void)createFpField<N, TMersenneReducer<N, 0>>(pw.words, fp);
            else
                (void)createFpField<N, TBarrettReducer<N, Num>>(pw.words, fp);
        } else {
            (void)createFpField<N, TBarrettReducer<N, Num>>(pw.words, fp);
        }
        (void)createFpField<N, TBarrettReducer<N, Num>>(nw.words, fn);
        // SmallA passes a as the integer -3, which holds for P-256 and P-384. FieldA passes the
        // full a read from the group. The last case, Koblitz, passes only b, which must fit in 32
        // bits; for secp256k1 it is 7, and a is 0.
        if constexpr (K == EcpCoef::SmallA) {
            serial.reset(new TFpEllipticCurveEquationW<N>(-3, bw, fp.get(), fn.get()));
            mx.reset(new TFpEllipticCurveEquationWMx<N>(-3, bw, fp.get(), fn.get()));
        } else if constexpr (K == EcpCoef::FieldA) {
            const Num aw = fromBn<N>(a);
            serial.reset(new TFpBrEllipticCurveEquationW<N>(aw, bw, fp.get(), fn.get()));
            mx.reset(new TFpBrEllipticCurveEquationWMx<N>(aw, bw, fp.get(), fn.get()));
        } else {
            serial.reset(new TFpKoblitzCurveEquation<N>(uint32_t(BN_get_word(b)), fp.get(), fn.get()));
            mx.reset(new TFpKoblitzCurveEquationMx<N>(uint32_t(BN_get_word(b)), fp.get(), fn.get()));
        }
        BIGNUM *x = BN_new(), *y = BN_new();
        EC_POINT_get_affine_coordinates(named, EC_GROUP_get0_generator(named), x, y, ctx);
        G.X = fromBn<N>(x);
        G.Y = fromBn<N>(y);
        // Draws a value from 0 to n - 1, so the scalar changes between program runs. k is
        // converted from it, so the library and the in-process OpenSSL calls get the same number.
        BN_rand_range(bk, n);
        k = fromBn<N>(bk);
        BN_free(x);
        BN_free(y);
        BN_free(p);
        BN_free(a);
        BN_free(b);
    }
    ~Setup()
    {
        EC_GROUP_free(named);
        EC_GROUP_free(generic);
        BN_CTX_free(ctx);
        BN_free(bk);
    }
};

// There is one static per <N, K>, and only the first call's arguments count. Each pair must
// therefore stay tied to one curve: a second 256-bit SmallA curve would be handed the P-256 setup.
template <unsigned N, EcpCoef K>
Setup<N, K>& setup(int nid, bool nist)
{
    static Setup<N, K> s(nid, nist);
    return s;
}

// The values serve as benchmark arguments and as indexes into kLabels, so a new entry needs its
// label at the same position.
enum Impl { kSerial, kTwoThreads, kOpenSslGeneric, kOpenSslNamed, kOpenSslGenericPortable };

// k G on an explicit group (the generic code) with G taken as an arbitrary point, timed for
// about half a second: seconds per multiplication.
double timeGenericMul(int nid)
{
    BN_CTX* ctx = BN_CTX_new();
    EC_GROUP* named = EC_GROUP_new_by_curve_name(nid);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *k = BN_new();
    EC_GROUP_get_curve(named, p, a, b, ctx);
    EC_GROUP* g = EC_GROUP_new_curve_GFp(p, a, b, ctx);
    EC_GROUP_set_generator(g, EC_GROUP_get0_generator(named), EC_GROUP_get0_order(named), BN_value_one());
    BN_rand_range(k, EC_GROUP_get0_order(named));
    EC_POINT* out = EC_POINT_new(g);
    size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::duration<double> spent {};
    // The body runs at least once, so n is not zero in the final division. For example, 2000 calls
    // in 0.5 s give 0.00025 s per call.
    do {
        EC_POINT_mul(g, out, nullptr, EC_GROUP_get0_generator(g), k, ctx);
        ++n;
        spent = std::chrono::steady_clock::now() - start;
    } while (spent.count() < 0.5);
    EC_POINT_free(out);
    EC_GROUP_free(g);
    EC_GROUP_free(named);
    BN_free(p);
    BN_free(a);
    BN_free(b);
    BN_free(k);
    BN_CTX_free(ctx);
    return spent.count() / double(n);
}

// Child mode: the generic multiplication of one named curve under the parent's CPU mask.
// The request is read here rather than through benchmask::childArgument, whose strings may
// not be constructed yet while this file's static objects are.
const bool kChild = [] {
    const char* request = std::getenv("ORVANE_BENCH_CHILD"); // "<tag>,<result file>,<arg>"
    // sizeof counts the terminating zero, so sizeof kTag - 1 is 7, the number of characters to
    // compare and then skip.
    constexpr char kTag[] = "ecpmul,";
    if (request == nullptr || std::strncmp(request, kTag, sizeof kTag - 1) != 0)
        return false;
    const std::string rest(request + sizeof kTag - 1);
    // Searching from the end allows commas in the file path. For "ecpmul,/tmp/r,415" rest is
    // "/tmp/r,415", which splits into the path "/tmp/r" and the curve number 415.
    const auto comma = rest.rfind(',');
    if (comma == std::string::npos)
        std::_Exit(1);
    const double perCall = timeGenericMul(std::atoi(rest.c_str() + comma + 1));
    if (FILE* f = std::fopen(rest.substr(0, comma).c_str(), "w")) {
        std::fprintf(f, "%.9g\n", perCall);
        // _Exit need not flush open streams, so the file has to be closed first for the result to
        // reach it.
        std::fclose(f);
    }
    // Ends the child during static initialization, so no benchmark starts in it, and skips static
    // destructors and atexit handlers.
    std::_Exit(0);
}();

template <unsigned N, EcpCoef K>
void BM_EcpMul(benchmark::State& state, int nid, bool nist)
{
    const Impl impl = Impl(state.range(0));
    static const char* const kLabels[] = {"ours, ladder", "ours, two-thread ladder", "OpenSSL generic",
                                          "OpenSSL named group", "OpenSSL generic, CPU extensions masked"};
    state.SetLabel(kLabels[impl]);
    if (impl == kOpenSslGenericPortable) {
        // The child runs once, before the loop, and a result of zero or less is taken as failure.
        const double perCall = benchmask::runMaskedChild("ecpmul", std::to_string(nid), benchmask::kPortable);
        if (perCall <= 0) {
            state.SkipWithError("masked OpenSSL child failed");
            return;
        }
        // No multiplication happens here. Each iteration reports the child's seconds per call,
        // which is what counts because portableImpl asks for manual time.
        for (auto _ : state)
            state.SetIterationTime(perCall);
        return;
    }
    auto& s = setup<N, K>(nid, nist);
    TAffineECPoint<N, TBigNum<N>> r;
    EC_GROUP* g = impl == kOpenSslNamed ? s.named : s.generic;
    EC_POINT* out = EC_POINT_new(g);
    const EC_POINT* P = EC_GROUP_get0_generator(g);
    for (auto _ : state) {
        switch (impl) {
        case kSerial:
            s.serial->Mul(&s.G, &s.k, &r);
            break;
        case kTwoThreads:
            s.mx->Mul(&s.G, &s.k, &r);
            break;
        // Both in-process OpenSSL variants land here and differ only in the group picked above.
        // The masked variant has already returned.
        default:
            // The point as an arbitrary point (not the generator's tables).
            EC_POINT_mul(g, out, nullptr, P, s.bk, s.ctx);
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    EC_POINT_free(out);
}

void allImpls(benchmark::internal::Benchmark* b)
{
    b->Arg(kSerial)->Arg(kTwoThreads)->Arg(kOpenSslGeneric)->Arg(kOpenSslNamed)->Unit(benchmark::kMicrosecond);
}

void portableImpl(benchmark::internal::Benchmark* b)
{
    // A fixed count stops the framework from calling the benchmark again with growing iteration
    // counts, each of which would start another child.
    b->Arg(kOpenSslGenericPortable)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
}

void BM_EcpMul_P256(benchmark::State& s) { BM_EcpMul<256, EcpCoef::SmallA>(s, NID_X9_62_prime256v1, true); }
void BM_EcpMul_P384(benchmark::State& s) { BM_EcpMul<384, EcpCoef::SmallA>(s, NID_secp384r1, true); }
void BM_EcpMul_brainpoolP256r1(benchmark::State& s) { BM_EcpMul<256, EcpCoef::FieldA>(s, NID_brainpoolP256r1, false); }
void BM_EcpMul_secp256k1(benchmark::State& s) { BM_EcpMul<256, EcpCoef::Koblitz>(s, NID_secp256k1, false); }
BENCHMARK(BM_EcpMul_P256)->Apply(allImpls);
// A second registration is needed because manual time applies to a whole registration, and the
// variants in allImpls are timed by the framework's own clock.
BENCHMARK(BM_EcpMul_P256)->Apply(portableImpl);
BENCHMARK(BM_EcpMul_P384)->Apply(allImpls);
BENCHMARK(BM_EcpMul_P384)->Apply(portableImpl);
BENCHMARK(BM_EcpMul_brainpoolP256r1)->Apply(allImpls);
BENCHMARK(BM_EcpMul_brainpoolP256r1)->Apply(portableImpl);
BENCHMARK(BM_EcpMul_secp256k1)->Apply(allImpls);
BENCHMARK(BM_EcpMul_secp256k1)->Apply(portableImpl);

} // namespace

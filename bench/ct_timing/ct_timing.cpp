// Timing of the secret paths by class of secret, as an attacker with a stopwatch sees them.
// For each path: a pool of secrets per class (low weight, all-zero comb digits, short,
// random), one operation per class in shuffled order each round, all classes interleaved
// in one run so that drift in clock or load falls on every class alike; the median time per
// class, and slowest / fastest over the classes. Two random classes drawn apart form the
// control: their ratio is the run's own spread. Built, not run by CI:
//   build/bench/orvane_ct_timing [rounds [part of a row name]]
#include "ct_timing.h"
#include "ec/ecgroup.h"
#include "ec/params/ecparams_sets.h"
#include "edwards/xdh.h"
#include "rng/irng.h"
#include "signature/dstu4145.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace cttiming {

std::mt19937_64& gen()
{
    static std::mt19937_64 g(std::random_device {}());
    return g;
}

Bits randomBits(unsigned bytes, unsigned bits)
{
    Bits v(bytes, 0);
    for (unsigned b = 0; b < bits; ++b)
        if (gen()() & 1)
            v[b / 8] |= uint8_t(1u << (b % 8));
    return v;
}

// The classes of a scalar below an order of `bits` + 1 bits, for a comb of D columns.
std::vector<SecretClass> scalarClasses(unsigned bytes, unsigned bits, unsigned D)
{
    const unsigned S = 4 * D;
    return {
        {"random A", [=] { return randomBits(bytes, bits); }},
        {"random B", [=] { return randomBits(bytes, bits); }},
        {"low weight",
         [=] {
             Bits v(bytes, 0);
             for (unsigned b : {bits - 1, unsigned(gen()() % bits), 0u})
                 v[b / 8] |= uint8_t(1u << (b % 8));
             return v;
         }},
        {"zero comb digits",
         [=] {
             // Every digit of two of the four tables zero, and four whole columns.
             Bits v = randomBits(bytes, bits);
             for (unsigned b = 0; b < bits; ++b)
                 if ((b % S) / D >= 2 || b % D < 4)
                     v[b / 8] &= uint8_t(~(1u << (b % 8)));
             v[(bits - 1) / 8] |= uint8_t(1u << ((bits - 1) % 8));
             return v;
         }},
        {"zero bytes",
         [=] {
             // Random with eight whole zero bytes.
             Bits v = randomBits(bytes, bits);
             for (int i = 0; i < 8; ++i)
                 v[gen()() % (bits / 8)] = 0;
             return v;
         }},
        {"short", [=] { return randomBits(bytes, bits / 2); }},
    };
}

PreparedRow prepare(Row row)
{
    PreparedRow out {row.path, {}};
    auto run = std::make_shared<std::function<void(const Bits&)>>(std::move(row.run));
    for (SecretClass& c : row.classes)
        out.classes.push_back({c.name, [run, draw = c.draw] {
                                   Bits k = draw();
                                   return Op([run, k] { (*run)(k); });
                               }});
    return out;
}

} // namespace cttiming

namespace {

using namespace cttiming;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const PreparedRow& row, unsigned rounds)
{
    constexpr unsigned kPool = 32;
    const size_t C = row.classes.size();
    std::vector<std::vector<Op>> pools(C);
    for (size_t c = 0; c < C; ++c)
        for (unsigned i = 0; i < kPool; ++i)
            pools[c].push_back(row.classes[c].make());
    std::vector<std::vector<double>> t(C);
    std::vector<size_t> order(C);
    for (size_t c = 0; c < C; ++c)
        order[c] = c;
    for (unsigned w = 0; w < 3; ++w) // warm-up
        for (size_t c = 0; c < C; ++c)
            pools[c][w]();
    for (unsigned r = 0; r < rounds; ++r) {
        std::shuffle(order.begin(), order.end(), gen());
        for (size_t c : order) {
            const Op& op = pools[c][r % kPool];
            const auto t0 = std::chrono::steady_clock::now();
            op();
            const auto t1 = std::chrono::steady_clock::now();
            t[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    std::vector<double> med(C);
    for (size_t c = 0; c < C; ++c)
        med[c] = median(t[c]);
    const double lo = *std::min_element(med.begin(), med.end());
    const double hi = *std::max_element(med.begin(), med.end());
    std::printf("%-34s", row.path.c_str());
    for (size_t c = 0; c < C; ++c)
        std::printf("  %s %.1f", row.classes[c].name.c_str(), med[c]);
    const double control = std::max(med[0], med[1]) / std::min(med[0], med[1]);
    std::printf("  | slowest/fastest %.3f  control %.3f\n", hi / lo, control);
    std::fflush(stdout);
}

// k*G through the parameter set's group (comb or ladder): the nonce and key path of
// DSTU 4145 and ECDSA.
template <unsigned N, class Params>
Row mulBaseRow(const std::string& path, uint8_t precompute, int32_t parallel)
{
    using Num = TBigNum<N>;
    std::shared_ptr<typename Params::Iface> params;
    if constexpr (requires { Params::Create(uint8_t(0), int32_t(0), false, params); })
        (void)Params::Create(precompute, parallel, false, params);
    else
        (void)Params::Create(precompute, parallel, params);
    if (!params) {
        std::fprintf(stderr, "%s: no parameter set\n", path.c_str());
        std::exit(1);
    }
    const unsigned bits = unsigned(params->GetOrderField()->GetBitLength()) - 1;
    constexpr unsigned D = TCombGeometry<N, false>::D;
    return {path, scalarClasses(4 * Num::kValueWords, bits, D), [params](const Bits& k) {
                Num s {};
                std::memcpy(s.words, k.data(), std::min(k.size(), sizeof(s.words)));
                std::remove_cvref_t<decltype(*params->GetBasePoint())> out;
                params->GetGroup()->MulBase(s, out);
            }};
}

// DSTU 4145 with the secret drawn from a scripted generator: Prepare + Sign (the nonce), or
// Generate (the key, inverted).
template <unsigned M>
Row dstuRow(const std::string& path, bool keygen)
{
    std::shared_ptr<TDstu4145Params<M>> params;
    std::shared_ptr<typename TDSTU4145SystemParams<M>::Iface> p;
    (void)TDSTU4145SystemParams<M>::Create(1, 0, false, p);
    params = p;
    auto rng = std::make_shared<ScriptedRng>();
    std::shared_ptr<IDSPrivateKey> signer(createDSTU4145Signer<M>(0x04110020, rng.get(), params),
                                          [](IDSPrivateKey* k) { k->Release(); });
    rng->next = randomBits(4 * TBigNum<M>::kValueWords, unsigned(params->GetOrderField()->GetBitLength()) - 2);
    (void)signer->Generate();
    ISignature* sigRaw = nullptr;
    (void)signer->CreateSignature(&sigRaw);
    std::shared_ptr<ISignature> sig(sigRaw, [](ISignature* s) { s->Release(); });
    const unsigned bits = unsigned(params->GetOrderField()->GetBitLength()) - 1;
    constexpr unsigned D = TCombGeometry<M, false>::D;
    return {path, scalarClasses(4 * TBigNum<M>::kValueWords, bits, D), [=](const Bits& k) {
                rng->next = k;
                if (keygen) {
                    (void)signer->Generate();
                    return;
                }
                static const uint8_t hash[32] = {1, 2, 3};
                (void)signer->Prepare(nullptr);
                (void)signer->Sign(hash, 32, sig.get());
            }};
}

Row xdhRow(const std::string& path, unsigned bytes)
{
    // The clamped scalar's free bits: 251 (X25519) and 445 (X448) below the fixed top bit.
    const unsigned bits = bytes == 32 ? 254 : 447;
    std::vector<uint8_t> u(bytes, 0);
    u[0] = bytes == 32 ? 9 : 5;
    return {path, scalarClasses(bytes, bits, 8), [=](const Bits& k) {
                uint8_t out[56];
                if (bytes == 32)
                    (void)x25519(k.data(), u.data(), out);
                else
                    (void)x448(k.data(), u.data(), out);
            }};
}

// k*P through the parameter set's curve, P = 2G (the key-agreement path).
template <unsigned N, class Params>
Row mulPointRow(const std::string& path)
{
    using Num = TBigNum<N>;
    std::shared_ptr<typename Params::Iface> params;
    (void)Params::Create(0, 0, params);
    if (!params) {
        std::fprintf(stderr, "%s: no parameter set\n", path.c_str());
        std::exit(1);
    }
    const unsigned bits = unsigned(params->GetOrderField()->GetBitLength()) - 1;
    using Affine = std::remove_cvref_t<decltype(*params->GetBasePoint())>;
    auto P = std::make_shared<Affine>();
    params->GetCurve()->MulWord(params->GetBasePoint(), 2, P.get());
    return {path, scalarClasses(4 * Num::kValueWords, bits, TCombGeometry<N, false>::D), [params, P](const Bits& k) {
                Num s {};
                std::memcpy(s.words, k.data(), std::min(k.size(), sizeof(s.words)));
                Affine out;
                params->GetCurve()->Mul(P.get(), &s, &out);
            }};
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned rounds = argc > 1 ? unsigned(std::atoi(argv[1])) : 2001;
    const std::string filter = argc > 2 ? argv[2] : "";
    std::printf("median microseconds per class, %u rounds each\n", rounds);
    auto scalar = [](std::string name, std::function<Row()> make) {
        return RowMaker {name, [make] { return prepare(make()); }};
    };
    std::vector<RowMaker> rows = {
        scalar("DSTU 4145-257 comb k*G", [] { return mulBaseRow<257, TDSTU4145SystemParams<257>>("DSTU 4145-257 comb k*G", 1, 0); }),
        scalar("DSTU 4145-257 threaded comb", [] { return mulBaseRow<257, TDSTU4145SystemParams<257>>("DSTU 4145-257 threaded comb", 1, 4); }),
        scalar("DSTU 4145-257 ladder k*G", [] { return mulBaseRow<257, TDSTU4145SystemParams<257>>("DSTU 4145-257 ladder k*G", 0, 0); }),
        scalar("DSTU 4145-431 comb k*G", [] { return mulBaseRow<431, TDSTU4145SystemParams<431>>("DSTU 4145-431 comb k*G", 1, 0); }),
        scalar("ECDSA B-283 comb k*G", [] { return mulBaseRow<283, TFIPS1863F2mSystemParams<283>>("ECDSA B-283 comb k*G", 1, 0); }),
        scalar("ECDSA P-256 fixed-base k*G", [] { return mulBaseRow<256, TFIPS1863FpSystemParams<256>>("ECDSA P-256 fixed-base k*G", 0, 0); }),
        scalar("ECDH P-256 window k*P", [] { return mulPointRow<256, TFIPS1863FpSystemParams<256>>("ECDH P-256 window k*P"); }),
        scalar("DSTU 4145-257 sign (nonce)", [] { return dstuRow<257>("DSTU 4145-257 sign (nonce)", false); }),
        scalar("DSTU 4145-431 sign (nonce)", [] { return dstuRow<431>("DSTU 4145-431 sign (nonce)", false); }),
        scalar("DSTU 4145-257 keygen (key)", [] { return dstuRow<257>("DSTU 4145-257 keygen (key)", true); }),
        scalar("X25519", [] { return xdhRow("X25519", 32); }),
        scalar("X448", [] { return xdhRow("X448", 56); }),
    };
    for (auto* more : {&signRows, &rsaRows})
        for (RowMaker& r : more())
            rows.push_back(std::move(r));
    // The optional second argument picks the rows whose name contains it.
    for (auto& [name, make] : rows)
        if (filter.empty() || name.find(filter) != std::string::npos)
            measure(make(), rounds);
    return 0;
}

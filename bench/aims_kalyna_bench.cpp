// Aims rows of Kalyna and Kupyna, one row per peer (BM_Aim_Kalyna/<peer>/<argument>). Kalyna
// CTR and CFB encryption over 1 MiB runs beside UAPKI's (the portable national peer; only with
// ORVANE_UAPKI_DIR) and Crypto++'s Kalyna (DSTU 7624 byte order: little-endian words, so keys
// and blocks are passed unchanged). Crypto++'s CTR mode counts big-endian, so its peer runs
// the DSTU 7624 counter (E(IV) + 1, little-endian) over its block function, as its CTR mode
// would over its own counter. Kupyna runs beside UAPKI's; without UAPKI its rows give our
// speed alone in MB/s and cycles per byte.
#include "common/algid.h"
#include "hash/ihash.h"
#include "symmetric/symcipher_factory.h"

#include "aims.h"
#include "uapki_peer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef ORVANE_HAVE_CRYPTOPP
#include <crypto++/kalyna.h>
#include <crypto++/modes.h>
#endif

namespace {

constexpr size_t kLen = 1 << 20;

std::vector<uint8_t> randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

struct Variant {
    const char* name;
    uint8_t alg;
    unsigned blockBytes, keyBytes;
};

constexpr Variant kVariants[] = {
    {"128/128", ALG_KALYNA_128_128, 16, 16},
    {"256/256", ALG_KALYNA_256_256, 32, 32},
    {"256/512", ALG_KALYNA_256_512, 32, 64},
    {"512/512", ALG_KALYNA_512_512, 64, 64},
};

// Our Kalyna object in CTR or CFB (full-block feedback), keyed once; each message sets its IV.
struct OurKalyna {
    ISymCipher* c = nullptr;
    OurKalyna(const Variant& v, bool useCfb, const std::vector<uint8_t>& key)
    {
        const AlgId id = makeAlgId(ALGCAT_SYMMETRIC, useCfb ? ALGMODE_CFB : ALGMODE_CTR, 0, v.alg);
        if (createSymCipherCtx(id, nullptr, &c) == SC_OK)
            c->SetKey(key.data(), v.keyBytes * 8, true);
    }
    ~OurKalyna()
    {
        if (c != nullptr)
            c->Release();
    }
    void encrypt(const std::vector<uint8_t>& iv, const std::vector<uint8_t>& in, std::vector<uint8_t>& out)
    {
        c->SetIV(iv.data(), uint32_t(iv.size()));
        uint32_t len = 0;
        c->ProcessFinal(out.data(), &len, in.data(), uint32_t(in.size()), 8, 0);
    }
};

// Our key, IV and message of a row; the peer is given the same (keys and blocks pass unchanged).
struct KalynaInput {
    std::vector<uint8_t> key, iv, in;
    explicit KalynaInput(const Variant& v) : key(randomBytes(v.keyBytes, 1)), iv(randomBytes(v.blockBytes, 2)), in(randomBytes(kLen, 3)) {}
};

// Times our encryption beside `runPeer` once our output equals `peerOutput()` after a first run.
bool measureKalyna(const Variant& v, bool useCfb, const KalynaInput& x, const std::function<void()>& runPeer,
                   const std::function<std::vector<uint8_t>()>& peerOutput, aims::Pair& p, std::string& error)
{
    std::vector<uint8_t> ours(kLen);
    OurKalyna c(v, useCfb, x.key);
    if (c.c == nullptr) {
        error = "no object";
        return false;
    }
    auto runOurs = [&] { c.encrypt(x.iv, x.in, ours); };
    return aims::equalThenInterleave(runOurs, runPeer, [&] { return ours == peerOutput(); }, 15, 2, p, error);
}

#ifdef ORVANE_HAVE_CRYPTOPP

template <class Cipher>
struct CppPeer {
    typename Cipher::Encryption enc;
    typename CryptoPP::CFB_Mode<Cipher>::Encryption cfb;
    std::vector<uint8_t> iv;

    CppPeer(const std::vector<uint8_t>& key, const std::vector<uint8_t>& v)
        : enc(key.data(), key.size()), cfb(key.data(), key.size(), v.data()), iv(v)
    {
    }
    void ctr(uint8_t* out, const uint8_t* in, size_t len)
    {
        const size_t b = iv.size();
        std::vector<uint8_t> counter(b);
        const CryptoPP::BlockTransformation& bt = enc;
        bt.ProcessBlock(iv.data(), counter.data());
        auto increment = [&] {
            for (size_t i = 0; i < b && ++counter[i] == 0; ++i) {
            }
        };
        increment();
        for (size_t off = 0; off < len; off += b) {
            bt.ProcessAndXorBlock(counter.data(), in + off, out + off);
            increment();
        }
    }
    void cfbEncrypt(uint8_t* out, const uint8_t* in, size_t len)
    {
        cfb.Resynchronize(iv.data(), int(iv.size()));
        cfb.ProcessData(out, in, len);
    }
};

template <class Cipher>
bool measureCryptopp(const Variant& v, bool useCfb, aims::Pair& p, std::string& error)
{
    const KalynaInput x(v);
    CppPeer<Cipher> cpp(x.key, x.iv);
    std::vector<uint8_t> out(kLen);
    return measureKalyna(v, useCfb, x, [&] {
        if (useCfb)
            cpp.cfbEncrypt(out.data(), x.in.data(), kLen);
        else
            cpp.ctr(out.data(), x.in.data(), kLen);
    }, [&] { return out; }, p, error);
}

#endif

#ifdef ORVANE_HAVE_UAPKI

// UAPKI's Kalyna keyed with its IV per message (its modes take key and IV together), its
// output allocated per call.
bool measureUapki(const Variant& v, bool useCfb, aims::Pair& p, std::string& error)
{
    Dstu7624Ctx* u = uapki::ready() ? dstu7624_alloc(DSTU7624_SBOX_1) : nullptr;
    if (u == nullptr) {
        error = "no UAPKI context";
        return false;
    }
    const KalynaInput x(v);
    const uapki::Bytes key(x.key), iv(x.iv), in(x.in);
    uapki::Bytes out;
    const bool ok = measureKalyna(v, useCfb, x, [&] {
        if (useCfb)
            dstu7624_init_cfb(u, key.get(), iv.get(), v.blockBytes);
        else
            dstu7624_init_ctr(u, key.get(), iv.get());
        dstu7624_encrypt(u, in.get(), out.out());
    }, [&] { return out.vec(); }, p, error);
    dstu7624_free(u);
    return ok;
}

#endif

enum class KalynaPeer { Uapki, Cryptopp };

// Argument: 4 * mode (0 CTR, 1 CFB encryption) + variant (kVariants).
[[maybe_unused]] void BM_Aim_Kalyna(benchmark::State& state, KalynaPeer peer)
{
    const int arg = int(state.range(0));
    const Variant& v = kVariants[arg % 4];
    const bool useCfb = arg >= 4;
    const bool uapkiPeer = peer == KalynaPeer::Uapki;
    const std::string what = std::string("Kalyna ") + v.name + (useCfb ? " CFB" : " CTR") + " 1 MiB vs "
        + (uapkiPeer ? "UAPKI" : "Crypto++");
    aims::run(state, std::string("BM_Aim_Kalyna/") + (uapkiPeer ? "uapki/" : "cryptopp/") + std::to_string(arg),
              aims::Peer::Other, aims::Sense::SpeedX, 1.2, [&](aims::Pair& p, std::string& error) {
#ifdef ORVANE_HAVE_UAPKI
                  if (uapkiPeer)
                      return measureUapki(v, useCfb, p, error);
#endif
#ifdef ORVANE_HAVE_CRYPTOPP
                  if (!uapkiPeer) {
                      switch (arg % 4) {
                      case 0: return measureCryptopp<CryptoPP::Kalyna128>(v, useCfb, p, error);
                      case 3: return measureCryptopp<CryptoPP::Kalyna512>(v, useCfb, p, error);
                      default: return measureCryptopp<CryptoPP::Kalyna256>(v, useCfb, p, error);
                      }
                  }
#endif
                  (void)p;
                  error = "peer not built";
                  return false;
              }, what);
}

#ifdef ORVANE_HAVE_UAPKI
AIM_ROW_PEER(BM_Aim_Kalyna, uapki, KalynaPeer::Uapki)->DenseRange(0, 7);
#endif
#ifdef ORVANE_HAVE_CRYPTOPP
AIM_ROW_PEER(BM_Aim_Kalyna, cryptopp, KalynaPeer::Cryptopp)->DenseRange(0, 7);
#endif

[[maybe_unused]] double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

[[maybe_unused]] uint64_t cycles()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_ia32_rdtsc();
#else
    return 0;
#endif
}

#ifdef ORVANE_HAVE_UAPKI

// Kupyna-256 (argument 0) and -512 (1) over 1 MiB beside UAPKI's, one whole message per call
// on a kept context. Aim: 1.2 times its speed.
void BM_Aim_Kupyna(benchmark::State& state, int)
{
    const bool k512 = state.range(0) == 1;
    const size_t len = k512 ? 64 : 32;
    IHash* h = nullptr;
    createHashCtx(k512 ? ALGID_KUPYNA512 : ALGID_KUPYNA256, &h);
    Dstu7564Ctx* u = uapki::ready() ? dstu7564_alloc() : nullptr;
    const auto in = randomBytes(kLen, 4);
    const uapki::Bytes uIn(in);
    uapki::Bytes uOut;
    std::vector<uint8_t> ours(len);
    auto runOurs = [&] {
        h->Init(nullptr, 0);
        h->Update(in.data(), in.size());
        h->Final();
        h->GetDigest(ours.data(), uint32_t(len));
    };
    auto runPeer = [&] {
        dstu7564_init(u, len);
        dstu7564_update(u, uIn.get());
        dstu7564_final(u, uOut.out());
    };
    aims::run(state, std::string("BM_Aim_Kupyna/uapki/") + (k512 ? "1" : "0"), aims::Peer::Other, aims::Sense::SpeedX, 1.2,
              [&](aims::Pair& p, std::string& error) {
                  if (h == nullptr || u == nullptr) {
                      error = "no object";
                      return false;
                  }
                  return aims::equalThenInterleave(runOurs, runPeer, [&] { return uOut.vec() == ours; }, 15, 2, p,
                                                   error);
              }, std::string("Kupyna-") + (k512 ? "512" : "256") + " 1 MiB vs UAPKI");
    dstu7564_free(u);
    if (h != nullptr)
        h->Release();
}

#else

// Kupyna-256 (argument 0) and -512 (1) over 1 MiB without a peer (UAPKI not built in): the
// row gives our MB/s and cycles per byte (time-stamp counter), medians of 15 rounds.
void BM_Aim_Kupyna(benchmark::State& state)
{
    const bool k512 = state.range(0) == 1;
    state.SetLabel(std::string("Kupyna-") + (k512 ? "512" : "256") + " 1 MiB, no peer: UAPKI not built in");
    IHash* h = nullptr;
    if (createHashCtx(k512 ? ALGID_KUPYNA512 : ALGID_KUPYNA256, &h) != 0) {
        state.SkipWithError("no object");
        return;
    }
    const auto in = randomBytes(kLen, 4);
    uint8_t out[64];
    auto once = [&] {
        h->Init(nullptr, 0);
        h->Update(in.data(), in.size());
        h->Final();
        h->GetDigest(out, sizeof(out));
    };
    once();
    std::vector<double> secs, cpb;
    for (int r = 0; r < 15; ++r) {
        const double t = threadSeconds();
        const uint64_t c = cycles();
        once();
        cpb.push_back(double(cycles() - c) / double(kLen));
        secs.push_back(threadSeconds() - t);
    }
    std::sort(secs.begin(), secs.end());
    std::sort(cpb.begin(), cpb.end());
    for (auto _ : state)
        state.SetIterationTime(secs[secs.size() / 2]);
    state.counters["MBps"] = double(kLen) / secs[secs.size() / 2] / 1e6;
    state.counters["cpb"] = cpb[cpb.size() / 2];
    state.counters["aim"] = 1.2;
    h->Release();
}

#endif

} // namespace

#ifdef ORVANE_HAVE_UAPKI
AIM_ROW_PEER(BM_Aim_Kupyna, uapki, 0)->DenseRange(0, 1);
#else
AIM_ROW(BM_Aim_Kupyna)->DenseRange(0, 1);
#endif

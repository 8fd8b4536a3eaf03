#pragma once
// Rows of the aims table: one figure of ours beside its peer and its aim, the pair timed
// interleaved in one process (each round a batch of ours and a batch of the peer's, the side
// that goes first alternating from round to round, on thread CPU time; medians reported, so a
// shared machine slows both sides of a round alike). A row gives both sides the same work:
// the same generator where either draws random numbers, the same checks on outside input and
// the same form of call (a key or context kept, or made per call, on both), and names its
// peer in its label.
// Counters: ours_us and peer_us per call, the ratio in the row's own sense (time_x: our time
// over the peer's, lower is better; speed_x: our speed over the peer's, higher is better) and
// the aim in that sense, and load1, the machine's 1-minute load average when the row ended.
// Outputs are compared before timing; a row whose outputs differ is an error.
//
// OpenSSL reads OPENSSL_ia32cap once, when it loads. A row whose peer is OpenSSL's portable
// code therefore runs in a child of this program started with the mask, and the whole
// interleaved pair is measured there; the parent reports the child's figures.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace aims {

struct Pair {
    double ours = 0, peer = 0; // seconds per call
};

// wallClock: rounds timed on the wall clock instead, for rows whose side runs on several
// threads (the caller's CPU time would leave its workers out).
Pair interleave(const std::function<void()>& ours, const std::function<void()>& peer, int rounds, int batch,
                bool wallClock = false);

// Runs each side once, checks that their outputs (`len` bytes at `oursOut` and `peerOut`) are
// equal, then times them interleaved. False with `error` set if the outputs differ.
bool equalThenInterleave(const std::function<void()>& ours, const std::function<void()>& peer, const void* oursOut,
                         const void* peerOut, size_t len, int rounds, int batch, Pair& p, std::string& error);
// The same with the outputs compared by `equal` after the first runs, for a side whose output
// is only found once it has run (a peer that hands out a new array per call).
bool equalThenInterleave(const std::function<void()>& ours, const std::function<void()>& peer,
                         const std::function<bool()>& equal, int rounds, int batch, Pair& p, std::string& error);

// A library object handed out through a T** (`&holder.p`), released when the holder goes.
template <class T>
struct Rel {
    T* p = nullptr;
    Rel() = default;
    Rel(const Rel&) = delete;
    Rel& operator=(const Rel&) = delete;
    ~Rel()
    {
        if (p != nullptr)
            p->Release();
    }
};

enum class Sense { TimeX, SpeedX };

enum class Peer {
    Stock,  // the peer as installed, with every CPU extension it finds
    Masked, // OpenSSL's SSE-level code: no AVX, BMI/ADX, AES-NI, PCLMUL or SHA-NI
    NoIfma, // OpenSSL with every extension but AVX-512 IFMA (its 52-bit vector products)
    Other,  // a peer OpenSSL's mask does not affect (GMP, libgcrypt, nettle, UAPKI, the library)
    // The same library's serial form beside a thread form, measured in a child with OpenMP's
    // wait policy named (ORVANE_AIM_OMP_WAIT, else ACTIVE: the workers wait awake for the next
    // region, as they do by default between the regions of one operation).
    SerialForm,
};

// Runs `measure` (which checks outputs, returning false with `error` set if they differ) where
// the peer kind asks for it and reports the pair under `row`, the benchmark's full name as
// given to --benchmark_filter (e.g. "BM_Aim_Aes128Bulk/0"). The label is `what` followed by the
// OpenSSL build named by `peer`; a row of kind Other names its peer in `what`.
void run(benchmark::State& state, const std::string& row, Peer peer, Sense sense, double aim,
         const std::function<bool(Pair&, std::string& error)>& measure, const std::string& what = {});

} // namespace aims

// Registers an aims row: run once, manual time in microseconds.
#define AIM_ROW(fn) BENCHMARK(fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond)
// The same for one peer of a row measured beside several: named fn/tag.
#define AIM_ROW_PEER(fn, tag, peer) \
    BENCHMARK_CAPTURE(fn, tag, peer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond)

// Thread forms of the aims table beside the serial form of the same operation, on the same
// key and input: 16384-bit modular exponentiation in the two-thread and multi-thread rings,
// and DSTU 4145-257 signing and verification in the two-thread and multi-thread groups (comb
// table on). Outputs (the power; signatures checked across forms) are compared before timing.
// The rows run in a child with OpenMP's wait policy named (aims.h), on the wall clock, one
// operation per round over many rounds: a round in which the machine took a worker's CPU is
// an outlier the median leaves out, where a batch of operations would carry it. A thread
// form needs free CPUs: read its figure beside the row's load average.
// Aim: every thread form at least 0.95 of the serial speed.
#include "bigint/mont.h"
#include "common/algid.h"
#include "signature/isignature.h"
#include "tests/support/fake_rng.h"

#include "aims.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using aims::Pair;

// x^e mod m at 16384 bits with a 64-bit exponent (the cost per step is the point, not the
// exponent's length). Argument: 0 the two-thread ring, 1 the multi-thread ring.
template <class LN>
bool powPair(const TBigReg<16384>& m, const TBigReg<16384>& x, const TBigReg<16384>& e, RingReducerKind kind,
             TBigReg<16384>& out, std::unique_ptr<IRing<16384, LN>>& ring)
{
    IRing<16384, LN>* raw = nullptr;
    if (createMontRing<16384>(&m, nullptr, kind, &raw) != SC_OK)
        return false;
    ring.reset(raw);
    ring->Pow(&x, &e, &out);
    return true;
}

void BM_Aim_ThreadModexp16384(benchmark::State& state)
{
    using Reg = TBigReg<16384>;
    const bool multi = state.range(0) == 1;
    auto ops = std::make_unique<Reg[]>(5);
    Reg &m = ops[0], &x = ops[1], &e = ops[2], &outSerial = ops[3], &outThreads = ops[4];
    std::memset(ops.get(), 0, 5 * sizeof(Reg));
    std::mt19937 gen(16384);
    for (unsigned i = 0; i < Reg::V; ++i) {
        m.w[i] = gen();
        x.w[i] = gen();
    }
    m.w[Reg::V - 1] |= 0x80000000u;
    m.w[0] |= 1;
    x.w[Reg::V - 1] &= 0x7FFFFFFFu;
    e.w[0] = gen() | 1;
    e.w[1] = gen() | 0x80000000u;
    std::unique_ptr<IRing<16384, TLargeNum<16384>>> serial;
    std::unique_ptr<IRing<16384, TLargeNum2x<16384>>> two;
    std::unique_ptr<IRing<16384, TLargeNumMx<16384>>> many;
    bool ok = powPair<TLargeNum<16384>>(m, x, e, RING_REDUCER_SERIAL, outSerial, serial);
    ok = ok
        && (multi ? powPair<TLargeNumMx<16384>>(m, x, e, RING_REDUCER_MX, outThreads, many)
                  : powPair<TLargeNum2x<16384>>(m, x, e, RING_REDUCER_2X, outThreads, two));
    const std::string row = std::string("BM_Aim_ThreadModexp16384/") + (multi ? "1" : "0");
    aims::run(state, row, aims::Peer::SerialForm, aims::Sense::SpeedX, 0.95, [&](Pair& p, std::string& error) {
        if (!ok || std::memcmp(outSerial.w, outThreads.w, sizeof outSerial.w) != 0) {
            error = "outputs differ";
            return false;
        }
        auto runThreads = [&] {
            if (multi)
                many->Pow(&x, &e, &outThreads);
            else
                two->Pow(&x, &e, &outThreads);
        };
        p = aims::interleave(runThreads, [&] { serial->Pow(&x, &e, &outSerial); }, 15, 1, true);
        return true;
    }, multi ? "multi-thread ring" : "two-thread ring");
}

// DSTU 4145-257 with the comb table: the thread form beside the serial form over the same
// key. Argument: 0 sign / 1 verify in the multi-thread group, 2 sign / 3 verify in the
// two-thread group.
void BM_Aim_ThreadDstu257(benchmark::State& state)
{
    const int which = int(state.range(0));
    const bool sign = which % 2 == 0;
    const int form = which < 2 ? PARALLEL_THREAD_Mx_ALT : PARALLEL_THREAD_1x_ALT; // the groups of 4 and 2 threads
    testrng::SeededRng<> rng {257};
    struct Side {
        IDSPrivateKey* signer = nullptr;
        IDSPublicKey* verifier = nullptr;
        ISignature* sig = nullptr;
        ~Side()
        {
            if (sig != nullptr)
                sig->Release();
            if (verifier != nullptr)
                verifier->Release();
            if (signer != nullptr)
                signer->Release();
        }
    } serial, threads;
    std::string failed;
    auto step = [&](const char* what, int rc) {
        if (failed.empty() && rc != SC_OK)
            failed = std::string(what) + " " + std::to_string(rc);
        return failed.empty();
    };
    step("serial signer", createDigitalSignatureCtx(ALGID_DSTU41452002_UA, &rng, 257, 1, PARALLEL_THREAD_1x, &serial.signer));
    step("threads signer", createDigitalSignatureCtx(ALGID_DSTU41452002_UA, &rng, 257, 1, form, &threads.signer));
    uint8_t d[64];
    uint32_t dlen = sizeof d;
    if (failed.empty()) {
        step("generate", serial.signer->Generate());
        step("save", serial.signer->Save(d, &dlen, 0));
        step("load", threads.signer->Load(d, dlen, 0, 0));
    }
    for (Side* s : {&serial, &threads})
        if (failed.empty() && step("public key", s->signer->GetPublicKey(&s->verifier)))
            step("signature", s->signer->CreateSignature(&s->sig));
    const bool ok = failed.empty();
    uint8_t hash[32];
    for (int i = 0; i < 32; ++i)
        hash[i] = uint8_t(7 * i + 1);
    auto signWith = [&](Side& s) { return s.signer->Prepare(nullptr) == SC_OK && s.signer->Sign(hash, 32, s.sig) == SC_OK; };
    const std::string row = "BM_Aim_ThreadDstu257/" + std::to_string(which);
    aims::run(state, row, aims::Peer::SerialForm, aims::Sense::SpeedX, 0.95, [&](Pair& p, std::string& error) {
        // Each form's signature verifies in the other form.
        if (!ok) {
            error = failed;
            return false;
        }
        if (!signWith(serial) || !signWith(threads) || threads.verifier->Verify(hash, 32, serial.sig) != SC_OK
            || serial.verifier->Verify(hash, 32, threads.sig) != SC_OK) {
            error = "a signature refused across the forms";
            return false;
        }
        if (sign)
            p = aims::interleave([&] { signWith(threads); }, [&] { signWith(serial); }, 101, 1, true);
        else
            p = aims::interleave([&] { threads.verifier->Verify(hash, 32, threads.sig); },
                                 [&] { serial.verifier->Verify(hash, 32, serial.sig); }, 101, 1, true);
        return true;
    }, std::string(which < 2 ? "multi-thread " : "two-thread ") + (sign ? "sign" : "verify"));
}

} // namespace

AIM_ROW(BM_Aim_ThreadModexp16384)->DenseRange(0, 1); // 0 two-thread, 1 multi-thread ring
AIM_ROW(BM_Aim_ThreadDstu257)->DenseRange(0, 3);     // multi-thread sign, verify; two-thread sign, verify

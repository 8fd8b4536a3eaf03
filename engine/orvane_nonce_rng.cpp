#include "engine/orvane_nonce_rng.h"

#include "rng/dstu4145_drbg_lanes.h"
#include "rng/irng.h"

#include <memory>

namespace orvane {

namespace {

struct RngRelease {
    void operator()(IRNG* r) const { r->Release(); }
};

// The calling thread's generator, seeded; null when it cannot be made or seeded.
IRNG* threadRng()
{
    thread_local std::unique_ptr<IRNG, RngRelease> rng = [] {
        IRNG* r = nullptr;
        if (createDstu4145AesLanesRng(&r) != SC_OK || r == nullptr)
            return std::unique_ptr<IRNG, RngRelease>();
        std::unique_ptr<IRNG, RngRelease> owned(r);
        if (owned->Init(nullptr, 0) != SC_OK)
            owned.reset();
        return owned;
    }();
    return rng.get();
}

// Signers keep the generator they were made with and may be used from any thread: they
// keep this front, which draws from the thread at hand.
class ThreadFront final : public IRNG {
public:
    int Init(const uint8_t*, uint32_t) override { return threadRng() != nullptr ? SC_OK : SC_BAD_SEQUENCE; }
    int CheckReady() const override { return threadRng() != nullptr ? SC_OK : SC_BAD_SEQUENCE; }
    bool GenerateBit() override
    {
        IRNG* r = threadRng();
        return r != nullptr && r->GenerateBit();
    }
    uint8_t GenerateByte() override
    {
        IRNG* r = threadRng();
        return r != nullptr ? r->GenerateByte() : 0;
    }
    int Generate(uint8_t* out, uint32_t len) override
    {
        IRNG* r = threadRng();
        return r != nullptr ? r->Generate(out, len) : SC_BAD_SEQUENCE;
    }
    uint32_t GetStrength() const override { return 256; }
    uint32_t GetParamCount() const override { return 7; }
    // The instances are the engine's own: no caller tunes them.
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_BAD_PARAM_TYPE; }
    int Release() override { return SC_OK; }
    AlgId GetAlgId() const override { return ALGID_RNG_DSTU4145_AES256; }
};

ThreadFront g_front;

} // namespace

IRNG* engineNonceRng() { return &g_front; }

} // namespace orvane

// Generator factory. Until the deterministic generators land, every served identifier
// yields a generator that reads the operating system's source directly.
#include "rng/irng.h"
#include "rng/system_entropy.h"

#include <mutex>

namespace {

class CSystemRand final : public TLibObject<IRNG> {
public:
    explicit CSystemRand(AlgId id) : TLibObject(id) {}
    int Init(const uint8_t*, uint32_t) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_ready = true;
        return SC_OK;
    }
    int Generate(uint8_t* out, uint32_t len) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_ready)
            return SC_BAD_SEQUENCE;
        if (out == nullptr)
            return SC_NULL_ARG;
        return systemEntropy(out, len) ? SC_OK : SC_REJECTED;
    }

private:
    std::recursive_mutex m_mutex;
    bool m_ready = false;
};

} // namespace

int createRngCtx(AlgId id, IRNG** out)
{
    int rc = factoryPrologue(id, out, ALGCAT_RNG);
    if (rc != SC_OK)
        return rc;
    switch (algNumber(id)) {
    case ALG_RNG_RESERVED:
        return SC_NOT_SUPPORTED;
    case ALG_RNG_DSTU4145:
        return makeLibObject<CSystemRand>(out, id);
    default:
        return SC_UNSUPPORTED;
    }
}

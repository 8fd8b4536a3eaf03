#pragma once
// TRNG: turns one generator (a TRandCache subclass) into an IRNG. It serialises the
// state-changing calls with a recursive mutex, keeps the "instantiated" bit and notices a
// fork: the first request in a child drops the copied output cache and entropy pool and
// reseeds, so parent and child never hand out the same bytes.
#include "rng/irng.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

constexpr uint32_t RNG_FLAG_INSTANTIATED = 0x80000000u;

template <class G>
class TRNG final : public TLibObject<IRNG> {
public:
    template <class... Args>
    explicit TRNG(AlgId id, Args&&... args) : TLibObject(id), m_gen(std::forward<Args>(args)...)
    {
    }

    // False when the generator could not build its primitive (allocation failure).
    bool Constructed() const { return m_gen.Constructed(); }

    // No exception leaves the library: a lock or allocation failure becomes SC_ALLOC_FAILED.
    int Init(const uint8_t* seed, uint32_t seedLen) override
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const int status = m_gen.Instantiate(seed, seedLen);
        if (status == SC_OK) {
            m_pid = getpid();
            m_flags.fetch_or(RNG_FLAG_INSTANTIATED);
        } else if (status != SC_BAD_SEQUENCE) {
            unseed(); // a refused call changes nothing; a failed seeding leaves no usable state
        }
        return status;
    } catch (...) {
        unseed();
        return SC_ALLOC_FAILED;
    }
    int CheckReady() const override { return instantiated() ? SC_OK : SC_BAD_SEQUENCE; }
    bool GenerateBit() override { return (GenerateByte() & 1) != 0; }
    uint8_t GenerateByte() override
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        uint8_t b = 0;
        if (!instantiated() || request(&b, 1) != SC_OK)
            return 0;
        return b;
    } catch (...) {
        return 0;
    }
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (!instantiated())
            return SC_BAD_SEQUENCE;
        if (out == nullptr || len == 0)
            return SC_NULL_ARG;
        try {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            return request(out, len);
        } catch (...) {
            std::memset(out, 0, len);
            return SC_ALLOC_FAILED;
        }
    }
    uint32_t GetStrength() const override { return m_gen.Strength(); }
    uint32_t GetParamCount() const override { return m_gen.ParamCount(); }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    try {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        const int status = m_gen.SetParam(type, data, len, format);
        if (status == SC_OK && type < 31)
            m_flags.fetch_or(uint32_t(1) << type);
        return status;
    } catch (...) {
        return SC_ALLOC_FAILED;
    }

    uint32_t Flags() const { return m_flags.load(); }
    G& Generator() { return m_gen; }

private:
    void unseed()
    {
        m_flags.fetch_and(~RNG_FLAG_INSTANTIATED);
        m_gen.reseedCounter = 0;
    }
    bool instantiated() const { return (m_flags.load() & RNG_FLAG_INSTANTIATED) != 0; }
    int request(uint8_t* out, uint32_t len)
    {
        const pid_t pid = getpid();
        if (pid != m_pid) {
            // A child: the copied output cache and pool are the parent's; drop them and reseed.
            m_gen.DropCache();
            m_gen.entropy.DropPool();
            m_gen.reseedCounter = 0;
            m_pid = pid;
        }
        return m_gen.Generate(out, len, m_gen.AdditionalInput(), m_gen.AdditionalInputLength());
    }

    std::recursive_mutex m_mutex;
    std::atomic<uint32_t> m_flags{0};
    pid_t m_pid = 0;
    G m_gen;
};

// Builds a wrapper for the factory: SC_OK, or SC_ALLOC_FAILED with *out null.
template <class G, class... Args>
int makeRng(IRNG** out, AlgId id, Args&&... args)
{
    auto* rng = new TRNG<G>(id, std::forward<Args>(args)...); // null on failure (TMemAligner)
    if (rng == nullptr)
        return SC_ALLOC_FAILED;
    if (!rng->Constructed()) {
        rng->Release();
        return SC_ALLOC_FAILED;
    }
    *out = rng;
    return SC_OK;
}

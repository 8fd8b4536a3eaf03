/*
 * Implements a generator that replays stored bytes and one that draws from crtRand. The replaying
 * one keeps a read position and a remaining count that add up to the stored length, so both change
 * together under its mutex. The other keeps only a lock: Init hands a seed to crtSrand and its
 * draws take their bits from crtRand.
 */
#include "rng/simple_rng.h"
#include "rng/rng_factory.h"
#include "rng/crt_rand.h"

#include "common/wipe.h"

#include <cstring>
#include <ctime>

CTestRand::~CTestRand() { secureWipe(m_buffer); }

int CTestRand::Init(const uint8_t* seed, uint32_t len)
{
    if (seed == nullptr || len == 0)
        return SC_OK;
    // The allocation comes before the lock and before any member changes, so running out of memory
    // leaves data, position and count consistent.
    std::vector<uint8_t> copy;
    try {
        copy.assign(seed, seed + len);
    } catch (...) {
        return SC_ALLOC_FAILED; // the earlier data stays in use
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    secureWipe(m_buffer);
    m_buffer.swap(copy);
    m_position = 0;
    m_remaining = len;
    return SC_OK;
}

uint8_t CTestRand::GenerateByte()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_remaining == 0) {
        ++m_short;
        return 0;
    }
    --m_remaining;
    return m_buffer[m_position++];
}

int CTestRand::Generate(uint8_t* out, uint32_t len)
{
    if (len == 0)
        return SC_OK;
    if (out == nullptr)
        return SC_NULL_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    // All or nothing: with 3 bytes left, a request for 4 fails and the 3 stay available to a
    // smaller request.
    if (m_remaining < len) {
        ++m_short;
        return SC_MISSING_INPUT;
    }
    std::memcpy(out, m_buffer.data() + m_position, len);
    m_position += len;
    m_remaining -= len;
    return SC_OK;
}

int CSimpleRand::Init(const uint8_t* seed, uint32_t len)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    uint32_t s = 0;
    if (seed != nullptr) {
        // Seed bytes 01 02 give 0x0201. A non-null seed of length 0 gives 0, not the time.
        for (uint32_t i = 0; i < 4 && i < len; ++i)
            s |= uint32_t(seed[i]) << (8 * i);
    } else {
        s = uint32_t(std::time(nullptr));
    }
    crtSrand(s);
    return SC_OK;
}

bool CSimpleRand::GenerateBit()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return (crtRand() & 1) != 0;
}

uint8_t CSimpleRand::GenerateByte()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return uint8_t(crtRand());
}

int CSimpleRand::Generate(uint8_t* out, uint32_t len)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A null buffer draws nothing, so the sequence does not advance.
    if (out == nullptr)
        return SC_OK;
    for (uint32_t i = 0; i < len; ++i)
        out[i] = uint8_t(crtRand());
    return SC_OK;
}

int createSimpleRngCtx(AlgId id, IRNG** out)
{
    *out = nullptr;
    if (algNumber(id) == RNG_FAMILY_TEST)
        return makeLibObject<CTestRand>(out, id);
    return makeLibObject<CSimpleRand>(out, id);
}

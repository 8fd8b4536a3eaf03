#pragma once
// Deterministic generators: CTestRand replays the bytes given to Init (the known-answer
// tests feed their vectors' random values through it); CSimpleRand wraps the library's one
// weak generator, crtRand (15-bit results, one state per thread).
#include "rng/irng.h"

#include <mutex>
#include <vector>

// One lock serves every call: the parallel key-generation forms draw from two sections at
// once, and a stream replayed in two orders would not be the one the vector holds.
class CTestRand final : public TLibObject<IRNG> {
public:
    explicit CTestRand(AlgId id) : TLibObject(id) {}
    ~CTestRand() override;
    // Null seed or length 0 keeps the earlier data; otherwise replaces it and restarts.
    int Init(const uint8_t* seed, uint32_t len) override;
    int CheckReady() const override { return SC_OK; }
    bool GenerateBit() override { return (GenerateByte() & 1) != 0; }
    // 0 once the stream is spent (counted as a short request).
    uint8_t GenerateByte() override;
    // Takes nothing (out untouched) and fails with SC_MISSING_INPUT when fewer than len
    // bytes remain: a short vector must not pass for a drawn value.
    int Generate(uint8_t* out, uint32_t len) override;
    uint32_t GetStrength() const override { return 0; }
    uint32_t GetParamCount() const override { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_OK; }

    // Requests that found too few bytes, so a test can tell a short vector from a pass.
    uint32_t ShortRequests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_short;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_buffer;
    uint32_t m_position = 0;
    uint32_t m_remaining = 0;
    uint32_t m_short = 0;
};

class CSimpleRand final : public TLibObject<IRNG> {
public:
    explicit CSimpleRand(AlgId id) : TLibObject(id) {}
    // Seeds with up to four seed bytes (little-endian, zero-padded), or the calendar time.
    int Init(const uint8_t* seed, uint32_t len) override;
    int CheckReady() const override { return SC_OK; }
    bool GenerateBit() override;
    uint8_t GenerateByte() override;
    int Generate(uint8_t* out, uint32_t len) override;
    uint32_t GetStrength() const override { return 0; }
    uint32_t GetParamCount() const override { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_OK; }

private:
    std::recursive_mutex m_mutex;
};

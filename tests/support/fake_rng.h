#pragma once
// Base of the generator stand-ins that tests hand to library objects: everything but
// Generate answers like a seeded generator that owns nothing.
#include "rng/irng.h"

#include <random>

namespace testrng {

class FakeRngBase : public IRNG {
public:
    int Init(const uint8_t*, uint32_t) override { return SC_OK; }
    int CheckReady() const override { return SC_OK; }
    bool GenerateBit() override { return (GenerateByte() & 1) != 0; }
    uint8_t GenerateByte() override
    {
        uint8_t b = 0;
        return Generate(&b, 1) == SC_OK ? b : 0;
    }
    uint32_t GetStrength() const override { return 256; }
    uint32_t GetParamCount() const override { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_BAD_PARAM_TYPE; }
    int Release() override { return SC_OK; }
    AlgId GetAlgId() const override { return 0; }
};

// Repeatable bytes: the low byte of each draw of a seeded Mersenne twister. The engine is a
// parameter because some tests' expectations were drawn from the 32-bit one.
template <class Engine = std::mt19937_64>
class SeededRng final : public FakeRngBase {
public:
    explicit SeededRng(typename Engine::result_type seed) : m_gen(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_gen());
        return SC_OK;
    }

private:
    Engine m_gen;
};

// A generator that always fails, for the error paths.
class FailingRng final : public FakeRngBase {
public:
    int Generate(uint8_t*, uint32_t) override { return SC_BAD_SEQUENCE; }
};

} // namespace testrng

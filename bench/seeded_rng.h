#pragma once
// A seeded stand-in generator: benchmarks measure the arithmetic, not the generator, and
// a fixed seed keeps runs comparable.
#include "tests/support/fake_rng.h"

#include <random>

class SeededBenchRng final : public testrng::FakeRngBase {
public:
    explicit SeededBenchRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }

private:
    std::mt19937_64 m_g;
};

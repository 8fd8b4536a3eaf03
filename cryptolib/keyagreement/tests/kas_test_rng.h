#pragma once
// Generators for the key-agreement tests: a seeded one and one that always fails.
#include "tests/support/fake_rng.h"

#include <random>

namespace kastest {

class SeededRng final : public testrng::FakeRngBase {
public:
    explicit SeededRng(uint64_t seed) : m_gen(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_gen());
        return SC_OK;
    }

private:
    std::mt19937_64 m_gen;
};

class FailingRng final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t*, uint32_t) override { return SC_BAD_SEQUENCE; }
};

} // namespace kastest

#pragma once
// Base of the generator stand-ins that tests hand to library objects: everything but
// Generate answers like a seeded generator that owns nothing.
#include "rng/irng.h"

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

} // namespace testrng

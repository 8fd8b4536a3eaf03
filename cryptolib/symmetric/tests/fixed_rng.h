#pragma once
// A generator of one repeated byte that counts what it hands out, or fails with `status`.
#include "support/fake_rng.h"

#include <cstring>

struct FixedRng : testrng::FakeRngBase {
    int status = 0;
    uint8_t fill = 0xFF;
    uint32_t given = 0;
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (status != 0)
            return status;
        std::memset(out, fill, len);
        given += len;
        return 0;
    }
};

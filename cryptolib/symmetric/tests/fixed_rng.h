#pragma once
// A generator of one repeated byte that counts what it hands out, or fails with `status`.
#include "rng/irng.h"

#include <cstring>

struct FixedRng : IRNG {
    int status = 0;
    uint8_t fill = 0xFF;
    uint32_t given = 0;
    int Release() override { return 0; }
    AlgId GetAlgId() const override { return 0; }
    int Init(const uint8_t*, uint32_t) override { return 0; }
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (status != 0)
            return status;
        std::memset(out, fill, len);
        given += len;
        return 0;
    }
};

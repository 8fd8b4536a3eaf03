#pragma once
// The creation arguments that the factories of this family (EdDSA, X25519 and X448,
// DSTU 9041) take alike and pass on to the parameter set: precompute is a flag (0 the plain
// group, 1 the fixed-base table where the set has one), the parallel type 0 (serial), 1 or
// 4 (the multi-thread group). Types 2 and 3 have no group behind them and larger values no
// meaning: such requests are refused with SC_UNKNOWN_FAMILY, before anything is built.
#include "common/object.h"
#include "common/status.h"

#include <cstdint>

inline int checkGroupArgs(uint8_t precompute, uint32_t parallelType)
{
    if (parallelType > PARALLEL_THREAD_MAX || parallelType == PARALLEL_THREAD_2x || parallelType == PARALLEL_THREAD_Mx)
        return SC_UNKNOWN_FAMILY;
    if (precompute > 1)
        return SC_UNKNOWN_FAMILY;
    return SC_OK;
}

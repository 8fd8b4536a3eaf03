#pragma once
// The simple key-wrap kind: a key wrapped in one final call, compared, then unwrapped and
// stripped of its integrity data. Run through the factory only.
#include "selftest/framework.h"

// The fields of a cipher record; Expected is the wrapped key.
struct SCryptWrapTestVector : SCryptTestVector {};

// `buf` holds 2 * bufLen bytes: the wrapped key, then the unwrapped one.
void runWrapRecord(ISymCipher& c, const SCryptWrapTestVector& v, uint8_t* buf, uint32_t bufLen);

namespace selftestdetail {
template <>
struct Kind<SCryptWrapTestVector> {
    using Iface = ISymCipher;
    static void run(ISymCipher& o, const SCryptWrapTestVector& v, uint8_t* b, uint32_t n) { runWrapRecord(o, v, b, n); }
};
} // namespace selftestdetail

template <uint32_t N>
using TCryptWrapSimpleVerifier = TKatVerifier<SCryptWrapTestVector, N>;

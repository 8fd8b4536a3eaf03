#pragma once
// The message-recovery encodings: encode with the items before encoding, compare, then give the
// object the item it needs to decode (the part that is not recovered) and compare what it
// recovers with the first item, the recoverable part. Run through the factory only.
#include "selftest/framework.h"

// Params holds ParamCount items applied before encoding and one more applied before decoding;
// the first item is the recoverable part. Data (DataLen bytes) is the encoded message's input.
struct SEMSRTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t DataLen;
    const uint8_t* Data;
    uint32_t EncodedBits;
    uint32_t ExpectedLen;
    const uint8_t* Expected;
};

// `buf` holds 2 * bufLen bytes: the encoded message, then the recovered part.
void runEmsrRecord(IMEM& e, const SEMSRTestVector& v, uint8_t* buf, uint32_t bufLen);

namespace selftestdetail {
template <>
struct Kind<SEMSRTestVector> {
    using Iface = IMEM;
    static void run(IMEM& o, const SEMSRTestVector& v, uint8_t* b, uint32_t n) { runEmsrRecord(o, v, b, n); }
};
} // namespace selftestdetail

template <uint32_t N>
using TEMSRVerifier = TKatVerifier<SEMSRTestVector, N>;

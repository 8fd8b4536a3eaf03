#pragma once
// The one place where an RSA factory picks the arithmetic backend of a key object.
#include "bigint/bigreg.h"
#include "common/status.h"
#include "rsa/rsa_params.h"

// The RSA key object of size N a factory hands out: the parallel type picks the number
// policy (2 two-thread, 3 and 4 multi-thread, anything else serial) and `make` builds the
// object over fresh parameters, called as make.template operator()<LN>(params). Both RSA
// factories (encryption and signature) go through here.
template <unsigned N, class Object, class Make>
int createRSAObject(ParallelType type, Object** out, Make make)
{
    if (type > PARALLEL_THREAD_MAX)
        return SC_UNKNOWN_FAMILY;
    IFParamsPtr<N> params = makeIFSystemParams<N>(type, RSA_DEFAULT_EXPONENT);
    if (!params)
        return SC_ALLOC_FAILED;
    switch (type) {
    case PARALLEL_THREAD_2x: *out = make.template operator()<TLargeNum2x>(params); break;
    case PARALLEL_THREAD_Mx:
    case PARALLEL_THREAD_Mx_ALT: *out = make.template operator()<TLargeNumMx>(params); break;
    default: *out = make.template operator()<TLargeNum>(params); break;
    }
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

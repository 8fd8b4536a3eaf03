/*
 * Detects RDRAND and draws 32-bit words from it, with stubs that report failure on other
 * architectures.
 */
#include "rng/rdrand_rng.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

bool cpuExecutesRdRand()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 30)) != 0;
}

// The attribute enables the instruction for this function alone, so the file needs no special
// compiler flag.
__attribute__((target("rdrnd"))) bool rdRand32(uint32_t* value)
{
    unsigned v = 0;
    const bool ok = _rdrand32_step(&v) != 0;
    *value = v;
    return ok;
}
#else
bool cpuExecutesRdRand() { return false; }
bool rdRand32(uint32_t* value)
{
    *value = 0;
    return false;
}
#endif

template class TRdRandRand<512>;

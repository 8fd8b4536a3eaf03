/*
 * Steps a per-thread 32-bit state; from seed 1 the first result is 41.
 */
#include "rng/crt_rand.h"

namespace {
thread_local uint32_t t_crtState = 1;
}

uint32_t crtRand()
{
    t_crtState = t_crtState * 214013u + 2531011u;
    return (t_crtState >> 16) & 0x7FFFu;
}

void crtSrand(uint32_t seed) { t_crtState = seed; }

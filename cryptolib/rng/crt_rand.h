#pragma once
// The library's one weak generator, behind RandomWeak of rings and fields and behind
// CSimpleRand: the classic C-runtime linear
// congruential generator (x = x*214013 + 2531011, 15-bit results), one state per thread,
// seed 1 until crtSrand. glibc's rand() is process-wide and yields 31 bits, so it is not
// used: callers rely on the 15-bit range. Never a source for secrets.
#include <cstdint>

uint32_t crtRand();
void crtSrand(uint32_t seed);

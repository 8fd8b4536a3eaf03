#include "bigint/ring_inst.h"

BIGINT_RING_INSTANTIATE(2048)

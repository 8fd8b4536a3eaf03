/*
 * Emits the 2048-bit ring code: 65-word single width, 129-word double width.
 */
#include "bigint/bigint_inst.h"

BIGINT_INSTANTIATE(2048)

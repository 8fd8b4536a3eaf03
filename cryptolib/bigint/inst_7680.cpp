/*
 * Emits the 7680-bit ring code: 241-word single width, 481-word double width.
 */
#include "bigint/bigint_inst.h"

BIGINT_INSTANTIATE(7680)

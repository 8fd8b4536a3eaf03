/*
 * Emits the 512-bit-key generator code that strumok.h declares extern.
 */
#include "symmetric/strumok.h"

template class TDSTU88452019<1024, 512>;

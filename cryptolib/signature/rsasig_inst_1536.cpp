#include "signature/rsasig_impl.h"

RSASIG_INSTANTIATE(1536)

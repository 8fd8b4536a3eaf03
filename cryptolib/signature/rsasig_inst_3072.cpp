#include "signature/rsasig_impl.h"

RSASIG_INSTANTIATE(3072)

#include "signature/rsasig_impl.h"

RSASIG_INSTANTIATE(15360)

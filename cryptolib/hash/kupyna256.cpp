#include "hash/kupyna_impl.h"

template class TDSTU75642014<256, 512, 8, 10>;

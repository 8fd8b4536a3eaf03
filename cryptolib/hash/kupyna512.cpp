#include "hash/kupyna_impl.h"

template class TDSTU75642014<512, 1024, 16, 14>;

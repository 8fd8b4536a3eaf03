#include "hash/kupyna_impl.h"

template class TDSTU75642014<384, 1024, 16, 14>;

#include "hash/sha3_impl.h"

template class TSha3<256, 2, 2>;

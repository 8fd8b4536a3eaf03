#include "hash/sha3_impl.h"

template class TSha3<256, 15, 4>;

#include "hash/sha3_impl.h"

template class TSha3<128, 15, 4>;

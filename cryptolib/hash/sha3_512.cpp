#include "hash/sha3_impl.h"

template class TSha3<512, 2, 2>;

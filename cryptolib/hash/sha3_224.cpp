#include "hash/sha3_impl.h"

template class TSha3<224, 2, 2>;

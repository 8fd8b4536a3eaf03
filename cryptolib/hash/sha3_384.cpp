#include "hash/sha3_impl.h"

template class TSha3<384, 2, 2>;

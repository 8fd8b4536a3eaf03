#include "symmetric/kalyna.h"

template class TDSTU76242014<128, 128, 10>;

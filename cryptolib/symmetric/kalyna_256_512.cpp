#include "symmetric/kalyna.h"

template class TDSTU76242014<256, 512, 18>;

#include "symmetric/kalyna.h"

template class TDSTU76242014<512, 512, 18>;

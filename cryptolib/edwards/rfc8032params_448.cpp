#include "edwards/rfc8032params_impl.h"

template class TRFC8032Params<448>;

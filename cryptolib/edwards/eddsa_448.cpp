#include "edwards/eddsa_impl.h"

template class TEdDSAHashing<448>;
template class TEdDSASigner<448>;
template class TEdDSAVerifier<448>;

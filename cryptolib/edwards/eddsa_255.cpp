#include "edwards/eddsa_impl.h"

template class TEdDSAHashing<255>;
template class TEdDSASigner<255>;
template class TEdDSAVerifier<255>;

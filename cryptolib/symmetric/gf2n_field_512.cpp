// GF(2^512) of Kalyna 512/512.
#include "symmetric/gf2n_field_impl.h"

// Emits the definitions that gf2n_field.h declares extern for m = 512.
ORVANE_INSTANTIATE_GALOIS_MAC_FIELD(512);
template std::unique_ptr<IField<512>> createGaloisMacField<512, 512, 18>();

// GF(2^256) of the Kalyna 256-bit block variants.
#include "symmetric/gf2n_field_impl.h"

ORVANE_INSTANTIATE_GALOIS_MAC_FIELD(256);
template std::unique_ptr<IField<256>> createGaloisMacField<256, 256, 14>();
template std::unique_ptr<IField<256>> createGaloisMacField<256, 512, 18>();

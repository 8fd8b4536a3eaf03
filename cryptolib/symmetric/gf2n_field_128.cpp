// GF(2^128) of the Kalyna 128-bit block variants.
#include "symmetric/gf2n_field_impl.h"

ORVANE_INSTANTIATE_GALOIS_MAC_FIELD(128);
template std::unique_ptr<IField<128>> createGaloisMacField<128, 128, 10>();
template std::unique_ptr<IField<128>> createGaloisMacField<128, 256, 14>();

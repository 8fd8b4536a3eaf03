#pragma once
// Inversion of secret field elements.
#include "bigint/tbignum.h"
#include "field/ifield.h"

#include <cstdint>

// a^-1 for a secret a in a prime field (0 gives 0, as Inverse): Fermat's a^(p - 2), whose
// sequence of field operations depends on p only. IField::Inverse, a binary Euclid,
// follows the bits of its input and serves public values. out may be a.
template <unsigned N>
void invertSecret(const IField<N>& F, const uint32_t* a, uint32_t* out)
{
    using Num = TBigNum<N>;
    Num e;
    Num::Clear(&e);
    Num::Copy(&e, reinterpret_cast<const Num*>(F.GetModulus()));
    Num::SubWordInPlace(&e, 2);
    F.Pow(a, &e, out);
}

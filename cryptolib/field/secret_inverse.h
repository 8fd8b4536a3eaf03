#pragma once
// Inversion of secret field elements.
#include "bigint/tbignum.h"
#include "field/ifield.h"
#include "field/p256_scalar.h"

#include <cstdint>
#include <cstring>

// a^-1 for a secret a in a prime field (0 gives 0, as Inverse): Fermat's a^(p - 2), whose
// sequence of field operations depends on p only. IField::Inverse, a binary Euclid,
// follows the bits of its input and serves public values. out may be a. Modulo the P-256
// order the power runs on that order's own Montgomery arithmetic (p256_scalar.h).
template <unsigned N>
void invertSecret(const IField<N>& F, const uint32_t* a, uint32_t* out)
{
    using Num = TBigNum<N>;
    if constexpr (N == 256) {
        // Reduced values have an empty top word; the order is public.
        if (p256scalar::isOrder(F.GetModulus()) && a[Num::kWords - 1] == 0) {
            p256scalar::Fe x, r;
            std::memcpy(x.v, a, 32);
            p256scalar::inv(r, x);
            std::memcpy(out, r.v, 32);
            out[Num::kWords - 1] = 0;
            volatile uint64_t* w = x.v;
            for (unsigned i = 0; i < 4; ++i)
                w[i] = 0;
            w = r.v;
            for (unsigned i = 0; i < 4; ++i)
                w[i] = 0;
            return;
        }
    }
    Num e;
    Num::Clear(&e);
    Num::Copy(&e, reinterpret_cast<const Num*>(F.GetModulus()));
    Num::SubWordInPlace(&e, 2);
    F.Pow(a, &e, out);
}

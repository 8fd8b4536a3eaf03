#pragma once
// Field elements on K 64-bit limbs, moved to and from the 2K + 1 little-endian 32-bit words
// of the matching TBigNum (top word zero), and the masked final subtraction of p.
#include <cstdint>

namespace limbs {

template <int K>
struct Fe {
    uint64_t v[K];
};

template <int K>
inline Fe<K> load(const uint32_t* w)
{
    Fe<K> r;
    for (int i = 0; i < K; ++i)
        r.v[i] = uint64_t(w[2 * i]) | (uint64_t(w[2 * i + 1]) << 32);
    return r;
}

template <int K>
inline void store(const Fe<K>& r, uint32_t* w)
{
    for (int i = 0; i < K; ++i) {
        w[2 * i] = uint32_t(r.v[i]);
        w[2 * i + 1] = uint32_t(r.v[i] >> 32);
    }
    w[2 * K] = 0;
}

// x - p when that does not borrow, under a mask (x below 2p).
template <int K>
inline void subtractP(Fe<K>& x, const uint64_t (&p)[K])
{
    uint64_t t[K];
    uint64_t borrow = 0;
    for (int i = 0; i < K; ++i) {
        const unsigned __int128 d = (unsigned __int128)(x.v[i]) - p[i] - borrow;
        t[i] = uint64_t(d);
        borrow = uint64_t(d >> 64) & 1;
    }
    const uint64_t keep = 0 - borrow; // all ones: x < p, keep x
    for (int i = 0; i < K; ++i)
        x.v[i] = (x.v[i] & keep) | (t[i] & ~keep);
}

} // namespace limbs

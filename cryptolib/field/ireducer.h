#pragma once
// Reduction of a double-width value modulo a field's modulus. Every field class has
// exactly one reducer as its second base and calls it for every product and square.
#include <cstdint>

template <unsigned N, class Value>
class IReducer {
public:
    // out = x mod the modulus; x is only read, out may be x.
    virtual void Reduce(const uint32_t* x, uint32_t* out) const = 0;
    virtual ~IReducer() = default;
};

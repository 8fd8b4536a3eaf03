#pragma once
// Copies an OpenSSL number into the 32-bit little-endian words of our fixed-size values,
// so both libraries start a benchmark from the same operands.
#include <openssl/bn.h>

#include <cstdint>
#include <vector>

template <class T>
void toWords(const BIGNUM* b, T* out)
{
    std::vector<uint8_t> le(sizeof(out->words));
    BN_bn2lebinpad(b, le.data(), int(le.size()));
    for (size_t i = 0; i < sizeof(out->words) / 4; ++i)
        out->words[i] = uint32_t(le[4 * i]) | uint32_t(le[4 * i + 1]) << 8 | uint32_t(le[4 * i + 2]) << 16 |
                        uint32_t(le[4 * i + 3]) << 24;
}

#pragma once
// The DSTU 7624 fields GF(2^128), GF(2^256) and GF(2^512) of GMAC, GCM and XTS as IField
// objects: TF2mField over the TBigPoly kernels, reduced by the word fold of TGaloisField
// (reducer kind 4). Elements are m/32 + 1 little-endian words, the top word zero.
#include "field/binfield.h"
#include "symmetric/gf2n.h"

#include <cstdint>
#include <memory>

template <unsigned M>
    requires(M == 128 || M == 256 || M == 512)
struct TF2mFixedPoly<M, F2M_KIND_DSTU7624> {
    static constexpr bool kExists = true;
    // Reads the 2m/32 words of a product (degree below 2m); writes m/32 + 1 words.
    static void fold(const uint32_t* x, uint32_t* out) { TGaloisField<M>::Reduce(x, out); }
};

template <unsigned M>
using TGaloisMacField = TF2mField<M, TPolynomialReducer<M, F2M_KIND_DSTU7624>, TBigPoly<M>>;

// The field of a Kalyna variant's block size (block bits B, key bits K, rounds R), built from
// its polynomial; null when there is no memory. The caller owns it.
template <unsigned B, unsigned K, unsigned R>
std::unique_ptr<IField<B>> createGaloisMacField();

#define ORVANE_EXTERN_GALOIS_MAC_FIELD(m)                                                                            \
    extern template struct TBigPoly<m>;                                                                            \
    extern template class TPolynomialReducer<m, F2M_KIND_DSTU7624>;                                                \
    extern template class TF2mField<m, TPolynomialReducer<m, F2M_KIND_DSTU7624>, TBigPoly<m>>

ORVANE_EXTERN_GALOIS_MAC_FIELD(128);
ORVANE_EXTERN_GALOIS_MAC_FIELD(256);
ORVANE_EXTERN_GALOIS_MAC_FIELD(512);
#undef ORVANE_EXTERN_GALOIS_MAC_FIELD

extern template std::unique_ptr<IField<128>> createGaloisMacField<128, 128, 10>();
extern template std::unique_ptr<IField<128>> createGaloisMacField<128, 256, 14>();
extern template std::unique_ptr<IField<256>> createGaloisMacField<256, 256, 14>();
extern template std::unique_ptr<IField<256>> createGaloisMacField<256, 512, 18>();
extern template std::unique_ptr<IField<512>> createGaloisMacField<512, 512, 18>();

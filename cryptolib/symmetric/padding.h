#pragma once
// Block padding, chosen per call by a type 0..15:
//   0  none (the tail keeps its length)
//   1, 7, 9, 15  PKCS #7: p bytes of value p
//   2, 6, 10, 14  bit padding (ISO/IEC 9797-1 method 2); 10 removes leniently
//   3, 11  ANSI X9.23: p-1 zero bytes, then p
//   4, 12  zero bytes
//   5, 13  spaces (0x20)
//   8  p bytes of value p-1
// Types 9..15 make an encrypting mode add a whole padding block to block-aligned input;
// types 0..8 do not (that decision is the mode's). Types above 15 do nothing.
//
// AddPadding writes all B bytes of `out` from the n < B tail bytes and reports the length
// to process (n for type 0, B otherwise). RemovePadding finds the data length in a
// decrypted block; a malformed block gives SC_BAD_ENCODING. The Right forms put the
// data at the end of the block and the padding in front (bit padding stays left-aligned).
#include "common/status.h"

#include <cstdint>

constexpr uint32_t PADDING_TYPE_MAX = 15;

template <uint32_t B>
int AddPadding(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n, uint32_t lastBits, uint32_t type);
template <uint32_t B>
int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* block, uint32_t len, uint32_t type);
template <uint32_t B>
int AddPaddingRight(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n, uint32_t lastBits, uint32_t type);
template <uint32_t B>
int RemovePaddingRight(uint32_t* dataLen, uint32_t* lastBits, uint8_t* block, uint32_t len, uint32_t type);

// Whether an encrypting mode pads block-aligned input with a whole block.
constexpr bool paddingAddsBlock(uint32_t type) { return type > 8 && type <= PADDING_TYPE_MAX; }

extern template int AddPadding<8>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int AddPadding<16>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int AddPadding<32>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int AddPadding<64>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int AddPadding<128>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int RemovePadding<8>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int RemovePadding<16>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int RemovePadding<32>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int RemovePadding<64>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int RemovePadding<128>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int AddPaddingRight<16>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int AddPaddingRight<32>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int AddPaddingRight<64>(uint8_t*, uint32_t*, const uint8_t*, uint32_t, uint32_t, uint32_t);
extern template int RemovePaddingRight<16>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int RemovePaddingRight<32>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);
extern template int RemovePaddingRight<64>(uint32_t*, uint32_t*, uint8_t*, uint32_t, uint32_t);

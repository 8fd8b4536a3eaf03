#pragma once
// createSymCipherCtx: the symmetric-cipher object for an AlgId of category 0x01 or 0x0C
// (byte 0 the cipher number, byte 2 the mode). The caller owns the object and ends it
// with Release.
#include "common/algid.h"
#include "symmetric/isymcipher.h"

int createSymCipherCtx(AlgId algId, void* reserved, ISymCipher** out);
// The AES rows (cipher numbers 4, 5, 6); createSymCipherCtx calls it.
int createAESCipherCtx(AlgId algId, void* reserved, ISymCipher** out);

// One builder per row of the decision table. The factory has checked the category, the
// cipher number and (except for DSTU 8845, which takes any mode) the mode byte; a builder
// constructs the object for algId and returns SC_OK or SC_ALLOC_FAILED, leaving *out null
// on failure. Rows whose objects do not exist yet answer SC_UNSUPPORTED.
int createDesCipherObject(AlgId algId, ISymCipher** out);       // 1
int createTripleDesCipherObject(AlgId algId, ISymCipher** out); // 2
int createGost28147CipherObject(AlgId algId, ISymCipher** out); // 3, key wrap included
int createAesCipherObject(AlgId algId, ISymCipher** out);       // 4, 5, 6
int createKalynaCipherObject(AlgId algId, ISymCipher** out);    // 7 .. 11
int createStrumokCipherObject(AlgId algId, ISymCipher** out);   // 12, 13
int createRC2CipherObject(AlgId algId, ISymCipher** out);       // 14
int createChaCha20CipherObject(AlgId algId, ISymCipher** out);  // 15

// Whether the decision table lists mode byte `mode` for cipher number `cipher`.
bool symCipherModeListed(uint8_t cipher, uint8_t mode);

#pragma once
// Shared glue of the engine's ciphers. OpenSSL 3.0 keeps IVs of at most 16 bytes and
// accepts block sizes of 1, 8 and 16 only, so every engine cipher keeps its own state in
// the context's cipher data: the library object, the initial and working IVs (up to 64
// bytes) and the GOST S-box. Stream modes are custom ciphers of block size 1 whose updates
// give exactly as many bytes as they take, in any chunks; whole-block modes whose block
// OpenSSL cannot represent (Kalyna-256/512 ECB and CBC, GOST ECB) take whole blocks per
// update and no padding; Kalyna-128 ECB and CBC are ordinary 16-byte block ciphers whose
// buffering and padding OpenSSL does.
#include "engine/orvane_objects.h"

#include "common/algid.h"
#include "symmetric/isymcipher.h"

#include <openssl/evp.h>

#include <cstdint>

namespace orvane {

enum class CipherFamily { Gost28147, Kalyna, Strumok };

struct EngineCipherInfo {
    EngineObjectIndex object; // its identifier and names
    AlgId alg;
    CipherFamily family;
    unsigned long mode; // EVP_CIPH_*_MODE
    int keyLen;
    int ivLen;
    int libBlock;  // block of the library object
    int evpBlock;  // block size OpenSSL sees
    bool custom;   // OpenSSL passes every update and the final straight through
};

struct EngineCipherCtx {
    const EngineCipherInfo* info; // found once per context
    ISymCipher* obj;
    uint8_t iv[64];  // working IV
    uint8_t oiv[64]; // initial IV
    uint8_t sbox[64]; // packed GOST S-box; first byte 0: none set
    bool haveSbox;
    int declaredIvLen; // an IV longer than OpenSSL keeps, declared with EVP_CTRL_AEAD_SET_IVLEN
    // Kalyna CFB: input short of a segment, held until it completes or the final call, and
    // output not yet handed out (an update gives at most as many bytes as it takes).
    uint8_t held[64];
    uint8_t queued[64];
    uint32_t heldLen;
    uint32_t queuedLen;
};

// The IV length OpenSSL's own code sees: 0 for ECB, which takes none (as OpenSSL's own ECB
// ciphers); its fixed buffers hold 16 bytes, so a longer IV is shown as 16 and must be
// declared on the context (EVP_CTRL_AEAD_SET_IVLEN) before EVP_CipherInit_ex takes it
// whole. An undeclared IV at init is refused: behind it OpenSSL has truncated or overrun
// its own buffer.
int evpIvLength(const EngineCipherInfo& info);
bool ivBeyondOpenSsl(const EngineCipherInfo& info);

EngineCipherCtx* cipherCtx(EVP_CIPHER_CTX* ctx);
const EngineCipherInfo* cipherInfo(EVP_CIPHER_CTX* ctx);

// Builds the EVP_CIPHER of a description for nid, with the family's parameter callbacks.
EVP_CIPHER* newEngineCipher(int nid, const EngineCipherInfo& info);

// The default S-box of the DSTU 4145 key parameters, 64 bytes in the packed form
// (byte i: entry 2i in the high nibble, entry 2i+1 in the low one).
const uint8_t* defaultPackedSBox();
// Whether the GOST 28147-89 core takes a packed S-box (64 bytes): every row a permutation.
bool packedSBoxAccepted(const uint8_t* sbox);

// Stores a new initial IV (first n bytes), the working IV with it.
void setInitialIv(EVP_CIPHER_CTX* ctx, const uint8_t* iv, int n);

} // namespace orvane

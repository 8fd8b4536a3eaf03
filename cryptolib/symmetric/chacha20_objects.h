#pragma once
// ChaCha20 (AlgId 0x011C000F) and ChaCha20-Poly1305 (0x0C29900F, RFC 8439 section 2.8)
// cipher objects. Both need a key and a nonce before any data; a nonce serves at most until
// the 32-bit block counter would wrap, and the AEAD needs a fresh SetIV for every message.
#include "symmetric/chacha20.h"
#include "symmetric/isymcipher.h"
#include "symmetric/padding.h"
#include "symmetric/poly1305.h"
#include "symmetric/symcipher.h"

// Parameters, keying and nonce rules shared by the plain cipher and the AEAD.
class TChaChaModeBase : public ChaCha20Core {
public:
    static constexpr uint32_t kBlockSize = 64;
    static constexpr uint32_t kIVSize = 12;
    static constexpr uint32_t kMaxKeyBytes = 32;

    int GetParamCount() const { return 2; }
    // Type 0: a byte string (the associated data); type 1: the first block counter,
    // up to 4 bytes little-endian.
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t)
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (type == 0)
            return SetByteParam(p, len) ? SC_OK : SC_ALLOC_FAILED;
        if (len > 4)
            return SC_BAD_LENGTH;
        uint32_t v = 0;
        for (uint32_t i = 0; i < len; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        InitialCounter = v;
        return SC_OK;
    }
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) { return SC_NOT_SUPPORTED; }
    int CheckKey(uint32_t bits) const { return bits == 256 ? SC_OK : SC_BAD_LENGTH; }
    int GetKeySize() const { return 32; }
    void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) const
    {
        if (minBits)
            *minBits = 256;
        if (maxBits)
            *maxBits = 256;
        if (stepBits)
            *stepBits = 0;
    }
    void SetKey(const uint8_t* key, uint32_t, bool encrypt)
    {
        StoreKey(key);
        Direction = encrypt ? 1 : 0;
        Keyed = true;
    }

    uint8_t Direction = 1;
    bool Keyed = false;
    bool IvLoaded = false;

protected:
    // A nonce is required: restarting an old keystream would repeat it.
    int checkNonce(const uint8_t* nonce, uint32_t len) const
    {
        if (nonce != nullptr ? len != kIVSize : len != 0)
            return SC_BAD_LENGTH;
        if (nonce == nullptr)
            return SC_NULL_ARG;
        return Keyed ? SC_OK : SC_NOT_READY;
    }
    int checkBlocks(uint64_t n) const
    {
        if (!IvLoaded)
            return SC_NOT_READY;
        return n <= BlocksLeft ? SC_OK : SC_BAD_LENGTH;
    }
};

class T_ChaCha20_CTR : public TChaChaModeBase {
public:
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = false;

    ~T_ChaCha20_CTR() { secureWipe(Pending, sizeof(Pending)); }

    int SetIV(const uint8_t* nonce, uint32_t len, uint8_t* ivCopy);
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks);
    // Any length: the object keeps its place inside the current keystream block, so a
    // message split at any byte gives the output of one call. A padding type does not
    // lengthen the output; lastBits masks the last byte written.
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId);
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t type) const
    {
        return ::RemovePadding<64>(dataLen, lastBits, data, len, type);
    }

private:
    int stream(uint8_t* out, const uint8_t* in, size_t len);

    uint8_t Pending[64] = {}; // the current keystream block
    uint32_t Used = 0;        // bytes of it already used; 0: none pending
};

class T_AEAD_ChaCha20_Poly1305 : public TChaChaModeBase {
public:
    static constexpr bool kModeTraitA = true;
    static constexpr bool kModeTraitB = true;
    static constexpr uint32_t TagBytes = 16;

    T_AEAD_ChaCha20_Poly1305() { InitialCounter = 1; }

    // Derives the one-time Poly1305 key and absorbs the associated data (parameter 0).
    int SetIV(const uint8_t* nonce, uint32_t len, uint8_t* ivCopy);
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks);
    // Encrypting: ciphertext then the 16-byte tag. Decrypting: the input ends with the tag;
    // on a mismatch the plaintext written by this call is wiped, outLen is 0 and the result
    // is SC_MISMATCH.
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId);
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t*, uint32_t len, uint32_t) const
    {
        *dataLen = len;
        *lastBits = 8;
        return SC_OK;
    }

    void EncryptAndMacBlock(uint8_t* out, const uint8_t* in);
    void MacAndDecryptBlock(uint8_t* out, const uint8_t* in);

    CPoly1305 Mac;

private:
    void finishTag(uint8_t* tag);
    uint64_t AadLength = 0; // the associated data absorbed by the last SetIV
};

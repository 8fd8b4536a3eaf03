#pragma once
// The one interface through which every symmetric cipher object is used: block ciphers in
// their modes, stream ciphers, authenticated modes and key wraps. Built by
// createSymCipherCtx (symcipher_factory.h) and released with Release.
#include "common/object.h"

#include <cstdint>

class ISymCipher : public ILibObject {
public:
    // Slots 0 and 1 (Release, GetAlgId) come from ILibObject.
    virtual int GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
    virtual int GetParam(uint32_t type, void* data, uint32_t* len, uint32_t* format) = 0;
    virtual int GetMode() const = 0;      // byte 2 of the AlgId
    virtual int GetBlockSize() const = 0; // bytes
    virtual int GetIVSize() const = 0;    // bytes
    virtual int GetKeySize() const = 0;   // bytes (triple DES: bits)
    virtual void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) const = 0;
    // Validates the key first: a refused key changes nothing.
    virtual int SetKey(const uint8_t* key, uint32_t bits, bool encrypt) = 0;
    // The caller provides room for the largest key of the cipher (GetKeySize).
    virtual int GetKey(uint8_t* out, uint32_t* bits) const = 0;
    virtual int IsEncrypt() const = 0;
    virtual int SetIV(const uint8_t* iv, uint32_t len) = 0;
    // The caller provides room for GetIVSize bytes.
    virtual int GetIV(uint8_t* out, uint32_t* len) const = 0;
    virtual bool IsIVSet() const = 0;
    // nBlocks whole blocks; out may equal in.
    virtual int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks) = 0;
    // The rest of a message: whole blocks plus a tail, padded by paddingType (padding.h);
    // lastBits (0..8, 0 and 8 = whole byte) masks the last byte written.
    virtual int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType)
        = 0;
    // Finds the data length in the last decrypted block; needs no key.
    virtual int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len,
        uint32_t paddingType) const
        = 0;
    virtual bool GetModeTraitA() const = 0;
    virtual bool GetModeTraitB() const = 0;
    virtual int ReservedOp(uint32_t arg) = 0;
};

// Bits of a cipher object's flags word. The low bits record accepted SetParam types.
enum : uint32_t {
    SYM_FLAG_ENCRYPT = 0x80000000u, // direction of the last successful SetKey
    SYM_FLAG_KEYED = 0x40000000u,
    SYM_FLAG_IV_SET = 0x20000000u,
};

// Keeps the k most significant bits of a byte (k = 0 and 8: the whole byte).
inline constexpr uint8_t lastByteMask[9] = { 0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF };

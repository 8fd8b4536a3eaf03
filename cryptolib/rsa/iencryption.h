#pragma once
// Interfaces of the public-key encryption objects: the private key (decryptor) and the
// public key (encryptor). Blocks and key blobs are unsigned integers written least
// significant byte first. Every operation returns a StatusCode.
#include "common/object.h"

#include <cstdint>

class IRNG;
class IEPublicKey;

class IEPrivateKey : public ILibObject {
public:
    // Key block of `format`; `check` = 1 runs the key-consistency check of the full format.
    virtual int Load(const uint8_t* data, uint32_t len, uint8_t check, uint32_t format) = 0;
    // *len: room at out on entry, block length written or needed on return.
    virtual int Save(uint8_t* out, uint32_t* len, uint32_t format) = 0;
    virtual int Generate() = 0;
    // A new public key object of the same size and arithmetic, holding no key.
    virtual int CreatePublicKey(IEPublicKey** out) = 0;
    // A new public key object loaded with this key's n and e.
    virtual int GetPublicKey(IEPublicKey** out) = 0;
    virtual int GetKeyBits() const = 0;
    virtual int Decrypt(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) = 0;
    virtual int GetParam(uint32_t type, void* out, uint32_t* len, uint32_t format) = 0;
    virtual int GetParamCount() const = 0;
    virtual int GenerateParam(uint32_t type) = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
    virtual int Clone(IEPrivateKey** out) = 0;
};

class IEPublicKey : public ILibObject {
public:
    virtual int Load(const uint8_t* data, uint32_t len, uint8_t check, uint32_t format) = 0;
    virtual int Save(uint8_t* out, uint32_t* len, uint32_t format) = 0;
    virtual int GetKeyBits() const = 0;
    virtual int Encrypt(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen) = 0;
    virtual int Clone(IEPublicKey** out) = 0;
};

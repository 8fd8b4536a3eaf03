#pragma once
// Interfaces of the asymmetric encryption schemes: the public key that encrypts
// (IEPublicKey) and the private key that decrypts (IEPrivateKey). Objects handed out belong
// to the caller and end with Release; lengths are in/out (capacity in, bytes written or
// needed out). Blocks and key blobs are little-endian.
#include "common/object.h"

#include <cstdint>

class IRNG;

class IEPublicKey : public ILibObject {
public:
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) = 0;
    virtual int Save(uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual uint32_t GetKeyBits() const = 0;
    virtual int Encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) = 0;
    virtual int Clone(IEPublicKey** out) const = 0;
};

class IEPrivateKey : public ILibObject {
public:
    // Key block of `format`; `check` = 1 runs the scheme's key-consistency check.
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) = 0;
    virtual int Save(uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual int Generate() = 0;
    // A new public key object over the same parameters, holding no key.
    virtual int CreatePublicKey(IEPublicKey** out) = 0;
    // A new public key object loaded with this key's public part.
    virtual int GetPublicKey(IEPublicKey** out) = 0;
    virtual uint32_t GetKeyBits() const = 0;
    virtual int Decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) = 0;
    virtual int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual uint32_t GetParamCount() const = 0;
    virtual int GenerateParam(uint32_t type) = 0;
    virtual int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) = 0;
    virtual int Clone(IEPrivateKey** out) const = 0;
};

// Encryption factory: category 0x05; routes by the algorithm number (byte 0): 41 RSA
// (size rounded up to a supported modulus), 50 to 54 DSTU 9041 (size 256, 384, 512, 768).
int createEncryptionCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                        IEPrivateKey** out);

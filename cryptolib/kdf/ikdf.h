#pragma once
// Key derivation (category 0x08), password-based encryption (0x09) and password-based MACs
// (0x0A): the interfaces and their factories. The caller owns every object it gets and ends
// it with Release.
#include "common/object.h"

#include <cstdint>

// Every key-derivation object: KDF1, KDF2, KDF3, PBKDF1, PBKDF2 and the PFX derivation.
class IKDF : public ILibObject {
public:
    // Slots 0 and 1 (Release, GetAlgId) come from ILibObject.
    virtual int GetParamCount() const = 0;
    // The chaining-state length of the object's hash in bytes.
    virtual int GetStateSize() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
    // Derives outLen bytes from the secret (a password for the password-based kinds).
    virtual int Derive(const void* secret, uint32_t secretLen, void* out, uint32_t outLen) = 0;
};

// PBES2 of PKCS #5: a PBKDF2 key and a block cipher in CFB mode.
class IPBES : public ILibObject {
public:
    virtual int GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
    // The password and the direction take effect at the next Init.
    virtual int SetPassword(const void* password, uint32_t len, bool encrypt) = 0;
    virtual bool IsEncrypt() const = 0;
    virtual int Init(const void* iv, uint32_t ivLen) = 0;
    virtual int Process(void* out, const void* in, uint32_t len) = 0;
    virtual int GetBlockSize() const = 0;
};

// PBMAC1 of PKCS #5: a derived key and a keyed digest.
class IPBKeyedDigest : public ILibObject {
public:
    virtual int GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
    virtual int GetParam(uint32_t type, void* out, uint32_t* len, uint32_t* format) = 0;
    virtual int GetBlockSize() const = 0;
    virtual int GetDigestSize() const = 0;
    virtual int Init(const void* iv, uint32_t ivLen) = 0;
    virtual int Update(const void* data, uint32_t len) = 0;
    virtual int Final() = 0;
    // Exactly GetDigestSize bytes.
    virtual int GetDigest(void* out, uint32_t len) = 0;
    virtual int VerifyDigest(const void* expected, uint32_t len) = 0;
    // The password takes effect at the next Init.
    virtual int SetPassword(const void* password, uint32_t len) = 0;
};

// Kinds of key derivation (byte 0 of a category 0x08 identifier).
enum : uint8_t {
    KDF_KIND_KDF1 = 120,
    KDF_KIND_KDF2 = 121,
    KDF_KIND_KDF3 = 122,
    KDF_KIND_MGF1 = 124,
    KDF_KIND_PBKDF1 = 126,
    KDF_KIND_PBKDF2 = 127,
    KDF_KIND_PFX = 128,
};
constexpr uint8_t PBES_KIND_PBES2 = 0x83;
constexpr uint8_t PBMAC_KIND_PBMAC1 = 0x84;
// Byte 2 of a PFX identifier made by createKDFCtx.
constexpr uint8_t PFX_FACTORY_MARK = 0x11;

// Parameter types of KDF1, KDF2 and KDF3.
enum : uint32_t {
    HASH_KDF_PARAM_SBOX = 0,
    HASH_KDF_PARAM_INITIAL_VALUE = 1,
    HASH_KDF_PARAM_SHARED_INFO = 2,
    HASH_KDF_PARAM_MATRIX = 3,
};

int createKDFCtx(AlgId algId, IKDF** out);
int createPBESCtx(AlgId algId, IPBES** out);
int createPBMACCtx(AlgId algId, IPBKeyedDigest** out);

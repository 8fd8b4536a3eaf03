#pragma once
// Interfaces of the key-agreement schemes: the party that holds a private key
// (IKASPrivateKey) and the public key of a party (IKASPublicKey). Conventions as for the
// signature interfaces: objects handed out belong to the caller and end with Release;
// lengths are in/out; flag bytes count as set only with the value 1.
#include "common/algid.h"

#include <cstdint>

class IRNG;
class ICommonSystemParams;

class IKASPublicKey {
public:
    virtual int Release() = 0;
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) = 0;
    // Formats (PointFormat): 0 x||y, 1 0x04||x||y, 2 compressed value, 3 form byte then x.
    virtual int Save(uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual AlgId GetAlgId() const = 0;
    virtual uint32_t GetKeyBits() const = 0;
    virtual int Clone(IKASPublicKey** out) const = 0;

protected:
    virtual ~IKASPublicKey() = default;
};

class IKASPrivateKey {
public:
    virtual int Release() = 0;
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t check) = 0;
    virtual int Save(uint8_t* out, uint32_t* length) const = 0;
    virtual AlgId GetAlgId() const = 0;
    virtual int Generate() = 0;
    virtual int CreatePublicKey(IKASPublicKey** out) = 0;
    virtual int GetPublicKey(IKASPublicKey** out) = 0;
    virtual uint32_t GetKeyBits() const = 0;
    virtual uint32_t GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) = 0;
    virtual int ComputeKeyEx(IKASPrivateKey* ephemeral, IKASPublicKey* ownEphemeral, IKASPublicKey* peerStatic,
                             IKASPublicKey* peerEphemeral) = 0;
    virtual int ComputeKey(IKASPublicKey* peer) = 0;
    virtual int GetSharedSecret(uint32_t format, uint8_t* out, uint32_t* length) const = 0;
    virtual int CreatePrivateKey(IKASPrivateKey** out) = 0;
    virtual int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual int GenerateParam(uint32_t type) = 0;
    virtual int Clone(IKASPrivateKey** out) const = 0;

protected:
    virtual ~IKASPrivateKey() = default;
};

// Key-agreement factory: category 0x06; routes by the family byte (byte 2) of the AlgId.
int createKeyAgreementCtx(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                          IKASPrivateKey** out);
// Key-agreement factory over a curve described value by value (families 17, 19, 20, 21,
// 38, 39); the size is the common parameters' own. The object is only read, except that
// the sizes whose built-in rows carry a comb table switch its precompute flag on.
int createKeyAgreementCtxEx(AlgId id, IRNG* rng, ICommonSystemParams* params, IKASPrivateKey** out);

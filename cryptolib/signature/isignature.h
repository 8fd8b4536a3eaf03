#pragma once
// Interfaces of the digital-signature schemes: the signature value (ISignature), the
// private-key object that signs (IDSPrivateKey), the public-key object that verifies
// (IDSPublicKey) and the precomputed part of a signature (IPreSignature).
//
// Objects handed out through an out-pointer belong to the caller, who ends them with
// Release. Lengths are 32-bit; an output buffer comes with an in/out length (capacity in,
// bytes written or needed out). Keys, hashes and coordinates are little-endian bytes.
// Flag arguments are bytes of which only the value 1 counts as set.
#include "common/algid.h"

#include <cstdint>

class ISignature {
public:
    virtual int Release() = 0;
    virtual int LoadEx(const uint8_t* data, uint32_t length, uint32_t layout) = 0;
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t swap, uint8_t reverse) = 0;
    virtual int SaveEx(uint8_t* out, uint32_t* length, uint32_t layout) const = 0;
    virtual int Save(uint8_t* out, uint32_t* length, uint8_t swap, uint8_t reverse) const = 0;
    virtual uint32_t GetSize() const = 0;

protected:
    virtual ~ISignature() = default;
};

class IPreSignature {
public:
    virtual int Release() = 0;
    virtual int Load(const uint8_t* data, uint32_t length) = 0;
    virtual int Save(uint8_t* out, uint32_t* length) const = 0;
    virtual uint32_t GetPartCount() const = 0;
    virtual int GetPart(uint32_t index, uint8_t* out, uint32_t* length) const = 0;
    virtual int SetPart(uint32_t index, const uint8_t* data, uint32_t length) = 0;
    virtual IPreSignature* Assign(const IPreSignature* other) = 0;

protected:
    virtual ~IPreSignature() = default;
};

class IDSPublicKey;

class IDSPrivateKey {
public:
    virtual int Release() = 0;
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) = 0;
    virtual int Save(uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual AlgId GetAlgId() const = 0;
    virtual int Generate() = 0;
    virtual int CreatePublicKey(IDSPublicKey** out) = 0;
    virtual int GetPublicKey(IDSPublicKey** out) = 0;
    virtual uint32_t GetKeyBits() const = 0;
    virtual int CreateSignature(ISignature** out) = 0;
    virtual int CreatePreSignature(IPreSignature** out) = 0;
    virtual int Prepare(IPreSignature* pre) = 0;
    virtual IPreSignature* GetPreSignature() = 0;
    virtual int Sign(const uint8_t* msg, uint32_t length, ISignature* signature) = 0;
    virtual int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual uint32_t GetParamCount() const = 0;
    virtual int GenerateParam(uint32_t type) = 0;
    virtual int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) = 0;
    virtual int Clone(IDSPrivateKey** out) const = 0;

protected:
    virtual ~IDSPrivateKey() = default;
};

class IDSPublicKey {
public:
    virtual int Release() = 0;
    virtual int Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed) = 0;
    virtual int Save(uint8_t* out, uint32_t* length, uint32_t format) const = 0;
    virtual AlgId GetAlgId() const = 0;
    virtual uint32_t GetKeyBits() const = 0;
    virtual int CreateSignature(ISignature** out) = 0;
    virtual int Reserved() = 0;
    virtual int Verify(const uint8_t* msg, uint32_t length, const ISignature* signature) = 0;
    virtual int Clone(IDSPublicKey** out) const = 0;
    virtual int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) = 0;

protected:
    virtual ~IDSPublicKey() = default;
};

// Signature factory: category 0x04; routes by the family byte (byte 2) of the AlgId.
int createDigitalSignatureCtx(AlgId id, class IRNG* rng, uint32_t bits, uint8_t precompute,
                              uint32_t parallelType, IDSPrivateKey** out);
// The same over caller-described domain parameters, from which size, precompute and parallel
// type are read. The caller keeps the object; the DSTU 4145 route may switch its precompute
// flag on.
int createDigitalSignatureCtxEx(AlgId id, class IRNG* rng, class ICommonSystemParams* params, IDSPrivateKey** out);

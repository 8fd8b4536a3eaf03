#pragma once
// The digest interfaces: IHash for hash objects, IKeyedDigest for MACs. Both share the
// operations of IDigest in the same order; each adds its own Clone (and keys for MACs).
#include "common/object.h"

#include <cstddef>
#include <cstdint>

class IDigest : public ILibObject {
public:
    virtual int GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
    // *len: room on input, size on output.
    virtual int GetParam(uint32_t type, void* out, uint32_t* len, uint32_t* format) = 0;
    virtual int GetBlockSize() const = 0;
    virtual int GetDigestSize() const = 0;
    virtual int GetStateSize() const = 0;
    virtual int Init(const void* param, size_t paramLen) = 0;
    virtual int Update(const void* data, size_t len) = 0;
    virtual int Final() = 0;
    // Ends the message with bitCount (0..7) more bits taken from lastByte.
    virtual int FinalBits(uint8_t lastByte, uint32_t bitCount) = 0;
    // Writes min(len, digest size) bytes; no size is reported back.
    virtual int GetDigest(void* out, size_t len) = 0;
    // Compares min(len, digest size) bytes in constant time; len 0 is a mismatch.
    virtual int VerifyDigest(const void* expected, size_t len) = 0;
};

class IHash : public IDigest {
public:
    // Replaces *out (releasing what it held) by an independent copy of this object.
    virtual int Clone(IHash** out) = 0;
};

class IKeyedDigest : public IDigest {
public:
    // Null pointers are skipped.
    virtual void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) = 0;
    virtual int SetKey(const void* key, uint32_t bits) = 0;
    virtual int Clone(IKeyedDigest** out) = 0;
};

// Hash objects by AlgId (category 0x02, algorithm number in byte 0).
int createHashCtx(AlgId algId, IHash** out);
// The SHA-1 and SHA-2 part of createHashCtx (numbers 18..24).
int createSHAHashCtx(AlgId algId, IHash** out);

// Keyed digests (MACs) by AlgId (category 0x03 or 0x0C, MAC mode in byte 2).
int createKeyedDigestCtx(AlgId algId, IKeyedDigest** out);

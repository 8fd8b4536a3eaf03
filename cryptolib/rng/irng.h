#pragma once
// Random-generator interface. A generator comes from createRngCtx unseeded; Init seeds it,
// Generate/GenerateByte/GenerateBit draw from it, Release ends it. State-changing calls are
// serialised inside the object; CheckReady, GetAlgId, GetStrength and GetParamCount take no lock.
#include "common/object.h"
#include "common/status.h"

#include <cstdint>

class IRNG : public ILibObject {
public:
    // Seeds (again); no seed (null, 0) draws everything from the generator's entropy source.
    virtual int Init(const uint8_t* seed, uint32_t seedLen) = 0;
    // SC_OK once seeded, SC_BAD_SEQUENCE before.
    virtual int CheckReady() const = 0;
    // One request of one byte; 0 when not seeded or when the request failed.
    virtual bool GenerateBit() = 0;
    virtual uint8_t GenerateByte() = 0;
    // SC_BAD_SEQUENCE before Init, SC_NULL_ARG for a null buffer or length 0, else the
    // request's status. A failed request leaves the buffer zeroed.
    virtual int Generate(uint8_t* out, uint32_t len) = 0;
    virtual uint32_t GetStrength() const = 0;
    virtual uint32_t GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) = 0;
};

// SetParam types; numeric values travel as 8 bytes, least significant first.
enum : uint32_t {
    RNG_PARAM_SBOX = 0,
    RNG_PARAM_KEY = 1,
    RNG_PARAM_MDS = 2,
    RNG_PARAM_ADDITIONAL_INPUT = 3,
    RNG_PARAM_PERSONALIZATION = 4,
    RNG_PARAM_RESEED_INTERVAL = 5,
    RNG_PARAM_MAX_REQUEST_SIZE = 6,
};

// Generator families (byte 0 of a category-0x07 AlgId).
enum : uint8_t {
    RNG_FAMILY_GOST34311 = 0x60,
    RNG_FAMILY_BLOCK = 0x61,
    RNG_FAMILY_TEST = 0x62,
    RNG_FAMILY_SIMPLE = 0x63,
    RNG_FAMILY_HASH = 0x64,
    RNG_FAMILY_HMAC = 0x65,
    RNG_FAMILY_NONE = 0x66,
    RNG_FAMILY_RDRAND = 0x67,
};

constexpr uint64_t RNG_DEFAULT_RESEED_INTERVAL = uint64_t(1) << 48;
constexpr uint64_t RNG_DEFAULT_MAX_REQUEST = 65536;

int createRngCtx(AlgId id, IRNG** out);

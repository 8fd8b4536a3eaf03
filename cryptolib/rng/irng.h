#pragma once
#include "common/object.h"

#include <cstdint>

// Random-generator interface. Every operation is serialised inside the object.
class IRNG : public ILibObject {
public:
    // Instantiates the generator; no seed (null, 0) draws entropy from the library's sources.
    virtual int Init(const uint8_t* seed, uint32_t seedLen) = 0;
    // Fills the buffer: 0, SC_BAD_SEQUENCE before Init, SC_NULL_ARG for a null buffer.
    virtual int Generate(uint8_t* out, uint32_t len) = 0;
};

int createRngCtx(AlgId id, IRNG** out);

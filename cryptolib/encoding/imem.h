#pragma once
// Message encoding methods (category 0x0B): the signature encodings EMSA1..EMSA4, the
// message-recovery encodings EMSR1 and EMSR3, the encryption encodings EME1 (PKCS #1 v1.5)
// and EME2 (OAEP), and the encryption encoding of DSTU 9041.
//
// Blocks are handed out and taken in least-significant-byte-first order (the byte order of
// the library's numbers), except the DSTU 9041 block, which keeps its standard order. Salts,
// seeds and padding strings come from the caller through SetParam: no object draws random
// bytes. Encode and Finish write the block length to *outLength and never read it: the caller
// sizes out from emBits.
#include "common/object.h"

#include <cstdint>

class IMEM : public ILibObject {
public:
    // One-shot encoding of the whole message for a representative of emBits bits.
    virtual int Encode(const void* message, uint32_t messageLength, uint32_t emBits, void* out,
                       uint32_t* outLength) = 0;
    // Streaming form of Encode: Start restarts, Update absorbs, Finish writes the block.
    virtual int Start(const void* data, uint32_t length) = 0;
    virtual int Update(const void* data, uint32_t length) = 0;
    virtual int Finish(uint32_t emBits, void* out, uint32_t* outLength) = 0;
    // Recovers the message (or its recoverable part) from a block.
    virtual int Decode(const void* block, uint32_t blockLength, uint32_t emBits, void* out,
                       uint32_t* outLength) = 0;
    // 0 when block is the encoding of message for emBits.
    virtual int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
                       uint32_t emBits) = 0;
    virtual int GetParamCount() const = 0;
    virtual int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) = 0;
};

// Builds the encoding object named by byte 0 of a category 0x0B identifier over the hash of
// byte 1 (byte 2 selects the size of the DSTU 9041 encoding).
int createMEMCtx(AlgId id, IMEM** out);

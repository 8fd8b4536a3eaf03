#pragma once
// GOST 34.311-95 (GOST R 34.11-94) hash core: 32-byte blocks, 256-bit checksum and length,
// the step function over an embedded GOST 28147-89 core whose S-box is a parameter.
// Byte strings and 256-bit values correspond little-endian (byte 0 least significant).
#include "hash/hashing_cache.h"
#include "symmetric/gost28147.h"

#include <cstddef>
#include <cstdint>

// A running GOST 34.311-95 hash as plain data, over round tables it does not hold (the
// S-box's, shared and never changed while in use): a copy of a running hash is one copy of
// these few words. The engine's digest keeps it in OpenSSL's context data, which OpenSSL
// copies by itself at every HMAC step. Same steps and results as CGOST3431195.
struct Gost34311Chain {
    using Tables = const uint32_t (*)[256];
    uint32_t sum[9]; // the checksum, its carry in word 8
    uint8_t H[32];   // chaining value
    uint32_t len[8]; // block count, then the bit length
    uint8_t buffer[32];
    uint32_t count;  // bytes pending in buffer

    // Starts a message from the zero starting vector.
    void Init();
    void Update(Tables t, const uint8_t* data, size_t n);
    // Ends the message and writes the 32-byte digest.
    void Final(Tables t, uint8_t* digest);
};

class CGOST3431195 : public THashingCache<32>, public CHashUnifier {
public:
    static constexpr uint32_t BLOCK_SIZE = 32;
    static constexpr uint32_t DIGEST_SIZE = 32;
    static constexpr uint32_t STATE_SIZE = 32;
    static constexpr int PARAM_COUNT = 5;
    static constexpr uint32_t KEY_BITS = 256;

    CGOST3431195();
    CGOST3431195(const CGOST3431195&) = default;
    CGOST3431195& operator=(const CGOST3431195&) = default;
    ~CGOST3431195() override;

    void ProcessBlocks(const uint8_t* data, size_t nBlocks) override;

    // Starts a message from the 32-byte starting vector (zeros when null); the S-box stays.
    void Init(const uint8_t* startingVector = nullptr);
    // The object's Init: paramLen 0 (param null) or 32.
    int Start(const uint8_t* param, size_t paramLen);
    // Ends the message with the bitCount low-order bits of lastByte; the digest is then H.
    int FinalBits(uint8_t lastByte, uint32_t bitCount);
    void GetDigest(uint8_t* out, size_t len) const;

    // 0 S-box, 1 pending partial block, 2 length counter, 3 checksum, 4 chaining value.
    int GetParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t* format) const;
    int SetParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format);

    void Assign(const CGOST3431195& src);

    // H <- chi(M, H), the step function of the standard.
    void Step(const uint8_t* m);

    uint32_t sum[16];  // words 0..7 the checksum, 8 its carry, 9..15 spare
    uint8_t H[32];     // chaining value
    uint32_t len[8];   // while absorbing: 128-bit block count; after FinalBits: bit length
    CGOST2814789 cipher;

private:
    void addToSum(const uint8_t* block);
};

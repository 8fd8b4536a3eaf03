#pragma once
// DES (FIPS 46-3) and triple DES in EDE form with two or three keys (SP 800-67). Byte 0 of
// a block or key carries bits 1..8 of the standard's numbering. The direction lives in the
// key schedule: one block operation encrypts or decrypts as the schedule was built.
#include "common/memaligner.h"
#include "common/status.h"

#include <cstdint>
#include <cstring>

struct DesTables {
    uint32_t SP[8][64];      // S-box i and the permutation P, for the 6-bit input
    uint64_t ip[8][256];     // initial permutation, per input byte
    uint64_t fp[8][256];     // final permutation, per input byte
};
extern const DesTables kDesTables;

class CDes : public TMemAligner16 {
public:
    static constexpr uint32_t kBlockSize = 8;
    static constexpr uint32_t kMaxKeyBytes = 8;
    static constexpr int kParamCount = 0;

    CDes() = default;
    virtual ~CDes();

    static int CheckKey(uint32_t bits) { return bits == 64 ? SC_OK : SC_BAD_SIZE; }
    static void KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits);
    int KeySize() const { return 8; }
    void Key(const uint8_t* key, uint32_t, bool encrypt) { ExpandKey(keySchedule, key, encrypt); }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) { return SC_BAD_PARAM_TYPE; }
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) const { return SC_BAD_PARAM_TYPE; }

    void EncryptBlock(const uint8_t* in, uint8_t* out) const
    {
        uint32_t l, r;
        InitialPermutation(in, l, r);
        DesRounds(l, r, keySchedule);
        FinalPermutation(l, r, out);
    }
    void DecryptBlock(const uint8_t* in, uint8_t* out) const { EncryptBlock(in, out); }

    // The 16 round keys as eight 6-bit groups each (S-box 1 first), in the order of the
    // direction asked for.
    static void ExpandKey(uint8_t schedule[16][8], const uint8_t* key, bool encrypt);
    static void InitialPermutation(const uint8_t* in, uint32_t& l, uint32_t& r)
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= kDesTables.ip[i][in[i]];
        l = uint32_t(v >> 32);
        r = uint32_t(v);
    }
    // Input: the halves as the rounds leave them (the standard's R16 then L16).
    static void FinalPermutation(uint32_t l, uint32_t r, uint8_t* out)
    {
        const uint8_t b[8] = { uint8_t(l >> 24), uint8_t(l >> 16), uint8_t(l >> 8), uint8_t(l), uint8_t(r >> 24),
            uint8_t(r >> 16), uint8_t(r >> 8), uint8_t(r) };
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= kDesTables.fp[i][b[i]];
        for (int i = 0; i < 8; ++i)
            out[i] = uint8_t(v >> (56 - 8 * i));
    }
    // Sixteen rounds; on return (l, r) = (R16, L16), the input of the final permutation and,
    // unchanged, of the next DES of a triple.
    static void DesRounds(uint32_t& l, uint32_t& r, const uint8_t k[16][8])
    {
        const auto& SP = kDesTables.SP;
        for (int i = 0; i < 16; ++i) {
            const uint8_t* ki = k[i];
            const uint32_t f = SP[0][(rotr(r, 27) ^ ki[0]) & 63] ^ SP[1][(rotr(r, 23) ^ ki[1]) & 63]
                ^ SP[2][(rotr(r, 19) ^ ki[2]) & 63] ^ SP[3][(rotr(r, 15) ^ ki[3]) & 63]
                ^ SP[4][(rotr(r, 11) ^ ki[4]) & 63] ^ SP[5][(rotr(r, 7) ^ ki[5]) & 63]
                ^ SP[6][(rotr(r, 3) ^ ki[6]) & 63] ^ SP[7][(rotr(r, 31) ^ ki[7]) & 63];
            const uint32_t t = l ^ f;
            l = r;
            r = t;
        }
        const uint32_t t = l;
        l = r;
        r = t;
    }

protected:
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    uint8_t keySchedule[16][8] {};
};

class CTripleDes : public CDes {
public:
    static constexpr uint32_t kMaxKeyBytes = 24;

    ~CTripleDes() override;

    static int CheckKey(uint32_t bits) { return bits == 128 || bits == 192 ? SC_OK : SC_BAD_SIZE; }
    static void KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits);
    // Triple DES reports its key length in bits.
    int KeySize() const { return int(keyBits); }
    void Key(const uint8_t* key, uint32_t bits, bool encrypt);

    void EncryptBlock(const uint8_t* in, uint8_t* out) const
    {
        uint32_t l, r;
        InitialPermutation(in, l, r);
        DesRounds(l, r, keySchedules[0]);
        DesRounds(l, r, keySchedules[1]);
        DesRounds(l, r, keySchedules[2]);
        FinalPermutation(l, r, out);
    }
    void DecryptBlock(const uint8_t* in, uint8_t* out) const { EncryptBlock(in, out); }

private:
    uint8_t keySchedules[3][16][8] {};
    uint32_t keyBits = 192;
    uint32_t keyBytes = 24;
};

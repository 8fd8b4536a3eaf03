/*
 * Encrypts and decrypts 8-byte blocks as four 16-bit words, using the 64 subkeys in K. SetKey must
 * come first; after that the block methods only read the object. Encryption runs 16 mix steps with
 * a mash after the fifth and the eleventh, and decryption undoes them in reverse order with rmix
 * and rmash.
 */
#pragma once
// RC2 (RFC 2268): 64-bit blocks, keys of 40 to 1024 bits whose effective length is the key
// length itself.
#include "common/memaligner.h"
#include "common/status.h"

#include <cstdint>
#include <cstring>

class CRC2 : public TMemAligner16 {
public:
    static constexpr uint32_t kBlockSize = 8;
    static constexpr uint32_t kMaxKeyBytes = 128;
    static constexpr int kParamCount = 0;

    CRC2() = default;
    virtual ~CRC2();

    static int CheckKey(uint32_t bits) { return bits >= 40 && bits <= 1024 ? SC_OK : SC_BAD_SIZE; }
    static void KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits);
    int KeySize() const { return 128; }
    // Both directions share one expanded key.
    void Key(const uint8_t* key, uint32_t bits, bool) { SetKey(key, bits); }
    int SetKey(const uint8_t* key, uint32_t bits);
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) { return SC_BAD_PARAM_TYPE; }
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) const { return SC_BAD_PARAM_TYPE; }

    void EncryptBlock(const uint8_t* in, uint8_t* out) const
    {
        uint16_t R[4];
        load(in, R);
        // The 16 mix calls take four subkeys each, so j runs from 0 to 64.
        int j = 0;
        for (int i = 0; i < 5; ++i)
            mix(R, j);
        mash(R);
        for (int i = 0; i < 6; ++i)
            mix(R, j);
        mash(R);
        for (int i = 0; i < 5; ++i)
            mix(R, j);
        store(R, out);
    }
    void DecryptBlock(const uint8_t* in, uint8_t* out) const
    {
        uint16_t R[4];
        load(in, R);
        // Starts at the last subkey mix used and ends at -1, so j has to be signed.
        int j = 63;
        for (int i = 0; i < 5; ++i)
            rmix(R, j);
        rmash(R);
        for (int i = 0; i < 6; ++i)
            rmix(R, j);
        rmash(R);
        for (int i = 0; i < 5; ++i)
            rmix(R, j);
        store(R, out);
    }

private:
    static void load(const uint8_t* in, uint16_t* R)
    {
        for (int i = 0; i < 4; ++i)
            R[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
    }
    static void store(const uint16_t* R, uint8_t* out)
    {
        for (int i = 0; i < 4; ++i) {
            out[2 * i] = uint8_t(R[i]);
            out[2 * i + 1] = uint8_t(R[i] >> 8);
        }
    }
    static uint16_t rol(uint16_t x, int s) { return uint16_t((x << s) | (x >> (16 - s))); }
    static uint16_t ror(uint16_t x, int s) { return uint16_t((x >> s) | (x << (16 - s))); }
    void mix(uint16_t* R, int& j) const
    {
        static constexpr int s[4] = { 1, 2, 3, 5 };
        for (int i = 0; i < 4; ++i) {
            const uint16_t a = R[(i + 3) & 3], b = R[(i + 2) & 3], c = R[(i + 1) & 3];
            // Where a bit of a is 1 the bit of b is added, otherwise that of c. Words already
            // updated in this call feed the later ones.
            R[i] = rol(uint16_t(R[i] + K[j++] + (a & b) + (~a & c)), s[i]);
        }
    }
    void mash(uint16_t* R) const
    {
        // The low six bits of the preceding word pick the subkey, which keeps the index inside K.
        for (int i = 0; i < 4; ++i)
            R[i] = uint16_t(R[i] + K[R[(i + 3) & 3] & 63]);
    }
    void rmix(uint16_t* R, int& j) const
    {
        static constexpr int s[4] = { 1, 2, 3, 5 };
        // Goes from word 3 down so that the other three words hold the values mix saw; the
        // rotation is undone first because mix did it last.
        for (int i = 3; i >= 0; --i) {
            const uint16_t a = R[(i + 3) & 3], b = R[(i + 2) & 3], c = R[(i + 1) & 3];
            R[i] = uint16_t(ror(R[i], s[i]) - K[j--] - (a & b) - (~a & c));
        }
    }
    void rmash(uint16_t* R) const
    {
        // R[3] is restored first, while R[2] still holds the value that chose its subkey.
        for (int i = 3; i >= 0; --i)
            R[i] = uint16_t(R[i] - K[R[(i + 3) & 3] & 63]);
    }

    uint8_t expandedKey[128] {};
    uint16_t K[64] {}; // expandedKey as little-endian subkeys
};

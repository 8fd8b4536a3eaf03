#pragma once
// GOST 28147-89 block cipher core: 256-bit key, 64-bit block, loadable S-box.
// Knows no modes: it holds the key, the S-box folded into four round tables and one
// work register, and transforms that register in place. Owners key it by writing `key`.
#include "common/memaligner.h"

#include <cstdint>
#include <cstring>

class CGOST2814789 : public TMemAligner16 {
public:
    static constexpr uint32_t SBOX_BYTES = 128;   // format 0: eight rows of sixteen entries
    static constexpr uint32_t TABLES_BYTES = 4096; // format 3: the expanded tables

    // The DSTU 4145-2002 default long-term key element, one entry per byte, row 0 first.
    static const uint8_t kDefaultSBox[SBOX_BYTES];
    // The round tables of the default S-box, expanded once per process and never changed.
    static const uint32_t (*DefaultTables())[256];

    CGOST2814789();
    CGOST2814789(const CGOST2814789&) = default;
    // Copies as one block: hash objects copy their core at every copied context.
    CGOST2814789& operator=(const CGOST2814789& src);
    virtual ~CGOST2814789();

    // Checks that every row is a permutation of 0..15 and only then rebuilds the tables.
    int LoadSBox(const uint8_t* sbox);
    // Type 0 only: the S-box in format 0 (128 bytes), 1, 2, 4 (64 bytes, packed) or 3 (tables).
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format);
    // Type 0: the expanded tables (format 3).
    int GetParam(uint32_t type, void* out, uint32_t* len, uint32_t* format) const;

    // In place on blockBuffer. The result of EncryptBlock/DecryptBlock is read word 1 first
    // (see StoreResult); MacStep leaves N1 in word 0 and N2 in word 1.
    void EncryptBlock();
    void DecryptBlock();
    void MacStep();
    // n independent blocks from in to out (same byte layout as Encrypt/StoreResult; in may equal
    // out), four at a time so that the lanes' table reads overlap. blockBuffer is not touched.
    void EncryptBlocks(uint8_t* out, const uint8_t* in, size_t n) const;
    void DecryptBlocks(uint8_t* out, const uint8_t* in, size_t n) const;

    // Key bytes as eight little-endian words.
    void SetKeyBytes(const uint8_t* k32)
    {
        for (int i = 0; i < 8; ++i)
            key[i] = load32(k32 + 4 * i);
    }
    // Block bytes 0..3 into word 0 (N1), 4..7 into word 1 (N2).
    void LoadBlock(const uint8_t* in8)
    {
        blockBuffer[0] = load32(in8);
        blockBuffer[1] = load32(in8 + 4);
    }
    // The result of EncryptBlock/DecryptBlock as bytes: word 1 first.
    void StoreResult(uint8_t* out8) const
    {
        store32(out8, blockBuffer[1]);
        store32(out8 + 4, blockBuffer[0]);
    }

    static uint32_t load32(const uint8_t* p)
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v; // little-endian host
    }
    static void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

    uint32_t key[8];
    uint32_t sboxTables[4][256];
    uint32_t blockBuffer[2];

private:
    template <unsigned L>
    void cryptLanes(uint8_t* out, const uint8_t* in, const uint8_t* order) const;

    // The round function: the four tables hold the S-box and the rotation by 11. Indexing from a
    // 64-bit copy spares the zero extensions of the four indices.
    uint32_t f(uint32_t x32) const
    {
        const uint64_t x = x32;
        return sboxTables[0][x & 0xFF] ^ sboxTables[1][(x >> 8) & 0xFF] ^ sboxTables[2][(x >> 16) & 0xFF]
            ^ sboxTables[3][x >> 24];
    }
};

static_assert(sizeof(uint32_t) * 4 * 256 == CGOST2814789::TABLES_BYTES);

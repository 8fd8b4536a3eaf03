/*
 * Runs a 32-round Feistel cipher whose round function is four table lookups joined by XOR. Loading
 * an S-box rebuilds these tables, and every later block uses them. Blocks take one of two paths:
 * EncryptBlock, DecryptBlock and MacStep work in place on blockBuffer, while EncryptBlocks and
 * DecryptBlocks go from buffer to buffer through cryptLanes. Both paths read the same key and
 * tables, so these must be set before the first block and stay unchanged during a call.
 */
#include "symmetric/gost28147.h"

#include "common/status.h"
#include "common/wipe.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the GOST word layout assumes a little-endian host");

// DSTU 4145-2002 default long-term key element (packed form begins A9 D6 EB 45 F1 3C 70 82).
const uint8_t CGOST2814789::kDefaultSBox[SBOX_BYTES] = {
    0x0A, 0x09, 0x0D, 0x06, 0x0E, 0x0B, 0x04, 0x05, 0x0F, 0x01, 0x03, 0x0C, 0x07, 0x00, 0x08, 0x02,
    0x08, 0x00, 0x0C, 0x04, 0x09, 0x06, 0x07, 0x0B, 0x02, 0x03, 0x01, 0x0F, 0x05, 0x0E, 0x0A, 0x0D,
    0x0F, 0x06, 0x05, 0x08, 0x0E, 0x0B, 0x0A, 0x04, 0x0C, 0x00, 0x03, 0x07, 0x02, 0x09, 0x01, 0x0D,
    0x03, 0x08, 0x0D, 0x09, 0x06, 0x0B, 0x0F, 0x00, 0x02, 0x05, 0x0C, 0x0A, 0x04, 0x0E, 0x01, 0x07,
    0x0F, 0x08, 0x0E, 0x09, 0x07, 0x02, 0x00, 0x0D, 0x0C, 0x06, 0x01, 0x05, 0x0B, 0x04, 0x03, 0x0A,
    0x02, 0x08, 0x09, 0x07, 0x05, 0x0F, 0x00, 0x0B, 0x0C, 0x01, 0x0D, 0x0E, 0x0A, 0x03, 0x06, 0x04,
    0x03, 0x08, 0x0B, 0x05, 0x06, 0x04, 0x0E, 0x0A, 0x02, 0x0C, 0x01, 0x07, 0x09, 0x0F, 0x0D, 0x00,
    0x01, 0x02, 0x03, 0x0E, 0x06, 0x0D, 0x0B, 0x08, 0x0F, 0x0A, 0x0C, 0x05, 0x07, 0x09, 0x00, 0x04,
};

namespace {

// The four lookup tables of an S-box (already checked): entry x of table k is the S-box
// output of byte k of the word, placed there and rotated left by 11.
void expandSBox(const uint8_t* sbox, uint32_t (&tables)[4][256])
{
    // Rows 2k and 2k + 1 of the S-box substitute the low and high nibble of byte k.
    for (int k = 0; k < 4; ++k) {
        const uint8_t* lo = sbox + 16 * (2 * k);
        const uint8_t* hi = sbox + 16 * (2 * k + 1);
        for (uint32_t x = 0; x < 256; ++x) {
            // For k = 0, a low entry of 5 and a high entry of 3 give 0x35, stored as 0x35 << 11 =
            // 0x1A800. The four tables fill separate bit positions, so f can join their entries
            // with XOR.
            const uint32_t s = (uint32_t(hi[x >> 4]) << 4 | lo[x & 15]) << (8 * k);
            tables[k][x] = std::rotl(s, 11);
        }
    }
}

// Wraps the array so that the initializer in DefaultTables can return it by value.
struct SBoxTables {
    uint32_t t[4][256];
};

} // namespace

// Every object starts with the default S-box: its tables are expanded once per process and
// copied, since hash objects are made per message and per copied context.
const uint32_t (*CGOST2814789::DefaultTables())[256]
{
    // A local static is initialized on first use, and the language makes concurrent first calls
    // wait for it. The source table is constant data, so this also works while other static
    // objects are being constructed.
    static const SBoxTables defaults = [] {
        SBoxTables d;
        expandSBox(kDefaultSBox, d.t);
        return d;
    }();
    return defaults.t;
}

// A new object has an all-zero key and the default S-box; the owner has to set the key before
// using it.
CGOST2814789::CGOST2814789() : key {}, blockBuffer {}
{
    std::memcpy(sboxTables, DefaultTables(), sizeof(sboxTables));
}

CGOST2814789& CGOST2814789::operator=(const CGOST2814789& src)
{
    // memcpy must not be given overlapping ranges, so self-assignment is skipped.
    if (this != &src) {
        std::memcpy(key, src.key, sizeof(key));
        std::memcpy(sboxTables, src.sboxTables, sizeof(sboxTables));
        std::memcpy(blockBuffer, src.blockBuffer, sizeof(blockBuffer));
    }
    return *this;
}

CGOST2814789::~CGOST2814789()
{
    secureWipe(key, sizeof(key));
    secureWipe(blockBuffer, sizeof(blockBuffer));
}

int CGOST2814789::LoadSBox(const uint8_t* sbox)
{
    if (sbox == nullptr)
        return SC_NULL_ARG;
    // Entries above 15 would spill into the neighbouring nibble when expandSBox packs two of them
    // into a byte.
    for (uint32_t i = 0; i < SBOX_BYTES; ++i)
        if (sbox[i] > 15)
            return SC_BAD_PARAM_LENGTH;
    // With all entries in 0..15, sixteen values without a repeat are a permutation. The tables are
    // still untouched here, so a rejected S-box leaves the previous one in force.
    for (int r = 0; r < 8; ++r) {
        const uint8_t* row = sbox + 16 * r;
        for (int i = 0; i < 16; ++i)
            for (int j = i + 1; j < 16; ++j)
                if (row[i] == row[j])
                    return SC_BAD_PARAM_LENGTH;
    }
    expandSBox(sbox, sboxTables);
    return SC_OK;
}

// Formats 0, 1, 2 and 4 are brought to one entry per byte and go through the checks of LoadSBox;
// format 3 replaces the tables directly. A zero length is reported with a different code from any
// other wrong length.
int CGOST2814789::SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format)
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    if (len == 0)
        return SC_BAD_PARAM_LENGTH;
    const auto* in = static_cast<const uint8_t*>(data);
    uint8_t sbox[SBOX_BYTES];
    switch (format) {
    case 0:
        if (len != SBOX_BYTES)
            return SC_BAD_LENGTH;
        return LoadSBox(in);
    case 1:
    case 4: {
        if (len != 64)
            return SC_BAD_LENGTH;
        // Byte j of row r holds entries 2j and 2j+1; format 1 puts the first in the high nibble.
        const int firstShift = format == 1 ? 4 : 0;
        // The byte 0x3C yields the entries 3, 12 in format 1 and 12, 3 in format 4.
        for (int i = 0; i < 64; ++i) {
            sbox[2 * i] = (in[i] >> firstShift) & 15;
            sbox[2 * i + 1] = (in[i] >> (4 - firstShift)) & 15;
        }
        return LoadSBox(sbox);
    }
    case 2:
        if (len != 64)
            return SC_BAD_LENGTH;
        // Format 2 stores rows in pairs: byte c of group p has column c of row 2p in its low
        // nibble and of row 2p + 1 in its high one. For example, in[18] (p = 1, c = 2) fills
        // sbox[34] and sbox[50].
        for (int p = 0; p < 4; ++p)
            for (int c = 0; c < 16; ++c) {
                const uint8_t b = in[16 * p + c];
                sbox[16 * (2 * p) + c] = b & 15;
                sbox[16 * (2 * p + 1) + c] = b >> 4;
            }
        return LoadSBox(sbox);
    case 3:
        if (len != TABLES_BYTES)
            return SC_BAD_LENGTH;
        // Takes the words in host order, the layout GetParam writes, so exported tables can be
        // loaded back.
        std::memcpy(sboxTables, in, TABLES_BYTES);
        return SC_OK;
    default:
        return SC_BAD_FORMAT;
    }
}

int CGOST2814789::GetParam(uint32_t type, void* out, uint32_t* len, uint32_t* format) const
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (len == nullptr || format == nullptr)
        return SC_NULL_ARG;
    // The size check comes before the check of out, so a caller can pass a null out with *len = 0
    // to learn the needed size. *format is written only on success.
    if (*len < TABLES_BYTES) {
        *len = TABLES_BYTES;
        return SC_BAD_LENGTH;
    }
    if (out == nullptr)
        return SC_NULL_ARG;
    std::memcpy(out, sboxTables, TABLES_BYTES);
    *len = TABLES_BYTES;
    *format = 3;
    return SC_OK;
}

// Eight rounds with the key words in ascending (0..7) or descending (7..0) order; the two halves
// swap roles each round instead of being exchanged.
#define GOST_UP(a, b)                                                                                                  \
    b ^= f(a + k0);                                                                                                    \
    a ^= f(b + k1);                                                                                                    \
    b ^= f(a + k2);                                                                                                    \
    a ^= f(b + k3);                                                                                                    \
    b ^= f(a + k4);                                                                                                    \
    a ^= f(b + k5);                                                                                                    \
    b ^= f(a + k6);                                                                                                    \
    a ^= f(b + k7)
// Undoes GOST_UP when the two halves are passed in swapped places: its first step repeats the last
// XOR of GOST_UP, with k7, and so on back to k0. Encryption and decryption both depend on this
// pairing.
#define GOST_DOWN(a, b)                                                                                                \
    b ^= f(a + k7);                                                                                                    \
    a ^= f(b + k6);                                                                                                    \
    b ^= f(a + k5);                                                                                                    \
    a ^= f(b + k4);                                                                                                    \
    b ^= f(a + k3);                                                                                                    \
    a ^= f(b + k2);                                                                                                    \
    b ^= f(a + k1);                                                                                                    \
    a ^= f(b + k0)

// Declares the locals k0..k7, a and b that the round macros use by name, so it must come first and
// only once in a function. The macros then work on locals, and blockBuffer is written back at the
// end.
#define GOST_LOAD_KEY                                                                                                  \
    const uint32_t k0 = key[0], k1 = key[1], k2 = key[2], k3 = key[3], k4 = key[4], k5 = key[5], k6 = key[6],          \
                   k7 = key[7];                                                                                        \
    uint32_t a = blockBuffer[0], b = blockBuffer[1]

// Runs 24 rounds with ascending keys and 8 with descending ones. The halves are not exchanged at
// the end, which is why StoreResult emits word 1 first. To decrypt, the result has to pass through
// StoreResult and LoadBlock; calling DecryptBlock straight on the register would start with the
// halves in the wrong places.
void CGOST2814789::EncryptBlock()
{
    GOST_LOAD_KEY;
    GOST_UP(a, b);
    GOST_UP(a, b);
    GOST_UP(a, b);
    GOST_DOWN(a, b);
    blockBuffer[0] = a;
    blockBuffer[1] = b;
}

// Uses the key words in the reverse order of EncryptBlock: the first GOST_UP cancels its final
// GOST_DOWN, then each GOST_DOWN cancels one GOST_UP.
void CGOST2814789::DecryptBlock()
{
    GOST_LOAD_KEY;
    GOST_UP(a, b);
    GOST_DOWN(a, b);
    GOST_DOWN(a, b);
    GOST_DOWN(a, b);
    blockBuffer[0] = a;
    blockBuffer[1] = b;
}

// Sixteen rounds, the first half of EncryptBlock. The halves keep their places, so the next block
// can be XORed into blockBuffer word for word before another call.
void CGOST2814789::MacStep()
{
    GOST_LOAD_KEY;
    GOST_UP(a, b);
    GOST_UP(a, b);
    blockBuffer[0] = a;
    blockBuffer[1] = b;
}

namespace {
// Key word of each of the 32 rounds.
constexpr uint8_t kEncOrder[32] = { 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5,
    4, 3, 2, 1, 0 };
// This is kEncOrder read backwards; the direction of cryptLanes depends on nothing else.
constexpr uint8_t kDecOrder[32] = { 0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5,
    4, 3, 2, 1, 0 };
} // namespace

// L blocks side by side; the rounds are unrolled so that the lanes stay in registers.
template <unsigned L>
void CGOST2814789::cryptLanes(uint8_t* out, const uint8_t* in, const uint8_t* order) const
{
    // All lanes are loaded before any is stored, which is what lets in equal out.
    uint32_t a[L], b[L];
#pragma GCC unroll 4
    for (unsigned l = 0; l < L; ++l) {
        a[l] = load32(in + 8 * l);
        b[l] = load32(in + 8 * l + 4);
    }
#pragma GCC unroll 16
    for (unsigned r = 0; r < 32; r += 2) {
        // One pass does two rounds, the first changing b and the second a, so the halves never
        // need an exchange. Lanes share only the key words and the tables.
        const uint32_t k0 = key[order[r]], k1 = key[order[r + 1]];
#pragma GCC unroll 4
        for (unsigned l = 0; l < L; ++l)
            b[l] ^= f(a[l] + k0);
#pragma GCC unroll 4
        for (unsigned l = 0; l < L; ++l)
            a[l] ^= f(b[l] + k1);
    }
#pragma GCC unroll 4
    for (unsigned l = 0; l < L; ++l) {
        // Word order matches StoreResult: b goes first.
        store32(out + 8 * l, b[l]);
        store32(out + 8 * l + 4, a[l]);
    }
}

void CGOST2814789::EncryptBlocks(uint8_t* out, const uint8_t* in, size_t n) const
{
    // Full groups of four go first and the rest one by one: n = 6 makes one four-lane call and two
    // single ones, n = 0 writes nothing.
    for (; n >= 4; n -= 4, in += 32, out += 32)
        cryptLanes<4>(out, in, kEncOrder);
    for (; n > 0; --n, in += 8, out += 8)
        cryptLanes<1>(out, in, kEncOrder);
}

void CGOST2814789::DecryptBlocks(uint8_t* out, const uint8_t* in, size_t n) const
{
    // Same split as in EncryptBlocks; blocks do not depend on each other, so grouping does not
    // change the output.
    for (; n >= 4; n -= 4, in += 32, out += 32)
        cryptLanes<4>(out, in, kDecOrder);
    for (; n > 0; --n, in += 8, out += 8)
        cryptLanes<1>(out, in, kDecOrder);
}

#undef GOST_UP
#undef GOST_DOWN
#undef GOST_LOAD_KEY

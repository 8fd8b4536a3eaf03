#pragma once
// DSTU 7624 key wrap over Kalyna: T_DSTU7624_KW wraps whole blocks (normally ending with an
// all-zero integrity block), T_DSTU7624_KW_P wraps data of any bit length after appending
// its bit length, a 1 bit and zero bits to a block boundary and the all-zero block. The reader
// also takes UAPKI's form, which leaves the 1 bit out where the length field ends on a block
// boundary (see RemoveWrapPadding).
//
// The block buffer is allocated by the first data (SC_ALLOC_FAILED when that fails).
//
// The wrap is 6(n-1) rounds over the n half-blocks of the collected data: each round
// encrypts the register with the first following half-block. The half-blocks after the
// register are kept as a ring, so no round moves the data.
#include "symmetric/kalyna_modes.h"

#include <algorithm>
#include <cstdlib>

template <class K, bool Padded>
class TKalynaKeyWrap : public TKalynaModeBase<K> {
    using Base = TKalynaModeBase<K>;

public:
    static constexpr uint32_t B = K::BlockBytes;
    static constexpr uint32_t H = B / 2;
    static constexpr bool kModeTraitA = !Padded;
    static constexpr bool kModeTraitB = true;
    static constexpr uint32_t kInitialBlocks = 1024;
    // Collected data is limited so that bit lengths fit in 32 bits.
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 29;

    TKalynaKeyWrap() = default;
    ~TKalynaKeyWrap() override { releaseBuffer(); }
    TKalynaKeyWrap(const TKalynaKeyWrap&) = delete;
    TKalynaKeyWrap& operator=(const TKalynaKeyWrap&) = delete;

    // --- operations for callers that drive the mode object directly --------------------

    void Restart(uint8_t direction)
    {
        this->Direction = direction;
        BlockCount = 0;
    }
    // Keys the core for wrapping (encrypt) or unwrapping, preparing the decryption keys.
    int KeyCore(const uint8_t* key, uint32_t bits, bool wrap)
    {
        if (key == nullptr)
            return SC_NULL_ARG;
        if (bits != K::KeyBytes * 8)
            return SC_BAD_LENGTH;
        this->keyCore(key, bits, wrap, true);
        BlockCount = 0;
        return SC_OK;
    }
    int AppendBlocks(const uint8_t* in, uint32_t nBlocks)
    {
        const uint64_t need = uint64_t(BlockCount) + nBlocks;
        if (need * B > kMaxBytes)
            return SC_BAD_LENGTH;
        if (need > BlockCapacity) {
            // Room for 1024 blocks on first use, so key-sized data never reallocates; twice
            // the need when it grows.
            const uint64_t cap = BlockBuffer == nullptr && need <= kInitialBlocks ? kInitialBlocks : 2 * need;
            uint8_t* grown = static_cast<uint8_t*>(std::malloc(size_t(cap) * B));
            if (grown == nullptr)
                return SC_ALLOC_FAILED;
            if (BlockCount != 0)
                std::memcpy(grown, BlockBuffer, size_t(BlockCount) * B);
            releaseBuffer();
            BlockBuffer = grown;
            BlockCapacity = uint32_t(cap);
        }
        if (nBlocks != 0)
            std::memcpy(BlockBuffer + size_t(BlockCount) * B, in, size_t(nBlocks) * B);
        BlockCount = uint32_t(need);
        return SC_OK;
    }
    // Wraps or unwraps the collected blocks plus the tail (wrapping only) into out, which
    // must hold the result; *outLen grows by the bytes written.
    int Finish(uint8_t* out, uint32_t* outLen, const uint8_t* tail, uint32_t tailLen, uint32_t lastBits)
    {
        if (out == nullptr || outLen == nullptr)
            return SC_NULL_ARG;
        if (this->Direction == 1) {
            int rc = SC_OK;
            if constexpr (Padded) {
                uint8_t pad[3 * B];
                uint32_t len = 0;
                rc = AddWrapPadding(pad, &len, tail, tailLen, lastBits);
                if (rc == SC_OK)
                    rc = AppendBlocks(pad, len / B);
                secureWipe(pad, sizeof(pad));
            } else {
                uint8_t blocks[2 * B] = {};
                uint32_t count = 1;
                if (tailLen > 0) {
                    std::memcpy(blocks, tail, tailLen);
                    blocks[tailLen] = 0x80;
                    count = 2;
                }
                rc = AppendBlocks(blocks, count);
                secureWipe(blocks, sizeof(blocks));
            }
            if (rc != SC_OK)
                return rc;
        } else if (tailLen != 0) {
            return SC_BAD_LENGTH;
        }
        uint32_t written = 0;
        const int rc = runAll(out, &written);
        *outLen += written;
        return rc;
    }

    // --- ISymCipher mode interface ----------------------------------------------------

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt)
    {
        this->keyCore(key, bits, encrypt, true);
        BlockCount = 0;
    }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        if (int rc = Base::checkIvLength(iv, len); rc != SC_OK)
            return rc;
        this->remember(iv, ivCopy); // the IV takes no part in wrapping
        return SC_OK;
    }
    int ProcessBlocks(uint8_t*, const uint8_t* in, uint32_t nBlocks) { return AppendBlocks(in, nBlocks); }

    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        const uint32_t n = inLen / B, tail = inLen % B;
        const uint32_t saved = BlockCount;
        auto fail = [&](int rc) {
            BlockCount = saved;
            return rc;
        };
        if (this->Direction != 1) {
            if (tail != 0)
                return SC_BAD_LENGTH; // wrapped data is whole blocks
            if (int rc = AppendBlocks(in, n); rc != SC_OK)
                return fail(rc);
            return runAll(out, outLen) == SC_OK ? SC_OK : fail(SC_BAD_LENGTH);
        }
        if constexpr (Padded) {
            // A partial last byte belongs to the tail: a message of whole blocks whose last
            // byte is partial keeps its last block there, taken back from the collected
            // blocks when this call brings none.
            uint32_t whole = n, tailLen = tail;
            const uint8_t* tailData = in + size_t(n) * B;
            uint8_t last[B];
            if (lastBits % 8 != 0 && tail == 0) {
                if (n != 0) {
                    whole = n - 1;
                    tailData = in + size_t(whole) * B;
                    tailLen = B;
                } else if (BlockCount != 0) {
                    --BlockCount;
                    std::memcpy(last, BlockBuffer + size_t(BlockCount) * B, B);
                    tailData = last;
                    tailLen = B;
                }
            }
            uint8_t pad[3 * B];
            uint32_t len = 0;
            int rc = AppendBlocks(in, whole);
            if (rc == SC_OK)
                rc = AddWrapPadding(pad, &len, tailData, tailLen, lastBits);
            if (rc == SC_OK)
                rc = AppendBlocks(pad, len / B);
            secureWipe(pad, sizeof(pad));
            secureWipe(last, sizeof(last));
            if (rc != SC_OK)
                return fail(rc);
        } else {
            // Without padding a partial block cannot be wrapped: refuse rather than drop it.
            if (tail != 0 && paddingType == 0)
                return SC_BAD_LENGTH;
            if (int rc = AppendBlocks(in, n); rc != SC_OK)
                return fail(rc);
            uint8_t blocks[2 * B] = {};
            uint32_t count = 0;
            if (tail != 0) {
                uint32_t len = 0;
                AddPadding<B>(blocks, &len, in + size_t(n) * B, tail, lastBits, paddingType);
                count = 1;
            }
            if (paddingType == 6 || paddingType == 14)
                std::memset(blocks + size_t(count++) * B, 0, B);
            const int rc = AppendBlocks(blocks, count);
            secureWipe(blocks, sizeof(blocks));
            if (rc != SC_OK)
                return fail(rc);
        }
        if (BlockCount == 0)
            return fail(SC_BAD_LENGTH);
        return runAll(out, outLen);
    }

    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t type) const
    {
        if constexpr (Padded) {
            (void)type;
            return RemoveWrapPadding(dataLen, lastBits, data, len);
        } else {
            if (type != 6 && type != 14)
                return ::RemovePadding<B>(dataLen, lastBits, data, len, type);
            *lastBits = 8;
            if (len < B || len % B != 0)
                return SC_BAD_LENGTH;
            *dataLen = len - B;
            return allZero(data + (len - B), B) ? SC_OK : SC_MISMATCH;
        }
    }

    // --- the permutation --------------------------------------------------------------

    // Wraps m >= 1 blocks in place and copies them to out.
    void Wrap(uint8_t* out, uint8_t* blocks, uint32_t m)
    {
        const uint32_t n = 2 * m, ringSize = n - 1;
        const uint64_t rounds = 6 * uint64_t(n - 1);
        uint8_t* reg = blocks;       // R0
        uint8_t* ring = blocks + H;  // R1 .. R(n-1), first at head
        uint32_t head = 0;
        uint8_t x[B];
        for (uint64_t t = 1; t <= rounds; ++t) {
            std::memcpy(x, reg, H);
            std::memcpy(x + H, ring + size_t(head) * H, H);
            this->LoadState(x);
            this->EncryptBlock();
            this->StoreState(x);
            std::memcpy(ring + size_t(head) * H, x, H); // left half becomes the last half-block
            head = head + 1 == ringSize ? 0 : head + 1;
            std::memcpy(reg, x + H, H);
            xorRound(reg, t);
        }
        linearize(out, reg, ring, head, ringSize);
        secureWipe(x, sizeof(x));
    }
    // Inverse of Wrap under the same key (decryption keys prepared).
    void Unwrap(uint8_t* out, uint8_t* blocks, uint32_t m)
    {
        const uint32_t n = 2 * m, ringSize = n - 1;
        const uint64_t rounds = 6 * uint64_t(n - 1);
        uint8_t* reg = blocks;
        uint8_t* ring = blocks + H;
        uint32_t head = 0;
        uint8_t y[B];
        for (uint64_t t = rounds; t >= 1; --t) {
            const uint32_t last = head == 0 ? ringSize - 1 : head - 1;
            std::memcpy(y, ring + size_t(last) * H, H);
            std::memcpy(y + H, reg, H);
            xorRound(y + H, t);
            this->LoadState(y);
            this->DecryptBlock();
            this->StoreState(y);
            head = last; // the last half-block's slot becomes R1
            std::memcpy(reg, y, H);
            std::memcpy(ring + size_t(head) * H, y + H, H);
        }
        linearize(out, reg, ring, head, ringSize);
        secureWipe(y, sizeof(y));
    }

    // Tail of a padded message: tail bits, the H-byte length field, a 1 bit, zeros to a block
    // boundary, one all-zero block; len receives the bytes written (two or three blocks). The
    // tail is below a block, or a whole block whose last byte is partial. The 1
    // bit is written at every length, where the field ends on a boundary too: it is what tells
    // the reader where the message ends (see RemoveWrapPadding).
    int AddWrapPadding(uint8_t* dst, uint32_t* len, const uint8_t* tail, uint32_t tailLen, uint32_t lastBits) const
    {
        const uint32_t c = lastBits % 8;
        if (tailLen > B || (tailLen == B && c == 0) || (c > 0 && tailLen == 0))
            return SC_BAD_LENGTH;
        const uint32_t w = tailLen - (c > 0 ? 1 : 0);
        const uint32_t bits = uint32_t(8 * (uint64_t(BlockCount) * B + w) + c);
        const uint32_t total = (w + H + 1 + B - 1) / B * B + B;
        std::memset(dst, 0, total);
        if (w != 0) // a whole-block message may come with no tail pointer at all
            std::memcpy(dst, tail, w);
        uint32_t pos = 8 * w;
        auto putBit = [&](uint32_t bit) {
            if (bit)
                dst[pos / 8] |= uint8_t(0x80 >> (pos % 8));
            ++pos;
        };
        for (uint32_t i = 0; i < c; ++i)
            putBit((tail[w] >> (7 - i)) & 1);
        for (uint32_t byte = 0; byte < H; ++byte) {
            const uint8_t v = byte < 4 ? uint8_t(bits >> (8 * byte)) : 0;
            for (uint32_t i = 0; i < 8; ++i)
                putBit((v >> (7 - i)) & 1);
        }
        putBit(1);
        *len = total;
        return SC_OK;
    }

    // Checks and strips the padding of unwrapped KW_P data. Two forms are read: the marked one
    // written here (message, length field, 1 bit, zeros) and, only when that reading fails,
    // UAPKI's unmarked one of a message of whole bytes, half a block modulo the block, whose
    // length field ends on the boundary (UAPKI wraps such keys so, and so did this library for
    // a while). Every malformed form (non-zero integrity block, no or a multi-bit marker, a
    // length that does not match) is SC_MISMATCH; nothing is read outside data.
    //
    // Data written here is always read back as written: after its length field comes the byte
    // holding the 1 bit, and that byte is the last non-zero one (the length field's top bits
    // that may share it are zero, the length being below 2^32), so the marked reading finds its
    // marker, and the length field matches the marker's position; the unmarked reading is never
    // tried. The forms overlap only the other way: unmarked data whose last non-zero byte
    // happens to fit as a marker is taken in its marked meaning (under Kalyna-256 16 zero bytes
    // read as the empty message, under Kalyna-128 the 8 bytes 00|80 80 00... as one bit, under
    // Kalyna-512 32 bytes xx yy 1E 00... with yy even as 15 bits). Nothing can tell those apart.
    // For keys below 8 KiB at least 8H - 15 bits of the field the marked reading checks are key
    // bits, which a random key matches with a chance below 2^-(8H-15).
    static int RemoveWrapPadding(uint32_t* msgLen, uint32_t* lastBits, uint8_t* data, uint32_t len)
    {
        *lastBits = 8;
        *msgLen = 0;
        if (len < 2 * B || len % B != 0)
            return SC_MISMATCH;
        if (!allZero(data + (len - B), B))
            return SC_MISMATCH;
        if (removeMarked(msgLen, lastBits, data, len) == SC_OK)
            return SC_OK;
        // Unmarked: the last H bytes before the zero block are the length of what precedes them.
        const uint32_t n = len - B;
        uint64_t value = 0;
        bool highZero = true;
        for (uint32_t b = 0; b < H; ++b) {
            if (b < 4)
                value |= uint64_t(data[n - H + b]) << (8 * b);
            else if (data[n - H + b] != 0)
                highZero = false;
        }
        if (!highZero || value != 8 * uint64_t(n - H))
            return SC_MISMATCH;
        *lastBits = 0;
        *msgLen = n - H;
        return SC_OK;
    }

    uint32_t BlockCapacity = 0;
    uint32_t BlockCount = 0;
    uint8_t* BlockBuffer = nullptr;

private:
    int runAll(uint8_t* out, uint32_t* outLen)
    {
        if (BlockCount == 0)
            return SC_BAD_LENGTH;
        if (this->Direction == 1)
            Wrap(out, BlockBuffer, BlockCount);
        else
            Unwrap(out, BlockBuffer, BlockCount);
        *outLen = BlockCount * B;
        secureWipe(BlockBuffer, size_t(BlockCount) * B);
        BlockCount = 0;
        return SC_OK;
    }
    static void xorRound(uint8_t* half, uint64_t t)
    {
        for (unsigned b = 0; b < 8; ++b)
            half[b] ^= uint8_t(t >> (8 * b));
    }
    // Puts the ring back in order behind the register and copies the result to out (which
    // may be the buffer itself).
    static void linearize(uint8_t* out, uint8_t* reg, uint8_t* ring, uint32_t head, uint32_t ringSize)
    {
        std::rotate(ring, ring + size_t(head) * H, ring + size_t(ringSize) * H);
        if (out != reg)
            std::memmove(out, reg, size_t(ringSize + 1) * H);
    }
    static bool allZero(const uint8_t* p, uint32_t n)
    {
        uint8_t acc = 0;
        for (uint32_t i = 0; i < n; ++i)
            acc |= p[i];
        return acc == 0;
    }
    // The marked form: the last non-zero byte before the zero block is the single-bit marker.
    static int removeMarked(uint32_t* msgLen, uint32_t* lastBits, uint8_t* data, uint32_t len)
    {
        int64_t i = int64_t(len) - B - 1;
        while (i >= 0 && data[i] == 0)
            --i;
        if (i < int64_t(H))
            return SC_MISMATCH;
        const uint8_t marker = data[i];
        if ((marker & (marker - 1)) != 0)
            return SC_MISMATCH;
        uint32_t c = 0;
        while ((0x80u >> c) != marker)
            ++c;
        // The length field: the 8H bits that start c bits into byte i - H.
        const uint64_t start = 8 * uint64_t(i - H) + c;
        uint8_t field[H] = {};
        for (uint32_t k = 0; k < 8 * H; ++k) {
            const uint64_t p = start + k;
            if ((data[p / 8] >> (7 - p % 8)) & 1)
                field[k / 8] |= uint8_t(0x80 >> (k % 8));
        }
        uint64_t value = 0;
        bool highZero = true;
        for (uint32_t b = 0; b < H; ++b) {
            if (b < 4)
                value |= uint64_t(field[b]) << (8 * b);
            else if (field[b] != 0)
                highZero = false;
        }
        const uint64_t expected = 8 * uint64_t(i - H) + c;
        if (!highZero || value != expected)
            return SC_MISMATCH;
        *lastBits = c;
        *msgLen = uint32_t(i - H) + (c > 0 ? 1 : 0);
        if (c > 0)
            data[i - H] &= uint8_t(0xFF00 >> c);
        return SC_OK;
    }
    void releaseBuffer()
    {
        if (BlockBuffer != nullptr) {
            secureWipe(BlockBuffer, size_t(BlockCapacity) * B);
            std::free(BlockBuffer);
        }
        BlockBuffer = nullptr;
    }
};

template <class K>
using T_DSTU7624_KW = TKalynaKeyWrap<K, false>;
template <class K>
using T_DSTU7624_KW_P = TKalynaKeyWrap<K, true>;

#pragma once
// Output cache shared by the deterministic generators. Bytes leave from the top of the cache;
// each pass tops it up to full with FillBlock calls of B bytes (the last one cut).
#include "common/memaligner.h"
#include "common/status.h"
#include "common/wipe.h"

#include <cstdint>
#include <cstring>

template <uint32_t Size = 512>
class TRandCache : public TMemAligner16 {
public:
    static constexpr uint32_t kSize = Size;

    explicit TRandCache(uint32_t blockSize) : m_blockSize(blockSize) {}
    virtual ~TRandCache()
    {
        secureWipe(cache, sizeof cache);
        fill = 0;
    }

    virtual int UpdateState(const uint8_t* data, uint32_t len) = 0;
    virtual int NextChunk() = 0;
    virtual int FillBlock() = 0;
    virtual int BeginRequest() = 0;

    uint32_t BlockSize() const { return m_blockSize; }
    void SetBlockSize(uint32_t b) { m_blockSize = b; }

    // Copies len bytes to out and returns BeginRequest's status. A failed BeginRequest
    // (a reseed that could not draw entropy) produces nothing: out is zeroed.
    int Generate(uint8_t* out, uint32_t length, const uint8_t* addIn, uint32_t addInLen)
    {
        const int status = BeginRequest();
        if (status != SC_OK) {
            if (out != nullptr && length != 0)
                std::memset(out, 0, length);
            return status;
        }
        if (addIn != nullptr && addInLen != 0)
            UpdateState(addIn, addInLen);
        while (length > 0) {
            const uint32_t k = length < fill ? length : fill;
            fill -= k;
            if (k != 0)
                std::memcpy(out, cache + fill, k);
            NextChunk();
            const uint32_t n = (Size + m_blockSize - 1 - fill) / m_blockSize;
            for (uint32_t i = 0; i < n; ++i)
                FillBlock();
            out += k;
            length -= k;
        }
        UpdateState(nullptr, 0);
        return status;
    }

    // Forgets every byte produced so far (a forked child must not repeat its parent's).
    void DropCache()
    {
        secureWipe(cache, sizeof cache);
        fill = 0;
    }

    alignas(16) uint8_t cache[Size];
    uint32_t fill = 0;

protected:
    // Appends min(B, Size - fill) bytes taken from block.
    void Append(const uint8_t* block)
    {
        uint32_t n = Size - fill;
        if (n > m_blockSize)
            n = m_blockSize;
        std::memcpy(cache + fill, block, n);
        fill += n;
    }

private:
    uint32_t m_blockSize;
};

// SetParam types 5 and 6 (8-byte little-endian values): SC_BAD_LENGTH for another length,
// SC_BAD_PARAM_LENGTH above 2^48 (interval) or 65536 (request size).
int rngSetLimit(uint32_t type, const void* data, uint32_t len, uint64_t* reseedInterval, uint64_t* maxRequest);

// The reseed bookkeeping every seeded generator shares: true (and one more request counted)
// while no reseed is due; a reseed is due at counter 0 or once it reaches the interval.
inline bool rngCountRequest(uint32_t* counter, uint64_t interval)
{
    if (*counter == 0 || uint64_t(*counter) >= interval)
        return false;
    ++*counter;
    return true;
}

#pragma once
// Block cache under every hash core and block-cipher MAC core: keeps the bytes of an unfinished
// block and hands completed blocks to the derived core, whole blocks straight from the caller.
#include "common/memaligner.h"
#include "common/wipe.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

template <uint32_t B>
class THashingCache : public TMemAligner16 {
public:
    static constexpr uint32_t BLOCK_SIZE = B;

    THashingCache() : count(0) {}
    THashingCache(const THashingCache&) = default;
    THashingCache& operator=(const THashingCache&) = default;
    virtual ~THashingCache()
    {
        secureWipe(buffer, B);
        secureWipe(&count, sizeof(count));
    }

    // Consumes nBlocks consecutive B-byte blocks at data (any alignment); nBlocks may be 0.
    virtual void ProcessBlocks(const uint8_t* data, size_t nBlocks) = 0;

    void Update(const void* in, size_t len)
    {
        if (len == 0)
            return;
        const auto* data = static_cast<const uint8_t*>(in);
        if (count != 0 && count < B) { // a finished core (count B) is restarted by its Init
            const size_t room = B - count;
            if (len < room) {
                std::memcpy(buffer + count, data, len);
                count += uint32_t(len);
                return;
            }
            std::memcpy(buffer + count, data, room);
            ProcessBlocks(buffer, 1);
            data += room;
            len -= room;
        }
        ProcessBlocks(data, len / B);
        const size_t tail = len % B;
        count = uint32_t(tail);
        if (tail != 0)
            std::memcpy(buffer, data + len - tail, tail);
    }

    // The running partial block, for copies of a core.
    void AssignCache(const THashingCache& src)
    {
        count = src.count;
        std::memcpy(buffer, src.buffer, src.count <= B ? src.count : B);
    }

    alignas(16) uint8_t buffer[B];
    uint32_t count;
};

// Empty second base shared by every hash core.
class CHashUnifier {};

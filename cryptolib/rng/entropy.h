#pragma once
// Entropy pool of the generators. Each generator owns one source; keys, seeds and reseed
// blocks are drawn with GetEntropy, which hands bytes out from the top of the pool and
// refills it through Gather when it runs short.
#include "common/memaligner.h"
#include "common/status.h"
#include "common/wipe.h"

#include <cstdint>
#include <cstring>

template <uint32_t Size = 512>
class TEntropyCache : public TMemAligner16 {
public:
    static constexpr uint32_t kSize = Size;

    TEntropyCache() = default;
    TEntropyCache(const TEntropyCache&) = delete;
    TEntropyCache& operator=(const TEntropyCache&) = delete;
    virtual ~TEntropyCache() { DropPool(); }

    // Tops the pool up to Size bytes.
    virtual int Gather() = 0;

    int GetEntropy(uint8_t* out, uint32_t n)
    {
        while (n > 0) {
            if (n <= fill) {
                fill -= n;
                std::memcpy(out, pool + fill, n);
                secureWipe(pool + fill, n);
                return SC_OK;
            }
            std::memcpy(out, pool, fill);
            secureWipe(pool, fill);
            out += fill;
            n -= fill;
            fill = 0;
            const int status = Gather();
            if (status != SC_OK)
                return status;
        }
        return SC_OK;
    }

    void DropPool()
    {
        secureWipe(pool, sizeof pool);
        fill = 0;
    }

    alignas(16) uint8_t pool[Size];
    uint32_t fill = 0;
};

// The production source: the operating system's generator (getrandom). SC_REJECTED when
// it does not answer.
class COSRandomize : public TEntropyCache<512> {
public:
    int Gather() override;
};

// The readings record of the timer-based source, kept so its layout stays testable; the
// generators do not use it for keys (the readings are largely public).
constexpr uint32_t OS_ENTROPY_RECORD_SIZE = 108;

class IEntropyReadings {
public:
    virtual ~IEntropyReadings() = default;
    virtual uint64_t Counter() = 0;
    virtual void Yield() = 0;
    // Length field (32) then load, total/available physical, page file and virtual memory.
    virtual void MemoryStatus(uint32_t status[8]) = 0;
    // Creation, kernel and user times; false when the process times are not available.
    virtual bool ProcessTimes(uint64_t* creation, uint64_t* kernel, uint64_t* user) = 0;
    virtual uint32_t ProcessId() = 0;
};

// Builds one record in the order of its readings; SC_REJECTED when the process times fail.
int buildOsEntropyRecord(IEntropyReadings& readings, uint8_t record[OS_ENTROPY_RECORD_SIZE]);

// Pool filled with readings records: whole records and a cut last one.
class CReadingsRandomize : public TEntropyCache<512> {
public:
    explicit CReadingsRandomize(IEntropyReadings& readings) : m_readings(readings) {}
    int Gather() override;

private:
    IEntropyReadings& m_readings;
};

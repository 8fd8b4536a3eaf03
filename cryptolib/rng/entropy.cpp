/*
 * Fills the entropy pool that GetEntropy drains, either from the system generator or from packed
 * timer, memory and process readings. Both Gather versions append at fill.
 */
#include "rng/entropy.h"
#include "rng/system_entropy.h"

namespace {

// Lowest byte first: 0x0102 over 4 bytes is stored as 02 01 00 00.
void putLe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

int COSRandomize::Gather()
{
    if (fill >= kSize)
        return SC_OK;
    if (!systemEntropy(pool + fill, kSize - fill))
        return SC_REJECTED;
    // Moved only after success, so a failed read never counts as entropy.
    fill = kSize;
    return SC_OK;
}

int buildOsEntropyRecord(IEntropyReadings& r, uint8_t rec[OS_ENTROPY_RECORD_SIZE])
{
    putLe(rec + 0, r.Counter(), 8);
    r.Yield();
    putLe(rec + 8, r.Counter(), 8);
    uint32_t mem[8] = {32};
    r.MemoryStatus(mem);
    // Restores the length field, whatever MemoryStatus wrote there.
    mem[0] = 32;
    for (int i = 0; i < 8; ++i)
        putLe(rec + 16 + 4 * i, mem[i], 4);
    putLe(rec + 48, r.Counter(), 8);
    r.Yield();
    uint64_t creation = 0, kernel = 0, user = 0;
    if (!r.ProcessTimes(&creation, &kernel, &user))
        return SC_REJECTED;
    putLe(rec + 56, creation, 8);
    putLe(rec + 64, kernel, 8);
    putLe(rec + 72, user, 8);
    putLe(rec + 80, r.ProcessId(), 4);
    putLe(rec + 84, r.Counter(), 8);
    r.Yield();
    putLe(rec + 92, r.Counter(), 8);
    r.Yield();
    putLe(rec + 100, r.Counter(), 8);
    return SC_OK;
}

int CReadingsRandomize::Gather()
{
    uint8_t rec[OS_ENTROPY_RECORD_SIZE];
    while (fill < kSize) {
        const int status = buildOsEntropyRecord(m_readings, rec);
        if (status != SC_OK) {
            secureWipe(rec, sizeof rec);
            return status;
        }
        // From an empty pool, 512 = 4 * 108 + 80, so the fifth record is cut just before its
        // process id.
        uint32_t n = kSize - fill;
        if (n > sizeof rec)
            n = sizeof rec;
        std::memcpy(pool + fill, rec, n);
        fill += n;
    }
    secureWipe(rec, sizeof rec);
    return SC_OK;
}

#pragma once
// Entropy sources with known bytes for the generator tests.
#include "rng/entropy.h"

#include <cstdint>
#include <vector>

// The n-th byte ever gathered is byteAt(n): a fixed stream, so a model can replay the draws.
inline uint8_t fixedEntropyByte(uint64_t n) { return uint8_t((n * 0x9E3779B97F4A7C15ull) >> 56) ^ uint8_t(n); }

class CFixedEntropy : public TEntropyCache<512> {
public:
    int Gather() override
    {
        ++gathers;
        if (failNext)
            return SC_REJECTED;
        while (fill < kSize)
            pool[fill++] = fixedEntropyByte(produced++);
        return SC_OK;
    }
    uint64_t produced = 0;
    int gathers = 0;
    bool failNext = false;
};

// Replays the pool hand-out rule (top of the pool first, refill when short) over the same stream.
class CPoolModel {
public:
    std::vector<uint8_t> Draw(uint32_t n)
    {
        std::vector<uint8_t> out;
        while (n > 0) {
            if (n <= m_pool.size()) {
                out.insert(out.end(), m_pool.end() - n, m_pool.end());
                m_pool.resize(m_pool.size() - n);
                return out;
            }
            out.insert(out.end(), m_pool.begin(), m_pool.end());
            n -= uint32_t(m_pool.size());
            m_pool.clear();
            while (m_pool.size() < 512)
                m_pool.push_back(fixedEntropyByte(m_produced++));
        }
        return out;
    }

private:
    std::vector<uint8_t> m_pool;
    uint64_t m_produced = 0;
};

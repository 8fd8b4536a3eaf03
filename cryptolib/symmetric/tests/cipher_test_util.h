#pragma once
// Shared helpers of the cipher tests: owning handles, factory construction, split drivers.
#include "symmetric/symcipher_factory.h"

#include "support/vectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct CipherReleaser {
    void operator()(ISymCipher* p) const
    {
        if (p)
            p->Release();
    }
};
using CipherPtr = std::unique_ptr<ISymCipher, CipherReleaser>;

inline CipherPtr makeCipher(AlgId id)
{
    ISymCipher* p = nullptr;
    EXPECT_EQ(createSymCipherCtx(id, nullptr, &p), SC_OK) << std::hex << id;
    return CipherPtr(p);
}

// A keyed object with its IV set (iv empty: no SetIV).
inline CipherPtr keyedCipher(AlgId id, const Bytes& key, const Bytes& iv, bool encrypt, uint32_t keyBits = 0)
{
    CipherPtr c = makeCipher(id);
    if (!c)
        return c;
    EXPECT_EQ(c->SetKey(key.data(), keyBits ? keyBits : uint32_t(key.size() * 8), encrypt), SC_OK);
    if (!iv.empty()) {
        EXPECT_EQ(c->SetIV(iv.data(), uint32_t(iv.size())), SC_OK);
    }
    return c;
}

inline Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Whole blocks through ProcessBlocks in random chunks, the rest through ProcessFinal.
inline Bytes runBlockSplits(ISymCipher& c, const Bytes& in, std::mt19937& rng, uint32_t paddingType = 0)
{
    const uint32_t B = uint32_t(c.GetBlockSize());
    Bytes out(in.size() + 2 * B + 16);
    uint32_t pos = 0;
    const uint32_t whole = uint32_t(in.size()) / B;
    uint32_t done = 0;
    while (done < whole && rng() % 3 != 0) {
        const uint32_t n = 1 + rng() % (whole - done);
        EXPECT_EQ(c.ProcessBlocks(out.data() + pos, in.data() + pos, n), SC_OK);
        pos += n * B;
        done += n;
    }
    uint32_t outLen = 0;
    EXPECT_EQ(c.ProcessFinal(out.data() + pos, &outLen, in.data() + pos, uint32_t(in.size()) - pos, 8, paddingType),
        SC_OK);
    out.resize(pos + outLen);
    return out;
}

// Every chunk through ProcessFinal with no padding, split at arbitrary bytes.
inline Bytes runByteSplits(ISymCipher& c, const Bytes& in, std::mt19937& rng)
{
    Bytes out(in.size());
    uint32_t pos = 0;
    while (pos < in.size()) {
        const uint32_t n = 1 + rng() % uint32_t(in.size() - pos);
        uint32_t outLen = 0;
        EXPECT_EQ(c.ProcessFinal(out.data() + pos, &outLen, in.data() + pos, n, 8, 0), SC_OK);
        EXPECT_EQ(outLen, n);
        pos += n;
    }
    return out;
}

#pragma once
// Helpers shared by the hash tests: objects by AlgId with automatic release, one-shot digests.
#include "common/status.h"
#include "hash/ihash.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace hashtest {

using testvec::Bytes;

template <class I>
struct Obj {
    I* p = nullptr;
    Obj() = default;
    explicit Obj(I* q) : p(q) {}
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    ~Obj()
    {
        if (p)
            p->Release();
    }
    I* operator->() const { return p; }
};

inline Obj<IHash> makeHash(AlgId id)
{
    IHash* p = nullptr;
    EXPECT_EQ(createHashCtx(id, &p), SC_OK) << std::hex << id;
    return Obj<IHash>(p);
}

inline Bytes readDigest(IDigest* h)
{
    Bytes d(size_t(h->GetDigestSize()));
    EXPECT_EQ(h->GetDigest(d.data(), d.size()), SC_OK);
    return d;
}

// Feeds msg in pieces of the given sizes (cycled), then Final.
inline void feedPieces(IDigest* h, const Bytes& msg, std::initializer_list<size_t> pieces)
{
    size_t off = 0;
    auto it = pieces.begin();
    while (off < msg.size()) {
        const size_t n = std::min(*it, msg.size() - off);
        EXPECT_EQ(h->Update(msg.data() + off, n), SC_OK);
        off += n;
        if (++it == pieces.end())
            it = pieces.begin();
    }
    EXPECT_EQ(h->Final(), SC_OK);
}

inline Bytes hashPieces(AlgId id, const Bytes& msg, std::initializer_list<size_t> pieces = { size_t(-1) })
{
    auto h = makeHash(id);
    EXPECT_EQ(h->Init(nullptr, 0), SC_OK);
    feedPieces(h.p, msg, pieces);
    return readDigest(h.p);
}

inline Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

} // namespace hashtest

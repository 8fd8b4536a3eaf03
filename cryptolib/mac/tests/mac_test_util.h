#pragma once
// Keyed digests by AlgId with automatic release, and one-shot MACs over the interface.
#include "common/algid.h"
#include "common/status.h"
#include "hash/ihash.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace mactest {

using testvec::Bytes;

struct Mac {
    IKeyedDigest* p = nullptr;
    Mac() = default;
    explicit Mac(IKeyedDigest* q) : p(q) {}
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;
    ~Mac()
    {
        if (p)
            p->Release();
    }
    IKeyedDigest* operator->() const { return p; }
};

inline IKeyedDigest* create(AlgId id)
{
    IKeyedDigest* p = nullptr;
    EXPECT_EQ(createKeyedDigestCtx(id, &p), SC_OK) << std::hex << id;
    return p;
}

struct Param {
    uint32_t type;
    Bytes value;
};

inline Bytes le(uint64_t v, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return b;
}

// SetParam..., SetKey, Init(iv), Update in chunks of `chunk` bytes, Final; the whole digest.
inline Bytes macOf(AlgId id, const Bytes& key, const Bytes& msg, const Bytes* iv = nullptr,
    const std::vector<Param>& params = {}, size_t chunk = size_t(-1))
{
    Mac m(create(id));
    if (!m.p)
        return {};
    for (const auto& prm : params)
        EXPECT_EQ(m->SetParam(prm.type, prm.value.data(), uint32_t(prm.value.size()), 0), SC_OK) << prm.type;
    EXPECT_EQ(m->SetKey(key.data(), uint32_t(8 * key.size())), SC_OK);
    EXPECT_EQ(m->Init(iv ? iv->data() : nullptr, iv ? iv->size() : 0), SC_OK);
    for (size_t off = 0; off < msg.size();) {
        const size_t n = std::min(chunk, msg.size() - off);
        EXPECT_EQ(m->Update(msg.data() + off, n), SC_OK);
        off += n;
    }
    EXPECT_EQ(m->Final(), SC_OK);
    Bytes d(size_t(m->GetDigestSize()));
    EXPECT_EQ(m->GetDigest(d.data(), d.size()), SC_OK);
    return d;
}

inline Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

inline Bytes prefix(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// The tests of a Wycheproof JSON file: their string fields (hex values, "result") and the
// tag size of their group. The files put "result" last in every test.
struct WycheCase {
    std::map<std::string, std::string> fields;
    int tagBits = 0;
    Bytes bytes(const std::string& name) const { return testvec::fromHex(fields.at(name)); }
    bool valid() const { return fields.at("result") != "invalid"; }
};

inline std::vector<WycheCase> wycheproof(const std::string& file)
{
    std::vector<WycheCase> out;
    WycheCase cur;
    int tagBits = 0;
    for (const auto& it : testvec::wycheproofItems(file)) {
        const std::string name = it.key;
        if (name == "tagSize")
            tagBits = std::stoi(it.value);
        cur.fields[name] = it.value;
        if (name == "result") {
            cur.tagBits = tagBits;
            out.push_back(cur);
            cur = WycheCase {};
        }
    }
    return out;
}

} // namespace mactest

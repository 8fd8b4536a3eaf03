#pragma once
// Key-derivation, PBES2 and PBMAC1 objects by identifier with automatic release.
#include "common/algid.h"
#include "common/status.h"
#include "kdf/ikdf.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace kdftest {

using testvec::Bytes;

template <class I>
struct Obj {
    I* p = nullptr;
    Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    ~Obj()
    {
        if (p)
            p->Release();
    }
    I* operator->() const { return p; }
};

inline int make(AlgId id, Obj<IKDF>& o) { return createKDFCtx(id, &o.p); }
inline int make(AlgId id, Obj<IPBES>& o) { return createPBESCtx(id, &o.p); }
inline int make(AlgId id, Obj<IPBKeyedDigest>& o) { return createPBMACCtx(id, &o.p); }

template <class I>
inline int setU32(I* k, uint32_t type, uint32_t v)
{
    return k->SetParam(type, &v, 4, 0);
}
template <class I>
inline int setBytes(I* k, uint32_t type, const Bytes& b)
{
    return k->SetParam(type, b.empty() ? static_cast<const void*>("") : b.data(), uint32_t(b.size()), 0);
}

// Every hash number a hash-based derivation takes, with digest and state sizes.
struct HashInfo {
    uint8_t number;
    uint32_t digest;
    uint32_t state;
    const char* opensslName; // null where OpenSSL has no such digest
};
inline const std::vector<HashInfo>& allHashes()
{
    static const std::vector<HashInfo> v = {
        { ALG_GOST34311, 32, 32, nullptr },
        { ALG_SHA1, 20, 20, "SHA1" },
        { ALG_SHA224, 28, 32, "SHA224" },
        { ALG_SHA256, 32, 32, "SHA256" },
        { ALG_SHA384, 48, 64, "SHA384" },
        { ALG_SHA512, 64, 64, "SHA512" },
        { ALG_SHA512_224, 28, 64, "SHA512-224" },
        { ALG_SHA512_256, 32, 64, "SHA512-256" },
        { ALG_KUPYNA256, 32, 64, nullptr },
        { ALG_KUPYNA384, 48, 128, nullptr },
        { ALG_KUPYNA512, 64, 128, nullptr },
        { ALG_SHA3_224, 28, 28, "SHA3-224" },
        { ALG_SHA3_256, 32, 32, "SHA3-256" },
        { ALG_SHA3_384, 48, 48, "SHA3-384" },
        { ALG_SHA3_512, 64, 64, "SHA3-512" },
    };
    return v;
}

inline Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// One hash over the library's hash objects, used by the models of the derivations.
Bytes libHash(uint8_t number, const Bytes& data);

} // namespace kdftest

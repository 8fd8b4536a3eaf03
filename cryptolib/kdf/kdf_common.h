#pragma once
// What the key-derivation objects share: an owned byte buffer that is wiped before it
// is freed, the hash parameters they pass through, and a fresh hash computation.
#include "common/status.h"
#include "common/wipe.h"
#include "hash/gost34311.h"
#include "hash/kupyna.h"
#include "hash/sha.h"
#include "hash/sha3.h"
#include "kdf/ikdf.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <new>
#include <type_traits>

// Heap bytes (salts, passwords, derived keys) that never go back to the allocator unwiped.
class CSecretBytes {
public:
    CSecretBytes() = default;
    CSecretBytes(const CSecretBytes&) = delete;
    CSecretBytes& operator=(const CSecretBytes&) = delete;
    ~CSecretBytes() { clear(); }

    // A fresh buffer of len + extra bytes whose first len bytes are a copy of data. On
    // SC_ALLOC_FAILED the old content stays.
    int assign(const void* data, uint32_t len, uint32_t extra = 0)
    {
        const uint64_t total = uint64_t(len) + extra;
        if (total > UINT32_MAX)
            return SC_BAD_LENGTH;
        auto* fresh = new (std::nothrow) uint8_t[total == 0 ? 1 : size_t(total)];
        if (fresh == nullptr)
            return SC_ALLOC_FAILED;
        if (len != 0)
            std::memcpy(fresh, data, len);
        clear();
        p = fresh;
        n = len;
        return SC_OK;
    }
    // A fresh zeroed buffer of len bytes.
    int resize(uint32_t len)
    {
        auto* fresh = new (std::nothrow) uint8_t[len == 0 ? 1 : len]();
        if (fresh == nullptr)
            return SC_ALLOC_FAILED;
        clear();
        p = fresh;
        n = len;
        return SC_OK;
    }
    void clear()
    {
        if (p != nullptr) {
            secureWipe(p, n);
            delete[] p;
        }
        p = nullptr;
        n = 0;
    }
    uint8_t* data() const { return p; }
    uint32_t size() const { return n; }

private:
    uint8_t* p = nullptr;
    uint32_t n = 0;
};

template <class H>
inline constexpr bool kIsGostHash = std::is_same_v<H, CGOST3431195>;
template <class H>
inline constexpr bool kIsKupynaHash = requires(H& h) { h.mds; h.sboxes; };

// The hash's S-box parameter: GOST 34.311-95 through the setter of its GOST 28147-89 cipher,
// Kupyna's four 1024-byte S-boxes; the other hashes have none.
template <class H>
int setHashSBox(H& h, const uint8_t* data, uint32_t len, uint32_t format)
{
    if constexpr (kIsGostHash<H> || kIsKupynaHash<H>)
        return h.SetParam(0, data, len, format);
    else
        return (void)h, (void)data, (void)len, (void)format, SC_BAD_PARAM_LENGTH;
}

// Kupyna's 64-byte matrix; the other hashes have none.
template <class H>
int setHashMatrix(H& h, const uint8_t* data, uint32_t len, uint32_t format)
{
    if constexpr (kIsKupynaHash<H>)
        return h.SetParam(1, data, len, format);
    else
        return (void)h, (void)data, (void)len, (void)format, SC_BAD_PARAM_LENGTH;
}

// Starts a new computation. Only GOST 34.311-95 takes a starting value (null: zeros); the
// others start from their standard state whatever is passed.
template <class H>
int startHash(H& h, const uint8_t* startValue)
{
    return h.Start(startValue, startValue != nullptr ? H::STATE_SIZE : 0);
}

template <class H>
void finishHash(H& h, uint8_t* digest)
{
    h.FinalBits(0, 0);
    h.GetDigest(digest, H::DIGEST_SIZE);
}

inline void storeBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Iteration counts arrive as a 32-bit value in machine byte order.
inline int readCount(const void* data, uint32_t len, uint32_t* value)
{
    if (len != 4)
        return SC_BAD_PARAM_LENGTH;
    std::memcpy(value, data, 4);
    return SC_OK;
}

// The checks every SetParam makes first.
inline int checkParamCall(uint32_t type, uint32_t count, const void* data)
{
    if (type >= count)
        return SC_BAD_PARAM_TYPE;
    return data == nullptr ? SC_NULL_ARG : SC_OK;
}

// A copy of data in buf; flag records that one was accepted.
inline int storeFlagged(CSecretBytes& buf, bool& flag, const void* data, uint32_t len)
{
    const int rc = buf.assign(data, len);
    if (rc == SC_OK)
        flag = true;
    return rc;
}

// t = H(t) for the iterations after the first, each a fresh computation from startValue.
template <class H>
int iterateHash(H& h, const uint8_t* startValue, uint8_t* t, uint32_t iterations)
{
    for (uint32_t i = 1; i < iterations; ++i) {
        const int rc = startHash(h, startValue);
        if (rc != SC_OK)
            return rc;
        h.Update(t, H::DIGEST_SIZE);
        finishHash(h, t);
    }
    return SC_OK;
}

// T = H(parts...), then T = H(T) for each further iteration; the first outLen bytes of T go
// to out. Every hash starts afresh from startValue.
template <class H>
int hashChain(H& h, const uint8_t* startValue, std::initializer_list<std::pair<const void*, size_t>> parts,
    uint32_t iterations, void* out, uint32_t outLen)
{
    TWipedArray<uint8_t, H::DIGEST_SIZE> t;
    int rc = startHash(h, startValue);
    if (rc != SC_OK)
        return rc;
    for (const auto& [data, len] : parts)
        h.Update(data, len);
    finishHash(h, t.data);
    rc = iterateHash(h, startValue, t.data, iterations);
    if (rc == SC_OK)
        std::memcpy(out, t.data, outLen);
    return rc;
}

// Builds one object of template K over the hash with number hh (16, 18..31); anything
// else gives SC_UNKNOWN_FAMILY. K<H>::create(id, out) makes the object.
template <template <class> class K>
int createOverHash(uint8_t hh, AlgId id, IKDF** out)
{
    switch (hh) {
    case ALG_GOST34311: return K<CGOST3431195>::create(id, out);
    case ALG_SHA1: return K<CSHA160>::create(id, out);
    case ALG_SHA224: return K<CSHA224>::create(id, out);
    case ALG_SHA256: return K<CSHA256>::create(id, out);
    case ALG_SHA384: return K<CSHA384>::create(id, out);
    case ALG_SHA512: return K<CSHA512>::create(id, out);
    case ALG_SHA512_224: return K<CSHA512_224>::create(id, out);
    case ALG_SHA512_256: return K<CSHA512_256>::create(id, out);
    case ALG_KUPYNA256: return K<CKupyna256>::create(id, out);
    case ALG_KUPYNA384: return K<CKupyna384>::create(id, out);
    case ALG_KUPYNA512: return K<CKupyna512>::create(id, out);
    case ALG_SHA3_224: return K<CSHA3_224>::create(id, out);
    case ALG_SHA3_256: return K<CSHA3_256>::create(id, out);
    case ALG_SHA3_384: return K<CSHA3_384>::create(id, out);
    case ALG_SHA3_512: return K<CSHA3_512>::create(id, out);
    default: return SC_UNKNOWN_FAMILY;
    }
}

// The objects behind createKDFCtx, one builder per kind (each in its own unit).
int createHashKdfObject(uint8_t kind, uint8_t hh, IKDF** out); // KDF1, KDF2, KDF3
int createPBKDF1Object(uint8_t hh, IKDF** out);
// PBKDF2 and the PFX derivation also serve PBES2 and PBMAC1, which choose the identifier.
int createPBKDF2Object(uint8_t hh, AlgId id, IKDF** out);
int createPfxKdfObject(uint8_t hh, AlgId id, IKDF** out);

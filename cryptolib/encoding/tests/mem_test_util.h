/*
 * Wraps the encoding interface so that tests can work with byte vectors and status codes. A Mem
 * creates its object from an identifier, passes each call on with pointers and lengths taken from
 * vectors, and releases the object when it goes out of scope. Output vectors are trimmed to the
 * length the library reports, or emptied on failure, so tests can compare them directly. The hash
 * table supplies the digest and state sizes from which tests build salts and chaining values.
 */
#pragma once
// Encoding objects by identifier with automatic release, and the byte-order helpers: the
// library hands blocks out least significant byte first, the standards and OpenSSL write
// them most significant byte first.
#include "common/algid.h"
#include "common/status.h"
#include "encoding/imem.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace memtest {

using testvec::Bytes;
using testvec::fromHex;
using testvec::toHex;

constexpr AlgId memId(uint8_t method, uint8_t hash, uint8_t size = 0)
{
    return makeAlgId(ALGCAT_MEM, size, hash, method);
}

// p stays null if creation fails, and the operators and helpers use it unchecked, so a test that
// may go on after a failure should assert on p first.
struct Mem {
    IMEM* p = nullptr;
    explicit Mem(AlgId id)
    {
        const int rc = createMEMCtx(id, &p);
        // ASSERT_EQ contains a return statement that a constructor does not allow, so the failure
        // is only recorded here.
        EXPECT_EQ(rc, SC_OK) << std::hex << id;
    }
    // A copy would share the pointer and release the object twice.
    Mem(const Mem&) = delete;
    Mem& operator=(const Mem&) = delete;
    ~Mem()
    {
        if (p)
            p->Release();
    }
    IMEM* operator->() const { return p; }

    int set(uint32_t type, const Bytes& b, uint32_t format = 0)
    {
        // data() of an empty vector may be null. Passing a literal's address instead lets the
        // library see a zero length rather than a null argument.
        return p->SetParam(type, b.empty() ? static_cast<const void*>("") : b.data(), uint32_t(b.size()), format);
    }
    // Encode into a buffer of room bytes; the result is cut to the reported length.
    int encode(const Bytes& msg, uint32_t emBits, Bytes& out, size_t room = 2048)
    {
        out.assign(room, 0xEE);
        uint32_t n = 0;
        const int rc = p->Encode(msg.empty() ? "" : static_cast<const void*>(msg.data()), uint32_t(msg.size()),
                                 emBits, out.data(), &n);
        out.resize(rc == SC_OK ? n : 0);
        return rc;
    }
    int decode(const Bytes& block, uint32_t emBits, Bytes& out, uint32_t capacity = 2048)
    {
        out.assign(capacity, 0xEE);
        // Here n goes in as the capacity and comes back as the length, whereas encode starts it at
        // 0.
        uint32_t n = capacity;
        const int rc = p->Decode(block.empty() ? "" : static_cast<const void*>(block.data()), uint32_t(block.size()),
                                 emBits, out.data(), &n);
        out.resize(rc == SC_OK ? n : 0);
        return rc;
    }
    int verify(const Bytes& msg, const Bytes& block, uint32_t emBits)
    {
        return p->Verify(msg.empty() ? "" : static_cast<const void*>(msg.data()), uint32_t(msg.size()),
                         block.empty() ? "" : static_cast<const void*>(block.data()), uint32_t(block.size()), emBits);
    }
};

inline Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

inline Bytes randomBytes(std::mt19937& rng, size_t n, bool nonZero = false)
{
    Bytes b(n);
    for (auto& x : b) {
        // Redrawing zero bytes keeps the other values equally likely.
        do
            x = uint8_t(rng());
        while (nonZero && x == 0);
    }
    return b;
}

inline Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// Every hash number the methods take, with digest and chaining-state sizes.
struct HashInfo {
    uint8_t number;
    uint32_t digest;
    uint32_t state;
};
// Digest and state differ for truncated hashes: SHA-384 gives 48 bytes from a 64-byte state.
inline const std::vector<HashInfo>& allHashes()
{
    static const std::vector<HashInfo> v = {
        { ALG_GOST34311, 32, 32 }, { ALG_SHA1, 20, 20 },      { ALG_SHA224, 28, 32 },     { ALG_SHA256, 32, 32 },
        { ALG_SHA384, 48, 64 },    { ALG_SHA512, 64, 64 },    { ALG_SHA512_224, 28, 64 }, { ALG_SHA512_256, 32, 64 },
        { ALG_KUPYNA256, 32, 64 }, { ALG_KUPYNA384, 48, 128 }, { ALG_KUPYNA512, 64, 128 },
    };
    return v;
}

} // namespace memtest

#pragma once
// What the encoding methods share: the embedded hash with its restart rule, the initial
// chaining value and hash parameters, the MGF1 mask generator, the streaming frame of the
// signature encodings, byte reversal and constant-time helpers for the decoders.
#include "common/object.h"
#include "common/status.h"
#include "common/wipe.h"
#include "encoding/imem.h"
#include "kdf/ikdf.h"
#include "kdf/kdf_common.h"

#include <cstdint>
#include <cstring>
#include <array>
#include <type_traits>

namespace mem {

// Block sizes in bytes.
constexpr uint32_t bytesFor(uint32_t bits) { return uint32_t((uint64_t(bits) + 7) / 8); }

// dst[i] = src[n - 1 - i]; dst and src must not overlap.
inline void reverseCopy(uint8_t* dst, const uint8_t* src, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        dst[i] = src[n - 1 - i];
}

inline void reverseInPlace(uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
        const uint8_t t = p[i];
        p[i] = p[j - 1];
        p[j - 1] = t;
    }
}

inline void xorInto(uint8_t* dst, const uint8_t* mask, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        dst[i] ^= mask[i];
}

// Constant-time primitives: masks are all ones (true) or all zeros (false).
inline uint32_t ctIsZero(uint32_t x) { return uint32_t(0) - ((~x & (x - 1)) >> 31); }
inline uint32_t ctEq(uint32_t a, uint32_t b) { return ctIsZero(a ^ b); }
// a < b for values below 2^31.
inline uint32_t ctLess(uint32_t a, uint32_t b) { return uint32_t(0) - ((a - b) >> 31); }
inline uint32_t ctSelect(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }
inline uint32_t ctBytesEqual(const uint8_t* a, const uint8_t* b, uint32_t n)
{
    uint32_t diff = 0;
    for (uint32_t i = 0; i < n; ++i)
        diff |= uint32_t(a[i] ^ b[i]);
    return ctIsZero(diff);
}

// A reversed copy of a block of n <= k bytes, zero-extended at the top to k bytes in the
// standard's order (a block from a number may have lost its leading zero bytes).
inline void loadBlock(uint8_t* em, uint32_t k, const uint8_t* block, uint32_t n)
{
    std::memset(em, 0, k - n);
    reverseCopy(em + (k - n), block, n);
}

// MGF1 of PKCS #1: a KDF1 object over the method's hash (counter from 0, no extra input).
class CMaskGenerator {
public:
    CMaskGenerator() = default;
    CMaskGenerator(const CMaskGenerator&) = delete;
    CMaskGenerator& operator=(const CMaskGenerator&) = delete;
    ~CMaskGenerator() { release(); }

    int create(uint8_t hashNumber)
    {
        return createKDFCtx(makeAlgId(ALGCAT_KDF, 0, hashNumber, KDF_KIND_KDF1), &m_kdf);
    }
    bool ready() const { return m_kdf != nullptr; }
    int release()
    {
        int rc = SC_OK;
        if (m_kdf != nullptr)
            rc = m_kdf->Release();
        m_kdf = nullptr;
        return rc;
    }
    int mask(const uint8_t* seed, uint32_t seedLength, uint8_t* out, uint32_t outLength)
    {
        if (m_kdf == nullptr)
            return SC_NOT_READY;
        return m_kdf->Derive(seed, seedLength, out, outLength);
    }
    int setParam(uint32_t type, const void* data, uint32_t length, uint32_t format)
    {
        if (m_kdf == nullptr)
            return SC_NOT_READY;
        return m_kdf->SetParam(type, data, length, format);
    }

private:
    IKDF* m_kdf = nullptr;
};

// Heap bytes of a known length; null when the allocation failed.
struct CWork {
    explicit CWork(uint32_t n) { ok = bytes.resize(n) == SC_OK; }
    uint8_t* data() const { return bytes.data(); }
    CSecretBytes bytes;
    bool ok;
};

// The PSS block of EMSA4 and EMSR3: maskedDB || H || 0xBC over k = ceil(emBits/8) bytes,
// DB = PS || 0x01 || body || salt masked by MGF1(H), its top 8k - emBits + 1 bits clear.
// Written least significant byte first, as the methods hand blocks out. Returns the mask
// generator's status.
inline int pssBuild(CMaskGenerator& mgf, const uint8_t* h, uint32_t hLen, uint32_t emBits, const uint8_t* body,
                    uint32_t bodyLen, const uint8_t* salt, uint32_t saltLen, uint8_t* out)
{
    const uint32_t k = bytesFor(emBits);
    const uint32_t dbLen = k - hLen - 1, ps = dbLen - bodyLen - saltLen - 1;
    const int rc = mgf.mask(h, hLen, out, dbLen);
    out[ps] ^= 0x01;
    xorInto(out + ps + 1, body, bodyLen);
    xorInto(out + ps + 1 + bodyLen, salt, saltLen);
    out[0] &= uint8_t(0xFF >> (8 * k - emBits + 1));
    std::memcpy(out + dbLen, h, hLen);
    out[k - 1] = 0xBC;
    reverseInPlace(out, k);
    return rc;
}

// The inverse for a block of exactly k bytes: em receives it in the standard's order with
// DB unmasked in place (H stays at em + k - hLen - 1). A block without the 0xBC trailer is
// SC_BAD_PARITY; one with any of the top bits set is refused with `topBitsStatus` (RFC 8017
// 9.1.2 step 6: clearing them would accept a block the signer never made).
inline int pssUnmask(CMaskGenerator& mgf, uint32_t hLen, uint32_t emBits, const uint8_t* block, uint8_t* em,
                     int topBitsStatus)
{
    const uint32_t k = bytesFor(emBits), dbLen = k - hLen - 1;
    reverseCopy(em, block, k);
    if (em[k - 1] != 0xBC)
        return SC_BAD_PARITY;
    const uint8_t keep = uint8_t(0xFF >> (8 * k - emBits + 1));
    if ((em[0] & uint8_t(~keep)) != 0)
        return topBitsStatus;
    CWork mask(dbLen);
    if (!mask.ok)
        return SC_ALLOC_FAILED;
    if (const int rc = mgf.mask(em + dbLen, hLen, mask.data(), dbLen); rc != SC_OK)
        return rc;
    xorInto(em, mask.data(), dbLen);
    em[0] &= keep;
    return SC_OK;
}

} // namespace mem

// Base of every hash-based method: the hash, the identifier, the initial chaining value
// (used as the starting value only by GOST 34.311-95) and the streaming flag.
template <class H>
class TMemBase : public TLibObject<IMEM> {
public:
    static constexpr uint32_t HLEN = H::DIGEST_SIZE;
    static constexpr uint32_t STATE = H::STATE_SIZE;

    explicit TMemBase(AlgId id) : TLibObject<IMEM>(id) {}

protected:
    void restartHash()
    {
        if constexpr (kIsGostHash<H>)
            m_hash.Start(m_icvSet ? m_icv : nullptr, m_icvSet ? STATE : 0);
        else
            m_hash.Start(nullptr, 0);
    }
    void absorb(const void* data, uint32_t n)
    {
        if (n != 0)
            m_hash.Update(data, n);
    }
    int finishDigest(uint8_t* digest)
    {
        const int rc = m_hash.FinalBits(0, 0);
        m_hash.GetDigest(digest, HLEN);
        return rc;
    }
    int hashOf(const void* data, uint32_t n, uint8_t* digest)
    {
        restartHash();
        absorb(data, n);
        return finishDigest(digest);
    }

    int setInitialChainingValue(const void* data, uint32_t length)
    {
        if (length != STATE)
            return SC_BAD_PARAM_LENGTH;
        std::memcpy(m_icv, data, STATE);
        m_icvSet = true;
        return SC_OK;
    }
    // GOST 34.311-95: the S-box loader of its cipher; DSTU 7564: the 1024-byte S-boxes;
    // the SHA hashes have no such parameter (-8).
    int setHashSBox(const void* data, uint32_t length, uint32_t format)
    {
        return ::setHashSBox(m_hash, static_cast<const uint8_t*>(data), length, format);
    }
    int setHashMatrix(const void* data, uint32_t length)
    {
        return ::setHashMatrix(m_hash, static_cast<const uint8_t*>(data), length, 0);
    }
    // A hash parameter for the method's own hash and then for its mask generator, whose
    // status is the result (the generator checks the length the same way).
    int setHashParamBoth(mem::CMaskGenerator& mgf, bool matrix, const void* data, uint32_t length, uint32_t format)
    {
        if constexpr (kIsGostHash<H>) {
            if (matrix)
                return SC_BAD_PARAM_LENGTH;
            setHashSBox(data, length, format);
        } else if constexpr (kIsKupynaHash<H>) {
            if (length == (matrix ? 64u : 1024u))
                (void)(matrix ? setHashMatrix(data, length) : setHashSBox(data, length, format));
        } else {
            return SC_BAD_PARAM_LENGTH;
        }
        return mgf.setParam(matrix ? HASH_KDF_PARAM_MATRIX : HASH_KDF_PARAM_SBOX, data, length, format);
    }

    H m_hash;
    bool m_icvSet = false;
    uint8_t m_icv[STATE] {};
    bool m_started = false;
};

// The streaming frame of the methods that hash the whole message before they build the
// block (EMSA1..EMSA4, EMSR3). D provides:
//   int preEncode(uint32_t emBits)  checks before hashing in Encode (sizes, salt);
//   int preStart()                  checks of Start beyond the null test;
//   int preFinish(uint32_t emBits)  checks of Finish; a failure leaves the message open;
//   int emit(const uint8_t* mHash, bool empty, uint32_t emBits, uint8_t* out, uint32_t* outLength)
// and kNullMessage, true when Encode takes a null message of length 0.
template <class H, class D>
class TStreamingMem : public TMemBase<H> {
public:
    using TMemBase<H>::TMemBase;

    int Encode(const void* message, uint32_t messageLength, uint32_t emBits, void* out,
               uint32_t* outLength) override
    {
        if (out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        if (message == nullptr && (!D::kNullMessage || messageLength != 0))
            return SC_NULL_ARG;
        if (const int rc = self().preEncode(emBits); rc != SC_OK)
            return rc;
        TWipedArray<uint8_t, H::DIGEST_SIZE> mHash;
        this->restartHash();
        this->absorb(message, messageLength);
        const int rc = this->finishDigest(mHash.data);
        const int erc = self().emit(mHash.data, messageLength == 0, emBits, static_cast<uint8_t*>(out), outLength);
        return erc != SC_OK ? erc : rc;
    }

    int Start(const void* data, uint32_t length) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (const int rc = self().preStart(); rc != SC_OK)
            return rc;
        this->restartHash();
        this->m_started = true;
        m_empty = length == 0;
        this->absorb(data, length);
        return SC_OK;
    }

    int Update(const void* data, uint32_t length) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (!this->m_started)
            return SC_BAD_SEQUENCE;
        m_empty = m_empty && length == 0;
        this->absorb(data, length);
        return SC_OK;
    }

    int Finish(uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        if (!this->m_started)
            return SC_BAD_SEQUENCE;
        if (const int rc = self().preFinish(emBits); rc != SC_OK)
            return rc;
        TWipedArray<uint8_t, H::DIGEST_SIZE> mHash;
        const int rc = this->finishDigest(mHash.data);
        const int erc = self().emit(mHash.data, m_empty, emBits, static_cast<uint8_t*>(out), outLength);
        if (erc != SC_OK)
            return erc;
        this->m_started = false;
        return rc;
    }

protected:
    D& self() { return static_cast<D&>(*this); }
    int preStart() { return SC_OK; }

    bool m_empty = true;
};

// Builds one object of method K over the hash with number hh. The method accepts GOST
// 34.311-95 (16) when Gost is set, the DSTU 7564 hashes (25..27) when Kupyna is set, and the
// SHA-1/SHA-2 hashes (18..24) always; anything else is -13. K<H>::create(id, out) makes it.
template <template <class> class K, bool Gost, bool Kupyna>
int createMemOverHash(uint8_t hh, AlgId id, IMEM** out)
{
    switch (hh) {
    case ALG_SHA1: return K<CSHA160>::create(id, out);
    case ALG_SHA224: return K<CSHA224>::create(id, out);
    case ALG_SHA256: return K<CSHA256>::create(id, out);
    case ALG_SHA384: return K<CSHA384>::create(id, out);
    case ALG_SHA512: return K<CSHA512>::create(id, out);
    case ALG_SHA512_224: return K<CSHA512_224>::create(id, out);
    case ALG_SHA512_256: return K<CSHA512_256>::create(id, out);
    default: break;
    }
    if constexpr (Gost) {
        if (hh == ALG_GOST34311)
            return K<CGOST3431195>::create(id, out);
    }
    if constexpr (Kupyna) {
        switch (hh) {
        case ALG_KUPYNA256: return K<CKupyna256>::create(id, out);
        case ALG_KUPYNA384: return K<CKupyna384>::create(id, out);
        case ALG_KUPYNA512: return K<CKupyna512>::create(id, out);
        default: break;
        }
    }
    return SC_UNSUPPORTED;
}

// Allocates T and, when it owns one, its mask generator; nothing is left behind on failure.
template <class T>
int makeMem(AlgId id, IMEM** out)
{
    T* obj = new T(id); // TMemAligner: null on failure
    if (obj == nullptr)
        return SC_ALLOC_FAILED;
    if constexpr (requires(T& t) { t.createMaskGenerator(); }) {
        if (obj->createMaskGenerator() != SC_OK) {
            obj->Release();
            return SC_ALLOC_FAILED;
        }
    }
    *out = obj;
    return SC_OK;
}

// The builders behind createMEMCtx, one per method (each in its own unit).
int createEMSA1(uint8_t hh, AlgId id, IMEM** out);
int createEMSA2(uint8_t hh, AlgId id, IMEM** out);
int createEMSA3(uint8_t hh, AlgId id, IMEM** out);
int createEMSA4(uint8_t hh, AlgId id, IMEM** out);
int createEMSR1(uint8_t hh, AlgId id, IMEM** out);
int createEMSR3(uint8_t hh, AlgId id, IMEM** out);
int createEME1(AlgId id, IMEM** out);
int createEME2(uint8_t hh, AlgId id, IMEM** out);
int createEMEDSTU9041(uint8_t hh, uint8_t size, AlgId id, IMEM** out);

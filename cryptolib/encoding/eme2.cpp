// EME2, the OAEP block of PKCS #1 (RSAES-OAEP) with MGF1 over the same hash, an optional
// label and a caller-given seed. The decoder is that of RFC 8017, 7.1.2, label check
// included, in time independent of the block's content, with the one status -15 for every
// malformed block.
#include "encoding/mem_common.h"

namespace {

template <class H>
class TEME2 final : public TMemBase<H> {
    using Base = TMemBase<H>;
    using Base::HLEN;

public:
    static int create(AlgId id, IMEM** out) { return makeMem<TEME2>(id, out); }
    explicit TEME2(AlgId id) : Base(id) {}
    ~TEME2() override { secureWipe(m_seed, sizeof(m_seed)); }

    int createMaskGenerator() { return m_mgf.create(algPrimitive(this->m_algId)); }

    int Release() override
    {
        const int rc = m_mgf.release();
        delete this;
        return rc;
    }

    // No streaming form: accepted and without effect.
    int Start(const void*, uint32_t) override { return SC_OK; }
    int Update(const void*, uint32_t) override { return SC_OK; }
    int Finish(uint32_t, void*, uint32_t*) override { return SC_OK; }

    int Encode(const void* message, uint32_t m, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (message == nullptr || out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        if (!m_seedSet)
            return SC_MISSING_INPUT;
        if (uint64_t(emBits) < 8 * (uint64_t(m) + 2 * HLEN + 2))
            return SC_BAD_SIZE;
        const uint32_t k = mem::bytesFor(emBits), dbLen = k - HLEN - 1;
        *outLength = k;
        auto* o = static_cast<uint8_t*>(out);
        uint8_t* seed = o + 1;
        uint8_t* db = o + 1 + HLEN;
        labelHash(db);
        std::memset(db + HLEN, 0, dbLen - HLEN - m - 1);
        db[dbLen - m - 1] = 0x01;
        std::memcpy(db + dbLen - m, message, m);
        mem::CWork mask(dbLen);
        if (!mask.ok)
            return SC_ALLOC_FAILED;
        if (const int rc = m_mgf.mask(m_seed, HLEN, mask.data(), dbLen); rc != SC_OK)
            return rc;
        mem::xorInto(db, mask.data(), dbLen);
        if (const int rc = m_mgf.mask(db, dbLen, seed, HLEN); rc != SC_OK)
            return rc;
        mem::xorInto(seed, m_seed, HLEN);
        o[0] = 0x00;
        mem::reverseInPlace(o, k);
        return SC_OK;
    }

    // out receives the message (at most k - 2 * hLen - 2 bytes) only on success.
    int Decode(const void* block, uint32_t n, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (block == nullptr || out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        const uint32_t k = mem::bytesFor(emBits);
        if (n > k || k < 2 * HLEN + 2)
            return SC_BAD_LENGTH;
        mem::CWork em(k);
        if (!em.ok)
            return SC_ALLOC_FAILED;
        uint32_t start = 0;
        if (const int rc = decodeBlock(static_cast<const uint8_t*>(block), n, em.data(), k, &start); rc != SC_OK)
            return rc;
        std::memcpy(out, em.data() + start, k - start);
        *outLength = k - start;
        return SC_OK;
    }

    int Verify(const void* message, uint32_t m, const void* block, uint32_t n, uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        const uint32_t k = mem::bytesFor(emBits);
        if (n > k || k < 2 * HLEN + 2)
            return SC_BAD_LENGTH;
        mem::CWork em(k);
        if (!em.ok)
            return SC_ALLOC_FAILED;
        uint32_t start = 0;
        if (const int rc = decodeBlock(static_cast<const uint8_t*>(block), n, em.data(), k, &start); rc != SC_OK)
            return rc;
        if (k - start != m)
            return SC_MISMATCH;
        return mem::ctBytesEqual(em.data() + start, static_cast<const uint8_t*>(message), m) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 5; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) override
    {
        if (type >= 5)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        switch (type) {
        case 0: return this->setInitialChainingValue(data, length);
        case 1:
            if (length == 0)
                return SC_OK;
            if (length != HLEN)
                return SC_BAD_PARAM_LENGTH;
            std::memcpy(m_seed, data, HLEN);
            m_seedSet = true;
            return SC_OK;
        case 2:
            if (length == 0)
                return SC_BAD_PARAM_LENGTH;
            return storeFlagged(m_label, m_labelSet, data, length);
        case 3: return this->setHashParamBoth(m_mgf, false, data, length, format);
        default: return this->setHashParamBoth(m_mgf, true, data, length, format);
        }
    }

private:
    void labelHash(uint8_t* out)
    {
        this->hashOf(m_labelSet ? m_label.data() : nullptr, m_labelSet ? m_label.size() : 0, out);
    }

    // Unmasks the block into em (k bytes, standard order) and checks Y = 0, lHash, the zero
    // padding and the 0x01 separator without a branch on any of them. On success the message
    // is em[*start .. k).
    int decodeBlock(const uint8_t* block, uint32_t n, uint8_t* em, uint32_t k, uint32_t* start)
    {
        const uint32_t dbLen = k - HLEN - 1;
        mem::loadBlock(em, k, block, n);
        uint8_t* seed = em + 1;
        uint8_t* db = em + 1 + HLEN;
        mem::CWork mask(dbLen);
        if (!mask.ok)
            return SC_ALLOC_FAILED;
        uint8_t seedMask[HLEN], lHash[HLEN];
        if (const int rc = m_mgf.mask(db, dbLen, seedMask, HLEN); rc != SC_OK)
            return rc;
        mem::xorInto(seed, seedMask, HLEN);
        if (const int rc = m_mgf.mask(seed, HLEN, mask.data(), dbLen); rc != SC_OK)
            return rc;
        mem::xorInto(db, mask.data(), dbLen);
        labelHash(lHash);
        uint32_t good = mem::ctIsZero(em[0]) & mem::ctBytesEqual(db, lHash, HLEN);
        uint32_t found = 0, separator = 0, padding = 0;
        for (uint32_t i = HLEN; i < dbLen; ++i) {
            const uint32_t one = mem::ctEq(db[i], 0x01), zero = mem::ctIsZero(db[i]);
            separator = mem::ctSelect(~found & one, i, separator);
            padding |= ~found & ~zero & ~one; // a byte other than 0x00 before the separator
            found |= one;
        }
        good &= found & ~padding;
        *start = 1 + HLEN + separator + 1;
        secureWipe(seedMask, sizeof(seedMask));
        return good != 0 ? SC_OK : SC_MISMATCH;
    }

    mem::CMaskGenerator m_mgf;
    uint8_t m_seed[HLEN] {};
    bool m_seedSet = false;
    CSecretBytes m_label;
    bool m_labelSet = false;
};

} // namespace

int createEME2(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEME2, true, true>(hh, id, out);
}

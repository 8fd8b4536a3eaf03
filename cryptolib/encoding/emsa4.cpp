// EMSA4 of IEEE P1363, EMSA-PSS of PKCS #1 with MGF1 over the same hash and a caller-given
// salt of hLen bytes. emBits is the modulus size: the leftmost 8 * emLen - emBits + 1 bits of
// the block are clear, and a block to verify with any of them set is refused.
#include "encoding/mem_common.h"

namespace {

// Builds and checks salted, masked signature blocks. The message is hashed first, then mPrimeHash
// binds that digest to the salt, and pssBuild masks the result into the block; Verify unmasks a
// block, takes the salt out of it and repeats the second hash. Both directions share the hash
// object and m_mgf, which createMaskGenerator must set up before any masking. Encoding and Start
// need the salt to be set beforehand, while Verify does not use m_salt.
template <class H>
class TEMSA4 final : public TStreamingMem<H, TEMSA4<H>> {
    using Base = TStreamingMem<H, TEMSA4<H>>;
    friend Base;
    using Base::HLEN;
    static constexpr uint32_t kMinBits = 16 * HLEN + 16;

public:
    static constexpr bool kNullMessage = false;
    static int create(AlgId id, IMEM** out) { return makeMem<TEMSA4>(id, out); }
    explicit TEMSA4(AlgId id) : Base(id) {}
    ~TEMSA4() override { secureWipe(m_salt, sizeof(m_salt)); }

    int createMaskGenerator() { return m_mgf.create(algPrimitive(this->m_algId)); }

    // The status is taken from m_mgf while the object still exists; after delete this no member
    // may be touched, and the caller's pointer is dead.
    int Release() override
    {
        const int rc = m_mgf.release();
        delete this;
        return rc;
    }

    int Decode(const void*, uint32_t, uint32_t, void*, uint32_t*) override { return SC_NOT_SUPPORTED; }

    int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
               uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (emBits < kMinBits)
            return SC_BAD_SIZE;
        const uint32_t emLen = mem::bytesFor(emBits);
        if (blockLength != emLen)
            return SC_BAD_LENGTH;
        // The unmasked block is ps zero bytes, 0x01, the salt, H and a trailer byte. With emBits =
        // 2048 and HLEN = 32, emLen is 256, dbLen 223 and ps 190, so the salt starts at 191 and H
        // at 223. kMinBits keeps ps from going below zero.
        const uint32_t dbLen = emLen - HLEN - 1, ps = emLen - 2 * HLEN - 2;
        mem::CWork em(emLen);
        if (!em.ok)
            return SC_ALLOC_FAILED;
        if (const int rc = mem::pssUnmask(m_mgf, HLEN, emBits, static_cast<const uint8_t*>(block), em.data(),
                                          SC_MISMATCH);
            rc != SC_OK)
            return rc;
        uint8_t mHash[HLEN], h2[HLEN];
        this->hashOf(message, messageLength, mHash);
        const uint8_t* db = em.data();
        const uint8_t* h = em.data() + dbLen;
        uint32_t bad = 0;
        // Differences are gathered over the whole padding instead of stopping at the first, so the
        // time taken does not show where a bad byte lies.
        for (uint32_t i = 0; i < ps; ++i)
            bad |= db[i];
        bad |= uint32_t(db[ps] ^ 0x01);
        if (bad != 0)
            return SC_MISMATCH;
        mPrimeHash(mHash, db + ps + 1, h2);
        return mem::ctBytesEqual(h2, h, HLEN) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 4; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) override
    {
        if (type >= 4)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        switch (type) {
        case 0: return this->setInitialChainingValue(data, length);
        case 1:
            if (length != HLEN)
                return SC_BAD_PARAM_LENGTH;
            std::memcpy(m_salt, data, HLEN);
            m_saltSet = true;
            return SC_OK;
        // m_mgf is passed along because MGF1 runs over the same hash and has to use the same
        // tables as the message hash.
        case 2: return this->setHashParamBoth(m_mgf, false, data, length, format);
        default: return this->setHashParamBoth(m_mgf, true, data, length, format);
        }
    }

private:
    int preEncode(uint32_t emBits) const
    {
        if (emBits < kMinBits)
            return SC_BAD_SIZE;
        return m_saltSet ? SC_OK : SC_MISSING_INPUT;
    }
    // The size cannot be tested at Start, which is given no emBits; preFinish does that.
    int preStart() const { return m_saltSet ? SC_OK : SC_MISSING_INPUT; }
    int preFinish(uint32_t emBits) const { return emBits < kMinBits ? SC_BAD_SIZE : SC_OK; }

    // H = Hash(8 zero bytes || mHash || salt).
    int mPrimeHash(const uint8_t* mHash, const uint8_t* salt, uint8_t* out)
    {
        static constexpr uint8_t zeros[8] = {};
        // This restarts the one shared hash object, so the message digest must be finished before
        // the call.
        this->restartHash();
        this->absorb(zeros, 8);
        this->absorb(mHash, HLEN);
        this->absorb(salt, HLEN);
        return this->finishDigest(out);
    }

    int emit(const uint8_t* mHash, bool, uint32_t emBits, uint8_t* out, uint32_t* outLength)
    {
        uint8_t h[HLEN];
        const int rc = mPrimeHash(mHash, m_salt, h);
        // The null pointer and 0 stand for the recoverable part, which this scheme does not have.
        // If both steps fail, the status of the hash is the one returned.
        const int masked = mem::pssBuild(m_mgf, h, HLEN, emBits, nullptr, 0, m_salt, HLEN, out);
        *outLength = mem::bytesFor(emBits);
        return rc != SC_OK ? rc : masked;
    }

    mem::CMaskGenerator m_mgf;
    uint8_t m_salt[HLEN] {};
    bool m_saltSet = false;
};

} // namespace

int createEMSA4(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEMSA4, true, true>(hh, id, out);
}

// EMSR3: PSS with message recovery (PSS-R). M' = C || M1 || Hash(M2) || salt with C the byte
// count of M1 as 8 little-endian bytes; the block is MGF1-masked (PS || 0x01 || M1 || salt),
// Hash(M') and 0xBC, its top 8k - emBits + 1 bits cleared.
#include "encoding/mem_common.h"

namespace {

// Hides a recoverable part M1 and a salt under the mask of a PSS block, while the rest of the
// message, M2, enters only through its hash. On the encoding side the streamed or given message is
// M2, and emit adds M1 and the salt from the parameters. Decode and Verify share recover, which
// unmasks, finds M1 and checks the hash; they differ in where M2 comes from and in whether M1 is
// handed out. createMaskGenerator must have run before any of this, and the salt must be set
// before encoding.
template <class H>
class TEMSR3 final : public TStreamingMem<H, TEMSR3<H>> {
    using Base = TStreamingMem<H, TEMSR3<H>>;
    friend Base;
    using Base::HLEN;
    static constexpr uint32_t kMinBits = 8 * (2 * HLEN + 2); // for an empty M1

public:
    static constexpr bool kNullMessage = true;
    static int create(AlgId id, IMEM** out) { return makeMem<TEMSR3>(id, out); }
    explicit TEMSR3(AlgId id) : Base(id) {}
    ~TEMSR3() override { secureWipe(m_salt, sizeof(m_salt)); }

    // MGF1 gets the primitive named by the object's own algorithm id, so that mask and message
    // hash use the same function.
    int createMaskGenerator() { return m_mgf.create(algPrimitive(this->m_algId)); }

    // m_mgf is released first and its status kept in a local, since nothing of the object can be
    // read after delete this.
    int Release() override
    {
        const int rc = m_mgf.release();
        delete this;
        return rc;
    }

    // outLength holds the capacity of out on entry and the length of M1 on return.
    int Decode(const void* block, uint32_t blockLength, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (out == nullptr || outLength == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (emBits < kMinBits)
            return SC_BAD_SIZE;
        uint32_t r = 0, at = 0;
        uint8_t mHash[HLEN];
        // M2 is taken from parameter 3 here; Verify hashes its message argument instead.
        this->hashOf(m_m2.data(), m_m2.size(), mHash);
        mem::CWork em(mem::bytesFor(emBits));
        if (!em.ok)
            return SC_ALLOC_FAILED;
        if (const int rc = recover(mHash, block, blockLength, emBits, em.data(), &at, &r); rc != SC_OK)
            return rc;
        // The capacity must be read before the next line overwrites it. When it is too small, the
        // caller still learns the needed length from outLength, and nothing is copied to out.
        const uint32_t capacity = *outLength;
        *outLength = r;
        if (capacity < r)
            return SC_BAD_PARITY;
        std::memcpy(out, em.data() + at, r);
        return SC_OK;
    }

    int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
               uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (emBits < kMinBits)
            return SC_UNKNOWN_FAMILY;
        uint32_t r = 0, at = 0;
        uint8_t mHash[HLEN];
        this->hashOf(message, messageLength, mHash);
        mem::CWork em(mem::bytesFor(emBits));
        if (!em.ok)
            return SC_ALLOC_FAILED;
        return recover(mHash, block, blockLength, emBits, em.data(), &at, &r);
    }

    int GetParamCount() const override { return 6; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) override
    {
        if (type >= 6)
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
        case 2: return storeFlagged(m_m1, m_m1Set, data, length);
        case 3: return storeFlagged(m_m2, m_m2Set, data, length);
        case 4: return this->setHashParamBoth(m_mgf, false, data, length, format);
        default: return this->setHashParamBoth(m_mgf, true, data, length, format);
        }
    }

private:
    // The fixed minimum plus the current M1: 10 bytes of M1 with a 32-byte hash need 8 * (10 + 64
    // + 2) = 608 bits. Without this bound M1 and the salt would not fit in front of the hash.
    uint32_t minBits() const { return 8 * (m_m1.size() + 2 * HLEN + 2); }
    int preEncode(uint32_t emBits) const
    {
        if (!m_saltSet)
            return SC_MISSING_INPUT;
        return emBits < minBits() ? SC_BAD_SIZE : SC_OK;
    }
    // Neither emBits nor the final M1 matters at Start; emit reads M1 and the salt when the block
    // is built, and preFinish tests the size then.
    int preStart() const { return m_saltSet ? SC_OK : SC_MISSING_INPUT; }
    int preFinish(uint32_t emBits) const { return emBits < minBits() ? SC_BAD_SIZE : SC_OK; }

    int mPrimeHash(const uint8_t* m1, uint32_t r, const uint8_t* mHash, const uint8_t* salt, uint8_t* out)
    {
        uint8_t c[8] = { uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24), 0, 0, 0, 0 };
        // The shared hash object starts over here, so the digest of M2 has to be complete already.
        // With the count of M1 in front, bytes cannot move between M1 and the digest behind it
        // unnoticed.
        this->restartHash();
        this->absorb(c, 8);
        this->absorb(m1, r);
        this->absorb(mHash, HLEN);
        this->absorb(salt, HLEN);
        return this->finishDigest(out);
    }

    int emit(const uint8_t* mHash, bool, uint32_t emBits, uint8_t* out, uint32_t* outLength)
    {
        const uint32_t r = m_m1.size();
        uint8_t hd[HLEN];
        const int rc = mPrimeHash(m_m1.data(), r, mHash, m_salt, hd);
        // M1 goes to the mask builder as well as into the hash above; both must see the same
        // bytes, or recover would reject the block.
        const int masked = mem::pssBuild(m_mgf, hd, HLEN, emBits, m_m1.data(), r, m_salt, HLEN, out);
        *outLength = mem::bytesFor(emBits);
        return rc != SC_OK ? rc : masked;
    }

    // Unmasks the block into em (k bytes, standard order) and checks it against mHash; on
    // success M1 is em[*at .. *at + *r).
    int recover(const uint8_t* mHash, const void* block, uint32_t blockLength, uint32_t emBits, uint8_t* em,
                uint32_t* at, uint32_t* r)
    {
        // Callers must have tested emBits against kMinBits: that makes k at least 2 * HLEN + 2, so
        // dbLen cannot wrap and holds at least the marker and the salt.
        const uint32_t k = mem::bytesFor(emBits), dbLen = k - HLEN - 1;
        if (blockLength != k)
            return SC_BAD_LENGTH;
        if (const int rc = mem::pssUnmask(m_mgf, HLEN, emBits, static_cast<const uint8_t*>(block), em, SC_BAD_PARITY);
            rc != SC_OK)
            return rc;
        const uint8_t* hd = em + dbLen;
        uint32_t j = 0;
        // The first nonzero byte ends the padding, so M1 may itself begin with zeros. With k =
        // 256, HLEN = 32 and 10 bytes of M1, dbLen is 223 and j stops at 180; M1 is then at 181 to
        // 190 and the salt at 191 to 222.
        while (j < dbLen && em[j] == 0)
            ++j;
        // The order matters: j == dbLen is tested before em[j] is read. The last test makes sure a
        // whole salt follows the marker, which keeps the length of M1 from wrapping.
        if (j == dbLen || em[j] != 0x01 || j + 1 + HLEN > dbLen)
            return SC_BAD_PARITY;
        *at = j + 1;
        *r = dbLen - HLEN - j - 1;
        uint8_t h2[HLEN];
        // The salt is read from the recovered block, not from m_salt, so decoding works without
        // the salt parameter. The position and length of M1 are already stored by now, but they
        // count only if the comparison succeeds.
        mPrimeHash(em + *at, *r, mHash, em + dbLen - HLEN, h2);
        return mem::ctBytesEqual(h2, hd, HLEN) ? SC_OK : SC_MISMATCH;
    }

    mem::CMaskGenerator m_mgf;
    uint8_t m_salt[HLEN] {};
    bool m_saltSet = false;
    CSecretBytes m_m1, m_m2;
    bool m_m1Set = false, m_m2Set = false;
};

} // namespace

int createEMSR3(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEMSR3, true, true>(hh, id, out);
}

// EMSR1: a signature encoding with message recovery. The block is the first t bytes of
// H(|M1| || |M2| || M1 || M2 || P) followed by the recoverable part M1; the lengths are 8-byte
// little-endian byte counts and P is optional additional data.
#include "encoding/mem_common.h"

namespace {

// Carries part of the message, M1, inside the block in clear, next to a digest that may be
// shortened. Encode takes M1 from parameter 1 and M2 as its message argument; Decode takes M1 from
// the block and M2 from parameter 2; Verify takes M1 from the block and M2 from its argument. All
// three meet in hashInput, so they agree only if additional data and hash parameters are the same
// on both sides. The parameters stay in the object and apply to later calls.
template <class H>
class TEMSR1 final : public TMemBase<H> {
    using Base = TMemBase<H>;
    using Base::HLEN;

public:
    static int create(AlgId id, IMEM** out) { return makeMem<TEMSR1>(id, out); }
    explicit TEMSR1(AlgId id) : Base(id) {}

    // The length of M2 is hashed ahead of M2 itself, so the digest cannot be started before the
    // whole message length is known.
    int Start(const void*, uint32_t) override { return SC_NOT_SUPPORTED; }
    int Update(const void*, uint32_t) override { return SC_NOT_SUPPORTED; }
    int Finish(uint32_t, void*, uint32_t*) override { return SC_NOT_SUPPORTED; }

    int Encode(const void* message, uint32_t messageLength, uint32_t emBits, void* out,
               uint32_t* outLength) override
    {
        if (out == nullptr || outLength == nullptr || (message == nullptr && messageLength != 0))
            return SC_NULL_ARG;
        const uint32_t t = m_m1Set ? m_t3 : m_t4;
        if (emBits < 8 * t)
            return SC_BAD_SIZE;
        const uint32_t r = m_m1.size();
        // The test above guarantees emBits / 8 >= t, so the subtraction cannot wrap. With emBits =
        // 511 and t = 32 there is room for 63 - 32 = 31 bytes of M1.
        if (r > emBits / 8 - t)
            return SC_BAD_PARAM_LENGTH;
        uint8_t digest[HLEN];
        const int rc = hashInput(m_m1.data(), r, message, messageLength, digest);
        auto* o = static_cast<uint8_t*>(out);
        // The stored block is the reverse of digest || M1: M1 backwards at offset 0, then the
        // first t digest bytes backwards at offset r.
        mem::reverseCopy(o, m_m1.data(), r);
        mem::reverseCopy(o + r, digest, t);
        *outLength = t + r;
        return rc;
    }

    // M1 is handed out before the digest is checked; the status says whether it holds.
    int Decode(const void* block, uint32_t blockLength, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (out == nullptr || outLength == nullptr || (block == nullptr && blockLength != 0))
            return SC_NULL_ARG;
        const uint32_t t = m_m2Set ? m_t4 : m_t3;
        if (emBits < 8 * t)
            return SC_BAD_SIZE;
        if (blockLength < t)
            return SC_BAD_LENGTH;
        mem::CWork f(blockLength);
        if (!f.ok)
            return SC_ALLOC_FAILED;
        // Back in the standard's order, the digest part is f[0 .. t) and M1 is the rest.
        mem::reverseCopy(f.data(), static_cast<const uint8_t*>(block), blockLength);
        const uint32_t r = blockLength - t;
        // out needs room for blockLength - t bytes; the value of outLength on entry is not read. A
        // block of exactly t bytes yields an empty M1.
        std::memcpy(out, f.data() + t, r);
        *outLength = r;
        uint8_t digest[HLEN];
        hashInput(f.data() + t, r, m_m2.data(), m_m2.size(), digest);
        return mem::ctBytesEqual(digest, f.data(), t) ? SC_OK : SC_MISMATCH;
    }

    int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
               uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        const uint32_t t = m_t3;
        if (emBits < 8 * t)
            return SC_BAD_SIZE;
        if (blockLength < t)
            return SC_BAD_LENGTH;
        mem::CWork f(blockLength);
        if (!f.ok)
            return SC_ALLOC_FAILED;
        mem::reverseCopy(f.data(), static_cast<const uint8_t*>(block), blockLength);
        uint8_t digest[HLEN];
        // M1 is read from the block and takes part in the digest, but it is not handed out; Decode
        // does that.
        hashInput(f.data() + t, blockLength - t, message, messageLength, digest);
        return mem::ctBytesEqual(digest, f.data(), t) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 8; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) override
    {
        if (type >= 8)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        switch (type) {
        case 0: return this->setInitialChainingValue(data, length);
        case 1: return storeFlagged(m_m1, m_m1Set, data, length);
        case 2: return storeFlagged(m_m2, m_m2Set, data, length);
        case 3: return setHashLength(m_t3, data, length);
        case 4: return setHashLength(m_t4, data, length);
        case 5: return storeFlagged(m_p, m_pSet, data, length);
        case 6: return this->setHashSBox(data, length, format);
        default: return this->setHashMatrix(data, length);
        }
    }

private:
    // A 4-byte little-endian count from 1 to hLen. A length of 0 would make every block
    // verify, so it is refused.
    static int setHashLength(uint32_t& t, const void* data, uint32_t length)
    {
        if (length != 4)
            return SC_BAD_PARAM_LENGTH;
        const auto* b = static_cast<const uint8_t*>(data);
        // The bytes 14 00 00 00 (hex) give 20. t is left unchanged when the value is refused.
        const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (v == 0 || v > HLEN)
            return SC_BAD_PARAM_LENGTH;
        t = v;
        return SC_OK;
    }

    int hashInput(const void* m1, uint32_t r, const void* m2, uint32_t m2Length, uint8_t* digest)
    {
        // Two 8-byte fields, of which the upper four bytes stay zero because the counts are
        // 32-bit. A count of 300 is stored as 2C 01 00 00 (hex). Hashing the lengths first ties
        // the digest to the split: "ab" with "c" and "a" with "bc" join to the same bytes but hash
        // differently.
        uint8_t lengths[16] = {};
        for (int i = 0; i < 4; ++i) {
            lengths[i] = uint8_t(r >> (8 * i));
            lengths[8 + i] = uint8_t(m2Length >> (8 * i));
        }
        this->restartHash();
        this->absorb(lengths, 16);
        this->absorb(m1, r);
        this->absorb(m2, m2Length);
        // P comes last and without a length of its own, so an empty P gives the same digest as
        // none.
        if (m_pSet)
            this->absorb(m_p.data(), m_p.size());
        return this->finishDigest(digest);
    }

    CSecretBytes m_m1, m_m2, m_p;
    bool m_m1Set = false, m_m2Set = false, m_pSet = false;
    // Both lengths start as the full digest. setHashLength keeps them within 1 to HLEN, which the
    // copies and comparisons of t bytes from a HLEN-byte digest rely on.
    uint32_t m_t3 = HLEN, m_t4 = HLEN;
};

} // namespace

int createEMSR1(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEMSR1, true, true>(hh, id, out);
}

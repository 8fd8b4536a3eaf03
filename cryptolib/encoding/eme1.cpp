// EME1, the PKCS #1 v1.5 encryption block 00 02 PS 00 M, with the padding string PS given by
// the caller. The decoder is that of RFC 8017 and runs in time independent of the block's
// content: every malformed block gets the one status -15.
#include "encoding/mem_common.h"

namespace {

constexpr uint32_t kMinPadding = 8;

class CEME1 final : public TLibObject<IMEM> {
public:
    explicit CEME1(AlgId id) : TLibObject<IMEM>(id) {}

    int Start(const void*, uint32_t) override { return SC_NOT_SUPPORTED; }
    int Update(const void*, uint32_t) override { return SC_NOT_SUPPORTED; }
    int Finish(uint32_t, void*, uint32_t*) override { return SC_NOT_SUPPORTED; }

    // The padding string must fill the block exactly: a zero fill after the separator would
    // make the block decode to a different message.
    int Encode(const void* message, uint32_t m, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (message == nullptr || out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        if (!m_paddingSet)
            return SC_MISSING_INPUT;
        const uint32_t p = m_padding.size();
        const uint64_t k = mem::bytesFor(emBits);
        if (k != uint64_t(p) + m + 3)
            return SC_BAD_SIZE;
        auto* o = static_cast<uint8_t*>(out);
        o[0] = 0x00;
        o[1] = 0x02;
        std::memcpy(o + 2, m_padding.data(), p);
        o[2 + p] = 0x00;
        std::memcpy(o + 3 + p, message, m);
        mem::reverseInPlace(o, uint32_t(k));
        *outLength = uint32_t(k);
        return SC_OK;
    }

    // out needs room for blockLength bytes; it is written only on success.
    int Decode(const void* block, uint32_t n, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (block == nullptr || out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        const uint32_t k = mem::bytesFor(emBits);
        if (n > k)
            return SC_BAD_LENGTH;
        mem::CWork em(k);
        if (!em.ok)
            return SC_ALLOC_FAILED;
        uint32_t start = 0;
        if (!decodeBlock(static_cast<const uint8_t*>(block), n, em.data(), k, &start))
            return SC_MISMATCH;
        const uint32_t length = k - start;
        std::memcpy(out, em.data() + start, length);
        *outLength = length;
        return SC_OK;
    }

    int Verify(const void* message, uint32_t m, const void* block, uint32_t n, uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        const uint32_t k = mem::bytesFor(emBits);
        if (uint64_t(8) * m > emBits || n > k)
            return SC_BAD_LENGTH;
        mem::CWork em(k);
        if (!em.ok)
            return SC_ALLOC_FAILED;
        uint32_t start = 0;
        if (!decodeBlock(static_cast<const uint8_t*>(block), n, em.data(), k, &start) || k - start != m)
            return SC_MISMATCH;
        return mem::ctBytesEqual(em.data() + start, static_cast<const uint8_t*>(message), m) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 1; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t) override
    {
        if (type != 0)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        if (length == 0)
            return SC_OK;
        const auto* b = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < length; ++i)
            if (b[i] == 0)
                return SC_BAD_PARAM_LENGTH;
        if (length < kMinPadding)
            return SC_BAD_PARAM_LENGTH;
        return storeFlagged(m_padding, m_paddingSet, data, length);
    }

private:
    // RFC 8017, 7.2.2 step 3, without a branch on the block's content: 00 02, at least eight
    // non-zero padding bytes, a zero separator. The message is em[*start .. k).
    static bool decodeBlock(const uint8_t* block, uint32_t n, uint8_t* em, uint32_t k, uint32_t* start)
    {
        if (k < 3 + kMinPadding)
            return false;
        mem::loadBlock(em, k, block, n);
        uint32_t good = mem::ctIsZero(em[0]) & mem::ctEq(em[1], 2);
        uint32_t found = 0, separator = 0;
        for (uint32_t i = 2; i < k; ++i) {
            const uint32_t zero = mem::ctIsZero(em[i]);
            separator = mem::ctSelect(~found & zero, i, separator);
            found |= zero;
        }
        good &= found;
        good &= ~mem::ctLess(separator, 2 + kMinPadding);
        *start = separator + 1;
        return good != 0;
    }

    CSecretBytes m_padding;
    bool m_paddingSet = false;
};

} // namespace

int createEME1(AlgId id, IMEM** out)
{
    return makeMem<CEME1>(id, out);
}

// The message encoding of DSTU 9041 encryption: 0x01, the last K bytes of the Kupyna hash of
// the rest, the message length in bits (16 bits, big-endian), zero fill and the message, in
// N/8 bytes of the standard's order (this block is not reversed). M = N - 8 (K + 3) bits.
#include "encoding/mem_common.h"

namespace {

template <unsigned N, unsigned M, unsigned K, class H>
class TEMEDSTU90412020 final : public TMemBase<H> {
    using Base = TMemBase<H>;
    static constexpr uint32_t kBlock = N / 8, kField = M / 8, kHashed = kBlock - 1 - K;
    static_assert(M == N - 8 * (K + 3) && K <= H::DIGEST_SIZE);

public:
    static int create(AlgId id, IMEM** out) { return makeMem<TEMEDSTU90412020>(id, out); }
    explicit TEMEDSTU90412020(AlgId id) : Base(id) {}

    // No streaming form: accepted and without effect.
    int Start(const void*, uint32_t) override { return SC_OK; }
    int Update(const void*, uint32_t) override { return SC_OK; }
    int Finish(uint32_t, void*, uint32_t*) override { return SC_OK; }

    // A smaller emBits is accepted: the block is N/8 bytes whatever it is.
    int Encode(const void* message, uint32_t m, uint32_t emBits, void* out, uint32_t* outLength) override
    {
        if (message == nullptr || out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        if (emBits > N || uint64_t(8) * m > M)
            return SC_BAD_LENGTH;
        auto* o = static_cast<uint8_t*>(out);
        uint8_t* t = o + 1 + K;
        t[0] = uint8_t((8 * m) >> 8);
        t[1] = uint8_t(8 * m);
        std::memset(t + 2, 0, kField - m);
        std::memcpy(o + kBlock - m, message, m);
        uint8_t digest[H::DIGEST_SIZE];
        const int rc = this->hashOf(t, kHashed, digest);
        if (rc != SC_OK)
            return rc;
        o[0] = 0x01;
        std::memcpy(o + 1, digest + H::DIGEST_SIZE - K, K);
        *outLength = kBlock;
        return SC_OK;
    }

    // out needs room for M/8 bytes and is written only on success. Marker, check value and a
    // length field beyond the message field are tested together, with the one status -15.
    int Decode(const void* block, uint32_t n, uint32_t, void* out, uint32_t* outLength) override
    {
        if (block == nullptr || out == nullptr || outLength == nullptr)
            return SC_NULL_ARG;
        if (uint64_t(8) * n != N)
            return SC_BAD_LENGTH;
        const auto* b = static_cast<const uint8_t*>(block);
        uint32_t length = 0;
        if (const int rc = check(b, &length); rc != SC_OK)
            return rc;
        std::memcpy(out, b + kBlock - length, length);
        *outLength = length;
        return SC_OK;
    }

    // Decodes the block and compares its message with the given one.
    int Verify(const void* message, uint32_t m, const void* block, uint32_t n, uint32_t) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (uint64_t(8) * n != N)
            return SC_BAD_LENGTH;
        const auto* b = static_cast<const uint8_t*>(block);
        uint32_t length = 0;
        if (const int rc = check(b, &length); rc != SC_OK)
            return rc;
        if (length != m)
            return SC_MISMATCH;
        return mem::ctBytesEqual(b + kBlock - length, static_cast<const uint8_t*>(message), m) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 3; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t) override
    {
        if (type >= 3)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        switch (type) {
        case 0: return this->setInitialChainingValue(data, length);
        case 1: return this->setHashSBox(data, length, 0);
        default: return this->setHashMatrix(data, length);
        }
    }

private:
    int check(const uint8_t* b, uint32_t* length)
    {
        uint8_t digest[H::DIGEST_SIZE];
        if (const int rc = this->hashOf(b + 1 + K, kHashed, digest); rc != SC_OK)
            return rc;
        const uint32_t bits = uint32_t(b[1 + K]) << 8 | b[2 + K];
        const uint32_t good = mem::ctEq(b[0], 0x01) & mem::ctBytesEqual(digest + H::DIGEST_SIZE - K, b + 1, K)
            & ~mem::ctLess(M, bits);
        *length = bits / 8;
        return good != 0 ? SC_OK : SC_MISMATCH;
    }
};

template <class H>
int createForSize(uint8_t size, AlgId id, IMEM** out)
{
    switch (size) {
    case 34: return TEMEDSTU90412020<256, 200, 4, H>::create(id, out);
    case 35: return TEMEDSTU90412020<384, 296, 8, H>::create(id, out);
    case 36: return TEMEDSTU90412020<512, 424, 8, H>::create(id, out);
    case 37: return TEMEDSTU90412020<768, 616, 16, H>::create(id, out);
    default: return SC_UNKNOWN_FAMILY;
    }
}

} // namespace

int createEMEDSTU9041(uint8_t hh, uint8_t size, AlgId id, IMEM** out)
{
    switch (hh) {
    case ALG_KUPYNA256: return createForSize<CKupyna256>(size, id, out);
    case ALG_KUPYNA512: return createForSize<CKupyna512>(size, id, out);
    default: return SC_UNSUPPORTED;
    }
}

// EMSA2 of IEEE P1363 / ANSI X9.31: header (0x6B, or 0x4B for an empty message), 0xBB
// padding, 0xBA, the digest, the hash identifier and 0xCC; floor((emBits + 1) / 8) bytes.
#include "encoding/mem_common.h"

namespace {

// X9.31 hash identifiers; GOST 34.311-95 and the truncated SHA-512 forms borrow those of
// SHA-256 and SHA-512.
template <class H>
constexpr uint8_t trailerId()
{
    // Settled at compile time. A hash type not named here falls through to the last branch, so a
    // newly added hash needs its own test unless 0x34 is right for it.
    if constexpr (std::is_same_v<H, CSHA160>)
        return 0x33;
    else if constexpr (std::is_same_v<H, CSHA224>)
        return 0x38;
    else if constexpr (std::is_same_v<H, CSHA384>)
        return 0x36;
    else if constexpr (std::is_same_v<H, CSHA512> || std::is_same_v<H, CSHA512_224> || std::is_same_v<H, CSHA512_256>)
        return 0x35;
    else
        return 0x34; // SHA-256, GOST 34.311-95
}

// Verify rebuilds the block through Encode and compares all of it, so header, padding and trailer
// need no parsing. Block lengths come from blockBytes in both Verify and emit; the two must agree,
// or the work buffer would not fit what emit writes.
template <class H>
class TEMSA2 final : public TStreamingMem<H, TEMSA2<H>> {
    using Base = TStreamingMem<H, TEMSA2<H>>;
    friend Base;
    using Base::HLEN;
    // Room for four fixed bytes, the digest and one byte of 0xBB. At this minimum blockBytes gives
    // HLEN + 5 and the padding count in emit is 1; a much smaller emBits would make that unsigned
    // count wrap.
    static constexpr uint32_t kMinBits = 8 * (HLEN + 5);

public:
    static constexpr bool kNullMessage = false;
    static int create(AlgId id, IMEM** out) { return makeMem<TEMSA2>(id, out); }
    explicit TEMSA2(AlgId id) : Base(id) {}

    int Decode(const void*, uint32_t, uint32_t, void*, uint32_t*) override { return SC_NOT_SUPPORTED; }

    int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
               uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (emBits < kMinBits)
            return SC_BAD_SIZE;
        mem::CWork fresh(blockBytes(emBits));
        if (!fresh.ok)
            return SC_ALLOC_FAILED;
        uint32_t n = 0;
        if (const int rc = this->Encode(message, messageLength, emBits, fresh.data(), &n); rc != SC_OK)
            return rc;
        if (n != blockLength)
            return SC_MISMATCH;
        return mem::ctBytesEqual(fresh.data(), static_cast<const uint8_t*>(block), n) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 2; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) override
    {
        if (type >= 2)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        if (type == 0)
            return this->setInitialChainingValue(data, length);
        // The S-box call is compiled only for GOST hashes; for the others type 1 is answered like
        // an unknown type.
        if constexpr (kIsGostHash<H>)
            return this->setHashSBox(data, length, format);
        else
            return SC_BAD_PARAM_TYPE;
    }

private:
    // 1023 and 1024 bits both give 128 bytes. The 64-bit sum keeps the + 1 from wrapping at the
    // largest emBits.
    static uint32_t blockBytes(uint32_t emBits) { return uint32_t((uint64_t(emBits) + 1) / 8); }
    int preEncode(uint32_t emBits) const { return emBits < kMinBits ? SC_BAD_SIZE : SC_OK; }
    int preFinish(uint32_t emBits) const { return preEncode(emBits); }

    // Written straight in the reversed order: 0xCC, the identifier, the digest backwards,
    // 0xBA, the padding, the header.
    int emit(const uint8_t* mHash, bool empty, uint32_t emBits, uint8_t* out, uint32_t* outLength)
    {
        const uint32_t L = blockBytes(emBits);
        out[0] = 0xCC;
        out[1] = trailerId<H>();
        mem::reverseCopy(out + 2, mHash, HLEN);
        out[2 + HLEN] = 0xBA;
        // Fills the gap between 0xBA and the header: with a 20-byte digest and L = 128 that is 104
        // bytes, offsets 23 to 126.
        std::memset(out + 3 + HLEN, 0xBB, L - HLEN - 4);
        out[L - 1] = empty ? 0x4B : 0x6B;
        *outLength = L;
        return SC_OK;
    }
};

} // namespace

int createEMSA2(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEMSA2, true, false>(hh, id, out);
}

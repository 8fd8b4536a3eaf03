// EMSA3 of IEEE P1363, the PKCS #1 v1.5 signature encoding: 00 01 FF.. 00 DigestInfo.
#include "encoding/mem_common.h"

namespace {

// DER DigestInfo up to the length byte of the digest (RFC 8017, section 9.2, note 1).
template <class H>
constexpr auto digestInfoPrefix()
{
    using P = std::array<uint8_t, 19>;
    // Each branch can return an array of its own size because only the one chosen for H is
    // instantiated: 15 bytes for SHA-1, 19 for the rest. The last branch carries the SHA-512/256
    // prefix and takes any type not named above, so a new hash needs a branch of its own.
    if constexpr (std::is_same_v<H, CSHA160>)
        return std::array<uint8_t, 15> { 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                         0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14 };
    else if constexpr (std::is_same_v<H, CSHA224>)
        return P { 0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c };
    else if constexpr (std::is_same_v<H, CSHA256>)
        return P { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20 };
    else if constexpr (std::is_same_v<H, CSHA384>)
        return P { 0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30 };
    else if constexpr (std::is_same_v<H, CSHA512>)
        return P { 0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40 };
    else if constexpr (std::is_same_v<H, CSHA512_224>)
        return P { 0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x05, 0x05, 0x00, 0x04, 0x1c };
    else
        return P { 0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                   0x65, 0x03, 0x04, 0x02, 0x06, 0x05, 0x00, 0x04, 0x20 };
}

// The block is fully determined by the digest and emBits, so Verify encodes the message again and
// compares every byte instead of parsing the DER in the received block. That way no variation in
// padding or DigestInfo can be accepted.
template <class H>
class TEMSA3 final : public TStreamingMem<H, TEMSA3<H>> {
    using Base = TStreamingMem<H, TEMSA3<H>>;
    friend Base;
    using Base::HLEN;
    static constexpr auto kPrefix = digestInfoPrefix<H>();
    // Length of the whole DigestInfo, 19 + 32 = 51 bytes for SHA-256. emit counts its offsets back
    // from the end of the block with it.
    static constexpr uint32_t kTLen = uint32_t(kPrefix.size()) + HLEN;
    // Keeps emLen larger than kTLen + 3, so that the unsigned fill count in emit cannot wrap.
    static constexpr uint32_t kMinBits = 8 * kTLen + 80;

public:
    static constexpr bool kNullMessage = false;
    static int create(AlgId id, IMEM** out) { return makeMem<TEMSA3>(id, out); }
    explicit TEMSA3(AlgId id) : Base(id) {}

    int Decode(const void*, uint32_t, uint32_t, void*, uint32_t*) override { return SC_NOT_SUPPORTED; }

    int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
               uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (emBits < kMinBits)
            return SC_BAD_SIZE;
        const uint32_t emLen = mem::bytesFor(emBits);
        mem::CWork fresh(emLen);
        if (!fresh.ok)
            return SC_ALLOC_FAILED;
        uint32_t n = 0;
        if (const int rc = this->Encode(message, messageLength, emBits, fresh.data(), &n); rc != SC_OK)
            return rc;
        // A block of another length counts as a failed comparison, not as a bad argument. The test
        // also keeps the comparison below inside the block.
        if (blockLength != emLen)
            return SC_MISMATCH;
        return mem::ctBytesEqual(fresh.data(), static_cast<const uint8_t*>(block), emLen) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 0; }
    // With no parameters to set, the hash constants cannot be changed through this class.
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_BAD_PARAM_TYPE; }

private:
    int preEncode(uint32_t emBits) const { return emBits < kMinBits ? SC_BAD_SIZE : SC_OK; }
    int preFinish(uint32_t emBits) const { return preEncode(emBits); }

    int emit(const uint8_t* mHash, bool, uint32_t emBits, uint8_t* out, uint32_t* outLength)
    {
        const uint32_t emLen = mem::bytesFor(emBits);
        out[0] = 0x00;
        out[1] = 0x01;
        // For SHA-256 and emBits = 2048, emLen is 256: 202 bytes of 0xFF at offsets 2 to 203, the
        // zero separator at 204, the prefix from 205 and the digest from 224.
        std::memset(out + 2, 0xFF, emLen - kTLen - 3);
        out[emLen - kTLen - 1] = 0x00;
        std::memcpy(out + emLen - kTLen, kPrefix.data(), kPrefix.size());
        std::memcpy(out + emLen - HLEN, mHash, HLEN);
        // The block is built in the standard's order and turned round as a whole, so the offsets
        // above hold only before this call.
        mem::reverseInPlace(out, emLen);
        *outLength = emLen;
        return SC_OK;
    }
};

} // namespace

int createEMSA3(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEMSA3, false, false>(hh, id, out);
}

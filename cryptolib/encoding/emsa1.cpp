// EMSA1 of IEEE P1363: the representative is the message hash, cut to its leftmost emBits
// bits when the hash is longer.
#include "encoding/mem_common.h"

namespace {

// Turns a message digest into a representative of emBits bits, stored least significant byte
// first. The base class does the hashing and works with the private hooks here: preEncode and
// preFinish refuse an emBits of 0, and emit lays out the block. A digest cannot be turned back
// into its message, so Verify builds the block afresh with Encode and compares. The hash
// parameters change the digest, so a verifier must set the same ones as the encoder.
template <class H>
class TEMSA1 final : public TStreamingMem<H, TEMSA1<H>> {
    using Base = TStreamingMem<H, TEMSA1<H>>;
    friend Base;
    using Base::HLEN;

public:
    static constexpr bool kNullMessage = false;
    static int create(AlgId id, IMEM** out) { return makeMem<TEMSA1>(id, out); }
    explicit TEMSA1(AlgId id) : Base(id) {}

    int Decode(const void*, uint32_t, uint32_t, void*, uint32_t*) override { return SC_NOT_SUPPORTED; }

    int Verify(const void* message, uint32_t messageLength, const void* block, uint32_t blockLength,
               uint32_t emBits) override
    {
        if (message == nullptr || block == nullptr)
            return SC_NULL_ARG;
        if (emBits == 0)
            return SC_BAD_SIZE;
        const uint32_t emLen = mem::bytesFor(emBits);
        mem::CWork fresh(emLen);
        if (!fresh.ok)
            return SC_ALLOC_FAILED;
        uint32_t n = 0;
        if (const int rc = this->Encode(message, messageLength, emBits, fresh.data(), &n); rc != SC_OK)
            return rc;
        if (blockLength < emLen)
            return SC_BAD_LENGTH;
        return mem::ctBytesEqual(fresh.data(), static_cast<const uint8_t*>(block), emLen) ? SC_OK : SC_MISMATCH;
    }

    int GetParamCount() const override { return 3; }

    int SetParam(uint32_t type, const void* data, uint32_t length, uint32_t format) override
    {
        if (type >= 3)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        switch (type) {
        case 0: return this->setInitialChainingValue(data, length);
        case 1: return this->setHashSBox(data, length, format);
        default: return this->setHashMatrix(data, length);
        }
    }

private:
    int preEncode(uint32_t emBits) const { return emBits == 0 ? SC_BAD_SIZE : SC_OK; }
    int preFinish(uint32_t emBits) const { return preEncode(emBits); }

    int emit(const uint8_t* mHash, bool, uint32_t emBits, uint8_t* out, uint32_t* outLength)
    {
        const uint32_t emLen = mem::bytesFor(emBits);
        const uint32_t keep = emLen < HLEN ? emLen : HLEN;
        uint8_t f[HLEN];
        std::memcpy(f, mHash, keep);
        const uint32_t shift = 8 * emLen - emBits;
        // With a hash longer than emBits, the surplus low bits are shifted out: emBits = 163 and a
        // 32-byte hash give emLen = 21 and shift = 5, so the 168 kept bits become the leftmost
        // 163. Working from the last byte down reads f[i - 1] before it is itself shifted.
        if (emBits < 8 * HLEN && shift != 0) {
            for (uint32_t i = keep; i-- > 0;)
                f[i] = uint8_t((f[i] >> shift) | (i > 0 ? f[i - 1] << (8 - shift) : 0));
        }
        mem::reverseCopy(out, f, keep);
        // When the hash is shorter than the block, these zeros are the most significant bytes,
        // because the order is reversed.
        std::memset(out + keep, 0, emLen - keep);
        secureWipe(f, sizeof(f));
        *outLength = emLen;
        return SC_OK;
    }
};

} // namespace

int createEMSA1(uint8_t hh, AlgId id, IMEM** out)
{
    return createMemOverHash<TEMSA1, true, true>(hh, id, out);
}

#pragma once
// TSymCipher<M>: the ISymCipher frame shared by every mode. It owns the bookkeeping that
// is the same everywhere (identifier, flags word, key and IV copies, argument checks,
// wiping) and forwards the rest to the mode object M, held by value.
//
// What M provides (the generic block modes in modes.h are the model):
//   static constexpr uint32_t kBlockSize, kIVSize, kMaxKeyBytes;
//   static constexpr bool kModeTraitA, kModeTraitB;
//   int  GetParamCount() const;
//   int  SetParam(type, data, len, format);            int GetParam(type, data, len*, format*);
//   int  CheckKey(uint32_t bits) const;                 // 0 or the refusal code; changes nothing
//   void SetKey(const uint8_t* key, uint32_t bits, bool encrypt);   // after CheckKey passed
//   int  GetKeySize() const;                            void GetKeySizes(min*, max*, step*) const;
//   int  SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy);   // fills ivCopy on success
//   int  ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks);
//   int  ProcessFinal(out, outLen*, in, inLen, lastBits, paddingType, AlgId id);
//   int  RemovePadding(dataLen*, lastBits*, data, len, paddingType) const;
// The frame has already checked pointers, the key and lastBits when M is called.
#include "common/algid.h"
#include "common/object.h"
#include "common/wipe.h"
#include "symmetric/isymcipher.h"
#include "symmetric/padding.h"

#include <cstring>

template <class M>
class TSymCipher final : public TLibObject<ISymCipher> {
public:
    explicit TSymCipher(AlgId id) : TLibObject<ISymCipher>(id, 0) {}
    ~TSymCipher() override
    {
        secureWipe(keyCopy, sizeof(keyCopy));
        secureWipe(ivCopy, sizeof(ivCopy));
    }
    TSymCipher(const TSymCipher&) = delete;
    TSymCipher& operator=(const TSymCipher&) = delete;

    int GetParamCount() const override { return mode.GetParamCount(); }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (int(type) < 0 || int(type) >= mode.GetParamCount())
            return SC_BAD_PARAM_TYPE;
        const int rc = mode.SetParam(type, data, len, format);
        if (rc == SC_OK && type < 29)
            setState(1u << type);
        return rc;
    }
    int GetParam(uint32_t type, void* data, uint32_t* len, uint32_t* format) override
    {
        if (int(type) < 0 || int(type) >= mode.GetParamCount())
            return SC_BAD_PARAM_TYPE;
        return mode.GetParam(type, data, len, format);
    }
    int GetMode() const override { return algMode(m_algId); }
    int GetBlockSize() const override { return int(M::kBlockSize); }
    int GetIVSize() const override { return int(M::kIVSize); }
    int GetKeySize() const override { return mode.GetKeySize(); }
    void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) const override
    {
        mode.GetKeySizes(minBits, maxBits, stepBits);
    }

    int SetKey(const uint8_t* key, uint32_t bits, bool encrypt) override
    {
        if (key == nullptr)
            return SC_NULL_ARG;
        const int rc = mode.CheckKey(bits);
        if (rc != SC_OK)
            return rc; // nothing changed: no half-switched direction with the old schedule
        mode.SetKey(key, bits, encrypt);
        m_state = (m_state & ~(SYM_FLAG_ENCRYPT | SYM_FLAG_KEYED)) | (encrypt ? uint32_t(SYM_FLAG_ENCRYPT) : 0u) | SYM_FLAG_KEYED;
        secureWipe(keyCopy, sizeof(keyCopy));
        keyBits = bits;
        std::memcpy(keyCopy, key, keyBytes());
        return SC_OK;
    }
    int GetKey(uint8_t* out, uint32_t* bits) const override
    {
        if (out == nullptr || bits == nullptr)
            return SC_NULL_ARG;
        *bits = keyBits;
        std::memcpy(out, keyCopy, keyBytes());
        return SC_OK;
    }
    int IsEncrypt() const override { return (m_state & SYM_FLAG_ENCRYPT) ? 1 : 0; }

    int SetIV(const uint8_t* iv, uint32_t len) override
    {
        const int rc = mode.SetIV(iv, len, ivCopy);
        if (rc == SC_OK)
            setState(SYM_FLAG_IV_SET);
        return rc;
    }
    int GetIV(uint8_t* out, uint32_t* len) const override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        if (len == nullptr)
            return SC_BAD_LENGTH;
        *len = M::kIVSize;
        std::memcpy(out, ivCopy, M::kIVSize);
        return SC_OK;
    }
    bool IsIVSet() const override { return (m_state & SYM_FLAG_IV_SET) != 0; }

    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks) override
    {
        if (out == nullptr || in == nullptr)
            return SC_NULL_ARG;
        if (!(m_state & SYM_FLAG_KEYED))
            return SC_NOT_READY;
        return mode.ProcessBlocks(out, in, nBlocks);
    }
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType) override
    {
        if (out == nullptr || outLen == nullptr)
            return SC_NULL_ARG;
        if (!(m_state & SYM_FLAG_KEYED))
            return SC_NOT_READY;
        if (in == nullptr && inLen > 0)
            return SC_NULL_ARG;
        if (lastBits > 8 || paddingType > PADDING_TYPE_MAX)
            return SC_BAD_LENGTH;
        return mode.ProcessFinal(out, outLen, in, inLen, lastBits, paddingType, m_algId);
    }
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len,
        uint32_t paddingType) const override
    {
        if (dataLen == nullptr || lastBits == nullptr || (data == nullptr && len > 0))
            return SC_NULL_ARG;
        return mode.RemovePadding(dataLen, lastBits, data, len, paddingType);
    }
    bool GetModeTraitA() const override { return M::kModeTraitA; }
    bool GetModeTraitB() const override { return M::kModeTraitB; }
    int ReservedOp(uint32_t) override { return SC_OK; }

private:
    uint32_t keyBytes() const { return (keyBits + 7) / 8; }

    alignas(16) M mode {};
    uint32_t keyBits = 0;
    uint8_t keyCopy[M::kMaxKeyBytes] {};
    uint8_t ivCopy[M::kIVSize] {};
};

// Default RemovePadding of the block modes: the free function of the block size.
template <uint32_t B>
inline int removeBlockPadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t type)
{
    return RemovePadding<B>(dataLen, lastBits, data, len, type);
}

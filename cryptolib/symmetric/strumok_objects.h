#pragma once
// Strumok-256 and Strumok-512 cipher objects: the keystream generator behind ISymCipher with
// 128-byte blocks and 32-byte IVs. The object keeps its place inside the current keystream
// block, so a message split over calls at any byte gives the output of one call.
// Processing needs a key and an IV loaded with it; the generator has no defined state before.
#include "symmetric/isymcipher.h"
#include "symmetric/padding.h"
#include "symmetric/strumok.h"
#include "symmetric/symcipher.h"

template <class C>
class T_DSTU8845 : public C {
public:
    static constexpr uint32_t kBlockSize = C::BlockBytes;
    static constexpr uint32_t kIVSize = C::IvBytes;
    static constexpr uint32_t kMaxKeyBytes = 64;
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = false;

    int GetParamCount() const { return 2; }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t)
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (len == 0)
            return SC_BAD_PARAM_LENGTH;
        if (len != (type == 0 ? 1024u : 64u))
            return SC_BAD_LENGTH;
        if (type == 0)
            this->SetSBoxes(static_cast<const uint8_t*>(data));
        else
            this->SetMds(static_cast<const uint8_t*>(data));
        return SC_OK;
    }
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) { return SC_NOT_SUPPORTED; }
    int CheckKey(uint32_t bits) const { return bits == C::KeyBytes * 8 ? SC_OK : SC_BAD_LENGTH; }
    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt)
    {
        C::SetKey(key, bits, encrypt);
        Keyed = true;
    }
    int GetKeySize() const { return int(C::KeyBytes); }
    void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) const
    {
        if (minBits)
            *minBits = 256;
        if (maxBits)
            *maxBits = 512;
        if (stepBits)
            *stepBits = 256;
    }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        if (iv != nullptr ? len != kIVSize : len != 0)
            return SC_BAD_LENGTH;
        // Loading reads the key; continuing needs a state that was loaded once.
        if (iv != nullptr ? !Keyed : !Loaded)
            return SC_NOT_READY;
        C::SetIV(iv, len);
        Used = 0;
        if (iv != nullptr) {
            std::memcpy(ivCopy, iv, kIVSize);
            Loaded = true;
        }
        return SC_OK;
    }
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks)
    {
        if (!Loaded)
            return SC_NOT_READY;
        stream(out, in, size_t(nBlocks) * kBlockSize);
        return SC_OK;
    }
    // Any length; with a padding type a non-empty tail is padded to a block first. lastBits
    // masks the last byte written.
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t len, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        if (!Loaded)
            return SC_NOT_READY;
        const uint32_t tail = len % kBlockSize, whole = len - tail;
        stream(out, in, whole);
        *outLen = whole;
        if (tail == 0)
            return SC_OK;
        uint32_t produced = tail;
        if (paddingType == 0) {
            stream(out + whole, in + whole, tail);
        } else {
            TWipedArray<uint8_t, kBlockSize> block;
            AddPadding<kBlockSize>(block.data, &produced, in + whole, tail, lastBits, paddingType);
            stream(out + whole, block.data, produced);
        }
        out[whole + produced - 1] &= lastByteMask[lastBits];
        *outLen += produced;
        return SC_OK;
    }
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t type) const
    {
        return ::RemovePadding<kBlockSize>(dataLen, lastBits, data, len, type);
    }

    bool Keyed = false;
    bool Loaded = false;

private:
    uint8_t keystreamByte(uint32_t i) const { return uint8_t(this->Keystream[i / 8] >> (8 * (i % 8))); }
    // Bytes of the current keystream block first, then whole blocks, then a new block
    // of which only the first bytes are used.
    void stream(uint8_t* out, const uint8_t* in, size_t len)
    {
        while (Used != 0 && len > 0) {
            *out++ = uint8_t(*in++ ^ keystreamByte(Used));
            Used = (Used + 1) % kBlockSize;
            --len;
        }
        const size_t n = len / kBlockSize;
        C::ProcessBlocks(out, in, uint32_t(n));
        out += n * kBlockSize;
        in += n * kBlockSize;
        len -= n * kBlockSize;
        if (len > 0) {
            this->GenerateKeystream();
            for (; Used < len; ++Used)
                out[Used] = uint8_t(in[Used] ^ keystreamByte(Used));
        }
    }

    uint32_t Used = 0; // bytes of Keystream already used; 0: none pending
};

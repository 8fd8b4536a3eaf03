#include "symmetric/chacha20_objects.h"

#include "symmetric/symcipher_factory.h"

#include <cstring>

// --- ChaCha20 --------------------------------------------------------------------------

int T_ChaCha20_CTR::SetIV(const uint8_t* nonce, uint32_t len, uint8_t* ivCopy)
{
    if (int rc = checkNonce(nonce, len); rc != SC_OK)
        return rc;
    LoadState(nonce, InitialCounter);
    LengthCounter = 0;
    Used = 0;
    std::memcpy(ivCopy, nonce, kIVSize);
    IvLoaded = true;
    return SC_OK;
}

int T_ChaCha20_CTR::stream(uint8_t* out, const uint8_t* in, size_t len)
{
    const size_t buffered = Used != 0 ? 64 - Used : 0;
    const uint64_t fresh = len > buffered ? (len - buffered + 63) / 64 : 0;
    if (int rc = checkBlocks(fresh); rc != SC_OK)
        return rc;
    while (Used != 0 && len > 0) {
        *out++ = uint8_t(*in++ ^ Pending[Used]);
        Used = (Used + 1) % 64;
        --len;
    }
    for (; len >= 256; len -= 256, in += 256, out += 256)
        ChaCha20Blocks4(out, in);
    for (; len >= 64; len -= 64, in += 64, out += 64)
        ChaCha20Block(out, in);
    if (len > 0) {
        std::memset(Pending, 0, sizeof(Pending));
        ChaCha20Block(Pending, Pending);
        for (; Used < len; ++Used)
            out[Used] = uint8_t(in[Used] ^ Pending[Used]);
    }
    return SC_OK;
}

int T_ChaCha20_CTR::ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks)
{
    return stream(out, in, size_t(nBlocks) * 64);
}

int T_ChaCha20_CTR::ProcessFinal(
    uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits, uint32_t, AlgId)
{
    if (int rc = stream(out, in, inLen); rc != SC_OK)
        return rc;
    *outLen = inLen;
    if (inLen > 0)
        out[inLen - 1] &= lastByteMask[lastBits];
    return SC_OK;
}

// --- ChaCha20-Poly1305 -----------------------------------------------------------------

int T_AEAD_ChaCha20_Poly1305::SetIV(const uint8_t* nonce, uint32_t len, uint8_t* ivCopy)
{
    if (int rc = checkNonce(nonce, len); rc != SC_OK)
        return rc;
    LoadState(nonce, 0);
    uint8_t otk[64] = {};
    ChaCha20Block(otk, otk);
    Mac.SetKey(otk, 256);
    Mac.Init();
    secureWipe(otk, sizeof(otk));
    if (ParamLength != 0) {
        Mac.Update(Param, uint32_t(ParamLength));
        static constexpr uint8_t zeros[16] = {};
        if (ParamLength % 16 != 0)
            Mac.Update(zeros, uint32_t(16 - ParamLength % 16));
    }
    AadLength = ParamLength;
    LoadState(nullptr, InitialCounter);
    LengthCounter = 0;
    std::memcpy(ivCopy, nonce, kIVSize);
    IvLoaded = true;
    return SC_OK;
}

void T_AEAD_ChaCha20_Poly1305::EncryptAndMacBlock(uint8_t* out, const uint8_t* in)
{
    ChaCha20Block(out, in);
    Mac.Update(out, 64);
}

void T_AEAD_ChaCha20_Poly1305::MacAndDecryptBlock(uint8_t* out, const uint8_t* in)
{
    Mac.Update(in, 64);
    ChaCha20Block(out, in);
}

int T_AEAD_ChaCha20_Poly1305::ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks)
{
    if (int rc = checkBlocks(nBlocks); rc != SC_OK)
        return rc;
    uint32_t i = 0;
    for (; i + 4 <= nBlocks; i += 4) {
        uint8_t* o = out + size_t(i) * 64;
        const uint8_t* p = in + size_t(i) * 64;
        if (Direction == 1) {
            ChaCha20Blocks4(o, p);
            Mac.Update(o, 256);
        } else {
            Mac.Update(p, 256);
            ChaCha20Blocks4(o, p);
        }
        LengthCounter += 256;
    }
    for (; i < nBlocks; ++i) {
        if (Direction == 1)
            EncryptAndMacBlock(out + size_t(i) * 64, in + size_t(i) * 64);
        else
            MacAndDecryptBlock(out + size_t(i) * 64, in + size_t(i) * 64);
        LengthCounter += 64;
    }
    return SC_OK;
}

void T_AEAD_ChaCha20_Poly1305::finishTag(uint8_t* tag)
{
    uint8_t lengths[16];
    for (unsigned i = 0; i < 8; ++i) {
        lengths[i] = uint8_t(AadLength >> (8 * i));
        lengths[8 + i] = uint8_t(LengthCounter >> (8 * i));
    }
    Mac.Update(lengths, 16);
    Mac.FinalBits(0, 0);
    Mac.GetTag(tag);
    IvLoaded = false; // the next message needs its own nonce
}

int T_AEAD_ChaCha20_Poly1305::ProcessFinal(
    uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits, uint32_t, AlgId)
{
    static constexpr uint8_t zeros[16] = {};
    if (Direction != 1 && inLen < TagBytes)
        return SC_BAD_LENGTH; // no room for the tag
    const uint32_t dataLen = Direction == 1 ? inLen : inLen - TagBytes;
    const uint32_t n = dataLen / 64, t = dataLen % 64;
    if (int rc = checkBlocks(uint64_t(n) + 1); rc != SC_OK)
        return rc;
    uint8_t received[TagBytes] = {};
    if (Direction != 1)
        std::memcpy(received, in + dataLen, TagBytes);
    ProcessBlocks(out, in, n);
    out += size_t(n) * 64;
    in += size_t(n) * 64;

    uint8_t block[64] = {};
    if (t != 0)
        std::memcpy(block, in, t);
    if (Direction != 1) {
        Mac.Update(block, t);
        if (t % 16 != 0)
            Mac.Update(zeros, 16 - t % 16);
    }
    ChaCha20Block(block, block); // one counter step, also for an empty tail
    if (Direction == 1 && t > 0)
        block[t - 1] &= lastByteMask[lastBits];
    std::memcpy(out, block, t);
    LengthCounter += t;
    if (Direction == 1) {
        Mac.Update(block, t);
        if (t % 16 != 0)
            Mac.Update(zeros, 16 - t % 16);
    }
    secureWipe(block, sizeof(block));

    uint8_t tag[TagBytes];
    finishTag(tag);
    if (Direction == 1) {
        std::memcpy(out + t, tag, TagBytes);
        *outLen = n * 64 + t + TagBytes;
        return SC_OK;
    }
    const bool ok = constantTimeEqual(tag, received, TagBytes);
    if (!ok) {
        secureWipe(out - size_t(n) * 64, size_t(n) * 64 + t);
        *outLen = 0;
        return SC_MISMATCH;
    }
    *outLen = n * 64 + t;
    return SC_OK;
}

// --- factory row -------------------------------------------------------------------------

int createChaCha20CipherObject(AlgId algId, ISymCipher** out)
{
    if (algMode(algId) == ALGMODE_CHACHA20_POLY1305)
        return makeLibObject<TSymCipher<T_AEAD_ChaCha20_Poly1305>>(out, algId);
    return makeLibObject<TSymCipher<T_ChaCha20_CTR>>(out, algId);
}

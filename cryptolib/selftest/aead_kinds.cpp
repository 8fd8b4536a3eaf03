#include "selftest/aead_kinds.h"

namespace {

template <class I>
void applyItems(I& obj, const STestParam* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        CheckParamStatus(obj.SetParam(p[i].Type, p[i].Data, p[i].Len, p[i].Format));
}

void checkSizes(const ISymCipher& c)
{
    uint32_t lo = 0, hi = 0, step = 0;
    c.GetKeySizes(&lo, &hi, &step);
    checkKeySizes(lo, hi, step);
}

void checkSizes(IKeyedDigest& m)
{
    uint32_t lo = 0, hi = 0, step = 0;
    m.GetKeySizes(&lo, &hi, &step);
    checkKeySizes(lo, hi, step);
}

// In two pieces, cut at the half, so that the object's buffering across calls is exercised.
void feedHalves(IDigest& d, const uint8_t* data, uint32_t len)
{
    const uint32_t first = len > 1 ? len / 2 : 0;
    if (first != 0)
        CheckStatus(d.Update(data, first));
    if (len - first != 0)
        CheckStatus(d.Update(data + first, len - first));
}

// The object checks the tag itself where its digest covers it, then hands it out.
void checkTag(IDigest& d, uint8_t* tag, const uint8_t* expected, uint32_t len)
{
    if (expected == nullptr)
        throw 0;
    if (uint32_t(d.GetDigestSize()) >= len)
        CheckStatus(d.VerifyDigest(expected, len));
    CheckStatus(d.GetDigest(tag, len));
    CompareBytes(tag, expected, len);
}

// Counter-mode pass: whole blocks in one call, the tail through the final call; answers the
// bytes written.
uint32_t counterPass(ISymCipher& c, uint8_t* out, const uint8_t* in, uint32_t len, uint32_t padding)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    const uint32_t whole = len / block;
    CheckStatus(c.ProcessBlocks(out, in, whole));
    uint32_t tail = 0;
    CheckStatus(c.ProcessFinal(out + whole * block, &tail, in + whole * block, len - whole * block, 8, padding));
    return whole * block + tail;
}

void keyCounter(ISymCipher& c, const uint8_t* key, uint32_t bits, const uint8_t* iv, uint32_t ivLen, bool encrypt)
{
    CheckStatus(c.SetKey(key, bits, encrypt));
    CheckStatus(c.SetIV(iv, ivLen));
}

} // namespace

void runMacCryptRecord(IKeyedDigest& m, ISymCipher& c, const SMacCryptTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    const uint32_t whole = v.DataBits / 8, rest = v.DataBits % 8;
    const uint32_t payload = whole + (rest != 0 ? 1 : 0);
    const uint32_t total = payload + v.TagLen;
    if (block == 0 || v.TagLen > block || (uint64_t(total) + block - 1) / block * block > bufLen
        || v.EncryptedLen != total)
        throw 0;
    uint8_t* plain = buf;             // payload, then tag
    uint8_t* sealed = buf + bufLen;   // the encryption of both
    uint8_t* opened = buf + 2 * bufLen;

    // The tag over the associated data and the payload, one continuous stream; a partial
    // last payload byte goes in through the final step.
    checkSizes(m);
    applyItems(m, v.MacParams, v.MacParamCount);
    CheckStatus(m.SetKey(v.Key, v.KeyBits));
    CheckStatus(m.Init(v.Nonce, v.NonceLen));
    feedHalves(m, v.AssocData, v.AssocDataLen);
    feedHalves(m, v.Data, whole);
    CheckStatus(rest != 0 ? m.FinalBits(v.Data[whole], rest) : m.Final());
    for (uint32_t i = 0; i < payload; ++i)
        plain[i] = v.Data[i];
    checkTag(m, plain + payload, v.Tag, v.TagLen);

    // The counter mode from the nonce over payload and tag, and back.
    checkSizes(c);
    applyItems(c, v.CryptParams, v.CryptParamCount);
    keyCounter(c, v.Key, v.KeyBits, v.Nonce, v.NonceLen, true);
    if (counterPass(c, sealed, plain, total, v.PaddingType) != v.EncryptedLen)
        throw 0;
    CompareBytes(sealed, v.Encrypted, v.EncryptedLen);
    keyCounter(c, v.Key, v.KeyBits, v.Nonce, v.NonceLen, false);
    if (counterPass(c, opened, v.Encrypted, v.EncryptedLen, v.PaddingType) != total)
        throw 0;
    CompareBytes(opened, plain, total);
}

void runCryptMacRecord(ISymCipher& c, IKeyedDigest& m, const SCryptMacTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    const uint32_t n = (v.DataBits + 7) / 8;
    if (block == 0 || v.TagLen > bufLen || (uint64_t(n) + block - 1) / block * block > bufLen || v.EncryptedLen > bufLen)
        throw 0;
    uint8_t* tag = buf;
    uint8_t* sealed = buf + bufLen;
    uint8_t* opened = buf + 2 * bufLen;

    // The counter mode from the IV, and back.
    checkSizes(c);
    applyItems(c, v.CryptParams, v.CryptParamCount);
    keyCounter(c, v.Key, v.KeyBits, v.IV, v.IVLen, true);
    if (counterPass(c, sealed, v.Data, n, v.PaddingType) != v.EncryptedLen)
        throw 0;
    CompareBytes(sealed, v.Encrypted, v.EncryptedLen);
    keyCounter(c, v.Key, v.KeyBits, v.IV, v.IVLen, false);
    if (counterPass(c, opened, v.Encrypted, v.EncryptedLen, 0) != n)
        throw 0;
    CompareBytes(opened, v.Data, n);

    // The tag over the associated data and the record's ciphertext.
    checkSizes(m);
    applyItems(m, v.MacParams, v.MacParamCount);
    CheckStatus(m.SetKey(v.Key, v.KeyBits));
    CheckStatus(m.Init(v.MacIV, v.MacIVLen));
    feedHalves(m, v.AssocData, v.AssocDataLen);
    feedHalves(m, v.Encrypted, v.EncryptedLen);
    CheckStatus(m.Final());
    checkTag(m, tag, v.Tag, v.TagLen);
}

/*
 * Drives one test record through a cipher, digest, key derivation, password-based or
 * message-encoding object and throws an int at the first wrong status, length or byte. Each record
 * function first checks that the record fits the caller's buffer, then applies the parameter
 * items, sets a key or password where there is one, and runs the operation. Results live in buf;
 * the area after the first takes the way back, and CCM uses three areas. Nothing here catches, so
 * the caller must turn the int into a verdict.
 */
#include "selftest/framework.h"

#include "mac/mac_factory.h"
#include "symmetric/symcipher_factory.h"

#include <cstring>

void CompareBytes(const uint8_t* actual, const uint8_t* expected, uint32_t len)
{
    // An empty record may bring null pointers, which memcmp must not get even for length 0; zero
    // bytes count as equal.
    if (len != 0 && std::memcmp(actual, expected, len) != 0)
        throw 0;
}

void CheckStatus(int status)
{
    if (status != SC_OK)
        throw status;
}

void CheckParamStatus(int status)
{
    if (status != SC_OK && status != SC_NOT_SUPPORTED)
        throw status;
}

const SSelfTestFactories& defaultSelfTestFactories()
{
    // Built once and alive until the program ends, which the verifiers need because they keep only
    // a reference. The entries are positional and must follow the field order of
    // SSelfTestFactories.
    static const SSelfTestFactories f = {createSymCipherCtx, createKeyedDigestCtx, createHashCtx, createKDFCtx, createPBMACCtx,
        createPBESCtx, createMEMCtx};
    return f;
}

void checkKeySizes(uint32_t minBits, uint32_t maxBits, uint32_t stepBits)
{
    // The step must land on the maximum: 128 to 256 by 64 passes, 128 to 256 by 96 leaves 32 and
    // fails. A fixed size must report step 0, since 128 to 128 by 64 fails on 0 < 64.
    if (minBits > maxBits || maxBits - minBits < stepBits || (stepBits != 0 && (maxBits - minBits) % stepBits != 0))
        throw 0;
}

namespace {

template <class I>
void applyParams(I& obj, const STestParam* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        CheckParamStatus(obj.SetParam(p[i].Type, p[i].Data, p[i].Len, p[i].Format));
}

void keyAndIV(ISymCipher& c, uint32_t keyBits, const uint8_t* key, const uint8_t* iv, uint32_t ivLen, bool encrypt)
{
    CheckStatus(c.SetKey(key, keyBits, encrypt));
    // Only a null pointer with zero length skips the call; a null pointer with a length still
    // reaches SetIV, whose status then decides.
    if (iv != nullptr || ivLen != 0)
        CheckStatus(c.SetIV(iv, ivLen));
}

// Encrypting: whole blocks in one call, then the tail through the final call. Decrypting,
// and wrapping keys: everything through the final call, which keeps a trailing tag or the
// wrap's integrity check together. Answers the bytes written.
uint32_t process(ISymCipher& c, uint8_t* out, const uint8_t* in, uint32_t len, uint32_t lastBits, uint32_t padding,
    bool encrypt)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    const bool wrap = c.GetMode() == ALGMODE_KEY_WRAP || c.GetMode() == ALGMODE_KEY_WRAP_PAD;
    // With 16-byte blocks, encrypting 40 bytes gives 2 whole blocks and leaves 8 bytes for the
    // final call; 32 bytes leave none, yet the final call still runs and can add padding or a tag.
    // Testing block for 0 first keeps the division valid.
    const uint32_t whole = block == 0 || !encrypt || wrap ? 0 : len / block;
    if (whole != 0)
        CheckStatus(c.ProcessBlocks(out, in, whole));
    const uint32_t done = whole * block;
    uint32_t tail = 0;
    CheckStatus(c.ProcessFinal(out + done, &tail, in + done, len - done, lastBits, padding));
    return done + tail;
}

// Output room: the input plus one block of padding or tag.
void checkFits(const ISymCipher& c, uint32_t inLen, uint32_t outLen, uint32_t bufLen)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    // The sums are 64-bit so that a length near the uint32_t limit cannot wrap and pass. With
    // bufLen 64 and 16-byte blocks, 48 bytes fit and 49 do not.
    if (uint64_t(inLen) + block > bufLen || uint64_t(outLen) + block > bufLen)
        throw 0;
}

void checkCipherKeySizes(const ISymCipher& c)
{
    uint32_t lo = 0, hi = 0, step = 0;
    c.GetKeySizes(&lo, &hi, &step);
    checkKeySizes(lo, hi, step);
}

} // namespace

void runCipherRecord(ISymCipher& c, const SCryptTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    checkFits(c, v.DataLen, v.ExpectedLen, bufLen);
    checkCipherKeySizes(c);
    // Applied once, before the first key; the decrypting half below relies on the same items still
    // being set.
    applyParams(c, v.Params, v.ParamCount);

    uint8_t* enc = buf;
    keyAndIV(c, v.KeyBits, v.Key, v.IV, v.IVLen, true);
    if (process(c, enc, v.Data, v.DataLen, v.DataLastBits, v.PaddingType, true) != v.ExpectedLen)
        throw 0;
    CompareBytes(enc, v.Expected, v.ExpectedLen);

    uint8_t* dec = buf + bufLen;
    // Key and IV are set again to choose the other direction and to start the chaining afresh.
    keyAndIV(c, v.KeyBits, v.Key, v.IV, v.IVLen, false);
    uint32_t len = process(c, dec, v.Expected, v.ExpectedLen, v.ExpectedLastBits, v.PaddingType, false);
    uint32_t lastBits = 8;
    // RemovePadding may shorten len, so the comparison with DataLen has to follow it. With
    // PaddingType 0 the length from process is compared as it stands.
    if (v.PaddingType != 0)
        CheckStatus(c.RemovePadding(&len, &lastBits, dec, len, v.PaddingType));
    if (len != v.DataLen)
        throw 0;
    CompareBytes(dec, v.Data, v.DataLen);
}

void runGcmRecord(ISymCipher& c, const SGCMTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    checkFits(c, v.DataLen, v.EncryptedLen + v.TagLen, bufLen);
    checkCipherKeySizes(c);
    applyParams(c, v.Params, v.ParamCount);

    // Sealing writes the ciphertext and then the tag.
    uint8_t* enc = buf;
    keyAndIV(c, v.KeyBits, v.Key, v.IV, v.IVLen, true);
    // One length covers both parts: 20 bytes of ciphertext and a 16-byte tag must report 36, so a
    // missing tag fails here.
    if (process(c, enc, v.Data, v.DataLen, v.DataLastBits, v.PaddingType, true) != v.EncryptedLen + v.TagLen)
        throw 0;
    CompareBytes(enc, v.Encrypted, v.EncryptedLen);
    CompareBytes(enc + v.EncryptedLen, v.Tag, v.TagLen);

    // Opening takes the tag after the ciphertext and must hand back the plaintext.
    uint8_t* dec = buf + bufLen;
    keyAndIV(c, v.KeyBits, v.Key, v.IV, v.IVLen, false);
    // The input is the sealed output that has just matched the record. The answer must be DataLen
    // alone, with the tag not counted as plaintext.
    if (process(c, dec, enc, v.EncryptedLen + v.TagLen, v.EncryptedLastBits, v.PaddingType, false) != v.DataLen)
        throw 0;
    CompareBytes(dec, v.Data, v.DataLen);
}

namespace {

// The message in two halves (the first half of the whole bytes, then the rest), then the
// trailing bits, if any, through the final step.
void feedAndFinish(IDigest& d, const uint8_t* data, uint32_t bits)
{
    // For 37 bits whole is 4, rest 5 and first 2: two updates of 2 bytes, then FinalBits takes
    // data[4] with 5 bits. Below 2 whole bytes there is a single update from offset 0.
    const uint32_t whole = bits / 8, rest = bits % 8, first = whole / 2;
    if (whole >= 2)
        CheckStatus(d.Update(data, first));
    const uint32_t from = whole >= 2 ? first : 0;
    // An empty message may have null data; it is passed on as null, without pointer arithmetic,
    // and Update still runs with length 0.
    CheckStatus(d.Update(data == nullptr ? nullptr : data + from, whole - from));
    CheckStatus(rest != 0 ? d.FinalBits(data[whole], rest) : d.Final());
}

void checkDigest(IDigest& d, uint8_t* buf, uint32_t bufLen, const uint8_t* expected, uint32_t len)
{
    if (len > bufLen || expected == nullptr)
        throw 0;
    // Lengths above the reported digest size skip VerifyDigest and rest on GetDigest alone. Where
    // both run, GetDigest has to work after VerifyDigest.
    if (uint32_t(d.GetDigestSize()) >= len)
        CheckStatus(d.VerifyDigest(expected, len));
    CheckStatus(d.GetDigest(buf, len));
    CompareBytes(buf, expected, len);
}

} // namespace

void runMacRecord(IKeyedDigest& m, const SMacTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    if (v.MacLen > bufLen)
        throw 0;
    uint32_t lo = 0, hi = 0, step = 0;
    m.GetKeySizes(&lo, &hi, &step);
    checkKeySizes(lo, hi, step);
    applyParams(m, v.Params, v.ParamCount);
    CheckStatus(m.SetKey(v.Key, v.KeyBits));
    CheckStatus(m.Init(v.IV, v.IVLen));
    feedAndFinish(m, v.Data, v.DataBits);
    checkDigest(m, buf, bufLen, v.Expected, v.MacLen);
}

void runHashRecord(IDigest& h, const SHashTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    if (v.DigestLen > bufLen)
        throw 0;
    applyParams(h, v.Params, v.ParamCount);
    CheckStatus(h.Init(v.IV, v.IVLen));
    feedAndFinish(h, v.Data, v.DataBits);
    checkDigest(h, buf, bufLen, v.Expected, v.DigestLen);
}

void runKdfRecord(IKDF& k, const SKDFTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    if (v.ExpectedLen > bufLen)
        throw 0;
    applyParams(k, v.Params, v.ParamCount);
    CheckStatus(k.Derive(v.Secret, v.SecretLen, buf, v.ExpectedLen));
    CompareBytes(buf, v.Expected, v.ExpectedLen);
}

void runPbmacRecord(IPBKeyedDigest& m, const SPBMACTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    const int size = m.GetDigestSize();
    // The whole digest is written even when the record stores a truncated MAC: with size 32 and
    // MacLen 16, buf takes 32 bytes and the first 16 are compared.
    if (size <= 0 || uint32_t(size) > bufLen || v.MacLen > uint32_t(size))
        throw 0;
    applyParams(m, v.Params, v.ParamCount);
    CheckStatus(m.SetPassword(v.Password, v.PasswordLen));
    CheckStatus(m.Init(nullptr, 0));
    CheckStatus(m.Update(v.Data, v.DataLen));
    CheckStatus(m.Final());
    CheckStatus(m.GetDigest(buf, uint32_t(size)));
    CompareBytes(buf, v.Expected, v.MacLen);
}

void runPbesRecord(IPBES& c, const SPBESTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    // The whole plaintext in one call; only bytes the call wrote are compared.
    if (v.DataLen > bufLen || v.ExpectedLen > v.DataLen)
        throw 0;
    applyParams(c, v.Params, v.ParamCount);
    CheckStatus(c.SetPassword(v.Password, v.PasswordLen, true));
    CheckStatus(c.Init(v.IV, v.IVLen));
    CheckStatus(c.Process(buf, v.Data, v.DataLen));
    CompareBytes(buf, v.Expected, v.ExpectedLen);
}

namespace {

// Encode writes the block length to *outLength: the block must have exactly the expected
// length, so that a short or silent encoding cannot pass on bytes left in the buffer.
void encodeAndCompare(IMEM& e, const uint8_t* data, uint32_t len, uint32_t emBits, uint8_t* out,
    const uint8_t* expected, uint32_t expectedLen)
{
    uint32_t written = 0;
    CheckStatus(e.Encode(data, len, emBits, out, &written));
    if (written != expectedLen)
        throw 0;
    CompareBytes(out, expected, expectedLen);
}

} // namespace

void runEmsaRecord(IMEM& e, const SEMSATestVector& v, uint8_t* buf, uint32_t bufLen)
{
    // Bits round up to bytes: 1023 encoded bits need 128 bytes of room.
    if (v.ExpectedLen > bufLen || (v.EncodedBits + 7) / 8 > bufLen)
        throw 0;
    applyParams(e, v.Params, v.ParamCount);
    const uint32_t len = (v.DataBits + 7) / 8;
    encodeAndCompare(e, v.Data, len, v.EncodedBits, buf, v.Expected, v.ExpectedLen);
    // Verify gets the stored encoding and not the one in buf.
    CheckStatus(e.Verify(v.Data, len, v.Expected, v.ExpectedLen, v.EncodedBits));
}

void runEmeRecord(IMEM& e, const SEMETestVector& v, uint8_t* buf, uint32_t bufLen)
{
    const uint32_t len = v.DataBits / 8;
    if (v.ExpectedLen > bufLen || len > bufLen)
        throw 0;
    applyParams(e, v.Params, v.ParamCount);
    // The encoding always fills whole bytes here, so a 128-byte block is encoded for 1024 bits.
    const uint32_t emBits = 8 * v.ExpectedLen;
    encodeAndCompare(e, v.Data, len, emBits, buf, v.Expected, v.ExpectedLen);
    uint8_t* back = buf + bufLen;
    uint32_t recovered = 0;
    CheckStatus(e.Decode(buf, v.ExpectedLen, emBits, back, &recovered));
    if (recovered != len)
        throw 0;
    CompareBytes(back, v.Data, len);
    CheckStatus(e.Verify(v.Data, len, v.Expected, v.ExpectedLen, emBits));
}

void runCcmRecord(IKeyedDigest& m, ISymCipher& c, const SCCMTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    const uint32_t bytes = v.DataBits / 8;
    // The tag travels as one cipher block and cannot be longer. The output area needs that block,
    // the payload and one block to spare: with bufLen 64 and 16-byte blocks the payload may have
    // 32 bytes.
    if (v.DataBits % 8 != 0 || v.TagLen > block || block > bufLen || uint64_t(bytes) + 2 * block > bufLen)
        throw 0;
    uint8_t* tag = buf;
    uint8_t* out = buf + bufLen;
    uint8_t* back = buf + 2 * bufLen;

    // The MAC half.
    uint32_t lo = 0, hi = 0, step = 0;
    m.GetKeySizes(&lo, &hi, &step);
    checkKeySizes(lo, hi, step);
    applyParams(m, v.MacParams, v.MacParamCount);
    CheckStatus(m.SetKey(v.Key, v.KeyBits));
    CheckStatus(m.Init(v.Nonce, v.NonceLen));
    feedAndFinish(m, v.Data, v.DataBits);
    checkDigest(m, tag, bufLen, v.Tag, v.TagLen);
    // Past the tag the area still holds old buffer contents; zeros give the cipher a defined
    // block.
    for (uint32_t i = v.TagLen; i < block; ++i)
        tag[i] = 0;

    // The counter half: the tag block under the first counter block, then the payload.
    checkCipherKeySizes(c);
    applyParams(c, v.CryptParams, v.CryptParamCount);
    keyAndIV(c, v.KeyBits, v.Key, v.Nonce, v.NonceLen, true);
    CheckStatus(c.ProcessBlocks(out, tag, 1));
    if (process(c, out + block, v.Data, bytes, 8, v.PaddingType, true) != bytes)
        throw 0;
    // The output has the tag block first, the record has it last, hence the crossed offsets: with
    // a 16-byte block and 24 payload bytes, out + 16 is compared with Encrypted and out with
    // Encrypted + 24.
    CompareBytes(out + block, v.Encrypted, bytes);
    CompareBytes(out, v.Encrypted + bytes, v.TagLen);

    // Setting the nonce again returns the counter to its start; otherwise the tag block would meet
    // a later counter block.
    keyAndIV(c, v.KeyBits, v.Key, v.Nonce, v.NonceLen, false);
    CheckStatus(c.ProcessBlocks(back, out, 1));
    // Must come before the next call, which writes the payload over the tag from offset 0.
    CompareBytes(back, v.Tag, v.TagLen);
    if (process(c, back, out + block, bytes, 8, v.PaddingType, false) != bytes)
        throw 0;
    CompareBytes(back, v.Data, bytes);
}

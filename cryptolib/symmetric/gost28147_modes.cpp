// The GOST 28147-89 cipher objects of the factory and the key wrap.
#include "symmetric/gost28147_modes.h"

#include "symmetric/mode_objects.h"
#include "symmetric/symcipher_factory.h"

#include <algorithm>
#include <new>

namespace {

constexpr uint8_t kWrapIV[8] = { 0x4A, 0xDD, 0xA2, 0x2C, 0x79, 0xE8, 0x21, 0x05 };
constexpr uint32_t kInitialCapacity = 8192;

// A heap block that wipes itself before it is freed.
struct WipedBuffer {
    explicit WipedBuffer(uint32_t n) : size(n), data(new (std::nothrow) uint8_t[n]) {}
    ~WipedBuffer()
    {
        if (data) {
            secureWipe(data, size);
            delete[] data;
        }
    }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    uint32_t size;
    uint8_t* data;
};

} // namespace

int createGost28147CipherObject(AlgId id, ISymCipher** out)
{
    if (algMode(id) != ALGMODE_KEY_WRAP)
        return buildGenericModeObject<CGOST2814789>(id, out);
    auto* wrap = new TGost28147Wrap(id);
    if (wrap == nullptr)
        return SC_ALLOC_FAILED;
    if (!wrap->constructed()) {
        wrap->Release();
        return SC_ALLOC_FAILED;
    }
    *out = wrap;
    return SC_OK;
}

TGost28147Wrap::TGost28147Wrap(AlgId id) : TLibObject<ISymCipher>(id, 0)
{
    std::memcpy(wrapIV, kWrapIV, 8);
    mac.SetParam(0, CGOST2814789::kDefaultSBox, CGOST2814789::SBOX_BYTES, 0);
    cfb.SetParam(0, CGOST2814789::kDefaultSBox, CGOST2814789::SBOX_BYTES, 0);
    inputData = new (std::nothrow) uint8_t[kInitialCapacity];
    if (inputData != nullptr)
        inputCapacity = kInitialCapacity;
}

TGost28147Wrap::~TGost28147Wrap()
{
    secureWipe(keyCopy, sizeof(keyCopy));
    secureWipe(iv, sizeof(iv));
    if (inputData != nullptr) {
        secureWipe(inputData, inputCapacity);
        delete[] inputData;
    }
}

int TGost28147Wrap::SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format)
{
    const int rc = mac.CGOST2814789::SetParam(type, data, len, format);
    if (rc != SC_OK)
        return rc;
    return cfb.SetParam(type, data, len, format);
}

int TGost28147Wrap::SetKey(const uint8_t* key, uint32_t bits, bool enc)
{
    if (bits != 256)
        return SC_BAD_SIZE;
    if (key == nullptr)
        return SC_NULL_ARG;
    encrypt = enc;
    std::memcpy(keyCopy, key, 32);
    mac.SetKeyBytes(key);
    cfb.SetKey(key, 256, enc);
    keyed = true;
    return SC_OK;
}

int TGost28147Wrap::GetKey(uint8_t* out, uint32_t* bits) const
{
    if (out == nullptr || bits == nullptr)
        return SC_NULL_ARG;
    std::memcpy(out, keyCopy, 32);
    *bits = 256;
    return SC_OK;
}

int TGost28147Wrap::SetIV(const uint8_t* ivIn, uint32_t len)
{
    if (ivIn != nullptr && len == 8)
        std::memcpy(iv, ivIn, 8);
    else
        std::memset(iv, 0, 8);
    mac.Start();
    secureWipe(inputData, inputLength); // the accumulated key material is discarded
    inputLength = 0;
    ivSet = true;
    return SC_OK;
}

int TGost28147Wrap::GetIV(uint8_t* out, uint32_t* len) const
{
    if (out == nullptr || len == nullptr)
        return SC_NULL_ARG;
    *len = 8;
    std::memcpy(out, iv, 8);
    return SC_OK;
}

int TGost28147Wrap::AppendInput(const uint8_t* data, uint32_t n)
{
    if (n == 0)
        return SC_OK;
    if (uint64_t(inputLength) + n + 16 > inputCapacity) {
        const uint64_t grown = uint64_t(inputCapacity) + std::max(inputGrowStep, n) + 16;
        if (grown > 0xFFFFFFFFu)
            return SC_BAD_LENGTH;
        auto* bigger = new (std::nothrow) uint8_t[grown];
        if (bigger == nullptr)
            return SC_ALLOC_FAILED;
        std::memcpy(bigger, inputData, inputLength);
        secureWipe(inputData, inputCapacity); // the old copy holds key material too
        delete[] inputData;
        inputData = bigger;
        inputCapacity = uint32_t(grown);
    }
    std::memcpy(inputData + inputLength, data, n);
    inputLength += n;
    return SC_OK;
}

int TGost28147Wrap::ProcessBlocks(uint8_t*, const uint8_t* in, uint32_t nBlocks)
{
    if (nBlocks == 0)
        return SC_OK;
    if (in == nullptr)
        return SC_NULL_ARG;
    if (nBlocks > 0x1FFFFFFFu)
        return SC_BAD_LENGTH;
    return AppendInput(in, 8 * nBlocks);
}

uint32_t TGost28147Wrap::macOf(const uint8_t* data, uint32_t n)
{
    mac.Start();
    mac.Update(data, n);
    return mac.Finish();
}

void TGost28147Wrap::cfbPass(const uint8_t* ivIn, uint8_t* out, const uint8_t* in, uint32_t n)
{
    uint8_t ivCopy[8];
    cfb.SetIV(ivIn, 8, ivCopy);
    uint32_t outLen = 0;
    cfb.ProcessTail(out, &outLen, in, n, 8, 0);
}

int TGost28147Wrap::Wrap(uint8_t* out)
{
    const uint32_t n = inputLength;
    WipedBuffer temp1(n + 16), temp2(n + 16);
    if (temp1.data == nullptr || temp2.data == nullptr)
        return SC_ALLOC_FAILED;
    const uint32_t icv = macOf(inputData, n);
    std::memcpy(temp1.data, inputData, n);
    CGOST2814789::store32(temp1.data + n, icv);
    std::memcpy(temp2.data, iv, 8);
    cfbPass(iv, temp2.data + 8, temp1.data, n + 4); // IV || CFB_K,IV(KEY || MAC)
    std::reverse(temp2.data, temp2.data + n + 12);
    cfbPass(wrapIV, out, temp2.data, n + 12);
    return SC_OK;
}

int TGost28147Wrap::Unwrap(uint8_t* out)
{
    const uint32_t c = inputLength;
    if (c < 12)
        return SC_BAD_LENGTH;
    WipedBuffer temp(c + 16), key(c + 16);
    if (temp.data == nullptr || key.data == nullptr)
        return SC_ALLOC_FAILED;
    cfbPass(wrapIV, temp.data, inputData, c);
    std::reverse(temp.data, temp.data + c); // IV || CFB_K,IV(KEY || MAC)
    cfbPass(temp.data, key.data, temp.data + 8, c - 8);
    const uint32_t expect = CGOST2814789::load32(key.data + c - 12);
    const uint32_t got = macOf(key.data, c - 12);
    if ((expect ^ got) != 0)
        return SC_MISMATCH; // nothing of the candidate key leaves the object
    std::memcpy(out, key.data, c - 12);
    return SC_OK;
}

int TGost28147Wrap::ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t,
    uint32_t paddingType)
{
    if (outLen == nullptr || (in == nullptr && inLen > 0))
        return SC_NULL_ARG;
    if (!keyed)
        return SC_NOT_READY; // never wrap under an all-zero key
    if (paddingType != 0)
        return SC_BAD_LENGTH; // the wrapped form has no padded variant
    const int rc = AppendInput(in, inLen);
    if (rc != SC_OK)
        return rc;
    if (encrypt) {
        if (inputLength > 0xFFFFFFFFu - 12)
            return SC_BAD_LENGTH;
        *outLen = inputLength + 12;
        return out == nullptr ? SC_NULL_ARG : Wrap(out);
    }
    *outLen = inputLength;
    return out == nullptr ? SC_NULL_ARG : Unwrap(out);
}

int TGost28147Wrap::RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t) const
{
    if (dataLen == nullptr || lastBits == nullptr)
        return SC_NULL_ARG;
    const uint32_t total = data != nullptr && len > 12 ? len : inputLength;
    if (total < 12)
        return SC_BAD_LENGTH;
    *dataLen = total - 12;
    *lastBits = 8;
    return SC_OK;
}

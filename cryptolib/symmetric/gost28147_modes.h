#pragma once
// GOST 28147-89 under the generic modes, its CTR (the standard's gamma mode), the MAC core
// and the key wrap.
#include "common/object.h"
#include "hash/hashing_cache.h"
#include "symmetric/gost28147.h"
#include "symmetric/modes.h"

// The core works in place on its register; blocks are bytes 0..3 = N1, 4..7 = N2.
template <>
struct TCipherOps<CGOST2814789> {
    static constexpr uint32_t kBlockSize = 8;
    static constexpr uint32_t kMaxKeyBytes = 32;
    static constexpr int kParamCount = 1;
    static int CheckKey(uint32_t bits) { return bits == 256 ? SC_OK : SC_BAD_SIZE; }
    static void KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits)
    {
        if (minBits)
            *minBits = 256;
        if (maxBits)
            *maxBits = 256;
        if (stepBits)
            *stepBits = 0;
    }
    static int KeySize(const CGOST2814789&) { return 32; }
    static void Key(CGOST2814789& c, const uint8_t* key, uint32_t, bool) { c.SetKeyBytes(key); }
    static void Encrypt(CGOST2814789& c, const uint8_t* in, uint8_t* out)
    {
        c.LoadBlock(in);
        c.EncryptBlock();
        c.StoreResult(out);
    }
    static void Decrypt(CGOST2814789& c, const uint8_t* in, uint8_t* out)
    {
        c.LoadBlock(in);
        c.DecryptBlock();
        c.StoreResult(out);
    }
    // Runs of independent blocks go through the core's four lanes.
    static void EncryptN(CGOST2814789& c, uint8_t* out, const uint8_t* in, uint32_t n) { c.EncryptBlocks(out, in, n); }
    static void DecryptN(CGOST2814789& c, uint8_t* out, const uint8_t* in, uint32_t n) { c.DecryptBlocks(out, in, n); }
    static int SetParam(CGOST2814789& c, uint32_t type, const void* data, uint32_t len, uint32_t format)
    {
        return c.CGOST2814789::SetParam(type, data, len, format);
    }
    static int GetParam(CGOST2814789& c, uint32_t type, void* data, uint32_t* len, uint32_t* format)
    {
        return c.CGOST2814789::GetParam(type, data, len, format);
    }
};

// The gamma mode: the synchro S is encrypted once, E(S) = (N1, N2), and block i is XORed with
// E(N1 + i*C2 mod 2^32, N2 + i*C1 mod 2^32-1), i = 1, 2, ... The set-up runs at the first
// keystream block after SetIV, SetKey or a new S-box, so it always uses the key and S-box
// in force then.
template <>
struct TCtrCounter<CGOST2814789> {
    static constexpr uint32_t C1 = 0x01010104, C2 = 0x01010101;
    uint8_t synchro[8] {};
    uint32_t N3 = 0, N4 = 0;
    bool pending = true;

    ~TCtrCounter()
    {
        secureWipe(synchro, sizeof(synchro));
        secureWipe(&N3, sizeof(N3));
        secureWipe(&N4, sizeof(N4));
    }
    void load(const uint8_t* iv)
    {
        std::memcpy(synchro, iv, 8);
        pending = true;
    }
    void rekeyed(CGOST2814789&) { pending = true; }
    static uint32_t addC1(uint32_t n)
    {
        const uint32_t s = n + C1;
        return s + uint32_t(s < C1); // addition modulo 2^32 - 1
    }
    void start(CGOST2814789& core)
    {
        if (pending) {
            uint8_t e[8];
            TCipherOps<CGOST2814789>::Encrypt(core, synchro, e);
            N3 = CGOST2814789::load32(e);
            N4 = CGOST2814789::load32(e + 4);
            secureWipe(e, sizeof(e));
            pending = false;
        }
    }
    void next(CGOST2814789& core, uint8_t* ks)
    {
        start(core);
        N3 += C2;
        N4 = addC1(N4);
        uint8_t block[8];
        CGOST2814789::store32(block, N3);
        CGOST2814789::store32(block + 4, N4);
        TCipherOps<CGOST2814789>::Encrypt(core, block, ks);
    }
    // The next n gamma inputs, unencrypted, for a run through the core's lanes.
    void counterBlocks(CGOST2814789& core, uint8_t* blocks, uint32_t n)
    {
        start(core);
        for (uint32_t i = 0; i < n; ++i, blocks += 8) {
            N3 += C2;
            N4 = addC1(N4);
            CGOST2814789::store32(blocks, N3);
            CGOST2814789::store32(blocks + 4, N4);
        }
    }
};

template <class C>
class TMAC_CBC;

// The standard's MAC mode: blocks XORed into (N1, N2) and put through the 16-round cycle;
// the last partial block is zero-filled; the MAC is N1.
template <>
class TMAC_CBC<CGOST2814789> : public THashingCache<8>, public CGOST2814789 {
public:
    using THashingCache<8>::operator new;
    using THashingCache<8>::operator delete;

    void ProcessBlocks(const uint8_t* data, size_t nBlocks) override
    {
        for (size_t i = 0; i < nBlocks; ++i, data += 8) {
            blockBuffer[0] ^= load32(data);
            blockBuffer[1] ^= load32(data + 4);
            MacStep();
        }
    }
    // A new message from the given 8-byte start value (zero when null).
    void Start(const uint8_t* iv8 = nullptr)
    {
        if (iv8 != nullptr)
            LoadBlock(iv8);
        else
            blockBuffer[0] = blockBuffer[1] = 0;
        secureWipe(buffer, sizeof(buffer));
        count = 0;
    }
    uint32_t Finish()
    {
        if (count > 0) {
            std::memset(buffer + count, 0, 8 - count);
            ProcessBlocks(buffer, 1);
            count = 0;
        }
        return blockBuffer[0];
    }

    // As the core of a keyed digest (TKeyedDigest): the MAC is N1, four bytes little-endian.
    static constexpr uint32_t BLOCK_SIZE = 8;
    static constexpr uint32_t DIGEST_SIZE = 4;
    static constexpr uint32_t STATE_SIZE = 8;
    static constexpr int PARAM_COUNT = 1;
    static void KeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits)
    {
        TCipherOps<CGOST2814789>::KeySizes(minBits, maxBits, stepBits);
    }
    int SetKey(const uint8_t* key, uint32_t bits)
    {
        if (const int rc = TCipherOps<CGOST2814789>::CheckKey(bits); rc != SC_OK)
            return rc;
        if (key == nullptr)
            return SC_NULL_ARG;
        SetKeyBytes(key);
        return SC_OK;
    }
    // An 8-byte start value, or none (null, 0) for zeros.
    int Start(const uint8_t* iv, size_t len)
    {
        if (iv != nullptr ? len != 8 : len != 0)
            return SC_BAD_LENGTH;
        Start(iv);
        return SC_OK;
    }
    // A partial byte keeps its bitCount high bits, no marker.
    int FinalBits(uint8_t lastByte, uint32_t bitCount)
    {
        if (bitCount > 7)
            return SC_BAD_LENGTH;
        if (bitCount != 0)
            buffer[count++] = uint8_t(lastByte & (0xFF00u >> bitCount));
        Finish();
        return SC_OK;
    }
    void GetDigest(uint8_t* out, size_t n) const
    {
        uint8_t mac[4];
        store32(mac, blockBuffer[0]);
        std::memcpy(out, mac, n < 4 ? n : 4);
    }
    void Assign(const TMAC_CBC& src)
    {
        AssignCache(src);
        static_cast<CGOST2814789&>(*this) = src;
    }
};

// Wraps a key under a 256-bit key-encryption key (RFC 3217 construction with GOST 28147-89):
// RESULT = CFB_K,wrapIV(reverse(IV || CFB_K,IV(KEY || MAC_K(KEY)))), 32 bytes -> 44.
class TGost28147Wrap final : public TLibObject<ISymCipher> {
public:
    explicit TGost28147Wrap(AlgId id);
    ~TGost28147Wrap() override;
    bool constructed() const { return inputData != nullptr; }

    int GetParamCount() const override { return 1; }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override;
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) override { return SC_NOT_PROVIDED; }
    int GetMode() const override { return algMode(m_algId); }
    int GetBlockSize() const override { return 8; }
    int GetIVSize() const override { return 8; }
    int GetKeySize() const override { return 32; }
    void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) const override
    {
        TCipherOps<CGOST2814789>::KeySizes(minBits, maxBits, stepBits);
    }
    int SetKey(const uint8_t* key, uint32_t bits, bool encrypt) override;
    int GetKey(uint8_t* out, uint32_t* bits) const override;
    int IsEncrypt() const override { return encrypt ? 1 : 0; }
    int SetIV(const uint8_t* iv, uint32_t len) override;
    int GetIV(uint8_t* out, uint32_t* len) const override;
    bool IsIVSet() const override { return ivSet; }
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t nBlocks) override;
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType) override;
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len,
        uint32_t paddingType) const override;
    bool GetModeTraitA() const override { return false; }
    bool GetModeTraitB() const override { return true; }
    int ReservedOp(uint32_t) override { return SC_REJECTED; }

private:
    int AppendInput(const uint8_t* data, uint32_t n);
    uint32_t macOf(const uint8_t* data, uint32_t n);
    void cfbPass(const uint8_t* iv, uint8_t* out, const uint8_t* in, uint32_t n);
    int Wrap(uint8_t* out);
    int Unwrap(uint8_t* out);

    uint8_t keyCopy[32] {};
    uint8_t iv[8] {};
    uint8_t wrapIV[8];
    TMAC_CBC<CGOST2814789> mac;
    T_CFB<CGOST2814789> cfb;
    uint8_t* inputData = nullptr;
    uint32_t inputCapacity = 0;
    uint32_t inputLength = 0;
    static constexpr uint32_t inputGrowStep = 4096;
    bool encrypt = true;
    bool ivSet = false;
    bool keyed = false;
};

#pragma once
// Mode objects over the Kalyna core, held by TSymCipher (symcipher.h): ECB, CBC, OFB, the
// DSTU 7624 CTR and CFB, XTS, and the key wraps (kalyna_keywrap.h). Each derives from the
// core and uses its State as the working block.
//
// Where the whole-block modes cannot represent a message (ECB, CBC and XTS with a partial
// block and no padding, or a partial ciphertext), ProcessFinal refuses with SC_BAD_LENGTH
// before writing anything. Decryption keys are prepared by SetKey itself, so an object is
// usable in either direction right after keying. A null IV is refused by the modes whose
// keystream or tweak it would start (OFB, CTR, CFB, XTS).
#include "symmetric/gf2n.h"
#include "symmetric/isymcipher.h"
#include "symmetric/kalyna.h"
#include "symmetric/padding.h"

#include <cstring>

template <class K>
class TKalynaModeBase : public K {
public:
    static constexpr uint32_t kBlockSize = K::BlockBytes;
    static constexpr uint32_t kIVSize = K::BlockBytes;
    static constexpr uint32_t kMaxKeyBytes = K::KeyBytes;
    static constexpr uint32_t B = K::BlockBytes;

    ~TKalynaModeBase() override { secureWipe(SavedIv, sizeof(SavedIv)); }

    int GetParamCount() const { return 9; }
    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format)
    {
        return K::SetParam(type, data, len, format);
    }
    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) { return SC_NOT_SUPPORTED; }
    int CheckKey(uint32_t bits) const { return bits == K::KeyBytes * 8 ? SC_OK : SC_BAD_LENGTH; }
    int GetKeySize() const { return int(K::KeyBytes); }
    void GetKeySizes(uint32_t* minBits, uint32_t* maxBits, uint32_t* stepBits) const
    {
        if (minBits)
            *minBits = K::KeyBytes * 8;
        if (maxBits)
            *maxBits = K::KeyBytes * 8;
        if (stepBits)
            *stepBits = 0;
    }
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t type) const
    {
        return ::RemovePadding<B>(dataLen, lastBits, data, len, type);
    }

    uint8_t Direction = 1;

protected:
    // The IV length rule shared by every Kalyna object: a B-byte IV, or none with length 0.
    static int checkIvLength(const uint8_t* iv, uint32_t len)
    {
        return (iv != nullptr ? len == B : len == 0) ? SC_OK : SC_BAD_LENGTH;
    }
    void remember(const uint8_t* iv, uint8_t* ivCopy)
    {
        if (iv != nullptr)
            std::memcpy(SavedIv, iv, B);
        else
            std::memset(SavedIv, 0, B);
        std::memcpy(ivCopy, SavedIv, B);
        HaveIv = true;
    }
    // out = in XOR State over one block.
    void xorState(uint8_t* out, const uint8_t* in) const
    {
        for (unsigned j = 0; j < K::Nb; ++j)
            kalyna_detail::store64le(out + 8 * j, kalyna_detail::load64le(in + 8 * j) ^ this->State[j]);
    }
    // Keys the core; decryption keys are prepared at once for the modes that decrypt.
    void keyCore(const uint8_t* key, uint32_t bits, bool encrypt, bool usesInverse)
    {
        K::SetKey(key, bits, usesInverse ? encrypt : true);
        if (usesInverse && !encrypt)
            K::PrepareDecryptKeys();
        Direction = encrypt ? 1 : 0;
    }
    // SetKey of the modes: the key schedule uses State as scratch, so a register loaded from
    // the IV is loaded again (Self::loadIv).
    template <class Self>
    void keyAndReload(Self& self, const uint8_t* key, uint32_t bits, bool encrypt, bool usesInverse)
    {
        keyCore(key, bits, encrypt, usesInverse);
        if (HaveIv)
            self.loadIv();
    }
    // SetIV of the modes: length rule, then (unless nullAllowed) a refusal of a null IV,
    // then the IV is kept and the mode's registers are loaded from it.
    template <class Self>
    int checkAndLoadIv(Self& self, const uint8_t* iv, uint32_t len, uint8_t* ivCopy, bool nullAllowed)
    {
        if (int rc = checkIvLength(iv, len); rc != SC_OK)
            return rc;
        if (iv == nullptr && !nullAllowed)
            return SC_NULL_ARG;
        remember(iv, ivCopy);
        self.loadIv();
        return SC_OK;
    }

    // Final step of the modes whose output is whole blocks (ECB, CBC, XTS): encrypting, a
    // tail is padded to one block (padding type 0 cannot carry a partial block); decrypting,
    // only whole blocks are accepted.
    template <class Self>
    int wholeBlockFinal(Self& self, uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
        uint32_t lastBits, uint32_t paddingType)
    {
        const uint32_t n = inLen / B, tail = inLen % B;
        const bool extra = tail != 0 || (Direction == 1 && paddingAddsBlock(paddingType));
        if (extra && (Direction != 1 || paddingType == 0))
            return SC_BAD_LENGTH;
        if (n > 0) {
            const int rc = self.ProcessBlocks(out, in, n);
            if (rc != SC_OK)
                return rc;
        }
        *outLen = n * B;
        if (!extra)
            return SC_OK;
        uint8_t buf[B];
        uint32_t len = 0;
        AddPadding<B>(buf, &len, in + size_t(n) * B, tail, lastBits, paddingType);
        self.ProcessBlocks(buf, buf, 1);
        std::memcpy(out + size_t(n) * B, buf, len);
        *outLen += len;
        secureWipe(buf, sizeof(buf));
        return SC_OK;
    }

    // Final step of the keystream modes (OFB, CTR): the tail, padded into one block, is
    // XORed with one more keystream block; the last byte written keeps lastBits bits.
    template <class Self>
    int streamFinal(Self& self, uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
        uint32_t lastBits, uint32_t paddingType)
    {
        const uint32_t n = inLen / B, tail = inLen % B;
        if (n > 0)
            self.ProcessBlocks(out, in, n);
        *outLen = n * B;
        if (tail == 0 && !(Direction == 1 && paddingAddsBlock(paddingType)))
            return SC_OK;
        uint8_t buf[B];
        uint32_t len = 0;
        AddPadding<B>(buf, &len, in + size_t(n) * B, tail, lastBits, paddingType);
        self.ProcessBlocks(buf, buf, 1);
        std::memcpy(out + size_t(n) * B, buf, len);
        out[size_t(n) * B + len - 1] &= lastByteMask[lastBits];
        *outLen += len;
        secureWipe(buf, sizeof(buf));
        return SC_OK;
    }

    uint8_t SavedIv[B] = {};
    bool HaveIv = false;
};

// ---------------------------------------------------------------------------------------

template <class K>
class T_ECB : public TKalynaModeBase<K> {
    using Base = TKalynaModeBase<K>;

public:
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = false;

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt) { this->keyCore(key, bits, encrypt, true); }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        return this->checkAndLoadIv(*this, iv, len, ivCopy, true);
    }
    void loadIv() {} // the IV takes no part in ECB
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        if (this->Direction == 1)
            this->EncryptBlocks(out, in, n);
        else
            this->DecryptBlocks(out, in, n);
        return SC_OK;
    }
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        return this->wholeBlockFinal(*this, out, outLen, in, inLen, lastBits, paddingType);
    }
};

template <class K>
class T_CBC : public TKalynaModeBase<K> {
    using Base = TKalynaModeBase<K>;

public:
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = true;

    ~T_CBC() override { secureWipe(ChainRegister, sizeof(ChainRegister)); }

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt) { this->keyAndReload(*this, key, bits, encrypt, true); }
    // A null IV (length 0) stands for zeros.
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        return this->checkAndLoadIv(*this, iv, len, ivCopy, true);
    }
    void loadIv()
    {
        this->LoadState(this->SavedIv);
        std::memcpy(ChainRegister, this->State, sizeof(ChainRegister));
    }
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        using namespace kalyna_detail;
        constexpr unsigned Nb = K::Nb;
        constexpr unsigned L = K::kLanes;
        uint32_t b = 0;
        if constexpr (L > 1) {
            // Decryption chains only through ciphertext: blocks decrypt side by side.
            for (; this->Direction != 1 && b + L <= n; b += L) {
                uint64_t c[L][Nb], p[L][Nb];
                for (unsigned l = 0; l < L; ++l)
                    for (unsigned j = 0; j < Nb; ++j)
                        c[l][j] = p[l][j] = load64le(in + (size_t(b) + l) * Base::B + 8 * j);
                this->DecryptLanes(p);
                for (unsigned l = 0; l < L; ++l) {
                    const uint64_t* prev = l == 0 ? ChainRegister : c[l - 1];
                    for (unsigned j = 0; j < Nb; ++j)
                        store64le(out + (size_t(b) + l) * Base::B + 8 * j, p[l][j] ^ prev[j]);
                }
                std::memcpy(ChainRegister, c[L - 1], sizeof(ChainRegister));
                std::memcpy(this->State, p[L - 1], sizeof(this->State));
            }
        }
        for (; b < n; ++b) {
            const uint8_t* src = in + size_t(b) * Base::B;
            uint8_t* dst = out + size_t(b) * Base::B;
            if (this->Direction == 1) {
                for (unsigned j = 0; j < Nb; ++j)
                    this->State[j] ^= load64le(src + 8 * j);
                this->EncryptBlock();
                this->StoreState(dst);
            } else {
                uint64_t c[Nb];
                for (unsigned j = 0; j < Nb; ++j)
                    c[j] = load64le(src + 8 * j);
                std::memcpy(this->State, c, sizeof(c));
                this->DecryptBlock();
                for (unsigned j = 0; j < Nb; ++j) {
                    store64le(dst + 8 * j, this->State[j] ^ ChainRegister[j]);
                    ChainRegister[j] = c[j];
                }
            }
        }
        return SC_OK;
    }
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        return this->wholeBlockFinal(*this, out, outLen, in, inLen, lastBits, paddingType);
    }

    uint64_t ChainRegister[K::Nb] = {};
};

template <class K>
class T_OFB : public TKalynaModeBase<K> {
    using Base = TKalynaModeBase<K>;

public:
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = false;

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt) { this->keyAndReload(*this, key, bits, encrypt, false); }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        return this->checkAndLoadIv(*this, iv, len, ivCopy, false);
    }
    void loadIv() { this->LoadState(this->SavedIv); }
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        for (uint32_t b = 0; b < n; ++b) {
            this->EncryptBlock();
            this->xorState(out + size_t(b) * Base::B, in + size_t(b) * Base::B);
        }
        return SC_OK;
    }
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        return this->streamFinal(*this, out, outLen, in, inLen, lastBits, paddingType);
    }
};

template <class K>
class T_DSTU7624_CTR : public TKalynaModeBase<K> {
    using Base = TKalynaModeBase<K>;

public:
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = false;

    ~T_DSTU7624_CTR() override
    {
        secureWipe(CounterBlock, sizeof(CounterBlock));
        secureWipe(Counter, sizeof(Counter));
    }

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt) { this->keyAndReload(*this, key, bits, encrypt, false); }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        return this->checkAndLoadIv(*this, iv, len, ivCopy, false);
    }
    // Counter = E(IV) + 1.
    void loadIv()
    {
        this->LoadState(this->SavedIv);
        this->EncryptBlock();
        std::memcpy(Counter, this->State, sizeof(Counter));
        IncrementCounter();
    }
    // Keystream block i after SetIV is E(E(IV) + i), the counter a little-endian B-byte number.
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        using namespace kalyna_detail;
        constexpr unsigned L = K::kLanes;
        uint32_t b = 0;
        if constexpr (L > 1) {
            for (; b + L <= n; b += L) {
                uint64_t ks[L][K::Nb];
                for (unsigned l = 0; l < L; ++l) {
                    std::memcpy(ks[l], CounterBlock, sizeof(CounterBlock));
                    IncrementCounter();
                }
                this->EncryptLanes(ks);
                for (unsigned l = 0; l < L; ++l) {
                    const size_t at = (size_t(b) + l) * Base::B;
                    for (unsigned j = 0; j < K::Nb; ++j)
                        store64le(out + at + 8 * j, load64le(in + at + 8 * j) ^ ks[l][j]);
                }
                std::memcpy(this->State, ks[L - 1], sizeof(this->State));
            }
        }
        for (; b < n; ++b) {
            std::memcpy(this->State, CounterBlock, sizeof(CounterBlock));
            this->EncryptBlock();
            this->xorState(out + size_t(b) * Base::B, in + size_t(b) * Base::B);
            IncrementCounter();
        }
        return SC_OK;
    }
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        return this->streamFinal(*this, out, outLen, in, inLen, lastBits, paddingType);
    }
    void IncrementCounter()
    {
        for (unsigned j = 0; j < K::Nb; ++j)
            if (++Counter[j] != 0)
                break;
        std::memcpy(CounterBlock, Counter, sizeof(Counter));
    }

    uint64_t CounterBlock[K::Nb] = {};
    uint64_t Counter[K::Nb] = {};
};

template <class K, unsigned FeedbackBits>
class T_DSTU7624_CFB : public TKalynaModeBase<K> {
    static_assert(FeedbackBits == K::BlockBytes * 8, "feedback of one whole block");
    using Base = TKalynaModeBase<K>;

public:
    static constexpr bool kModeTraitA = false;
    static constexpr bool kModeTraitB = false;

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt) { this->keyAndReload(*this, key, bits, encrypt, false); }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        return this->checkAndLoadIv(*this, iv, len, ivCopy, false);
    }
    void loadIv() { this->LoadState(this->SavedIv); }
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        using namespace kalyna_detail;
        for (uint32_t b = 0; b < n; ++b) {
            const uint8_t* src = in + size_t(b) * Base::B;
            uint8_t* dst = out + size_t(b) * Base::B;
            this->EncryptBlock();
            for (unsigned j = 0; j < K::Nb; ++j) {
                const uint64_t x = load64le(src + 8 * j);
                const uint64_t y = x ^ this->State[j];
                store64le(dst + 8 * j, y);
                this->State[j] = this->Direction == 1 ? y : x; // the ciphertext feeds back
            }
        }
        return SC_OK;
    }
    // A tail without padding is right-aligned in the block: it is XORed with the last bytes
    // of E(register). With a padding type the padded block is one more whole CFB block.
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        constexpr uint32_t B = Base::B;
        const uint32_t n = inLen / B, tail = inLen % B;
        if (n > 0)
            ProcessBlocks(out, in, n);
        *outLen = n * B;
        if (tail == 0 && !(this->Direction == 1 && paddingAddsBlock(paddingType)))
            return SC_OK;
        uint8_t buf[B];
        uint32_t len = 0;
        AddPaddingRight<B>(buf, &len, in + size_t(n) * B, tail, lastBits, paddingType);
        if (paddingType == 0) {
            this->EncryptBlock();
            this->xorState(buf, buf);
            this->LoadState(buf);
            std::memcpy(out + size_t(n) * B, buf + (B - tail), tail);
            *outLen += tail;
        } else {
            ProcessBlocks(buf, buf, 1);
            std::memcpy(out + size_t(n) * B, buf, B);
            *outLen += B;
        }
        secureWipe(buf, sizeof(buf));
        return SC_OK;
    }
    int RemovePadding(uint32_t* dataLen, uint32_t* lastBits, uint8_t* data, uint32_t len, uint32_t type) const
    {
        return RemovePaddingRight<Base::B>(dataLen, lastBits, data, len, type);
    }
};

// XTS of DSTU 7624 with one key: block i is masked with x^i * E(IV) in GF(2^b). There is no
// ciphertext stealing; a partial block needs a padding type and an encrypting object.
template <class K>
class T_DSTU7624_XTS : public TKalynaModeBase<K> {
    using Base = TKalynaModeBase<K>;
    using Field = TGaloisField<K::BlockBytes * 8>;

public:
    static constexpr bool kModeTraitA = true;
    static constexpr bool kModeTraitB = false;

    ~T_DSTU7624_XTS() override
    {
        secureWipe(EncryptedIV, sizeof(EncryptedIV));
        secureWipe(Tweak, sizeof(Tweak));
        secureWipe(EncRoundKeys, sizeof(EncRoundKeys));
        secureWipe(DecRoundKeys, sizeof(DecRoundKeys));
    }

    void SetKey(const uint8_t* key, uint32_t bits, bool encrypt)
    {
        K::SetKey(key, bits, encrypt);
        std::memcpy(EncRoundKeys, this->RoundKeys, sizeof(EncRoundKeys));
        if (!encrypt) {
            K::PrepareDecryptKeys();
            std::memcpy(DecRoundKeys, this->RoundKeys, sizeof(DecRoundKeys));
        }
        this->Direction = encrypt ? 1 : 0;
        if (this->HaveIv)
            loadIv();
    }
    int SetIV(const uint8_t* iv, uint32_t len, uint8_t* ivCopy)
    {
        return this->checkAndLoadIv(*this, iv, len, ivCopy, false);
    }
    int ProcessBlocks(uint8_t* out, const uint8_t* in, uint32_t n)
    {
        if (!this->HaveIv)
            return SC_NOT_READY;
        using namespace kalyna_detail;
        uint64_t t[K::Nb];
        for (uint32_t b = 0; b < n; ++b) {
            const uint8_t* src = in + size_t(b) * Base::B;
            uint8_t* dst = out + size_t(b) * Base::B;
            tweakWords(t);
            for (unsigned j = 0; j < K::Nb; ++j)
                this->State[j] = load64le(src + 8 * j) ^ t[j];
            if (this->Direction == 1)
                this->EncryptBlock();
            else
                this->DecryptBlock();
            for (unsigned j = 0; j < K::Nb; ++j)
                store64le(dst + 8 * j, this->State[j] ^ t[j]);
            Field::ShiftLeft1(Tweak, Tweak);
        }
        secureWipe(t, sizeof(t));
        return SC_OK;
    }
    int ProcessFinal(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen, uint32_t lastBits,
        uint32_t paddingType, AlgId)
    {
        if (!this->HaveIv)
            return SC_NOT_READY;
        return this->wholeBlockFinal(*this, out, outLen, in, inLen, lastBits, paddingType);
    }

    uint32_t Alpha[Field::Words] = {2};
    uint32_t EncryptedIV[Field::Words] = {};
    uint32_t Tweak[Field::Words] = {};

    // Tweak = x * E(IV), the IV encrypted with the encryption form of the round keys.
    void loadIv()
    {
        if (this->Direction != 1)
            std::memcpy(this->RoundKeys, EncRoundKeys, sizeof(EncRoundKeys));
        this->LoadState(this->SavedIv);
        this->EncryptBlock();
        if (this->Direction != 1)
            std::memcpy(this->RoundKeys, DecRoundKeys, sizeof(DecRoundKeys));
        uint8_t e[Base::B];
        this->StoreState(e);
        Field::FromBytes(e, EncryptedIV);
        Field::Mul(EncryptedIV, Alpha, Tweak);
        secureWipe(e, sizeof(e));
    }

private:
    void tweakWords(uint64_t* t) const
    {
        for (unsigned j = 0; j < K::Nb; ++j)
            t[j] = uint64_t(Tweak[2 * j]) | uint64_t(Tweak[2 * j + 1]) << 32;
    }

    uint64_t EncRoundKeys[K::RoundCount + 1][K::Nb] = {};
    uint64_t DecRoundKeys[K::RoundCount + 1][K::Nb] = {};
};

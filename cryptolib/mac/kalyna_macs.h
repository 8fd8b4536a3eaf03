#pragma once
// The DSTU 7624:2014 MACs over the Kalyna core K: MAC-CBC, GMAC, the GCM tag and the CCM tag.
// They encrypt nothing; the CCM and GCM payloads are encrypted by the counter mode and passed
// in by the caller. The working block of the core (State) holds the running value and, after
// the finish, the tag; every message is independent of earlier ones on the same object.
#include "common/status.h"
#include "common/wipe.h"
#include "hash/hashing_cache.h"
#include "symmetric/gf2n.h"
#include "symmetric/kalyna.h"

#include <cstdint>
#include <cstring>

template <class K>
class TKalynaMacBase : public THashingCache<K::BlockBytes>, public K {
public:
    ~TKalynaMacBase() override { secureWipe(held, sizeof(held)); }

    static constexpr uint32_t B = K::BlockBytes;
    static constexpr uint32_t BLOCK_SIZE = B;
    static constexpr uint32_t DIGEST_SIZE = B;
    static constexpr uint32_t STATE_SIZE = B;
    static constexpr int PARAM_COUNT = 9;
    static constexpr uint32_t KEY_BITS = 8 * K::KeyBytes;

    int SetKey(const uint8_t* key, uint32_t bits)
    {
        if (key == nullptr)
            return SC_NULL_ARG;
        return K::SetKey(key, bits, true);
    }
    // Types 5, 6 and 8 are 8-byte numbers of which the core keeps 32 bits: a larger value would
    // silently become another length, so it is refused.
    int SetParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format)
    {
        if ((type == 5 || type == 6 || type == 8) && len == 8 && data != nullptr
            && (data[4] | data[5] | data[6] | data[7]) != 0)
            return SC_BAD_LENGTH;
        return K::SetParam(type, data, len, format);
    }
    int GetParam(uint32_t type, uint8_t*, uint32_t*, uint32_t*) const
    {
        return type < 9 ? SC_NOT_SUPPORTED : SC_BAD_PARAM_TYPE;
    }
    void GetDigest(uint8_t* out, size_t n) const
    {
        uint8_t block[B];
        this->StoreState(block);
        std::memcpy(out, block, n < B ? n : B);
        secureWipe(block, B);
    }

protected:
    // An IV of one block or none (null, 0); its value is not used by GMAC, GCM and MAC-CBC.
    static int checkIv(const uint8_t* iv, size_t len)
    {
        return (iv != nullptr ? len == B : len == 0) ? SC_OK : SC_BAD_LENGTH;
    }
    void xorIntoState(const uint8_t* block)
    {
        for (unsigned j = 0; j < K::Nb; ++j)
            this->State[j] ^= kalyna_detail::load64le(block + 8 * j);
    }
    // X = E(X ^ block), the CBC step.
    void chain(const uint8_t* block)
    {
        xorIntoState(block);
        this->EncryptBlock();
    }
    // E(in) without disturbing the working block.
    void encryptAside(const uint8_t* in, uint8_t* out)
    {
        uint64_t saved[K::Nb];
        std::memcpy(saved, this->State, sizeof(saved));
        this->LoadState(in);
        this->EncryptBlock();
        this->StoreState(out);
        std::memcpy(this->State, saved, sizeof(saved));
        secureWipe(saved, sizeof(saved));
    }
    // Appends the partial byte of FinalBits (its `keep` high bits, then the 1 bit when `marker`)
    // or, for bitCount 0 and `marker`, the byte 0x80 after a partial block; returns the number
    // of buffered bytes. The buffer never overflows: it holds at most B - 1 bytes before.
    uint32_t appendEnd(uint8_t lastByte, uint32_t keep, bool partialByte, bool marker)
    {
        uint8_t* buf = this->buffer;
        if (partialByte)
            buf[this->count++] = uint8_t((lastByte & (0xFF00u >> keep)) | (marker ? (0x80u >> keep) : 0));
        else if (marker && this->count != 0)
            buf[this->count++] = 0x80;
        return this->count;
    }
    // Absorbs all blocks but the last one seen, which is held back for the finish (absorbing
    // the one held before first); step is the mode's per-block absorption.
    template <class Step>
    void holdLast(const uint8_t* data, size_t n, Step step)
    {
        if (n == 0)
            return;
        if (holding)
            step(held);
        for (size_t i = 0; i + 1 < n; ++i)
            step(data + i * B);
        std::memcpy(held, data + (n - 1) * B, B);
        holding = true;
    }
    void assignKalyna(const TKalynaMacBase& src)
    {
        this->AssignCache(src);
        std::memcpy(held, src.held, B);
        holding = src.holding;
        static_cast<K&>(*this) = static_cast<const K&>(src);
        // Tables built from parameters live in the object: point at our own copies.
        if (src.CurrentEncTables == &src.EncTables)
            this->CurrentEncTables = &this->EncTables;
        if (src.CurrentDecTables == &src.DecTables)
            this->CurrentDecTables = &this->DecTables;
        if (src.CurrentSBoxes == src.SBoxes)
            this->CurrentSBoxes = this->SBoxes;
        if (src.CurrentInvSBoxes == src.InvSBoxes)
            this->CurrentInvSBoxes = this->InvSBoxes;
    }

    alignas(16) uint8_t held[B] {};
    bool holding = false;
};

// MAC-CBC: CBC from zero, the last block (bit-padded when incomplete) whitened with E(W), W the
// zero block or, when the message was padded or the padding flag is set, the block 01 00 .. 00.
template <class K>
class T_DSTU7624_MAC_CBC : public TKalynaMacBase<K> {
public:
    using Base = TKalynaMacBase<K>;
    using Base::B;

    int Start(const uint8_t* iv, size_t len)
    {
        if (const int rc = this->checkIv(iv, len); rc != SC_OK)
            return rc;
        std::memset(this->State, 0, sizeof(this->State));
        this->holding = false;
        padded = false;
        this->count = 0;
        return SC_OK;
    }
    void ProcessBlocks(const uint8_t* data, size_t n) override
    {
        this->holdLast(data, n, [this](const uint8_t* block) { this->chain(block); });
    }
    int FinalBits(uint8_t lastByte, uint32_t bitCount)
    {
        if (bitCount > 7)
            return SC_BAD_LENGTH;
        // An incomplete last block is always padded with a 1 bit, a complete one never.
        if (bitCount != 0 || this->count != 0)
            padded = true;
        if (this->appendEnd(lastByte, bitCount, bitCount != 0, true) != 0) {
            std::memset(this->buffer + this->count, 0, B - this->count);
            ProcessBlocks(this->buffer, 1);
            this->count = 0;
        }
        if (this->holding)
            this->xorIntoState(this->held);
        uint8_t w[B] {};
        w[0] = (padded || this->PaddingFlag) ? 1 : 0;
        this->encryptAside(w, w);
        this->chain(w);
        this->holding = false;
        secureWipe(w, B);
        return SC_OK;
    }
    void Assign(const T_DSTU7624_MAC_CBC& src)
    {
        this->assignKalyna(src);
        padded = src.padded;
    }

private:
    bool padded = false; // this message's last block was padded (the padding flag is only read)
};

// What GMAC and the GCM tag share: H = E(0) in GF(2^b) (DSTU 7624 polynomials, little-endian
// bit order), X = (X ^ block) * H per block, the last whole block held back for the finish.
template <class K>
class TKalynaGHashBase : public TKalynaMacBase<K> {
public:
    using Base = TKalynaMacBase<K>;
    using Base::B;
    using Field = TGaloisField<8 * B>;
    static constexpr unsigned W = Field::Words;

    ~TKalynaGHashBase() override
    {
        secureWipe(Hw, sizeof(Hw));
        secureWipe(X, sizeof(X));
    }

    void ProcessBlocks(const uint8_t* data, size_t n) override
    {
        this->holdLast(data, n, [this](const uint8_t* block) { absorb(block); });
    }

protected:
    int startHash(const uint8_t* iv, size_t len)
    {
        if (const int rc = this->checkIv(iv, len); rc != SC_OK)
            return rc;
        std::memset(this->State, 0, sizeof(this->State));
        this->EncryptBlock();
        uint8_t h[B];
        this->StoreState(h);
        Field::FromBytes(h, Hw);
        secureWipe(h, B);
        std::memset(X, 0, sizeof(X));
        this->holding = false;
        absorbedBits = 0;
        this->count = 0;
        return SC_OK;
    }
    void absorb(const uint8_t* block)
    {
        uint32_t m[W], t[W];
        Field::FromBytes(block, m);
        Field::Add(X, m, X);
        Field::Mul(X, Hw, t);
        std::memcpy(X, t, sizeof(t));
        absorbedBits += 8 * B;
        secureWipe(m, sizeof(m));
        secureWipe(t, sizeof(t));
    }
    // Nothing was given for this message: its tag would be E(0), the hash key H itself, so
    // the finish is refused (the working block, which holds H since the start, is cleared).
    // DSTU 7624:2014 sec. 12.1 asks for associated data or data; Bouncy Castle 1.72 and UAPKI
    // give that tag all the same, current bc-java refuses it.
    bool refuseEmpty(uint32_t bitCount)
    {
        if (bitCount != 0 || this->count != 0 || this->holding || absorbedBits != 0)
            return false;
        std::memset(this->State, 0, sizeof(this->State));
        return true;
    }
    // Pads and absorbs a partial last block, then absorbs the held block (zero when none).
    void absorbTail()
    {
        if (this->count != 0) {
            std::memset(this->buffer + this->count, 0, B - this->count);
            ProcessBlocks(this->buffer, 1);
            this->count = 0;
        }
        uint8_t zero[B] {};
        absorb(this->holding ? this->held : zero);
        this->holding = false;
    }
    // tag = E(X ^ lenBlock), in the working block.
    void finishWith(const uint8_t* lenBlock)
    {
        uint8_t x[B];
        Field::ToBytes(X, x);
        xorBytes(x, lenBlock);
        this->LoadState(x);
        this->EncryptBlock();
        secureWipe(x, B);
    }
    static void xorBytes(uint8_t* dst, const uint8_t* src)
    {
        for (uint32_t i = 0; i < B; ++i)
            dst[i] ^= src[i];
    }
    void assignHash(const TKalynaGHashBase& src)
    {
        this->assignKalyna(src);
        std::memcpy(Hw, src.Hw, sizeof(Hw));
        std::memcpy(X, src.X, sizeof(X));
        absorbedBits = src.absorbedBits;
    }

    uint32_t Hw[W] {};
    uint32_t X[W] {};
    uint64_t absorbedBits = 0;
};

// GMAC: the length block is the bit length of the message itself, so that a message ending
// inside a block and the same message padded with zeros get different tags (the padding of the
// last block is not counted); a partial byte of FinalBits counts the bits it holds. The empty
// message is refused (SC_MISSING_INPUT): DSTU 7624:2014 sec. 12.1 asks for data to authenticate,
// and its tag would be the hash key E(0), which Bouncy Castle 1.72 and UAPKI return.
template <class K>
class T_DSTU7624_GMAC : public TKalynaGHashBase<K> {
public:
    using Base = TKalynaGHashBase<K>;
    using Base::B;

    int Start(const uint8_t* iv, size_t len) { return this->startHash(iv, len); }

    // FinalBits reads nBits + 1 bits of lastByte (DSTU 7624 GMAC convention).
    int FinalBits(uint8_t lastByte, uint32_t bitCount)
    {
        if (bitCount > 7)
            return SC_BAD_LENGTH;
        if (this->refuseEmpty(bitCount))
            return SC_MISSING_INPUT;
        const bool partial = bitCount != 0;
        // Message bits of the last block, taken before a padding marker is appended.
        uint64_t lastBits = this->count != 0 ? 8 * uint64_t(this->count) : (this->holding ? 8 * B : 0);
        if (partial)
            lastBits = 8 * uint64_t(this->count) + bitCount + 1;
        this->appendEnd(lastByte, bitCount + 1, partial, this->PaddingFlag && !(partial && bitCount == 7));
        this->absorbTail();
        const uint64_t bits = this->absorbedBits - 8 * B + lastBits;
        uint8_t lenBlock[B] {};
        for (unsigned i = 0; i < 8; ++i)
            lenBlock[i] = uint8_t(bits >> (8 * i));
        this->finishWith(lenBlock);
        return SC_OK;
    }
    void Assign(const T_DSTU7624_GMAC& src) { this->assignHash(src); }
};

// The GCM tag over associated data followed by ciphertext, given through Update as one stream.
// Parameter 5 says where the associated data ends: when it ends inside a block, that block is
// completed with zeros and the ciphertext starts on the next block, as in every GCM (Bouncy
// Castle, UAPKI). The lengths from parameters 5 and 6 enter after the last multiplication.
// An empty stream is refused (SC_MISSING_INPUT), as for GMAC: its tag would be the hash key E(0)
// (Bouncy Castle 1.72 and UAPKI return it, current bc-java refuses).
template <class K>
class T_DSTU7624_GCM : public TKalynaGHashBase<K> {
public:
    using Base = TKalynaGHashBase<K>;
    using Base::B;

    int Start(const uint8_t* iv, size_t len)
    {
        const int rc = this->startHash(iv, len);
        if (rc != SC_OK)
            return rc;
        std::memset(lengths, 0, B);
        for (unsigned i = 0; i < 4; ++i) {
            lengths[i] = uint8_t(this->ModeParam5 >> (8 * i));
            lengths[B / 2 + i] = uint8_t(this->ModeParam6 >> (8 * i));
        }
        adLeft = (uint64_t(this->ModeParam5) + 7) / 8;
        return SC_OK;
    }
    void Update(const void* in, size_t len)
    {
        const auto* data = static_cast<const uint8_t*>(in);
        if (adLeft != 0 && len != 0) {
            const size_t n = len < adLeft ? len : size_t(adLeft);
            Base::Update(data, n);
            data += n;
            len -= n;
            adLeft -= n;
            if (adLeft == 0 && this->count != 0) {
                std::memset(this->buffer + this->count, 0, B - this->count);
                this->ProcessBlocks(this->buffer, 1);
                this->count = 0;
            }
        }
        Base::Update(data, len);
    }
    int FinalBits(uint8_t lastByte, uint32_t bitCount)
    {
        if (bitCount > 7)
            return SC_BAD_LENGTH;
        if (this->refuseEmpty(bitCount)) {
            adLeft = 0;
            return SC_MISSING_INPUT;
        }
        this->appendEnd(lastByte, bitCount, bitCount != 0, this->PaddingFlag);
        this->absorbTail();
        this->finishWith(lengths);
        adLeft = 0;
        return SC_OK;
    }
    void Assign(const T_DSTU7624_GCM& src)
    {
        this->assignHash(src);
        std::memcpy(lengths, src.lengths, B);
        adLeft = src.adLeft;
    }

private:
    uint8_t lengths[B] {};
    uint64_t adLeft = 0; // associated-data bytes still to come in the stream
};

// The CCM tag: CBC-MAC over G1 (nonce, payload length, flags), the block with the associated-
// data length and the first r = |A| mod B stream bytes, then the rest of the stream, which
// realigns the payload to a block boundary. Every stream byte enters the tag.
template <class K>
class T_DSTU7624_CCM : public TKalynaMacBase<K> {
public:
    using Base = TKalynaMacBase<K>;
    using Base::B;

    ~T_DSTU7624_CCM() override { secureWipe(pending, sizeof(pending)); }

    int Start(const uint8_t* nonce, size_t len)
    {
        if (nonce == nullptr ? len != 0 : len != B)
            return SC_BAD_LENGTH;
        if (nonce == nullptr)
            return SC_NULL_ARG; // no default nonce
        // Length fields of 1 to 8 bytes that leave room for the flags byte.
        const uint32_t nb = this->ModeParam8 < 4 ? 0 : (this->ModeParam8 - 4) / 8 + 1;
        if (nb < 1 || nb > 8 || nb > B - 2)
            return SC_BAD_PARAM_LENGTH;
        lengthBytes = nb;
        uint8_t g1[B];
        std::memcpy(g1, nonce, B);
        const uint32_t payload = this->ModeParam6 / 8;
        for (uint32_t i = 0; i < nb; ++i)
            g1[B - 1 - nb + i] = i < 4 ? uint8_t(payload >> (8 * i)) : 0;
        g1[B - 1] = uint8_t((this->ModeParam5 != 0 ? 0x80 : 0) | tagCode(this->ModeParam7) | (nb - 1));
        this->LoadState(g1);
        this->EncryptBlock();
        shift = (this->ModeParam5 / 8) % B;
        first = true;
        pendingSet = false;
        this->count = 0;
        secureWipe(g1, B);
        return SC_OK;
    }
    void ProcessBlocks(const uint8_t* data, size_t n) override
    {
        for (size_t i = 0; i < n; ++i, data += B) {
            if (first)
                absorbLengthBlock(data, shift);
            if (shift == 0) {
                this->chain(data);
                continue;
            }
            if (pendingSet) {
                std::memcpy(pending + B - shift, data, shift);
                this->chain(pending);
            }
            std::memcpy(pending, data + shift, B - shift);
            pendingSet = true;
        }
    }
    // The stream left over (held realigned bytes, then the buffered tail and a partial byte)
    // is padded (0x80 with the padding flag, zeros) to whole blocks and absorbed.
    int FinalBits(uint8_t lastByte, uint32_t bitCount)
    {
        if (bitCount > 7)
            return SC_BAD_LENGTH;
        if (bitCount != 0)
            this->buffer[this->count++] = uint8_t((lastByte & (0xFF00u >> bitCount))
                | (this->PaddingFlag ? (0x80u >> bitCount) : 0));
        uint8_t rest[3 * B] {};
        uint32_t len = 0;
        const uint8_t* tail = this->buffer;
        uint32_t tailLen = this->count;
        if (first && tailLen != 0) {
            // Shorter than one block: the length block takes the first bytes here.
            uint8_t head[B] {};
            std::memcpy(head, tail, tailLen);
            absorbLengthBlock(head, shift);
            const uint32_t used = tailLen < shift ? tailLen : shift;
            tail += used;
            tailLen -= used;
        }
        if (pendingSet) {
            std::memcpy(rest, pending, B - shift);
            len = B - shift;
        }
        std::memcpy(rest + len, tail, tailLen);
        len += tailLen;
        if (len % B != 0) {
            if (this->PaddingFlag && bitCount == 0)
                rest[len] = 0x80;
            len += B - len % B;
        }
        for (uint32_t off = 0; off < len; off += B)
            this->chain(rest + off);
        this->count = 0;
        pendingSet = false;
        first = true;
        secureWipe(rest, sizeof(rest));
        return SC_OK;
    }
    void Assign(const T_DSTU7624_CCM& src)
    {
        this->assignKalyna(src);
        std::memcpy(pending, src.pending, B);
        shift = src.shift;
        lengthBytes = src.lengthBytes;
        first = src.first;
        pendingSet = src.pendingSet;
    }

private:
    static uint8_t tagCode(uint32_t tagBytes)
    {
        switch (tagBytes) {
        case 8: return 0x20;
        case 16: return 0x30;
        case 32: return 0x40;
        case 48: return 0x50;
        case 64: return 0x60;
        default: return 0;
        }
    }
    // The associated-data length (nb bytes, little-endian), zeros, and the first r stream
    // bytes in the last r bytes of the block.
    void absorbLengthBlock(const uint8_t* data, uint32_t r)
    {
        uint8_t a1[B] {};
        const uint32_t aad = this->ModeParam5 / 8;
        for (uint32_t i = 0; i < lengthBytes && i < 4; ++i)
            a1[i] = uint8_t(aad >> (8 * i));
        std::memcpy(a1 + B - r, data, r);
        this->chain(a1);
        first = false;
        secureWipe(a1, B);
    }

    alignas(16) uint8_t pending[B] {};
    uint32_t shift = 0;
    uint32_t lengthBytes = 1;
    bool first = true;
    bool pendingSet = false;
};

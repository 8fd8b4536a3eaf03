#pragma once
// Counter-mode hash key derivation: the output is the concatenation of
// H(secret || INT(k) || info) (KDF1 from k = 0, also MGF1 of PKCS #1; KDF2 from k = 1, with
// shared information the X9.63 KDF), or of H(INT(k) || secret || info) from k = 0 (KDF3),
// INT(k) being the 4-byte big-endian counter, cut to the requested length.
#include "common/object.h"
#include "kdf/kdf_common.h"

template <class H>
class TKDF : public TLibObject<IKDF> {
public:
    static constexpr uint32_t D = H::DIGEST_SIZE;

    TKDF(AlgId id, uint32_t counterStart, bool counterFirst = false)
        : TLibObject<IKDF>(id), m_counterStart(counterStart), m_counterFirst(counterFirst)
    {
    }
    ~TKDF() override { secureWipe(m_iv, sizeof(m_iv)); }

    int GetParamCount() const override { return 4; }
    int GetStateSize() const override { return int(H::STATE_SIZE); }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (const int rc = checkParamCall(type, 4, data); rc != SC_OK)
            return rc;
        const auto* bytes = static_cast<const uint8_t*>(data);
        switch (type) {
        case HASH_KDF_PARAM_SBOX: return setHashSBox(m_hash, bytes, len, format);
        case HASH_KDF_PARAM_INITIAL_VALUE:
            if (len != H::STATE_SIZE)
                return SC_BAD_PARAM_LENGTH;
            std::memcpy(m_iv, bytes, len);
            m_ivSet = true;
            return SC_OK;
        case HASH_KDF_PARAM_SHARED_INFO: return storeFlagged(m_info, m_infoSet, bytes, len);
        default: return setHashMatrix(m_hash, bytes, len, format);
        }
    }

    int Derive(const void* secret, uint32_t secretLen, void* out, uint32_t outLen) override
    {
        if (out == nullptr || (secret == nullptr && secretLen != 0))
            return SC_NULL_ARG;
        auto* dst = static_cast<uint8_t*>(out);
        TWipedArray<uint8_t, D> block;
        uint32_t k = m_counterStart;
        for (uint32_t done = 0; done < outLen; ++k) {
            const int rc = startHash(m_hash, m_ivSet ? m_iv : nullptr);
            if (rc != SC_OK) {
                secureWipe(out, outLen);
                return rc;
            }
            uint8_t counter[4];
            storeBE32(counter, k);
            if (m_counterFirst)
                m_hash.Update(counter, 4);
            m_hash.Update(secret, secretLen);
            if (!m_counterFirst)
                m_hash.Update(counter, 4);
            if (m_infoSet)
                m_hash.Update(m_info.data(), m_info.size());
            const uint32_t n = outLen - done < D ? outLen - done : D;
            if (n == D) {
                finishHash(m_hash, dst + done);
            } else {
                finishHash(m_hash, block.data);
                std::memcpy(dst + done, block.data, n);
            }
            done += n;
        }
        return SC_OK;
    }

protected:
    H m_hash;
    const uint32_t m_counterStart;
    const bool m_counterFirst;
    bool m_ivSet = false;
    bool m_infoSet = false;
    uint8_t m_iv[H::BLOCK_SIZE] {};
    CSecretBytes m_info;
};

template <class H>
class TKDF1 : public TKDF<H> {
public:
    explicit TKDF1(AlgId id) : TKDF<H>(id, 0) {}
};

template <class H>
class TKDF2 : public TKDF<H> {
public:
    explicit TKDF2(AlgId id) : TKDF<H>(id, 1) {}
};

template <class H>
class TKDF3 : public TKDF<H> {
public:
    explicit TKDF3(AlgId id) : TKDF<H>(id, 0, true) {}
};

// PBKDF1 of PKCS #5 (RFC 8018, 5.1) over any hash and any salt length: T1 = H(P || S),
// Ti = H(Ti-1), the key the first bytes of Tc; at most one digest long.
#include "common/object.h"
#include "kdf/kdf_common.h"

namespace {

template <class H>
class TPBKDF1 : public TLibObject<IKDF> {
public:
    static constexpr uint32_t U = H::DIGEST_SIZE;

    explicit TPBKDF1(AlgId id) : TLibObject<IKDF>(id) {}
    ~TPBKDF1() override { secureWipe(m_iv, sizeof(m_iv)); }

    static int create(AlgId id, IKDF** out) { return makeLibObject<TPBKDF1>(out, id); }

    int GetParamCount() const override { return 5; }
    int GetStateSize() const override { return int(H::STATE_SIZE); }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (const int rc = checkParamCall(type, 5, data); rc != SC_OK)
            return rc;
        const auto* bytes = static_cast<const uint8_t*>(data);
        switch (type) {
        case 0: return setHashSBox(m_hash, bytes, len, format);
        case 1:
            if (len != H::STATE_SIZE)
                return SC_BAD_PARAM_LENGTH;
            std::memcpy(m_iv, bytes, len);
            m_ivSet = true;
            return SC_OK;
        case 2: return storeFlagged(m_salt, m_saltSet, bytes, len);
        case 3: return readCount(bytes, len, &m_iterations);
        default: return setHashMatrix(m_hash, bytes, len, format);
        }
    }

    int Derive(const void* secret, uint32_t secretLen, void* out, uint32_t outLen) override
    {
        if (out == nullptr || (secret == nullptr && secretLen != 0))
            return SC_NULL_ARG;
        if (outLen > U)
            return SC_BAD_SIZE;
        if (!m_saltSet || m_iterations == 0)
            return SC_MISSING_INPUT;
        return hashChain(m_hash, m_ivSet ? m_iv : nullptr, { { secret, secretLen }, { m_salt.data(), m_salt.size() } },
            m_iterations, out, outLen);
    }

private:
    H m_hash;
    bool m_ivSet = false;
    bool m_saltSet = false;
    uint8_t m_iv[H::STATE_SIZE] {};
    CSecretBytes m_salt;
    uint32_t m_iterations = 0;
};

} // namespace

int createPBKDF1Object(uint8_t hh, IKDF** out)
{
    return createOverHash<TPBKDF1>(hh, makeAlgId(ALGCAT_KDF, 0, hh, KDF_KIND_PBKDF1), out);
}

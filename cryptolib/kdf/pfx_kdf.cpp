// The PFX (PKCS #12, RFC 7292 B.2) MAC-key derivation over GOST 34.311-95 and Kupyna as the
// Ukrainian key containers use it: diversifier 32 bytes of 3, salt and password stretched to
// the next multiple of the digest length strictly above their length, one output block.
#include "common/object.h"
#include "kdf/kdf_common.h"

namespace {

// Copies of x end to end, the last one cut, to the next multiple of v above n (n >= 1).
int stretch(CSecretBytes& dst, const uint8_t* x, uint32_t n, uint32_t v)
{
    const uint64_t total = uint64_t(v) * (n / v + 1);
    if (total > UINT32_MAX)
        return SC_BAD_LENGTH;
    const int rc = dst.resize(uint32_t(total));
    if (rc != SC_OK)
        return rc;
    for (uint32_t i = 0; i < total; ++i)
        dst.data()[i] = x[i % n];
    return SC_OK;
}

template <class H>
class TPBKDFUAPfx : public TLibObject<IKDF> {
public:
    static constexpr uint32_t U = H::DIGEST_SIZE;
    static constexpr uint32_t V = U;
    static constexpr uint32_t DIVERSIFIER_LEN = 32;

    explicit TPBKDFUAPfx(AlgId id) : TLibObject<IKDF>(id) {}

    static int create(AlgId id, IKDF** out) { return makeLibObject<TPBKDFUAPfx>(out, id); }

    int GetParamCount() const override { return 5; }
    int GetStateSize() const override { return int(H::STATE_SIZE); }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (const int rc = checkParamCall(type, 5, data); rc != SC_OK)
            return rc;
        const auto* bytes = static_cast<const uint8_t*>(data);
        switch (type) {
        case 0: {
            const uint8_t n = algPrimitive(m_algId);
            if (n != ALG_GOST34311 && (n < ALG_KUPYNA256 || n > ALG_KUPYNA512))
                return SC_BAD_PARAM_LENGTH;
            return setHashSBox(m_hash, bytes, len, format);
        }
        case 1: return SC_OK; // no starting value: every hash starts from zero
        case 2: {
            if (len == 0)
                return SC_BAD_PARAM_LENGTH; // nothing to repeat; an earlier salt stays
            const int rc = stretch(m_salt, bytes, len, V);
            if (rc == SC_OK)
                m_saltSet = true;
            return rc;
        }
        case 3: return readCount(bytes, len, &m_iterations);
        default: return setHashMatrix(m_hash, bytes, len, format);
        }
    }

    int Derive(const void* secret, uint32_t secretLen, void* out, uint32_t outLen) override
    {
        if (out == nullptr || outLen == 0 || secret == nullptr || secretLen == 0)
            return SC_NULL_ARG;
        if (outLen > U)
            return SC_BAD_SIZE; // one block only: a longer key is never half written
        if (!m_saltSet || m_iterations == 0)
            return SC_MISSING_INPUT;
        CSecretBytes password;
        int rc = stretch(password, static_cast<const uint8_t*>(secret), secretLen, V);
        if (rc != SC_OK)
            return rc;
        uint8_t diversifier[DIVERSIFIER_LEN];
        std::memset(diversifier, 3, sizeof(diversifier));
        return hashChain(m_hash, nullptr,
            { { diversifier, sizeof(diversifier) }, { m_salt.data(), m_salt.size() }, { password.data(), password.size() } },
            m_iterations, out, outLen);
    }

private:
    H m_hash;
    bool m_saltSet = false;
    CSecretBytes m_salt;
    uint32_t m_iterations = 0;
};

} // namespace

int createPfxKdfObject(uint8_t hh, AlgId id, IKDF** out)
{
    switch (hh) {
    case ALG_GOST34311: return TPBKDFUAPfx<CGOST3431195>::create(id, out);
    case ALG_KUPYNA256: return TPBKDFUAPfx<CKupyna256>::create(id, out);
    case ALG_KUPYNA384: return TPBKDFUAPfx<CKupyna384>::create(id, out);
    case ALG_KUPYNA512: return TPBKDFUAPfx<CKupyna512>::create(id, out);
    default: return SC_UNKNOWN_FAMILY;
    }
}

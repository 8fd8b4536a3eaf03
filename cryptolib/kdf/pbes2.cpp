// PBES2 of PKCS #5 (RFC 8018, 6.2): a PBKDF2 key and a block cipher in CFB mode with
// full-block feedback under the caller's IV.
#include "kdf/password_scheme.h"
#include "symmetric/symcipher_factory.h"

namespace {

// The password store starts with room for this many bytes.
constexpr uint32_t INITIAL_PASSWORD_ROOM = 32;

class TPBES2 : public TPasswordScheme<IPBES, ISymCipher> {
public:
    explicit TPBES2(AlgId id) : TPasswordScheme<IPBES, ISymCipher>(id) {}

    int build()
    {
        const uint8_t cc = algMode(m_algId), hh = algPrimitive(m_algId);
        if (createPBKDF2Object(hh, makeAlgId(ALGCAT_KDF, 0, hh, KDF_KIND_PBKDF2), &m_kdf) != SC_OK
            || createSymCipherCtx(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CFB, 0, cc), nullptr, &m_keyed) != SC_OK
            || m_password.resize(INITIAL_PASSWORD_ROOM) != SC_OK)
            return SC_ALLOC_FAILED;
        return SC_OK;
    }

    int GetParamCount() const override { return 7; }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (const int rc = checkParamCall(type, 7, data); rc != SC_OK)
            return rc;
        const uint8_t cc = algMode(m_algId), hh = algPrimitive(m_algId);
        const bool gostCipher = cc == ALG_GOST28147 || (cc >= ALG_KALYNA_128_128 && cc <= ALG_KALYNA_512_512);
        const bool kupyna = hh >= ALG_KUPYNA256 && hh <= ALG_KUPYNA512;
        switch (type) {
        case 0: return gostCipher ? m_keyed->SetParam(0, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 1: return hh == ALG_GOST34311 || kupyna ? m_kdf->SetParam(0, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 2:
            return cc >= ALG_KALYNA_128_128 && cc <= ALG_KALYNA_512_512 ? m_keyed->SetParam(2, data, len, format)
                                                                        : SC_BAD_PARAM_LENGTH;
        case 3: return kupyna ? m_kdf->SetParam(4, data, len, format) : SC_BAD_PARAM_LENGTH;
        default: {
            uint32_t minBits = 0, maxBits = 0;
            m_keyed->GetKeySizes(&minBits, &maxBits, nullptr);
            return setSchemeParam(type, data, len, 32, minBits, maxBits);
        }
        }
    }

    int SetPassword(const void* password, uint32_t len, bool encrypt) override
    {
        const int rc = storePassword(password, len);
        if (rc == SC_OK)
            m_encrypt = encrypt;
        return rc;
    }

    bool IsEncrypt() const override { return m_encrypt; }

    int Init(const void* iv, uint32_t ivLen) override
    {
        if (iv == nullptr || ivLen != uint32_t(m_keyed->GetIVSize()))
            return SC_BAD_LENGTH;
        int rc = deriveKey([this](const uint8_t* key, uint32_t bits) { return m_keyed->SetKey(key, bits, m_encrypt); });
        if (rc != SC_OK)
            return rc;
        rc = m_keyed->SetIV(static_cast<const uint8_t*>(iv), ivLen);
        m_ready = rc == SC_OK;
        return rc;
    }

    int Process(void* out, const void* in, uint32_t len) override
    {
        if (out == nullptr || in == nullptr)
            return SC_NULL_ARG;
        if (len == 0)
            return SC_BAD_LENGTH;
        if (!m_ready)
            return SC_BAD_SEQUENCE;
        const uint32_t b = uint32_t(m_keyed->GetBlockSize());
        const uint32_t whole = len / b, tail = len % b;
        auto* dst = static_cast<uint8_t*>(out);
        const auto* src = static_cast<const uint8_t*>(in);
        int rc = SC_OK;
        if (whole != 0)
            rc = m_keyed->ProcessBlocks(dst, src, whole);
        if (rc == SC_OK && tail != 0) {
            uint32_t written = tail;
            rc = m_keyed->ProcessFinal(dst + whole * b, &written, src + whole * b, tail, 0, 0);
        }
        return rc;
    }

    int GetBlockSize() const override { return m_keyed->GetBlockSize(); }

private:
    bool m_encrypt = true;
    bool m_ready = false;
};

bool pbes2PairListed(uint8_t cc, uint8_t hh)
{
    if (cc == ALG_GOST28147)
        return hh == ALG_GOST34311;
    return cc >= ALG_AES128 && cc <= ALG_AES256 && hh >= ALG_SHA1 && hh <= ALG_SHA512;
}

} // namespace

int createPBESCtx(AlgId algId, IPBES** out)
{
    int rc = factoryPrologue(algId, out, ALGCAT_PBES);
    if (rc != SC_OK)
        return rc;
    if (algNumber(algId) != PBES_KIND_PBES2)
        return SC_UNKNOWN_FAMILY;
    if (!pbes2PairListed(algMode(algId), algPrimitive(algId)))
        return SC_UNSUPPORTED;
    return buildScheme<TPBES2>(algId, out);
}

// PBMAC1 of PKCS #5 (RFC 8018, 7.1): a MAC key derived from a password by PBKDF2 or by the
// PFX derivation, and a keyed digest that computes the MAC under it.
#include "hash/ihash.h"
#include "kdf/password_scheme.h"

namespace {

constexpr uint32_t INITIAL_PASSWORD_ROOM = 64;

bool isKalyna(uint8_t n) { return n >= ALG_KALYNA_128_128 && n <= ALG_KALYNA_512_512; }
bool isKupyna(uint8_t n) { return n >= ALG_KUPYNA256 && n <= ALG_KUPYNA512; }
bool macListed(uint8_t mm) { return mm == ALG_GOST28147 || isKalyna(mm) || mm == ALG_GOST34311 || isKupyna(mm); }

class TPBMAC1 : public TPasswordScheme<IPBKeyedDigest, IKeyedDigest> {
public:
    explicit TPBMAC1(AlgId id) : TPasswordScheme<IPBKeyedDigest, IKeyedDigest>(id) {}

    int build()
    {
        const uint8_t pp = algMode(m_algId), mm = algPrimitive(m_algId);
        int rc;
        if (pp == KDF_KIND_PBKDF2) {
            // The derivation hash is the MAC's Kupyna size, GOST 34.311-95 for every other MAC.
            const uint8_t hh = isKupyna(mm) ? mm : uint8_t(ALG_GOST34311);
            rc = createPBKDF2Object(hh, makeAlgId(ALGCAT_KDF, mm, mm, KDF_KIND_PBKDF2), &m_kdf);
        } else {
            rc = createPfxKdfObject(ALG_GOST34311, makeAlgId(ALGCAT_KDF, mm, mm, KDF_KIND_PFX), &m_kdf);
        }
        if (rc == SC_OK) {
            AlgId macId;
            if (pp == KDF_KIND_PFX || mm == ALG_GOST34311 || isKupyna(mm))
                macId = makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, pp == KDF_KIND_PFX ? uint8_t(ALG_GOST34311) : mm);
            else
                macId = makeAlgId(ALGCAT_MAC, ALGMODE_MAC_CBC, 0, mm);
            rc = createKeyedDigestCtx(macId, &m_keyed);
        }
        if (rc == SC_OK)
            rc = m_password.resize(INITIAL_PASSWORD_ROOM);
        return rc == SC_OK ? SC_OK : SC_ALLOC_FAILED;
    }

    int GetParamCount() const override { return 7; }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (const int rc = checkParamCall(type, 7, data); rc != SC_OK)
            return rc;
        const uint8_t pp = algMode(m_algId), mm = algPrimitive(m_algId);
        const bool kupynaPair = pp == KDF_KIND_PBKDF2 && isKupyna(mm);
        switch (type) {
        case 0: return macListed(mm) ? m_keyed->SetParam(0, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 1: return macListed(mm) ? m_kdf->SetParam(0, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 2: return kupynaPair ? m_keyed->SetParam(1, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 3: return kupynaPair ? m_kdf->SetParam(4, data, len, format) : SC_BAD_PARAM_LENGTH;
        default: {
            uint32_t minBits = 0, maxBits = 0;
            m_keyed->GetKeySizes(&minBits, &maxBits, nullptr);
            return setSchemeParam(type, data, len, 64, minBits, maxBits);
        }
        }
    }

    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) override { return SC_NOT_PROVIDED; }
    int GetBlockSize() const override { return m_keyed->GetBlockSize(); }
    int GetDigestSize() const override { return m_keyed->GetDigestSize(); }

    int Init(const void* iv, uint32_t ivLen) override
    {
        int rc = deriveKey([this](const uint8_t* key, uint32_t bits) { return m_keyed->SetKey(key, bits); });
        if (rc != SC_OK)
            return rc;
        rc = m_keyed->Init(iv, ivLen);
        m_started = rc == SC_OK;
        return rc;
    }

    int Update(const void* data, uint32_t len) override
    {
        return m_started ? m_keyed->Update(data, len) : SC_BAD_SEQUENCE;
    }
    int Final() override { return m_keyed->Final(); }

    int GetDigest(void* out, uint32_t len) override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        if (len != uint32_t(m_keyed->GetDigestSize()))
            return SC_BAD_LENGTH;
        return m_keyed->GetDigest(out, len);
    }

    int VerifyDigest(const void*, uint32_t) override { return SC_NOT_PROVIDED; }

    int SetPassword(const void* password, uint32_t len) override
    {
        return storePassword(password, len);
    }

private:
    bool m_started = false;
};

} // namespace

int createPBMACCtx(AlgId algId, IPBKeyedDigest** out)
{
    int rc = factoryPrologue(algId, out, ALGCAT_PBMAC);
    if (rc != SC_OK)
        return rc;
    if (algNumber(algId) != PBMAC_KIND_PBMAC1)
        return SC_UNKNOWN_FAMILY;
    const uint8_t pp = algMode(algId);
    if (pp != KDF_KIND_PBKDF2 && pp != KDF_KIND_PFX)
        return SC_UNSUPPORTED;
    if (pp == KDF_KIND_PBKDF2 && !macListed(algPrimitive(algId)))
        return SC_ALLOC_FAILED; // no such instance is built
    return buildScheme<TPBMAC1>(algId, out);
}

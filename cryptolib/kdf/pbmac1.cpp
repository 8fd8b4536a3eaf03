// PBMAC1 of PKCS #5 (RFC 8018, 7.1): a MAC key derived from a password by PBKDF2 or by the
// PFX derivation, and a keyed digest that computes the MAC under it.
#include "common/object.h"
#include "hash/ihash.h"
#include "kdf/kdf_common.h"

namespace {

constexpr uint32_t INITIAL_PASSWORD_ROOM = 64;

bool isKalyna(uint8_t n) { return n >= ALG_KALYNA_128_128 && n <= ALG_KALYNA_512_512; }
bool isKupyna(uint8_t n) { return n >= ALG_KUPYNA256 && n <= ALG_KUPYNA512; }
bool macListed(uint8_t mm) { return mm == ALG_GOST28147 || isKalyna(mm) || mm == ALG_GOST34311 || isKupyna(mm); }

class TPBMAC1 : public TLibObject<IPBKeyedDigest> {
public:
    explicit TPBMAC1(AlgId id) : TLibObject<IPBKeyedDigest>(id) {}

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
            rc = createKeyedDigestCtx(macId, &m_mac);
        }
        if (rc == SC_OK)
            rc = m_password.resize(INITIAL_PASSWORD_ROOM);
        return rc == SC_OK ? SC_OK : SC_ALLOC_FAILED;
    }

    int Release() override
    {
        if (m_kdf != nullptr)
            m_kdf->Release();
        const int rc = m_mac != nullptr ? m_mac->Release() : SC_OK;
        delete this;
        return rc;
    }

    int GetParamCount() const override { return 7; }

    int SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format) override
    {
        if (type > 6)
            return SC_BAD_PARAM_TYPE;
        if (data == nullptr)
            return SC_NULL_ARG;
        const uint8_t pp = algMode(m_algId), mm = algPrimitive(m_algId);
        const bool kupynaPair = pp == KDF_KIND_PBKDF2 && isKupyna(mm);
        switch (type) {
        case 0: return macListed(mm) ? m_mac->SetParam(0, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 1: return macListed(mm) ? m_kdf->SetParam(0, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 2: return kupynaPair ? m_mac->SetParam(1, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 3: return kupynaPair ? m_kdf->SetParam(4, data, len, format) : SC_BAD_PARAM_LENGTH;
        case 4: {
            if (len < 8 || len > 64)
                return SC_BAD_PARAM_LENGTH;
            const int rc = m_kdf->SetParam(2, data, len, 0);
            m_saltSet = rc == SC_OK;
            return rc;
        }
        case 5: {
            uint32_t count = 0;
            if (readCount(data, len, &count) != SC_OK)
                return SC_BAD_PARAM_LENGTH;
            m_iterations = 0;
            if (count < 1000 || count > 10000)
                return SC_BAD_PARAM_LENGTH;
            const int rc = m_kdf->SetParam(3, &count, 4, 0);
            if (rc == SC_OK)
                m_iterations = count;
            return rc;
        }
        default: {
            uint32_t keyLen = 0;
            if (readCount(data, len, &keyLen) != SC_OK)
                return SC_BAD_PARAM_LENGTH;
            uint32_t minBits = 0, maxBits = 0;
            m_mac->GetKeySizes(&minBits, &maxBits, nullptr);
            m_keyLen = 0;
            if (keyLen < minBits / 8 || keyLen > maxBits / 8)
                return SC_BAD_PARAM_LENGTH;
            m_keyLen = keyLen;
            return SC_OK;
        }
        }
    }

    int GetParam(uint32_t, void*, uint32_t*, uint32_t*) override { return SC_NOT_PROVIDED; }
    int GetBlockSize() const override { return m_mac->GetBlockSize(); }
    int GetDigestSize() const override { return m_mac->GetDigestSize(); }

    int Init(const void* iv, uint32_t ivLen) override
    {
        // Without a password there is nothing to derive the key from.
        if (!m_saltSet || m_keyLen == 0 || m_iterations == 0 || !m_passwordSet)
            return SC_MISSING_INPUT;
        if (m_key.resize(m_keyLen) != SC_OK)
            return SC_ALLOC_FAILED;
        int rc = m_kdf->Derive(m_password.data(), m_password.size(), m_key.data(), m_keyLen);
        if (rc == SC_OK)
            rc = m_mac->SetKey(m_key.data(), m_keyLen * 8);
        m_key.clear(); // the keyed digest holds its own copy
        if (rc != SC_OK)
            return SC_NOT_READY;
        rc = m_mac->Init(iv, ivLen);
        m_started = rc == SC_OK;
        return rc;
    }

    int Update(const void* data, uint32_t len) override
    {
        return m_started ? m_mac->Update(data, len) : SC_BAD_SEQUENCE;
    }
    int Final() override { return m_mac->Final(); }

    int GetDigest(void* out, uint32_t len) override
    {
        if (out == nullptr)
            return SC_NULL_ARG;
        if (len != uint32_t(m_mac->GetDigestSize()))
            return SC_BAD_LENGTH;
        return m_mac->GetDigest(out, len);
    }

    int VerifyDigest(const void*, uint32_t) override { return SC_NOT_PROVIDED; }

    int SetPassword(const void* password, uint32_t len) override
    {
        if (password == nullptr && len != 0)
            return SC_NULL_ARG;
        const int rc = m_password.assign(password, len);
        if (rc == SC_OK)
            m_passwordSet = true;
        return rc;
    }

private:
    IKDF* m_kdf = nullptr;
    IKeyedDigest* m_mac = nullptr;
    bool m_saltSet = false;
    bool m_started = false;
    bool m_passwordSet = false;
    CSecretBytes m_password;
    uint32_t m_iterations = 0;
    CSecretBytes m_key;
    uint32_t m_keyLen = 0;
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
    auto* obj = new TPBMAC1(algId);
    if (obj == nullptr)
        return SC_ALLOC_FAILED;
    rc = obj->build();
    if (rc != SC_OK) {
        obj->Release();
        return rc;
    }
    *out = obj;
    return SC_OK;
}

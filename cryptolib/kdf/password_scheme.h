#pragma once
// What PBES2 and PBMAC1 share: the owned key-derivation object and the object keyed with the
// derived key (a cipher, a MAC), the salt, iteration count, key length and password they
// route, and the key derivation at Init.
#include "common/object.h"
#include "kdf/kdf_common.h"

template <class Iface, class Keyed>
class TPasswordScheme : public TLibObject<Iface> {
public:
    using TLibObject<Iface>::TLibObject;

    // Releases the key derivation, then the keyed object, whose result is returned.
    int Release() override
    {
        if (m_kdf != nullptr)
            m_kdf->Release();
        const int rc = m_keyed != nullptr ? m_keyed->Release() : SC_OK;
        delete this;
        return rc;
    }

protected:
    // Types 4 (salt, saltMin..saltMax bytes), 5 (iteration count, 1000..10000) and 6 (key
    // length in bytes within keyMinBits..keyMaxBits).
    int setSchemeParam(uint32_t type, const void* data, uint32_t len, uint32_t saltMax, uint32_t keyMinBits,
        uint32_t keyMaxBits)
    {
        if (type == 4) {
            if (len < 8 || len > saltMax)
                return SC_BAD_PARAM_LENGTH;
            const int rc = m_kdf->SetParam(2, data, len, 0);
            m_saltSet = rc == SC_OK;
            return rc;
        }
        uint32_t value = 0;
        if (readCount(data, len, &value) != SC_OK)
            return SC_BAD_PARAM_LENGTH;
        if (type == 5) {
            m_iterations = 0;
            if (value < 1000 || value > 10000)
                return SC_BAD_PARAM_LENGTH;
            const int rc = m_kdf->SetParam(3, &value, 4, 0);
            if (rc == SC_OK)
                m_iterations = value;
            return rc;
        }
        m_keyLen = 0;
        if (value < keyMinBits / 8 || value > keyMaxBits / 8)
            return SC_BAD_PARAM_LENGTH;
        m_keyLen = value;
        return SC_OK;
    }

    int storePassword(const void* password, uint32_t len)
    {
        if (password == nullptr && len != 0)
            return SC_NULL_ARG;
        const int rc = m_password.assign(password, len);
        if (rc == SC_OK)
            m_passwordSet = true;
        return rc;
    }

    // Derives the key into m_key and hands it to setKey(key, bits); the key buffer is wiped
    // afterwards, the keyed object holding its own copy. No password: nothing to derive from.
    template <class SetKey>
    int deriveKey(SetKey setKey)
    {
        if (!m_saltSet || m_keyLen == 0 || m_iterations == 0 || !m_passwordSet)
            return SC_MISSING_INPUT;
        if (m_key.resize(m_keyLen) != SC_OK)
            return SC_ALLOC_FAILED;
        int rc = m_kdf->Derive(m_password.data(), m_password.size(), m_key.data(), m_keyLen);
        if (rc == SC_OK)
            rc = setKey(m_key.data(), m_keyLen * 8);
        m_key.clear();
        return rc == SC_OK ? SC_OK : SC_NOT_READY;
    }

    IKDF* m_kdf = nullptr;
    Keyed* m_keyed = nullptr;
    bool m_saltSet = false;
    bool m_passwordSet = false;
    CSecretBytes m_password;
    uint32_t m_iterations = 0;
    CSecretBytes m_key;
    uint32_t m_keyLen = 0;
};

// The factory's common end: a built object or nothing.
template <class T, class Iface>
int buildScheme(AlgId id, Iface** out)
{
    auto* obj = new T(id);
    if (obj == nullptr)
        return SC_ALLOC_FAILED;
    const int rc = obj->build();
    if (rc != SC_OK) {
        obj->Release();
        return rc;
    }
    *out = obj;
    return SC_OK;
}

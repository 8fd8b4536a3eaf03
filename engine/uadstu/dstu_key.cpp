#include "engine/uadstu/dstu_key.h"
#include "engine/uadstu/dstu_params.h"
#include "engine/orvane_objects.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace orvane {

DSTU_KEY_DATA* dstu_key_new()
{
    auto* key = static_cast<DSTU_KEY_DATA*>(OPENSSL_zalloc(sizeof(DSTU_KEY_DATA)));
    if (key == nullptr)
        return nullptr;
    key->ec = EC_KEY_new();
    if (key->ec == nullptr) {
        OPENSSL_free(key);
        return nullptr;
    }
    return key;
}

void dstu_key_free(DSTU_KEY_DATA* key)
{
    if (key == nullptr)
        return;
    OPENSSL_free(key->sbox);
    EC_KEY_free(key->ec); // wipes the private scalar
    OPENSSL_free(key);
}

bool dstuKeySetSbox(DSTU_KEY_DATA* key, const uint8_t* sbox)
{
    uint8_t* copy = nullptr;
    if (sbox != nullptr && std::memcmp(sbox, kDstuDefaultSbox, kDstuSboxSize) != 0) {
        copy = static_cast<uint8_t*>(OPENSSL_memdup(sbox, kDstuSboxSize));
        if (copy == nullptr)
            return false;
    }
    OPENSSL_free(key->sbox);
    key->sbox = copy;
    return true;
}

bool isDstuKeyType(int nid)
{
    return nid != 0
        && (nid == engineNid(EOBJ_dstu4145le) || nid == engineNid(EOBJ_dstu4145be) || nid == engineNid(EOBJ_k_dstu4145le));
}

bool dstuLittleEndian(int nid) { return nid != engineNid(EOBJ_dstu4145be); }

int dstuKeyTypeOf(int identifier) { return dstuLittleEndian(identifier) ? identifier : engineNid(EOBJ_dstu4145le); }

int dstuKeyIdentifier(const EVP_PKEY* pkey)
{
    const DSTU_KEY_DATA* key = dstuKeyData(pkey);
    if (key == nullptr)
        return NID_undef;
    return key->bigEndian ? engineNid(EOBJ_dstu4145be) : EVP_PKEY_get_id(pkey);
}

DSTU_KEY_DATA* dstuKeyData(const EVP_PKEY* pkey)
{
    if (pkey == nullptr || !isDstuKeyType(EVP_PKEY_get_id(pkey)))
        return nullptr;
    return static_cast<DSTU_KEY_DATA*>(EVP_PKEY_get0(pkey));
}

const uint8_t* dstuKeySbox(const EVP_PKEY* pkey)
{
    const DSTU_KEY_DATA* key = dstuKeyData(pkey);
    return key != nullptr ? key->sbox : nullptr;
}

void reverseBytes(uint8_t* p, size_t n) { std::reverse(p, p + n); }

} // namespace orvane

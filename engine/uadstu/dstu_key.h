#pragma once
// The key object OpenSSL holds for the DSTU 4145 key types: an EC_KEY over GF(2^m), the
// key's own S-box for the GOST 34.311-95 hash (null: the default one) and the byte order of
// the identifier it was read or made under.
//
// Keys under the little- and big-endian identifiers share one OpenSSL key type, dstu4145le:
// OpenSSL 3 accepts an issuer only when its key type is the one the signature identifier
// names, and certificates sign either byte order over a key of either identifier.
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdint>

namespace orvane {

struct DSTU_KEY_DATA {
    EC_KEY* ec;
    uint8_t* sbox; // 64 bytes, OPENSSL_malloc'd, never equal to the default S-box
    bool bigEndian; // written under dstu4145be; its signatures are big-endian
};

DSTU_KEY_DATA* dstu_key_new();
void dstu_key_free(DSTU_KEY_DATA* key);
// Replaces the key's S-box by a copy of sbox (64 bytes); the default S-box is not stored.
bool dstuKeySetSbox(DSTU_KEY_DATA* key, const uint8_t* sbox);

// The NIDs of the three key identifiers, and the byte order of an identifier: dstu4145be is
// the one big-endian identifier.
bool isDstuKeyType(int nid);
bool dstuLittleEndian(int nid);
// The OpenSSL key type a key read under the identifier gets: dstu4145le for dstu4145be.
int dstuKeyTypeOf(int identifier);
// The identifier the key is written under: dstu4145be for a big-endian key, else its type.
int dstuKeyIdentifier(const EVP_PKEY* pkey);

// The key data of an EVP_PKEY of one of the three types, or null.
DSTU_KEY_DATA* dstuKeyData(const EVP_PKEY* pkey);
// The key's own S-box, or null when the key uses the default one or is no DSTU key.
const uint8_t* dstuKeySbox(const EVP_PKEY* pkey);

// Reverses a byte string in place.
void reverseBytes(uint8_t* p, size_t n);

} // namespace orvane

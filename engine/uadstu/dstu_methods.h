#pragma once
// Makers of the OpenSSL methods of the three DSTU 4145 key types (dstu4145le, dstu4145be,
// k_dstu4145le), called at bind with the type's NID.
#include <openssl/evp.h>

namespace orvane {

EVP_PKEY_ASN1_METHOD* dstuMakeAsn1Method(int nid);
EVP_PKEY_METHOD* dstuMakePkeyMethod(int nid);

// Gives OpenSSL, once per process, the security rating of signatures under dstu4145le and
// dstu4145be (GOST 34.311-95, 128 bits), which it reads only from its own method table.
bool dstuRegisterSignatureRating();

} // namespace orvane

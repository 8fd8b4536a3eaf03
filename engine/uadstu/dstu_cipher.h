#pragma once
// Algorithm parameters of the engine's ciphers in DER, and the GOST 28147-89 control.
//   GOST 28147-89: SEQUENCE { iv OCTET STRING (8), dke OCTET STRING (64) }, 78 bytes
//   Kalyna:        SEQUENCE { iv OCTET STRING (B) }, B + 4 bytes (B = 16, 32 or 64)
//   Strumok:       SEQUENCE { iv OCTET STRING (32) }, 36 bytes
#include <openssl/evp.h>

namespace orvane {

int dstu_gost_set_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type);
int dstu_gost_get_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type);
int dstu_kalyna_set_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type);
int dstu_kalyna_get_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type);
int dstu_strumok_set_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type);
int dstu_strumok_get_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type);

// EVP_CTRL_PBE_PRF_NID (hmacWithDstu34311) and DSTU_CTRL_SET_SBOX (64 packed bytes).
int dstu_cipher_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr);

} // namespace orvane

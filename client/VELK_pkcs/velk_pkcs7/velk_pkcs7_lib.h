#ifndef VELK_PKCS7_LIB_H
#define VELK_PKCS7_LIB_H
/*
 * Signed renewal letters: PKCS#7 signed data (RFC 2315) with three differences the issuing side
 * expects: the signer is named by its certificate's subject key identifier, the signer's
 * digest-algorithm field is NULL while the digest OID stands in the signature-algorithm field,
 * and the data content is wrapped once more. Functions return 1 or a pointer on success and
 * 0 or null on failure, with an OpenSSL error queued.
 */
#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VELK_PKCS7_st VELK_PKCS7;

typedef struct {
    ASN1_OBJECT *type;
    ASN1_TYPE *data; /* [0] EXPLICIT ANY: the DER request, placed unchanged */
    ASN1_OCTET_STRING *tag; /* OPTIONAL, never written */
} VELK_PKCS7_INT;

typedef struct {
    ASN1_INTEGER *version;
    ASN1_OCTET_STRING *subjectKeyIdentifier; /* [0] EXPLICIT */
    ASN1_NULL *digest_alg;
    STACK_OF(X509_ATTRIBUTE) *auth_attr; /* [0] IMPLICIT OPTIONAL, never written */
    X509_ALGOR *sign_alg; /* the digest's OID, no parameters */
    ASN1_OCTET_STRING *enc_digest;
    STACK_OF(X509_ATTRIBUTE) *unauth_attr; /* [1] IMPLICIT OPTIONAL, never written */
    EVP_PKEY *pkey; /* signing key, counted reference, not encoded */
} VELK_PKCS7_SIGNER_INFO;

DEFINE_STACK_OF(VELK_PKCS7_SIGNER_INFO)

typedef struct {
    ASN1_INTEGER *version; /* 3 once a signer is added */
    STACK_OF(X509_ALGOR) *md_algs; /* written empty */
    VELK_PKCS7 *contents;
    STACK_OF(X509) *cert; /* [0] IMPLICIT OPTIONAL */
    STACK_OF(VELK_PKCS7_SIGNER_INFO) *signer_info;
} VELK_PKCS7_SIGNED;

struct VELK_PKCS7_st {
    ASN1_OBJECT *type;
    union {
        char *ptr;
        VELK_PKCS7_INT *int_data; /* pkcs7-data */
        VELK_PKCS7_SIGNED *sign; /* pkcs7-signedData */
        ASN1_TYPE *other;
    } d;
};

/* RSA public key as SEQUENCE { n, e }: the input of token RSA key ids. */
typedef struct {
    ASN1_INTEGER *n;
    ASN1_INTEGER *e;
} RSA_PUB;

DECLARE_ASN1_FUNCTIONS(VELK_PKCS7)
DECLARE_ASN1_FUNCTIONS(VELK_PKCS7_INT)
DECLARE_ASN1_FUNCTIONS(VELK_PKCS7_SIGNED)
DECLARE_ASN1_FUNCTIONS(VELK_PKCS7_SIGNER_INFO)
DECLARE_ASN1_FUNCTIONS(RSA_PUB)

int i2d_VELK_PKCS7_bio(BIO *bio, const VELK_PKCS7 *p7);
VELK_PKCS7 *d2i_VELK_PKCS7_bio(BIO *bio, VELK_PKCS7 **p7);

int VELK_PKCS7_set_type(VELK_PKCS7 *p7, int type);
int VELK_PKCS7_set_content(VELK_PKCS7 *p7, int type);
int VELK_PKCS7_set_req_data(VELK_PKCS7_SIGNED *sign, const unsigned char *bytes, int length);
VELK_PKCS7_SIGNED *VELK_PKCS7_get_signed(VELK_PKCS7 *p7);
VELK_PKCS7 *VELK_PKCS7_from_req(X509_REQ *req);
VELK_PKCS7_SIGNER_INFO *VELK_PKCS7_add_signature(VELK_PKCS7 *p7, X509 *x509, EVP_PKEY *pkey, const EVP_MD *dgst);
/* The envelope takes over the certificate when it is added. */
int VELK_PKCS7_add_certificate(VELK_PKCS7 *p7, X509 *x509);
int VELK_PKCS7_SIGNED_sgn_data(VELK_PKCS7_SIGNED *sign, const EVP_MD *dgst);
int VELK_PKCS7_sign_req(VELK_PKCS7 *p7, X509 *x509, int add_cert, EVP_PKEY *pkey, const EVP_MD *dgst,
                        int use_key_digest);
int VELK_PKCS7_get_req(VELK_PKCS7 *p7, X509_REQ **req);

#ifdef __cplusplus
}
#endif

#endif

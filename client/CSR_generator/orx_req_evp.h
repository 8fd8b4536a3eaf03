#ifndef ORX_REQ_EVP_H
#define ORX_REQ_EVP_H
/*
 * The envelope that carries a pending request in a PKCS#12 secret bag:
 * SEQUENCE { version INTEGER, req_datetime GeneralizedTime, reqs CHOICE { [0] request, [1] letter } }.
 */
#include <openssl/asn1t.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ORX_REQ_STRING_REQUEST = 0, ORX_REQ_STRING_LETTER = 1 };

typedef struct {
    int type; /* selector: 0 DER PKCS#10 request, 1 DER signed renewal letter */
    union {
        ASN1_OCTET_STRING* req;
    } value;
} ORX_REQ_STRING;

typedef struct {
    long version;
    ASN1_GENERALIZEDTIME* req_datetime;
    ORX_REQ_STRING* reqs;
} ORX_REQ_EVP;

DECLARE_ASN1_FUNCTIONS(ORX_REQ_STRING)
DECLARE_ASN1_FUNCTIONS(ORX_REQ_EVP)

/* DER of a PKCS#12 SafeBag { bagId, [0] EXPLICIT bagValue } whose value is the DER of
 * { contentType, [0] EXPLICIT value }; value is ANY SEQUENCE of the bytes for the secret-bag
 * type and an OCTET STRING of them otherwise. *out is allocated with OPENSSL_malloc. */
int orx_encode_bag(int bagNid, int contentNid, const unsigned char* bytes, int length, unsigned char** out);

#ifdef __cplusplus
}
#endif

#endif

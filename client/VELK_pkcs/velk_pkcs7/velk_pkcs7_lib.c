#include "velk_pkcs7_lib.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include <string.h>

/* Errors are queued under the PKCS#7 library with this file and the failing function. */
#define VELK_ERR(func, reason)                                                        \
    do {                                                                              \
        ERR_new();                                                                    \
        ERR_set_debug("client/VELK_pkcs/velk_pkcs7/velk_pkcs7_lib", __LINE__, func);  \
        ERR_set_error(ERR_LIB_PKCS7, (reason), NULL);                                 \
    } while (0)

static int velk_si_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it, void *exarg)
{
    (void)it;
    (void)exarg;
    if (operation == ASN1_OP_FREE_POST) {
        VELK_PKCS7_SIGNER_INFO *si = (VELK_PKCS7_SIGNER_INFO *)*pval;
        EVP_PKEY_free(si->pkey);
    }
    return 1;
}

ASN1_SEQUENCE(VELK_PKCS7_INT) = {
    ASN1_SIMPLE(VELK_PKCS7_INT, type, ASN1_OBJECT),
    ASN1_EXP(VELK_PKCS7_INT, data, ASN1_ANY, 0),
    ASN1_OPT(VELK_PKCS7_INT, tag, ASN1_OCTET_STRING)
} ASN1_SEQUENCE_END(VELK_PKCS7_INT)

ASN1_SEQUENCE_cb(VELK_PKCS7_SIGNER_INFO, velk_si_cb) = {
    ASN1_SIMPLE(VELK_PKCS7_SIGNER_INFO, version, ASN1_INTEGER),
    ASN1_EXP(VELK_PKCS7_SIGNER_INFO, subjectKeyIdentifier, ASN1_OCTET_STRING, 0),
    ASN1_SIMPLE(VELK_PKCS7_SIGNER_INFO, digest_alg, ASN1_NULL),
    ASN1_IMP_SEQUENCE_OF_OPT(VELK_PKCS7_SIGNER_INFO, auth_attr, X509_ATTRIBUTE, 0),
    ASN1_SIMPLE(VELK_PKCS7_SIGNER_INFO, sign_alg, X509_ALGOR),
    ASN1_SIMPLE(VELK_PKCS7_SIGNER_INFO, enc_digest, ASN1_OCTET_STRING),
    ASN1_IMP_SET_OF_OPT(VELK_PKCS7_SIGNER_INFO, unauth_attr, X509_ATTRIBUTE, 1)
} ASN1_SEQUENCE_END_cb(VELK_PKCS7_SIGNER_INFO, VELK_PKCS7_SIGNER_INFO)

ASN1_SEQUENCE(VELK_PKCS7_SIGNED) = {
    ASN1_SIMPLE(VELK_PKCS7_SIGNED, version, ASN1_INTEGER),
    ASN1_SET_OF(VELK_PKCS7_SIGNED, md_algs, X509_ALGOR),
    ASN1_SIMPLE(VELK_PKCS7_SIGNED, contents, VELK_PKCS7),
    ASN1_IMP_SEQUENCE_OF_OPT(VELK_PKCS7_SIGNED, cert, X509, 0),
    ASN1_SET_OF(VELK_PKCS7_SIGNED, signer_info, VELK_PKCS7_SIGNER_INFO)
} ASN1_SEQUENCE_END(VELK_PKCS7_SIGNED)

ASN1_ADB_TEMPLATE(velk_p7default) = ASN1_EXP_OPT(VELK_PKCS7, d.other, ASN1_ANY, 0);

ASN1_ADB(VELK_PKCS7) = {
    ADB_ENTRY(NID_pkcs7_data, ASN1_EXP_OPT(VELK_PKCS7, d.int_data, VELK_PKCS7_INT, 0)),
    ADB_ENTRY(NID_pkcs7_signed, ASN1_EXP_OPT(VELK_PKCS7, d.sign, VELK_PKCS7_SIGNED, 0))
} ASN1_ADB_END(VELK_PKCS7, 0, type, 0, &velk_p7default_tt, NULL);

ASN1_SEQUENCE(VELK_PKCS7) = {
    ASN1_SIMPLE(VELK_PKCS7, type, ASN1_OBJECT),
    ASN1_ADB_OBJECT(VELK_PKCS7)
} ASN1_SEQUENCE_END(VELK_PKCS7)

ASN1_SEQUENCE(RSA_PUB) = {
    ASN1_SIMPLE(RSA_PUB, n, ASN1_INTEGER),
    ASN1_SIMPLE(RSA_PUB, e, ASN1_INTEGER)
} ASN1_SEQUENCE_END(RSA_PUB)

IMPLEMENT_ASN1_FUNCTIONS(VELK_PKCS7)
IMPLEMENT_ASN1_FUNCTIONS(VELK_PKCS7_INT)
IMPLEMENT_ASN1_FUNCTIONS(VELK_PKCS7_SIGNED)
IMPLEMENT_ASN1_FUNCTIONS(VELK_PKCS7_SIGNER_INFO)
IMPLEMENT_ASN1_FUNCTIONS(RSA_PUB)

int i2d_VELK_PKCS7_bio(BIO *bio, const VELK_PKCS7 *p7)
{
    return ASN1_item_i2d_bio(ASN1_ITEM_rptr(VELK_PKCS7), bio, p7);
}

VELK_PKCS7 *d2i_VELK_PKCS7_bio(BIO *bio, VELK_PKCS7 **p7)
{
    return ASN1_item_d2i_bio(ASN1_ITEM_rptr(VELK_PKCS7), bio, p7);
}

/* Releases the content of an envelope as its current type chose it. */
static void velk_free_content(VELK_PKCS7 *p7)
{
    if (p7->d.ptr == NULL)
        return;
    switch (OBJ_obj2nid(p7->type)) {
    case NID_pkcs7_signed:
        VELK_PKCS7_SIGNED_free(p7->d.sign);
        break;
    case NID_pkcs7_data:
        VELK_PKCS7_INT_free(p7->d.int_data);
        break;
    default:
        ASN1_TYPE_free(p7->d.other);
        break;
    }
    p7->d.ptr = NULL;
}

int VELK_PKCS7_set_type(VELK_PKCS7 *p7, int type)
{
    ASN1_OBJECT *obj = OBJ_nid2obj(type);
    if (p7 == NULL || obj == NULL) {
        VELK_ERR("VELK_PKCS7_set_type", PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
        return 0;
    }
    if (type == NID_pkcs7_signed) {
        VELK_PKCS7_SIGNED *sign = VELK_PKCS7_SIGNED_new();
        if (sign == NULL || !ASN1_INTEGER_set(sign->version, 3)) {
            VELK_PKCS7_SIGNED_free(sign);
            VELK_ERR("VELK_PKCS7_set_type", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        velk_free_content(p7);
        ASN1_OBJECT_free(p7->type);
        p7->type = obj;
        p7->d.sign = sign;
        return 1;
    }
    if (type != NID_pkcs7_data) {
        /* Other types are carried as an ANY, absent until set; a wrapped-data record under
         * their OID could not be encoded. */
        velk_free_content(p7);
        ASN1_OBJECT_free(p7->type);
        p7->type = obj;
        return 1;
    }
    VELK_PKCS7_INT *data = VELK_PKCS7_INT_new();
    if (data == NULL) {
        VELK_ERR("VELK_PKCS7_set_type", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ASN1_OBJECT_free(data->type);
    data->type = obj;
    velk_free_content(p7);
    ASN1_OBJECT_free(p7->type);
    p7->type = obj;
    p7->d.int_data = data;
    return 1;
}

VELK_PKCS7_SIGNED *VELK_PKCS7_get_signed(VELK_PKCS7 *p7)
{
    if (p7 == NULL || p7->type == NULL || OBJ_obj2nid(p7->type) != NID_pkcs7_signed)
        return NULL;
    return p7->d.sign;
}

int VELK_PKCS7_set_content(VELK_PKCS7 *p7, int type)
{
    VELK_PKCS7_SIGNED *sign = VELK_PKCS7_get_signed(p7);
    if (sign == NULL) {
        VELK_ERR("VELK_PKCS7_set_content", PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    VELK_PKCS7 *content = VELK_PKCS7_new();
    if (content == NULL || !VELK_PKCS7_set_type(content, type)) {
        VELK_PKCS7_free(content);
        return 0;
    }
    VELK_PKCS7_free(sign->contents);
    sign->contents = content;
    return 1;
}

int VELK_PKCS7_set_req_data(VELK_PKCS7_SIGNED *sign, const unsigned char *bytes, int length)
{
    if (sign->contents == NULL) {
        sign->contents = VELK_PKCS7_new();
        if (sign->contents == NULL)
            return 0;
    }
    if (sign->contents->type == NULL || OBJ_obj2nid(sign->contents->type) != NID_pkcs7_data ||
        sign->contents->d.int_data == NULL) {
        if (!VELK_PKCS7_set_type(sign->contents, NID_pkcs7_data))
            return 0;
    }
    /* The bytes are a complete DER SEQUENCE; an ANY of type SEQUENCE holds them as they are. */
    ASN1_STRING *value = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    ASN1_TYPE *any = ASN1_TYPE_new();
    if (value == NULL || any == NULL || !ASN1_STRING_set(value, bytes, length)) {
        ASN1_STRING_free(value);
        ASN1_TYPE_free(any);
        return 0;
    }
    ASN1_TYPE_set(any, V_ASN1_SEQUENCE, value);
    ASN1_TYPE_free(sign->contents->d.int_data->data);
    sign->contents->d.int_data->data = any;
    return 1;
}

VELK_PKCS7 *VELK_PKCS7_from_req(X509_REQ *req)
{
    unsigned char *der = NULL;
    const int length = i2d_X509_REQ(req, &der);
    if (length <= 0)
        return NULL;
    VELK_PKCS7 *p7 = VELK_PKCS7_new();
    if (p7 == NULL || !VELK_PKCS7_set_type(p7, NID_pkcs7_signed) || !VELK_PKCS7_set_content(p7, NID_pkcs7_data) ||
        !VELK_PKCS7_set_req_data(p7->d.sign, der, length)) {
        VELK_PKCS7_free(p7);
        OPENSSL_free(der);
        return NULL;
    }
    OPENSSL_free(der);
    return p7;
}

VELK_PKCS7_SIGNER_INFO *VELK_PKCS7_add_signature(VELK_PKCS7 *p7, X509 *x509, EVP_PKEY *pkey, const EVP_MD *dgst)
{
    if (dgst == NULL) {
        int nid = NID_undef;
        if (EVP_PKEY_get_default_digest_nid(pkey, &nid) > 0 && nid != NID_undef)
            dgst = EVP_get_digestbyname(OBJ_nid2sn(nid));
        if (dgst == NULL) {
            VELK_ERR("VELK_PKCS7_add_signature", PKCS7_R_UNKNOWN_DIGEST_TYPE);
            return NULL;
        }
    }
    const ASN1_OCTET_STRING *skid = X509_get0_subject_key_id(x509);
    if (skid == NULL) {
        VELK_ERR("VELK_PKCS7_add_signer", ERR_R_PASSED_INVALID_ARGUMENT);
        return NULL;
    }
    VELK_PKCS7_SIGNER_INFO *si = VELK_PKCS7_SIGNER_INFO_new();
    ASN1_OCTET_STRING *skidCopy = ASN1_OCTET_STRING_dup(skid);
    if (si == NULL || skidCopy == NULL || !ASN1_INTEGER_set(si->version, 3) ||
        !X509_ALGOR_set0(si->sign_alg, OBJ_nid2obj(EVP_MD_get_type(dgst)), V_ASN1_UNDEF, NULL)) {
        ASN1_OCTET_STRING_free(skidCopy);
        VELK_PKCS7_SIGNER_INFO_free(si);
        VELK_ERR("VELK_PKCS7_add_signer", ERR_R_MALLOC_FAILURE);
        return NULL;
    }
    ASN1_OCTET_STRING_free(si->subjectKeyIdentifier);
    si->subjectKeyIdentifier = skidCopy;
    EVP_PKEY_up_ref(pkey);
    si->pkey = pkey;

    VELK_PKCS7_SIGNED *sign = VELK_PKCS7_get_signed(p7);
    if (sign == NULL) {
        VELK_PKCS7_SIGNER_INFO_free(si);
        VELK_ERR("VELK_PKCS7_add_signer", PKCS7_R_WRONG_CONTENT_TYPE);
        return NULL;
    }
    if (!ASN1_INTEGER_set(sign->version, 3)) {
        VELK_PKCS7_SIGNER_INFO_free(si);
        return NULL;
    }
    /* A later signature of the same signer replaces the earlier one. */
    for (int i = sk_VELK_PKCS7_SIGNER_INFO_num(sign->signer_info) - 1; i >= 0; --i) {
        VELK_PKCS7_SIGNER_INFO *old = sk_VELK_PKCS7_SIGNER_INFO_value(sign->signer_info, i);
        if (ASN1_OCTET_STRING_cmp(old->subjectKeyIdentifier, si->subjectKeyIdentifier) == 0) {
            sk_VELK_PKCS7_SIGNER_INFO_delete(sign->signer_info, i);
            VELK_PKCS7_SIGNER_INFO_free(old);
        }
    }
    if (!sk_VELK_PKCS7_SIGNER_INFO_push(sign->signer_info, si)) {
        VELK_PKCS7_SIGNER_INFO_free(si);
        VELK_ERR("VELK_PKCS7_add_signer", ERR_R_MALLOC_FAILURE);
        return NULL;
    }
    return si;
}

int VELK_PKCS7_add_certificate(VELK_PKCS7 *p7, X509 *x509)
{
    VELK_PKCS7_SIGNED *sign = VELK_PKCS7_get_signed(p7);
    if (sign == NULL) {
        VELK_ERR("VELK_PKCS7_add_certificate", PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    if (sign->cert == NULL && (sign->cert = sk_X509_new_null()) == NULL) {
        VELK_ERR("VELK_PKCS7_add_certificate", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (int i = 0; i < sk_X509_num(sign->cert); ++i)
        if (X509_issuer_and_serial_cmp(sk_X509_value(sign->cert, i), x509) == 0)
            return 0;
    if (!sk_X509_push(sign->cert, x509)) {
        VELK_ERR("VELK_PKCS7_add_certificate", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

/* The bytes that are signed: the request's DER for data content, the ANY's bytes otherwise. */
static const ASN1_STRING *velk_content_bytes(const VELK_PKCS7 *contents)
{
    if (contents == NULL || contents->type == NULL)
        return NULL;
    const int nid = OBJ_obj2nid(contents->type);
    if (nid == NID_pkcs7_data) {
        const VELK_PKCS7_INT *data = contents->d.int_data;
        if (data == NULL || data->data == NULL || data->data->type == V_ASN1_BOOLEAN ||
            data->data->type == V_ASN1_NULL || data->data->type == V_ASN1_OBJECT)
            return NULL;
        return data->data->value.asn1_string;
    }
    if (nid >= NID_pkcs7_signed && nid <= NID_pkcs7_encrypted)
        return NULL;
    const ASN1_TYPE *other = contents->d.other;
    if (other == NULL || other->type == V_ASN1_BOOLEAN || other->type == V_ASN1_NULL || other->type == V_ASN1_OBJECT)
        return NULL;
    return other->value.asn1_string;
}

int VELK_PKCS7_SIGNED_sgn_data(VELK_PKCS7_SIGNED *sign, const EVP_MD *dgst)
{
    for (int i = 0; i < sk_VELK_PKCS7_SIGNER_INFO_num(sign->signer_info); ++i) {
        VELK_PKCS7_SIGNER_INFO *si = sk_VELK_PKCS7_SIGNER_INFO_value(sign->signer_info, i);
        if (si->pkey == NULL)
            continue;
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        /* SHA-256 is named; any other digest is the key's own default (GOST 34.311 for DSTU keys). */
        const EVP_MD *md = (dgst != NULL && EVP_MD_get_type(dgst) == NID_sha256) ? dgst : NULL;
        if (ctx == NULL || EVP_DigestSignInit(ctx, NULL, md, NULL, si->pkey) <= 0) {
            EVP_MD_CTX_free(ctx);
            VELK_ERR("VELK_PKCS7_SIGNED_sgn_data", PKCS7_R_DIGEST_FAILURE);
            return 0;
        }
        const ASN1_STRING *content = velk_content_bytes(sign->contents);
        if (content == NULL) {
            EVP_MD_CTX_free(ctx);
            VELK_ERR("VELK_PKCS7_SIGNED_sgn_data", PKCS7_R_NO_CONTENT);
            return 0;
        }
        const int size = EVP_PKEY_get_size(si->pkey);
        unsigned char *signature = size > 0 ? OPENSSL_malloc((size_t)size) : NULL;
        size_t length = (size_t)size;
        if (signature == NULL) {
            EVP_MD_CTX_free(ctx);
            VELK_ERR("VELK_PKCS7_SIGNED_sgn_data", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (EVP_DigestSignUpdate(ctx, ASN1_STRING_get0_data(content), (size_t)ASN1_STRING_length(content)) <= 0 ||
            EVP_DigestSignFinal(ctx, signature, &length) <= 0) {
            OPENSSL_free(signature);
            EVP_MD_CTX_free(ctx);
            VELK_ERR("VELK_PKCS7_SIGNED_sgn_data", ERR_R_EVP_LIB);
            return 0;
        }
        EVP_MD_CTX_free(ctx);
        ASN1_STRING_set0(si->enc_digest, signature, (int)length);
    }
    return 1;
}

int VELK_PKCS7_sign_req(VELK_PKCS7 *p7, X509 *x509, int add_cert, EVP_PKEY *pkey, const EVP_MD *dgst,
                        int use_key_digest)
{
    VELK_PKCS7_SIGNED *sign = VELK_PKCS7_get_signed(p7);
    if (sign == NULL || x509 == NULL || pkey == NULL)
        return 0;
    if (VELK_PKCS7_add_signature(p7, x509, pkey, use_key_digest ? NULL : dgst) == NULL)
        return 0;
    if (add_cert) {
        X509_up_ref(x509);
        if (!VELK_PKCS7_add_certificate(p7, x509))
            X509_free(x509);
    }
    return VELK_PKCS7_SIGNED_sgn_data(sign, dgst) == 1 ? 1 : 0;
}

int VELK_PKCS7_get_req(VELK_PKCS7 *p7, X509_REQ **req)
{
    VELK_PKCS7_SIGNED *sign = VELK_PKCS7_get_signed(p7);
    if (sign == NULL) {
        VELK_ERR("VELK_PKCS7_get_req", PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    const VELK_PKCS7 *contents = sign->contents;
    if (contents == NULL || contents->type == NULL || OBJ_obj2nid(contents->type) != NID_pkcs7_data) {
        VELK_ERR("VELK_PKCS7_get_req", PKCS7_R_WRONG_CONTENT_TYPE);
        return 0;
    }
    const ASN1_STRING *bytes = velk_content_bytes(contents);
    if (bytes == NULL) {
        VELK_ERR("VELK_PKCS7_get_req", PKCS7_R_NO_CONTENT);
        return 0;
    }
    const unsigned char *p = ASN1_STRING_get0_data(bytes);
    X509_REQ *decoded = d2i_X509_REQ(NULL, &p, ASN1_STRING_length(bytes));
    if (decoded == NULL) {
        VELK_ERR("VELK_PKCS7_get_req", ERR_R_NESTED_ASN1_ERROR);
        return 0;
    }
    if (req != NULL) {
        X509_REQ_free(*req);
        *req = decoded;
    } else {
        X509_REQ_free(decoded);
    }
    return 1;
}

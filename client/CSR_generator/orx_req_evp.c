#include "orx_req_evp.h"

#include <openssl/objects.h>

ASN1_CHOICE(ORX_REQ_STRING) = {
    ASN1_EXP(ORX_REQ_STRING, value.req, ASN1_OCTET_STRING, 0),
    ASN1_EXP(ORX_REQ_STRING, value.req, ASN1_OCTET_STRING, 1)
} ASN1_CHOICE_END(ORX_REQ_STRING)

ASN1_SEQUENCE(ORX_REQ_EVP) = {
    ASN1_EMBED(ORX_REQ_EVP, version, LONG),
    ASN1_SIMPLE(ORX_REQ_EVP, req_datetime, ASN1_GENERALIZEDTIME),
    ASN1_SIMPLE(ORX_REQ_EVP, reqs, ORX_REQ_STRING)
} ASN1_SEQUENCE_END(ORX_REQ_EVP)

IMPLEMENT_ASN1_FUNCTIONS(ORX_REQ_STRING)
IMPLEMENT_ASN1_FUNCTIONS(ORX_REQ_EVP)

/* { type OBJECT IDENTIFIER, value [0] EXPLICIT ANY }: the shape of a SafeBag without
 * attributes and of the bag inside it. */
typedef struct {
    ASN1_OBJECT *type;
    ASN1_TYPE *value;
} ORX_TYPED_VALUE;

ASN1_SEQUENCE(ORX_TYPED_VALUE) = {
    ASN1_SIMPLE(ORX_TYPED_VALUE, type, ASN1_OBJECT),
    ASN1_EXP(ORX_TYPED_VALUE, value, ASN1_ANY, 0)
} ASN1_SEQUENCE_END(ORX_TYPED_VALUE)

DECLARE_ASN1_FUNCTIONS(ORX_TYPED_VALUE)
IMPLEMENT_ASN1_FUNCTIONS(ORX_TYPED_VALUE)

static int orx_encode_typed(int nid, int valueType, const unsigned char *bytes, int length, unsigned char **out)
{
    ORX_TYPED_VALUE *tv = ORX_TYPED_VALUE_new();
    ASN1_STRING *value = ASN1_STRING_type_new(valueType);
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    int result = 0;
    if (tv == NULL || value == NULL || obj == NULL || !ASN1_STRING_set(value, bytes, length)) {
        ASN1_STRING_free(value);
        ORX_TYPED_VALUE_free(tv);
        return 0;
    }
    ASN1_OBJECT_free(tv->type);
    tv->type = obj;
    ASN1_TYPE_set(tv->value, valueType, value);
    *out = NULL;
    result = i2d_ORX_TYPED_VALUE(tv, out);
    ORX_TYPED_VALUE_free(tv);
    return result > 0 ? result : 0;
}

int orx_encode_bag(int bagNid, int contentNid, const unsigned char *bytes, int length, unsigned char **out)
{
    unsigned char *inner = NULL;
    const int innerType = bagNid == NID_secretBag ? V_ASN1_SEQUENCE : V_ASN1_OCTET_STRING;
    const int innerLength = orx_encode_typed(contentNid, innerType, bytes, length, &inner);
    if (innerLength <= 0)
        return 0;
    const int outerLength = orx_encode_typed(bagNid, V_ASN1_SEQUENCE, inner, innerLength, out);
    OPENSSL_free(inner);
    return outerLength;
}

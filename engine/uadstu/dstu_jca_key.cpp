#include "engine/uadstu/dstu_jca_key.h"
#include "engine/orvane_errors.h"
#include "engine/uadstu/dstu_key.h"
#include "engine/uadstu/dstu_params.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <memory>

namespace orvane {

namespace {


struct SeqFree {
    void operator()(ASN1_SEQUENCE_ANY* s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct BnClearFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct KeyFree {
    void operator()(DSTU_KEY_DATA* k) const { dstu_key_free(k); }
};

// The scalar of an ECPrivateKey { version 1, privateKey OCTET STRING, [0] parameters
// OPTIONAL, [1] publicKey OPTIONAL }, big-endian; null when the structure is anything else.
BIGNUM* scalarOf(const unsigned char* p, int plen)
{
    const unsigned char* q = p;
    std::unique_ptr<ASN1_SEQUENCE_ANY, SeqFree> seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &q, plen));
    if (!seq || q != p + plen || sk_ASN1_TYPE_num(seq.get()) < 2 || sk_ASN1_TYPE_num(seq.get()) > 4)
        return nullptr;
    const ASN1_TYPE* version = sk_ASN1_TYPE_value(seq.get(), 0);
    const ASN1_TYPE* secret = sk_ASN1_TYPE_value(seq.get(), 1);
    if (ASN1_TYPE_get(version) != V_ASN1_INTEGER || ASN1_INTEGER_get(version->value.integer) != 1
        || ASN1_TYPE_get(secret) != V_ASN1_OCTET_STRING)
        return nullptr;
    const ASN1_OCTET_STRING* d = secret->value.octet_string;
    if (ASN1_STRING_length(d) <= 0 || ASN1_STRING_length(d) > 128)
        return nullptr;
    BIGNUM* bn = BN_secure_new();
    if (bn != nullptr && BN_bin2bn(ASN1_STRING_get0_data(d), ASN1_STRING_length(d), bn) == nullptr) {
        BN_clear_free(bn);
        return nullptr;
    }
    return bn;
}

} // namespace

bool dstuReadJcaPrivateKey(EVP_PKEY* pkey, int type, const ASN1_OBJECT* curve, const unsigned char* p, int plen)
{
    std::unique_ptr<EC_GROUP, GroupFree> group(dstu_curve_group(dstuCurveRowByNid(OBJ_obj2nid(curve))));
    if (!group) {
        ORVANE_RAISE(DSTU_R_INVALID_ASN1_PARAMETERS);
        return false;
    }
    std::unique_ptr<BIGNUM, BnClearFree> d(p != nullptr && plen > 0 ? scalarOf(p, plen) : nullptr);
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    // A scalar of 0 or at least the order is no key.
    if (!d || BN_is_zero(d.get()) || BN_cmp(d.get(), n) >= 0) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return false;
    }
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    std::unique_ptr<DSTU_KEY_DATA, KeyFree> key(dstu_key_new());
    std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group.get()));
    if (key)
        key->bigEndian = !dstuLittleEndian(type);
    // Q = -(d G), as DSTU 4145 keys are.
    if (!key || !q || !EC_KEY_set_group(key->ec, group.get()) || !EC_KEY_set_private_key(key->ec, d.get())
        || !EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, nullptr)
        || !EC_POINT_invert(group.get(), q.get(), nullptr) || !EC_KEY_set_public_key(key->ec, q.get())
        || !EVP_PKEY_assign(pkey, dstuKeyTypeOf(type), key.get())) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return false;
    }
    key.release();
    return true;
}

} // namespace orvane

// ASN.1 methods of the DSTU 4145 key types: SubjectPublicKeyInfo, PKCS#8, parameters,
// printing, sizes and the signer-info controls.
#include "engine/uadstu/dstu_jca_key.h"
#include "engine/uadstu/dstu_key.h"
#include "engine/uadstu/dstu_methods.h"
#include "engine/uadstu/dstu_params.h"
#include "engine/orvane_dstu4145.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_objects.h"

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <vector>

namespace orvane {

namespace {

constexpr long kMaxKeyOctets = 512;


struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct KeyFree {
    void operator()(DSTU_KEY_DATA* k) const { dstu_key_free(k); }
};
struct BnClearFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using KeyPtr = std::unique_ptr<DSTU_KEY_DATA, KeyFree>;

const EC_GROUP* keyGroup(const DSTU_KEY_DATA* key) { return key && key->ec ? EC_KEY_get0_group(key->ec) : nullptr; }

// The key's parameters as a SEQUENCE string for an algorithm identifier, or null.
ASN1_STRING* paramsString(const DSTU_KEY_DATA* key, int identifier)
{
    unsigned char* der = nullptr;
    const int len = dstu_key_to_params(key, dstuLittleEndian(identifier), &der);
    if (len <= 0) {
        ORVANE_RAISE(DSTU_R_ASN1_PARAMETER_ENCODE_FAILED);
        return nullptr;
    }
    ASN1_STRING* s = ASN1_STRING_new();
    if (s == nullptr) {
        OPENSSL_free(der);
        ORVANE_RAISE(ERR_R_ASN1_LIB);
        return nullptr;
    }
    ASN1_STRING_set0(s, der, len);
    return s;
}

// Decodes the parameters of an algorithm identifier into new key data (102 on failure).
DSTU_KEY_DATA* keyFromAlgorithm(int identifier, const void* pval)
{
    const ASN1_STRING* seq = static_cast<const ASN1_STRING*>(pval);
    if (seq == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return nullptr;
    }
    DSTU_KEY_DATA* key =
        dstu_params_to_key(ASN1_STRING_get0_data(seq), ASN1_STRING_length(seq), dstuLittleEndian(identifier));
    if (key == nullptr)
        ORVANE_RAISE(DSTU_R_INVALID_ASN1_PARAMETERS);
    return key;
}

// Gives pkey the key read under the identifier: the key type is dstu4145le for both byte
// orders, and the key keeps the order to be written under the same identifier.
bool assignKey(EVP_PKEY* pkey, int identifier, KeyPtr& key)
{
    key->bigEndian = !dstuLittleEndian(identifier);
    if (!EVP_PKEY_assign(pkey, dstuKeyTypeOf(identifier), key.get())) {
        ORVANE_RAISE(ERR_R_EVP_LIB);
        return false;
    }
    key.release();
    return true;
}

int dstu_asn1_param_decode(EVP_PKEY* pkey, const unsigned char** pder, int derlen)
{
    const int type = EVP_PKEY_get_id(pkey);
    KeyPtr key(pder ? dstu_params_to_key(*pder, derlen, dstuLittleEndian(type)) : nullptr);
    if (!key) {
        ORVANE_RAISE(DSTU_R_INVALID_ASN1_PARAMETERS);
        return 0;
    }
    if (!assignKey(pkey, type, key))
        return 0;
    *pder += derlen;
    return 1;
}

int dstu_asn1_param_encode(const EVP_PKEY* pkey, unsigned char** pder)
{
    const DSTU_KEY_DATA* key = dstuKeyData(pkey);
    if (key == nullptr)
        return 0;
    unsigned char* der = nullptr;
    const int len = dstu_key_to_params(key, dstuLittleEndian(EVP_PKEY_get_id(pkey)), &der);
    if (len <= 0) {
        ORVANE_RAISE(DSTU_R_ASN1_PARAMETER_ENCODE_FAILED);
        return 0;
    }
    if (pder != nullptr) {
        if (*pder == nullptr) {
            *pder = der;
            return len;
        }
        std::memcpy(*pder, der, size_t(len));
        *pder += len;
    }
    OPENSSL_free(der);
    return len;
}

int dstu_asn1_param_copy(EVP_PKEY* to, const EVP_PKEY* from)
{
    const DSTU_KEY_DATA* src = dstuKeyData(from);
    if (keyGroup(src) == nullptr)
        return 0;
    DSTU_KEY_DATA* dst = dstuKeyData(to);
    if (dst == nullptr) {
        KeyPtr fresh(dstu_key_new());
        if (!fresh) {
            ORVANE_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        dst = fresh.get();
        if (!assignKey(to, dstuKeyIdentifier(from), fresh))
            return 0;
    }
    if (!EC_KEY_set_group(dst->ec, keyGroup(src))) {
        ORVANE_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    if (src->sbox != nullptr && !dstuKeySetSbox(dst, src->sbox)) {
        ORVANE_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int dstu_asn1_param_cmp(const EVP_PKEY* a, const EVP_PKEY* b)
{
    const DSTU_KEY_DATA* ka = dstuKeyData(a);
    const DSTU_KEY_DATA* kb = dstuKeyData(b);
    if (ka == nullptr || kb == nullptr)
        return -2;
    if (dstuKeyIdentifier(a) != dstuKeyIdentifier(b))
        return 0;
    if ((ka->sbox == nullptr) != (kb->sbox == nullptr)
        || (ka->sbox != nullptr && std::memcmp(ka->sbox, kb->sbox, kDstuSboxSize) != 0))
        return 0;
    const EC_GROUP* ga = keyGroup(ka);
    const EC_GROUP* gb = keyGroup(kb);
    return ga != nullptr && gb != nullptr && EC_GROUP_cmp(ga, gb, nullptr) == 0 ? 1 : 0;
}

// Printing goes through a temporary generic EC key sharing the EC_KEY.
enum class PrintKind { Params, Public, Private };

int printAsEc(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx, PrintKind kind)
{
    const DSTU_KEY_DATA* key = dstuKeyData(pkey);
    std::unique_ptr<EVP_PKEY, PkeyFree> tmp(EVP_PKEY_new());
    if (key == nullptr || !tmp || !EVP_PKEY_set1_EC_KEY(tmp.get(), key->ec)) {
        if (kind == PrintKind::Params)
            ORVANE_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    switch (kind) {
    case PrintKind::Params:
        return EVP_PKEY_print_params(out, tmp.get(), indent, pctx);
    case PrintKind::Public:
        return EVP_PKEY_print_public(out, tmp.get(), indent, pctx);
    default:
        return EVP_PKEY_print_private(out, tmp.get(), indent, pctx);
    }
}

int dstu_asn1_param_print(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx)
{
    return printAsEc(out, pkey, indent, pctx, PrintKind::Params);
}
int dstu_asn1_pub_print(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx)
{
    return printAsEc(out, pkey, indent, pctx, PrintKind::Public);
}
int dstu_asn1_priv_print(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx)
{
    return printAsEc(out, pkey, indent, pctx, PrintKind::Private);
}

int dstu_asn1_pub_encode(X509_PUBKEY* pk, const EVP_PKEY* pkey)
{
    const int type = dstuKeyIdentifier(pkey);
    const DSTU_KEY_DATA* key = dstuKeyData(pkey);
    if (key == nullptr || EC_KEY_get0_public_key(key->ec) == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    const EC_GROUP* group = keyGroup(key);
    if (group == nullptr) {
        ORVANE_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    ASN1_STRING* params = paramsString(key, type);
    if (params == nullptr)
        return 0;
    const size_t L = dstuFieldBytes(group);
    std::vector<uint8_t> compressed(L);
    if (!dstu_point_compress(group, EC_KEY_get0_public_key(key->ec), compressed.data(), L)) {
        ASN1_STRING_free(params);
        ORVANE_RAISE(DSTU_R_POINT_COMPRESS_FAILED);
        return 0;
    }
    if (dstuLittleEndian(type))
        reverseBytes(compressed.data(), L);
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    unsigned char* penc = nullptr;
    int penclen = 0;
    if (os == nullptr || !ASN1_OCTET_STRING_set(os, compressed.data(), int(L))
        || (penclen = i2d_ASN1_OCTET_STRING(os, &penc)) <= 0) {
        ASN1_OCTET_STRING_free(os);
        ASN1_STRING_free(params);
        ORVANE_RAISE(ERR_R_ASN1_LIB);
        return 0;
    }
    ASN1_OCTET_STRING_free(os);
    if (!X509_PUBKEY_set0_param(pk, OBJ_nid2obj(type), V_ASN1_SEQUENCE, params, penc, penclen)) {
        OPENSSL_free(penc);
        ASN1_STRING_free(params);
        ORVANE_RAISE(ERR_R_X509_LIB);
        return 0;
    }
    return 1;
}

int dstu_asn1_pub_decode(EVP_PKEY* pkey, const X509_PUBKEY* pub)
{
    ASN1_OBJECT* alg = nullptr;
    const unsigned char* pk = nullptr;
    int pklen = 0;
    X509_ALGOR* palg = nullptr;
    if (!X509_PUBKEY_get0_param(&alg, &pk, &pklen, &palg, pub)) {
        ORVANE_RAISE(ERR_R_X509_LIB);
        return 0;
    }
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, palg);
    if (ptype != V_ASN1_SEQUENCE)
        return 0;
    const int type = OBJ_obj2nid(alg);
    if (!isDstuKeyType(type)) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    if (!EVP_PKEY_set_type(pkey, type)) {
        ORVANE_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    KeyPtr key(keyFromAlgorithm(type, pval));
    if (!key)
        return 0;
    const unsigned char* p = pk;
    ASN1_OCTET_STRING* os = d2i_ASN1_OCTET_STRING(nullptr, &p, pklen);
    if (os == nullptr || p != pk + pklen) {
        ASN1_OCTET_STRING_free(os);
        ORVANE_RAISE(ERR_R_ASN1_LIB);
        return 0;
    }
    const EC_GROUP* group = keyGroup(key.get());
    const int len = ASN1_STRING_length(os);
    std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group));
    bool ok = q && len > 0 && len <= kMaxKeyOctets && size_t(len) <= dstuFieldBytes(group);
    if (ok) {
        std::vector<uint8_t> bytes(ASN1_STRING_get0_data(os), ASN1_STRING_get0_data(os) + len);
        if (dstuLittleEndian(type))
            reverseBytes(bytes.data(), bytes.size());
        // The point must lie on the curve and in the group of the base point.
        ok = dstu_point_expand(group, bytes.data(), bytes.size(), q.get())
            && EC_KEY_set_public_key(key->ec, q.get()) && EC_KEY_check_key(key->ec) == 1;
    }
    ASN1_OCTET_STRING_free(os);
    if (!ok) {
        ORVANE_RAISE(DSTU_R_POINT_UNCOMPRESS_FAILED);
        return 0;
    }
    return assignKey(pkey, type, key) ? 1 : 0;
}

int dstu_asn1_pub_cmp(const EVP_PKEY* a, const EVP_PKEY* b)
{
    const DSTU_KEY_DATA* ka = dstuKeyData(a);
    const DSTU_KEY_DATA* kb = dstuKeyData(b);
    if (ka == nullptr || kb == nullptr)
        return -2;
    const EC_POINT* pa = EC_KEY_get0_public_key(ka->ec);
    const EC_POINT* pb = EC_KEY_get0_public_key(kb->ec);
    const EC_GROUP* g = keyGroup(ka);
    return pa && pb && g && EC_POINT_cmp(g, pa, pb, nullptr) == 0 ? 1 : 0;
}

int dstu_asn1_priv_encode(PKCS8_PRIV_KEY_INFO* p8, const EVP_PKEY* pkey)
{
    const int type = dstuKeyIdentifier(pkey);
    const DSTU_KEY_DATA* key = dstuKeyData(pkey);
    if (key == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    ASN1_STRING* params = paramsString(key, type);
    if (params == nullptr)
        return 0;
    const BIGNUM* d = EC_KEY_get0_private_key(key->ec);
    if (d == nullptr) {
        ASN1_STRING_free(params);
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    // The scalar's shortest big-endian bytes, reversed.
    const int len = BN_num_bytes(d);
    unsigned char* buf = static_cast<unsigned char*>(OPENSSL_malloc(size_t(len > 0 ? len : 1)));
    if (buf == nullptr) {
        ASN1_STRING_free(params);
        ORVANE_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (BN_bn2binpad(d, buf, len) != len) {
        OPENSSL_clear_free(buf, size_t(len));
        ASN1_STRING_free(params);
        ORVANE_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    reverseBytes(buf, size_t(len));
    if (!PKCS8_pkey_set0(p8, OBJ_nid2obj(type), 0, V_ASN1_SEQUENCE, params, buf, len)) {
        OPENSSL_clear_free(buf, size_t(len));
        ASN1_STRING_free(params);
        ORVANE_RAISE(ERR_R_ASN1_LIB);
        return 0;
    }
    return 1;
}

int dstu_asn1_priv_decode(EVP_PKEY* pkey, const PKCS8_PRIV_KEY_INFO* p8)
{
    const ASN1_OBJECT* alg = nullptr;
    const unsigned char* p = nullptr;
    int plen = 0;
    const X509_ALGOR* palg = nullptr;
    if (!PKCS8_pkey_get0(&alg, &p, &plen, &palg, p8)) {
        ORVANE_RAISE(ERR_R_X509_LIB);
        return 0;
    }
    const int type = OBJ_obj2nid(alg);
    if (!isDstuKeyType(type)) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    if (!EVP_PKEY_set_type(pkey, type)) {
        ORVANE_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_get0(nullptr, &ptype, &pval, palg);
    if (ptype == V_ASN1_OBJECT) // a curve identifier alone: the form Java providers write
        return dstuReadJcaPrivateKey(pkey, type, static_cast<const ASN1_OBJECT*>(pval), p, plen) ? 1 : 0;
    if (ptype != V_ASN1_SEQUENCE) {
        ORVANE_RAISE(DSTU_R_INVALID_ASN1_PARAMETERS);
        return 0;
    }
    KeyPtr key(keyFromAlgorithm(type, pval));
    if (!key)
        return 0;
    const EC_GROUP* group = keyGroup(key.get());
    const BIGNUM* n = EC_GROUP_get0_order(group);
    if (p == nullptr || plen <= 0 || plen > kMaxKeyOctets) {
        ORVANE_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    std::unique_ptr<BIGNUM, BnClearFree> d(BN_lebin2bn(p, plen, nullptr));
    // A scalar of 0 or at least the order is no key.
    if (!d || BN_is_zero(d.get()) || BN_cmp(d.get(), n) >= 0) {
        ORVANE_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (!EC_KEY_set_private_key(key->ec, d.get())) {
        ORVANE_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    // Q = -(d G).
    std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group));
    if (!q || !EC_POINT_mul(group, q.get(), d.get(), nullptr, nullptr, nullptr)
        || !EC_POINT_invert(group, q.get(), nullptr) || !EC_KEY_set_public_key(key->ec, q.get())) {
        ORVANE_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return assignKey(pkey, type, key) ? 1 : 0;
}

int dstu_asn1_pkey_size(const EVP_PKEY* pkey)
{
    const size_t L = dstuOrderBytes(keyGroup(dstuKeyData(pkey)));
    return L == 0 ? 0 : ASN1_object_size(0, int(2 * L), V_ASN1_OCTET_STRING);
}

int dstu_asn1_pkey_bits(const EVP_PKEY* pkey) { return dstuDegree(keyGroup(dstuKeyData(pkey))); }

void dstu_asn1_pkey_free(EVP_PKEY* pkey) { dstu_key_free(static_cast<DSTU_KEY_DATA*>(EVP_PKEY_get0(pkey))); }

// Tells the verification context of pctx the signature identifier the value came under.
bool setSignatureId(EVP_PKEY_CTX* pctx, int signatureNid)
{
    return pctx != nullptr && EVP_PKEY_CTX_ctrl(pctx, -1, -1, DSTU_CTRL_SIGNATURE_ID, signatureNid, nullptr) > 0;
}

// A CMS signature is checked in the byte order of its signer info's signature identifier.
int cmsVerifyCtrl(CMS_SignerInfo* si)
{
    X509_ALGOR* signAlg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signAlg);
    const ASN1_OBJECT* obj = nullptr;
    if (signAlg != nullptr)
        X509_ALGOR_get0(&obj, nullptr, nullptr, signAlg);
    const int signatureNid = OBJ_obj2nid(obj);
    if (!isDstuKeyType(signatureNid))
        return 1;
    if (!setSignatureId(CMS_SignerInfo_get0_pkey_ctx(si), signatureNid)) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    return 1;
}

int signerInfoCtrl(EVP_PKEY* pkey, int op, long arg1, void* arg2, int digestNid)
{
    X509_ALGOR* digestAlg = nullptr;
    X509_ALGOR* signAlg = nullptr;
    switch (op) {
    case ASN1_PKEY_CTRL_PKCS7_SIGN:
        if (arg1 != 0)
            return 1;
        PKCS7_SIGNER_INFO_get0_algs(static_cast<PKCS7_SIGNER_INFO*>(arg2), nullptr, &digestAlg, &signAlg);
        break;
    case ASN1_PKEY_CTRL_CMS_SIGN:
        if (arg1 != 0)
            return cmsVerifyCtrl(static_cast<CMS_SignerInfo*>(arg2));
        CMS_SignerInfo_get0_algs(static_cast<CMS_SignerInfo*>(arg2), nullptr, nullptr, &digestAlg, &signAlg);
        break;
    case ASN1_PKEY_CTRL_DEFAULT_MD_NID:
        *static_cast<int*>(arg2) = digestNid;
        return 2;
    default:
        return 0;
    }
    // The signature is named by the identifier the key is written under: its byte order.
    const int identifier = dstuKeyIdentifier(pkey);
    if (identifier == NID_undef)
        return -1;
    if (digestAlg != nullptr)
        X509_ALGOR_set0(digestAlg, OBJ_nid2obj(digestNid), V_ASN1_NULL, nullptr);
    if (signAlg != nullptr)
        X509_ALGOR_set0(signAlg, OBJ_nid2obj(identifier), V_ASN1_NULL, nullptr);
    return 1;
}

int dstu_asn1_pkey_ctrl(EVP_PKEY* pkey, int op, long arg1, void* arg2)
{
    return signerInfoCtrl(pkey, op, arg1, arg2, engineNid(EOBJ_dstu34311));
}

int dstu_asn1_pkey_ctrl_kupyna(EVP_PKEY* pkey, int op, long arg1, void* arg2)
{
    return signerInfoCtrl(pkey, op, arg1, arg2, engineNid(EOBJ_Dstu7564_256));
}

bool isGostSignatureId(int nid)
{
    return nid != NID_undef && (nid == engineNid(EOBJ_dstu4145le) || nid == engineNid(EOBJ_dstu4145be));
}

// Certificates, requests and CRLs signed under dstu4145le or dstu4145be (GOST 34.311-95 over
// a key of either identifier): the value is checked in the byte order the signature
// identifier names. OpenSSL's own path would check it in the key's order.
int dstu_item_verify(EVP_MD_CTX* ctx, const ASN1_ITEM*, const void*, const X509_ALGOR* alg, const ASN1_BIT_STRING*,
                     EVP_PKEY* pkey)
{
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    const int signatureNid = OBJ_obj2nid(obj);
    const EVP_MD* md = EVP_get_digestbynid(engineNid(EOBJ_dstu34311));
    if (!isGostSignatureId(signatureNid) || EVP_PKEY_get_id(pkey) != engineNid(EOBJ_dstu4145le)) {
        raise_openssl_error(ERR_LIB_ASN1, ASN1_R_WRONG_PUBLIC_KEY_TYPE, engineSourceName(__FILE__).c_str(), __LINE__, __func__);
        return 0;
    }
    EVP_PKEY_CTX* pctx = nullptr;
    if (md == nullptr || EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, pkey) <= 0
        || !setSignatureId(pctx, signatureNid)) {
        ORVANE_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    return 2;
}

// Names the signature by the identifier the key is written under, so its byte order is the
// one the key signs in. Kupyna keys go OpenSSL's own way: their digest and type name them.
int dstu_item_sign(EVP_MD_CTX* ctx, const ASN1_ITEM*, const void*, X509_ALGOR* alg1, X509_ALGOR* alg2,
                   ASN1_BIT_STRING*)
{
    const int identifier = dstuKeyIdentifier(EVP_PKEY_CTX_get0_pkey(EVP_MD_CTX_get_pkey_ctx(ctx)));
    if (identifier == engineNid(EOBJ_k_dstu4145le))
        return 2;
    const EVP_MD* md = EVP_MD_CTX_get0_md(ctx);
    if (!isGostSignatureId(identifier) || md == nullptr || EVP_MD_get_type(md) != engineNid(EOBJ_dstu34311)) {
        ORVANE_RAISE(DSTU_R_INVALID_DIGEST_TYPE);
        return 0;
    }
    if ((alg1 != nullptr && !X509_ALGOR_set0(alg1, OBJ_nid2obj(identifier), V_ASN1_UNDEF, nullptr))
        || (alg2 != nullptr && !X509_ALGOR_set0(alg2, OBJ_nid2obj(identifier), V_ASN1_UNDEF, nullptr))) {
        ORVANE_RAISE(ERR_R_ASN1_LIB);
        return 0;
    }
    return 3;
}

// The rating OpenSSL's own path gave these signatures while their identifiers named the digest:
// half the digest's bits.
int dstu_siginf_set(X509_SIG_INFO* siginf, const X509_ALGOR*, const ASN1_STRING*)
{
    const EVP_MD* md = EVP_get_digestbynid(engineNid(EOBJ_dstu34311));
    if (md == nullptr)
        return 0;
    X509_SIG_INFO_set(siginf, engineNid(EOBJ_dstu34311), engineNid(EOBJ_dstu4145le), EVP_MD_get_size(md) * 4, 0);
    return 1;
}

} // namespace

// X509_get_signature_info, and with it every check at an authentication level above 0, rates
// a signature whose identifier names no digest through a method of OpenSSL's own table, never
// an engine's. This method of that table carries the rating alone; key operations still find
// the engine's methods, which OpenSSL looks up first.
bool dstuRegisterSignatureRating()
{
    const int type = engineNid(EOBJ_dstu4145le);
    if (type == NID_undef)
        return false;
    if (EVP_PKEY_asn1_find(nullptr, type) != nullptr)
        return true;
    EVP_PKEY_ASN1_METHOD* m = EVP_PKEY_asn1_new(type, 0, "dstu4145le-signature-rating", "DSTU 4145 signature rating");
    if (m == nullptr)
        return false;
    EVP_PKEY_asn1_set_siginf(m, dstu_siginf_set);
    if (!EVP_PKEY_asn1_add0(m)) {
        EVP_PKEY_asn1_free(m);
        return false;
    }
    return true;
}

EVP_PKEY_ASN1_METHOD* dstuMakeAsn1Method(int nid)
{
    EngineObjectIndex idx = EOBJ_dstu4145le;
    for (EngineObjectIndex i : {EOBJ_dstu4145le, EOBJ_dstu4145be, EOBJ_k_dstu4145le})
        if (engineNid(i) == nid)
            idx = i;
    EVP_PKEY_ASN1_METHOD* m =
        EVP_PKEY_asn1_new(nid, 0, kEngineObjects[idx].shortName, kEngineObjects[idx].longName);
    if (m == nullptr)
        return nullptr;
    EVP_PKEY_asn1_set_param(m, dstu_asn1_param_decode, dstu_asn1_param_encode, nullptr, dstu_asn1_param_copy,
                            dstu_asn1_param_cmp, dstu_asn1_param_print);
    EVP_PKEY_asn1_set_private(m, dstu_asn1_priv_decode, dstu_asn1_priv_encode, dstu_asn1_priv_print);
    EVP_PKEY_asn1_set_public(m, dstu_asn1_pub_decode, dstu_asn1_pub_encode, dstu_asn1_pub_cmp, dstu_asn1_pub_print,
                             dstu_asn1_pkey_size, dstu_asn1_pkey_bits);
    EVP_PKEY_asn1_set_security_bits(m, dstu_asn1_pkey_bits);
    EVP_PKEY_asn1_set_free(m, dstu_asn1_pkey_free);
    EVP_PKEY_asn1_set_ctrl(m, idx == EOBJ_k_dstu4145le ? dstu_asn1_pkey_ctrl_kupyna : dstu_asn1_pkey_ctrl);
    EVP_PKEY_asn1_set_item(m, dstu_item_verify, dstu_item_sign);
    return m;
}

} // namespace orvane

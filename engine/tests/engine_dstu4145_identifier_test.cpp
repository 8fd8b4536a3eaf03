// DSTU 4145 keys under the little- and big-endian identifiers are one OpenSSL key type: the
// signature identifier of what is verified gives the byte order of its value, whichever
// identifier the key was read under, and what a key signs is named by its own identifier.
#include "engine/orvane_objects.h"
#include "engine/uadstu/dstu_key.h"

#include "engine/tests/bound_engine.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace orvane;
using enginetest::engine;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PctxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct ReqFree {
    void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
using Req = std::unique_ptr<X509_REQ, ReqFree>;

Pkey generate(EngineObjectIndex type, const char* curve)
{
    Pctx ctx(EVP_PKEY_CTX_new_id(engineNid(type), engine()));
    EVP_PKEY* k = nullptr;
    EXPECT_TRUE(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_CTX_ctrl_str(ctx.get(), "curve", curve) == 1
                && EVP_PKEY_keygen(ctx.get(), &k) == 1);
    return Pkey(k);
}

// The key's public part as a peer reads it: through its SubjectPublicKeyInfo.
Pkey publicOf(const EVP_PKEY* k)
{
    unsigned char* der = nullptr;
    const int len = i2d_PUBKEY(k, &der);
    const unsigned char* p = der;
    Pkey out(len > 0 ? d2i_PUBKEY(nullptr, &p, len) : nullptr);
    OPENSSL_free(der);
    return out;
}

// The same key written under the big-endian identifier, read back from its PKCS#8 form.
Pkey underBigEndian(const EVP_PKEY* le)
{
    DSTU_KEY_DATA* copy = dstu_key_new();
    EXPECT_TRUE(EC_KEY_copy(copy->ec, dstuKeyData(le)->ec));
    copy->bigEndian = true;
    Pkey be(EVP_PKEY_new());
    EXPECT_EQ(EVP_PKEY_assign(be.get(), engineNid(EOBJ_dstu4145le), copy), 1);
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(be.get());
    Pkey back(p8 ? EVP_PKCS82PKEY(p8) : nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);
    return back;
}

// A request for `subject`'s public key signed by `signer` with `md`; null when signing fails.
Req request(EVP_PKEY* subject, EVP_PKEY* signer, const EVP_MD* md)
{
    Req req(X509_REQ_new());
    X509_NAME* name = X509_REQ_get_subject_name(req.get());
    EXPECT_EQ(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("id"), -1,
                                         -1, 0),
              1);
    EXPECT_EQ(X509_REQ_set_pubkey(req.get(), subject), 1);
    if (X509_REQ_sign(req.get(), signer, md) <= 0)
        return nullptr;
    return req;
}

int signatureId(const X509_REQ* req)
{
    const X509_ALGOR* alg = nullptr;
    X509_REQ_get0_signature(req, nullptr, &alg);
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    return OBJ_obj2nid(obj);
}

// Names the request's signature by another identifier, and with reverse the value (an OCTET
// STRING in the BIT STRING) in the other byte order.
void relabel(X509_REQ* req, int identifier, bool reverse)
{
    const ASN1_BIT_STRING* sig = nullptr;
    const X509_ALGOR* alg = nullptr;
    X509_REQ_get0_signature(req, &sig, &alg);
    ASSERT_EQ(X509_ALGOR_set0(const_cast<X509_ALGOR*>(alg), OBJ_nid2obj(identifier), V_ASN1_UNDEF, nullptr), 1);
    if (!reverse)
        return;
    const unsigned char* p = ASN1_STRING_get0_data(sig);
    ASN1_OCTET_STRING* os = d2i_ASN1_OCTET_STRING(nullptr, &p, ASN1_STRING_length(sig));
    ASSERT_NE(os, nullptr);
    std::vector<unsigned char> value(ASN1_STRING_get0_data(os), ASN1_STRING_get0_data(os) + ASN1_STRING_length(os));
    std::reverse(value.begin(), value.end());
    ASSERT_EQ(ASN1_OCTET_STRING_set(os, value.data(), int(value.size())), 1);
    unsigned char* der = nullptr;
    const int len = i2d_ASN1_OCTET_STRING(os, &der);
    ASN1_OCTET_STRING_free(os);
    ASSERT_GT(len, 0);
    ASSERT_EQ(ASN1_BIT_STRING_set(const_cast<ASN1_BIT_STRING*>(sig), der, len), 1);
    OPENSSL_free(der);
}

const EVP_MD* digest(EngineObjectIndex idx) { return ENGINE_get_digest(engine(), engineNid(idx)); }

// Requests signed under either identifier over a key read under either one: the value is
// checked in the order its signature identifier names, so naming it by the other identifier
// fails until the value is reversed as well.
TEST(EngineDstu4145Identifiers, SignatureIdentifierGivesTheByteOrder)
{
    const int le = engineNid(EOBJ_dstu4145le), be = engineNid(EOBJ_dstu4145be);
    for (const char* curve : {"uacurve163", "uacurve257", "uacurve431"}) {
        Pkey keyLe = generate(EOBJ_dstu4145le, curve);
        ASSERT_TRUE(keyLe);
        Pkey keyBe = underBigEndian(keyLe.get());
        ASSERT_TRUE(keyBe);
        ASSERT_EQ(dstuKeyIdentifier(keyBe.get()), be);
        // One key type, two keys: each keeps its identifier, and the two are not one key.
        EXPECT_EQ(EVP_PKEY_get_id(keyBe.get()), le);
        EXPECT_NE(EVP_PKEY_eq(keyLe.get(), keyBe.get()), 1);
        for (EVP_PKEY* signer : {keyLe.get(), keyBe.get()}) {
            for (EVP_PKEY* subject : {keyLe.get(), keyBe.get()}) {
                const int own = dstuKeyIdentifier(signer), other = own == le ? be : le;
                SCOPED_TRACE(std::string(curve) + " signed under " + OBJ_nid2sn(own) + ", key under "
                             + OBJ_nid2sn(dstuKeyIdentifier(subject)));
                Pkey pub = publicOf(subject);
                ASSERT_TRUE(pub);
                EXPECT_EQ(dstuKeyIdentifier(pub.get()), dstuKeyIdentifier(subject));
                Req req = request(pub.get(), signer, digest(EOBJ_dstu34311));
                ASSERT_TRUE(req);
                EXPECT_EQ(signatureId(req.get()), own);
                EXPECT_EQ(X509_REQ_verify(req.get(), pub.get()), 1);
                relabel(req.get(), other, false);
                EXPECT_LE(X509_REQ_verify(req.get(), pub.get()), 0);
                relabel(req.get(), other, true);
                EXPECT_EQ(X509_REQ_verify(req.get(), pub.get()), 1);
                ERR_clear_error();
            }
        }
    }
}

// A signature identifier names its digest too: GOST 34.311-95 for dstu4145le/be, Kupyna-256
// for k_dstu4145le. Signing with the other digest is refused rather than mislabelled, and a
// Kupyna key's signature is no dstu4145le one.
TEST(EngineDstu4145Identifiers, DigestMustBeTheIdentifiers)
{
    Pkey keyLe = generate(EOBJ_dstu4145le, "uacurve233");
    Pkey keyBe = underBigEndian(keyLe.get());
    Pkey keyK = generate(EOBJ_k_dstu4145le, "uacurve233");
    ASSERT_TRUE(keyLe && keyBe && keyK);
    for (EVP_PKEY* k : {keyLe.get(), keyBe.get()}) {
        EXPECT_FALSE(request(k, k, digest(EOBJ_Dstu7564_256)));
        ERR_clear_error();
    }
    EXPECT_FALSE(request(keyK.get(), keyK.get(), digest(EOBJ_dstu34311)));
    ERR_clear_error();
    Req req = request(keyK.get(), keyK.get(), digest(EOBJ_Dstu7564_256));
    ASSERT_TRUE(req);
    EXPECT_EQ(signatureId(req.get()), engineNid(EOBJ_k_dstu4145le));
    EXPECT_EQ(X509_REQ_verify(req.get(), keyK.get()), 1);
    relabel(req.get(), engineNid(EOBJ_dstu4145le), false);
    EXPECT_LE(X509_REQ_verify(req.get(), keyK.get()), 0);
    ERR_clear_error();
}

// OpenSSL rates a certificate's signature for authentication levels (X509_get_signature_info):
// under either identifier it keeps the rating of its digest, GOST 34.311-95, 128 bits.
TEST(EngineDstu4145Identifiers, SignaturesKeepTheirSecurityRating)
{
    Pkey keyLe = generate(EOBJ_dstu4145le, "uacurve257");
    Pkey keyBe = underBigEndian(keyLe.get());
    ASSERT_TRUE(keyLe && keyBe);
    for (EVP_PKEY* k : {keyLe.get(), keyBe.get()}) {
        std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), X509_free);
        ASSERT_EQ(X509_set_version(cert.get(), 2), 1);
        ASSERT_EQ(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1), 1);
        ASSERT_TRUE(X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0));
        ASSERT_TRUE(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600));
        ASSERT_EQ(X509_set_pubkey(cert.get(), k), 1);
        ASSERT_GT(X509_sign(cert.get(), k, digest(EOBJ_dstu34311)), 0);
        int mdnid = 0, pknid = 0, secbits = 0;
        uint32_t flags = 0;
        ASSERT_EQ(X509_get_signature_info(cert.get(), &mdnid, &pknid, &secbits, &flags), 1);
        EXPECT_EQ(mdnid, engineNid(EOBJ_dstu34311));
        EXPECT_EQ(pknid, engineNid(EOBJ_dstu4145le));
        EXPECT_EQ(secbits, 128);
        EXPECT_EQ(X509_verify(cert.get(), k), 1);
    }
}

} // namespace

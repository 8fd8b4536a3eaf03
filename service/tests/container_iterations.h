#pragma once
// PKCS#12 containers whose iteration counts no exporter writes, made from one the openssl tool
// exported: the openssl tool itself would spend the counts to write them (and sets the MAC's
// and the parts' alike), so the counts are set here in its DER, everything else kept.
#include <QByteArray>

#include <openssl/asn1t.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <optional>

namespace testcontainers {

// The DER of `p12` when `ok`, else nothing; `p12` is freed either way.
inline QByteArray derOf(PKCS12* p12, bool ok)
{
    unsigned char* der = nullptr;
    const int n = ok ? i2d_PKCS12(p12, &der) : 0;
    PKCS12_free(p12);
    QByteArray out = n > 0 ? QByteArray(reinterpret_cast<const char*>(der), n) : QByteArray();
    OPENSSL_free(der);
    return out;
}

// The key derivation of the encryption `alg` (PBKDF2 under PBES2, or a PKCS#12 or PKCS#5 v1
// scheme) set to `count` iterations.
inline bool setDerivationCount(X509_ALGOR* alg, long long count)
{
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    bool ok = false;
    if (OBJ_obj2nid(obj) == NID_pbes2) {
        auto* p = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
        auto* kdf = p ? static_cast<PBKDF2PARAM*>(
                            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p->keyfunc->parameter))
                      : nullptr;
        ok = kdf && ASN1_INTEGER_set_int64(kdf->iter, count) == 1 &&
             ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf, &p->keyfunc->parameter) &&
             ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), p, &alg->parameter);
        PBKDF2PARAM_free(kdf);
        PBE2PARAM_free(p);
    } else {
        auto* p = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter));
        ok = p && ASN1_INTEGER_set_int64(p->iter, count) == 1 &&
             ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), p, &alg->parameter);
        PBEPARAM_free(p);
    }
    return ok;
}

// `der` with its MAC's count set to `mac` (its MAC then no longer checks out: computing it would
// spend the count), and each encrypted part's key derivation set to `keys` (the MAC then made
// anew under `password` with its own count, so only the count is out of the ordinary). Empty
// when `der` is not such a container.
inline QByteArray withIterations(const QByteArray& der, std::optional<long long> mac, std::optional<long long> keys,
                                 const QByteArray& password)
{
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &in, long(der.size()));
    if (!p12)
        return {};
    bool ok = true;
    if (keys) {
        STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
        ok = safes != nullptr;
        for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
            PKCS7* safe = sk_PKCS7_value(safes, i);
            if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted) {
                ok = setDerivationCount(safe->d.encrypted->enc_data->algorithm, *keys);
                continue;
            }
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
            ok = bags != nullptr;
            for (int j = 0; ok && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
                PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
                    continue;
                X509_ALGOR* alg = nullptr;
                X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &alg, nullptr);
                ok = setDerivationCount(alg, *keys);
            }
            PKCS7* repacked = ok ? PKCS12_pack_p7data(bags) : nullptr;
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
            ok = repacked != nullptr;
            if (ok) {
                PKCS7_free(safe);
                sk_PKCS7_set(safes, i, repacked);
            }
        }
        const ASN1_INTEGER* count = nullptr;
        const X509_ALGOR* macAlg = nullptr;
        PKCS12_get0_mac(nullptr, &macAlg, nullptr, &count, p12);
        const ASN1_OBJECT* macObj = nullptr;
        if (macAlg)
            X509_ALGOR_get0(&macObj, nullptr, nullptr, macAlg);
        const EVP_MD* md = macObj ? EVP_get_digestbyobj(macObj) : nullptr;
        ok = ok && PKCS12_pack_authsafes(p12, safes) == 1 &&
             (!md || PKCS12_set_mac(p12, password.constData(), int(password.size()), nullptr, 0,
                                    int(ASN1_INTEGER_get(count)), md) == 1);
        sk_PKCS7_pop_free(safes, PKCS7_free);
    }
    if (ok && mac) {
        const ASN1_INTEGER* count = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &count, p12);
        ok = count && ASN1_INTEGER_set_int64(const_cast<ASN1_INTEGER*>(count), *mac) == 1;
    }
    return derOf(p12, ok);
}

} // namespace testcontainers

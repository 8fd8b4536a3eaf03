#include "pkcs12_parser.h"

#include <QtGlobal>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstring>

namespace
{

constexpr const char* kSourceFile = "client/password/pkcs12/pkcs12_parser";

void pushError(const char* function, int line, int reason)
{
    ERR_new();
    ERR_set_debug(kSourceFile, line, function);
    ERR_set_error(ERR_LIB_PKCS12, reason, nullptr);
}

struct Found {
    STACK_OF(EVP_PKEY)* keys = nullptr;
    STACK_OF(X509)* certificates = nullptr;
};

bool takeKey(Found& found, const PKCS8_PRIV_KEY_INFO* p8)
{
    EVP_PKEY* key = p8 ? EVP_PKCS82PKEY(p8) : nullptr;
    if (key == nullptr || !sk_EVP_PKEY_push(found.keys, key)) {
        EVP_PKEY_free(key);
        return false;
    }
    return true;
}

bool parseBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, Found& found, int depth);

bool parseBag(const PKCS12_SAFEBAG* bag, const char* password, Found& found, int depth)
{
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
    case NID_keyBag:
        return takeKey(found, PKCS12_SAFEBAG_get0_p8inf(bag));
    case NID_pkcs8ShroudedKeyBag: {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, password, -1);
        const bool taken = takeKey(found, p8);
        PKCS8_PRIV_KEY_INFO_free(p8);
        return taken;
    }
    case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
            return true;
        X509* certificate = PKCS12_SAFEBAG_get1_cert(bag);
        if (certificate == nullptr)
            return false;
        const ASN1_TYPE* keyId = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
        bool ok = true;
        if (keyId != nullptr && keyId->type == V_ASN1_OCTET_STRING)
            ok = X509_keyid_set1(certificate, keyId->value.octet_string->data, keyId->value.octet_string->length);
        char* alias = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag));
        if (ok && alias != nullptr)
            ok = X509_alias_set1(certificate, reinterpret_cast<const unsigned char*>(alias), -1);
        OPENSSL_free(alias);
        if (!ok || !sk_X509_push(found.certificates, certificate)) {
            X509_free(certificate);
            return false;
        }
        return true;
    }
    case NID_safeContentsBag:
        // Nested contents are walked the same way; the depth bound keeps a hostile file finite.
        return depth < 8 && parseBags(PKCS12_SAFEBAG_get0_safes(bag), password, found, depth + 1);
    default:
        return true;
    }
}

bool parseBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, Found& found, int depth)
{
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        if (!parseBag(sk_PKCS12_SAFEBAG_value(bags, i), password, found, depth))
            return false;
    }
    return true;
}

} // namespace

void setPkcs12ErrorText(char* buffer, const char* text)
{
    if (buffer == nullptr)
        return;
    std::strncpy(buffer, text, kPkcs12ErrorTextSize - 1);
    buffer[kPkcs12ErrorTextSize - 1] = '\0';
}

int dstu_PKCS12_parse(PKCS12* p12, const char* password, EVP_PKEY** key, STACK_OF(EVP_PKEY) * *otherKeys,
                      X509** certificate, STACK_OF(X509) * *otherCertificates, char* errorText)
{
    if (key)
        *key = nullptr;
    if (certificate)
        *certificate = nullptr;
    if (otherKeys)
        *otherKeys = nullptr;
    if (otherCertificates)
        *otherCertificates = nullptr;
    if (p12 == nullptr) {
        pushError(__func__, __LINE__, PKCS12_R_INVALID_NULL_PKCS12_POINTER);
        setPkcs12ErrorText(errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "NULL pointer exception to PKCS12 struct"));
        return 0;
    }
    // An empty password may have been used as no password at all or as the empty string.
    bool verified = false;
    if (password == nullptr || *password == '\0') {
        if (PKCS12_verify_mac(p12, nullptr, 0)) {
            password = nullptr;
            verified = true;
        } else if (PKCS12_verify_mac(p12, "", 0)) {
            password = "";
            verified = true;
        }
    } else {
        verified = PKCS12_verify_mac(p12, password, -1) == 1;
    }
    if (!verified) {
        pushError(__func__, __LINE__, PKCS12_R_MAC_VERIFY_FAILURE);
        setPkcs12ErrorText(errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Invalid password"));
        return 0;
    }

    Found found;
    found.certificates = sk_X509_new_null();
    if (found.certificates == nullptr) {
        setPkcs12ErrorText(errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Not enough memory to store certs"));
        return 0;
    }
    found.keys = sk_EVP_PKEY_new_null();
    if (found.keys == nullptr) {
        sk_X509_free(found.certificates);
        setPkcs12ErrorText(errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Not enough memory to store keys"));
        return 0;
    }
    auto release = [&found]() {
        sk_EVP_PKEY_pop_free(found.keys, EVP_PKEY_free);
        sk_X509_pop_free(found.certificates, X509_free);
    };

    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    bool parsed = safes != nullptr;
    for (int i = 0; parsed && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        switch (OBJ_obj2nid(p7->type)) {
        case NID_pkcs7_data:
            bags = PKCS12_unpack_p7data(p7);
            break;
        case NID_pkcs7_encrypted:
            bags = PKCS12_unpack_p7encdata(p7, password, -1);
            break;
        default:
            continue;
        }
        parsed = bags != nullptr && parseBags(bags, password, found, 0);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    if (!parsed) {
        release();
        pushError(__func__, __LINE__, PKCS12_R_PARSE_ERROR);
        setPkcs12ErrorText(errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Failed to parse PKCS12 file (.pfx)"));
        return 0;
    }

    // The first certificate whose public key matches a key makes the pair.
    for (int k = 0; k < sk_EVP_PKEY_num(found.keys); ++k) {
        EVP_PKEY* candidate = sk_EVP_PKEY_value(found.keys, k);
        int match = -1;
        for (int c = 0; match < 0 && c < sk_X509_num(found.certificates); ++c) {
            ERR_set_mark();
            if (X509_check_private_key(sk_X509_value(found.certificates, c), candidate) == 1)
                match = c;
            ERR_pop_to_mark();
        }
        if (match >= 0) {
            EVP_PKEY* pairedKey = sk_EVP_PKEY_delete(found.keys, k);
            X509* pairedCertificate = sk_X509_delete(found.certificates, match);
            if (key)
                *key = pairedKey;
            else
                EVP_PKEY_free(pairedKey);
            if (certificate)
                *certificate = pairedCertificate;
            else
                X509_free(pairedCertificate);
            break;
        }
    }
    if (otherKeys) {
        *otherKeys = found.keys;
        found.keys = nullptr;
    }
    if (otherCertificates) {
        *otherCertificates = found.certificates;
        found.certificates = nullptr;
    }
    release();
    return 1;
}

namespace
{

bool isDstuNid(int nid)
{
    switch (nid) {
    case NID_dstu28147:
    case NID_dstu28147_ofb:
    case NID_dstu28147_cfb:
    case NID_dstu28147_wrap:
    case NID_dstu34311:
    case NID_hmacWithDstu34311:
        return true;
    default:
        return false;
    }
}

// The scheme, PRF and cipher of a password-based algorithm.
bool algorithmNeedsDstu(const X509_ALGOR* algorithm)
{
    if (algorithm == nullptr)
        return false;
    const int scheme = OBJ_obj2nid(algorithm->algorithm);
    if (isDstuNid(scheme))
        return true;
    if (scheme != NID_pbes2)
        return false;
    bool dstu = false;
    auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
    if (pbe2 != nullptr) {
        dstu = isDstuNid(OBJ_obj2nid(pbe2->encryption->algorithm));
        if (OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2) {
            auto* kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
            if (kdf != nullptr && kdf->prf != nullptr)
                dstu = dstu || isDstuNid(OBJ_obj2nid(kdf->prf->algorithm));
            PBKDF2PARAM_free(kdf);
        }
    }
    PBE2PARAM_free(pbe2);
    return dstu;
}

} // namespace

bool pkcs12NeedsDstuAlgorithms(PKCS12* p12)
{
    if (p12 == nullptr)
        return false;
    const X509_ALGOR* macAlgorithm = nullptr;
    PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, nullptr, p12);
    if (macAlgorithm != nullptr && isDstuNid(OBJ_obj2nid(macAlgorithm->algorithm)))
        return true;
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    bool dstu = false;
    for (int i = 0; !dstu && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_encrypted) {
            dstu = algorithmNeedsDstu(safe->d.encrypted->enc_data->algorithm);
        } else if (type == NID_pkcs7_data) {
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
            for (int b = 0; !dstu && b < sk_PKCS12_SAFEBAG_num(bags); ++b) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, b);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
                    continue;
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                dstu = algorithmNeedsDstu(algorithm);
            }
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        }
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    ERR_clear_error();
    return dstu;
}

bool pkcs12FileNeedsDstuAlgorithms(const char* path)
{
    BIO* in = path ? BIO_new_file(path, "rb") : nullptr;
    PKCS12* p12 = in ? d2i_PKCS12_bio(in, nullptr) : nullptr;
    BIO_free(in);
    const bool dstu = pkcs12NeedsDstuAlgorithms(p12);
    PKCS12_free(p12);
    ERR_clear_error();
    return dstu;
}

bool pkcs12FileHoldsOnlyRequest(const char* path, const char* password)
{
    BIO* in = path ? BIO_new_file(path, "rb") : nullptr;
    PKCS12* p12 = in ? d2i_PKCS12_bio(in, nullptr) : nullptr;
    BIO_free(in);
    EVP_PKEY* key = nullptr;
    STACK_OF(EVP_PKEY)* otherKeys = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    const bool read = p12 && dstu_PKCS12_parse(p12, password, &key, &otherKeys, &certificate, &others, nullptr) == 1;
    // A key without a certificate to pair with is left among the other keys.
    const bool onlyKey = read && (key || sk_EVP_PKEY_num(otherKeys) > 0) && !certificate && sk_X509_num(others) <= 0;
    EVP_PKEY_free(key);
    sk_EVP_PKEY_pop_free(otherKeys, EVP_PKEY_free);
    X509_free(certificate);
    sk_X509_pop_free(others, X509_free);
    PKCS12_free(p12);
    ERR_clear_error();
    return onlyKey;
}

bool pkcs12FileChain(const char* path, const char* password, std::string& pem)
{
    pem.clear();
    BIO* in = path ? BIO_new_file(path, "rb") : nullptr;
    PKCS12* p12 = in ? d2i_PKCS12_bio(in, nullptr) : nullptr;
    BIO_free(in);
    STACK_OF(X509)* others = nullptr;
    bool read = p12 && dstu_PKCS12_parse(p12, password, nullptr, nullptr, nullptr, &others, nullptr) == 1;
    BIO* out = read ? BIO_new(BIO_s_mem()) : nullptr;
    for (int i = 0; out && read && i < sk_X509_num(others); ++i)
        read = PEM_write_bio_X509(out, sk_X509_value(others, i)) == 1;
    if (out && read) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        pem.assign(data, size_t(length));
    }
    BIO_free(out);
    sk_X509_pop_free(others, X509_free);
    PKCS12_free(p12);
    ERR_clear_error();
    return read;
}

Pkcs12PasswordCheck pkcs12FilePasswordCheck(const char* path, const char* password)
{
    BIO* in = path ? BIO_new_file(path, "rb") : nullptr;
    PKCS12* p12 = in ? d2i_PKCS12_bio(in, nullptr) : nullptr;
    BIO_free(in);
    Pkcs12PasswordCheck result = Pkcs12PasswordCheck::Unknown;
    const X509_ALGOR* macAlgorithm = nullptr;
    if (p12 && PKCS12_mac_present(p12))
        PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, nullptr, p12);
    const ASN1_OBJECT* macDigest = nullptr;
    if (macAlgorithm)
        X509_ALGOR_get0(&macDigest, nullptr, nullptr, macAlgorithm);
    const char* digestName = macDigest ? OBJ_nid2sn(OBJ_obj2nid(macDigest)) : nullptr;
    EVP_MD* fetched = digestName ? EVP_MD_fetch(nullptr, digestName, nullptr) : nullptr;
    const bool macComputable = fetched || (macDigest && EVP_get_digestbyobj(macDigest));
    EVP_MD_free(fetched);
    if (macComputable) {
        char errorText[kPkcs12ErrorTextSize] = {};
        if (dstu_PKCS12_parse(p12, password, nullptr, nullptr, nullptr, nullptr, errorText) == 1)
            result = Pkcs12PasswordCheck::Opens;
        else if (std::strcmp(errorText, "Invalid password") == 0)
            result = Pkcs12PasswordCheck::Refused;
    }
    PKCS12_free(p12);
    ERR_clear_error();
    return result;
}

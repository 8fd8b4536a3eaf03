#include "dstu_pkcs12_npass.h"

#include "DSTU_pkcs.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <climits>

namespace
{

constexpr const char* kSourceFile = "client/password/pkcs12/dstu_pkcs12_npass";

void pushError(const char* function, int line, int reason)
{
    ERR_new();
    ERR_set_debug(kSourceFile, line, function);
    ERR_set_error(ERR_LIB_PKCS12, reason, nullptr);
}

// A password-based algorithm like the old one: the same scheme, pseudo-random function, cipher,
// iteration count and salt length, with a new salt (and IV). Null for what is not understood,
// e.g. PBKDF2 with a salt other than an OCTET STRING.
X509_ALGOR* freshAlgorithm(const X509_ALGOR* old)
{
    const int scheme = OBJ_obj2nid(old->algorithm);
    X509_ALGOR* fresh = nullptr;
    if (scheme == NID_pbes2) {
        auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), old->parameter));
        if (pbe2 != nullptr && OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2) {
            auto* kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
            const EVP_CIPHER* cipher = EVP_get_cipherbynid(OBJ_obj2nid(pbe2->encryption->algorithm));
            if (kdf != nullptr && kdf->salt->type == V_ASN1_OCTET_STRING && cipher != nullptr) {
                const int prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
                const long iterations = ASN1_INTEGER_get(kdf->iter);
                const int saltLength = kdf->salt->value.octet_string->length;
                if (iterations > 0 && iterations <= INT_MAX && saltLength > 0)
                    fresh = PKCS5_pbe2_set_iv(cipher, static_cast<int>(iterations), nullptr, saltLength, nullptr, prf);
            }
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(pbe2);
    } else {
        auto* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), old->parameter));
        if (pbe != nullptr) {
            const long iterations = pbe->iter ? ASN1_INTEGER_get(pbe->iter) : 1;
            if (iterations > 0 && iterations <= INT_MAX && pbe->salt->length > 0)
                fresh = PKCS5_pbe_set(scheme, static_cast<int>(iterations), nullptr, pbe->salt->length);
        }
        PBEPARAM_free(pbe);
    }
    return fresh;
}

bool reencryptKeyBag(PKCS12_SAFEBAG* bag, const char* oldPassword, const char* newPassword)
{
    if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
        return true;
    auto* sig = const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag));
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_getm(sig, &algorithm, &data);
    X509_ALGOR* freshPbe = freshAlgorithm(algorithm);
    if (freshPbe == nullptr)
        return false;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, oldPassword, -1);
    if (p8 == nullptr) {
        X509_ALGOR_free(freshPbe);
        return false;
    }
    X509_SIG* fresh = dstu_PKCS12_item_i2d_encrypt(newPassword, -1, p8, freshPbe);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (fresh == nullptr) {
        X509_ALGOR_free(freshPbe);
        return false;
    }
    // The bag keeps its attributes; only its encrypted value changes.
    const X509_ALGOR* freshAlgorithm = nullptr;
    const ASN1_OCTET_STRING* freshData = nullptr;
    X509_SIG_get0(fresh, &freshAlgorithm, &freshData);
    const bool ok = X509_ALGOR_copy(algorithm, freshAlgorithm) && ASN1_STRING_copy(data, freshData);
    X509_SIG_free(fresh);
    return ok;
}

// Encrypted data under an algorithm like the old content's.
PKCS7* packEncrypted(const X509_ALGOR* old, const char* password, STACK_OF(PKCS12_SAFEBAG) * bags)
{
    X509_ALGOR* pbe = freshAlgorithm(old);
    PKCS7* p7 = pbe ? PKCS7_new() : nullptr;
    if (p7 == nullptr || !PKCS7_set_type(p7, NID_pkcs7_encrypted)) {
        PKCS7_free(p7);
        X509_ALGOR_free(pbe);
        return nullptr;
    }
    PKCS7_ENC_CONTENT* content = p7->d.encrypted->enc_data;
    X509_ALGOR_free(content->algorithm);
    content->algorithm = pbe;
    ASN1_OCTET_STRING_free(content->enc_data);
    content->enc_data = PKCS12_item_i2d_encrypt(pbe, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password, -1, bags, 1);
    if (content->enc_data == nullptr) {
        PKCS7_free(p7);
        return nullptr;
    }
    return p7;
}

// The new list of contents, or null.
STACK_OF(PKCS7) * reencryptContents(PKCS12* p12, const char* oldPassword, const char* newPassword)
{
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    STACK_OF(PKCS7)* fresh = sk_PKCS7_new_null();
    bool ok = safes != nullptr && fresh != nullptr;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes, i);
        const int type = OBJ_obj2nid(p7->type);
        STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
        if (type == NID_pkcs7_data) {
            bags = PKCS12_unpack_p7data(p7);
        } else if (type == NID_pkcs7_encrypted) {
            bags = PKCS12_unpack_p7encdata(p7, oldPassword, -1);
        } else {
            continue;
        }
        ok = ok && bags != nullptr;
        for (int b = 0; ok && b < sk_PKCS12_SAFEBAG_num(bags); ++b)
            ok = reencryptKeyBag(sk_PKCS12_SAFEBAG_value(bags, b), oldPassword, newPassword);
        PKCS7* packed = nullptr;
        if (ok && type == NID_pkcs7_data)
            packed = PKCS12_pack_p7data(bags);
        else if (ok)
            packed = packEncrypted(p7->d.encrypted->enc_data->algorithm, newPassword, bags);
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        ok = ok && packed != nullptr && sk_PKCS7_push(fresh, packed);
        if (!ok)
            PKCS7_free(packed);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    if (!ok) {
        sk_PKCS7_pop_free(fresh, PKCS7_free);
        return nullptr;
    }
    return fresh;
}

struct MacParameters {
    const EVP_MD* digest = nullptr;
    int saltLength = 0;
    int iterations = 1;
};

bool readMac(PKCS12* p12, MacParameters& out)
{
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, &algorithm, &salt, &iterations, p12);
    if (algorithm == nullptr || salt == nullptr)
        return false;
    out.digest = EVP_get_digestbynid(OBJ_obj2nid(algorithm->algorithm));
    out.saltLength = salt->length;
    out.iterations = iterations ? static_cast<int>(ASN1_INTEGER_get(iterations)) : 1;
    return out.digest != nullptr && out.iterations > 0;
}

bool setMac(PKCS12* p12, const char* password, MacParameters& mac)
{
    // A new salt of the old length.
    return PKCS12_set_mac(p12, password, -1, nullptr, mac.saltLength, mac.iterations, mac.digest) == 1;
}

} // namespace

int dstu_PKCS12_newpass(PKCS12* p12, const char* oldPassword, const char* newPassword)
{
    if (p12 == nullptr) {
        pushError(__func__, __LINE__, PKCS12_R_INVALID_NULL_PKCS12_POINTER);
        return 0;
    }
    // An empty old password may have been used as no password at all or as the empty string.
    if (oldPassword == nullptr || *oldPassword == '\0')
        oldPassword = PKCS12_verify_mac(p12, nullptr, 0) ? nullptr : "";
    if (!PKCS12_verify_mac(p12, oldPassword, -1)) {
        pushError(__func__, __LINE__, PKCS12_R_MAC_VERIFY_FAILURE);
        return 0;
    }
    MacParameters mac;
    STACK_OF(PKCS7)* previous = PKCS12_unpack_authsafes(p12);
    STACK_OF(PKCS7)* fresh = previous && readMac(p12, mac) ? reencryptContents(p12, oldPassword, newPassword) : nullptr;
    bool ok = fresh != nullptr;
    if (ok) {
        // The MAC keeps its digest, salt length and iteration count; on failure the old contents
        // and MAC are put back.
        ok = PKCS12_pack_authsafes(p12, fresh) && setMac(p12, newPassword, mac);
        if (!ok) {
            PKCS12_pack_authsafes(p12, previous);
            setMac(p12, oldPassword, mac);
        }
    }
    sk_PKCS7_pop_free(fresh, PKCS7_free);
    sk_PKCS7_pop_free(previous, PKCS7_free);
    if (!ok) {
        pushError(__func__, __LINE__, PKCS12_R_PARSE_ERROR);
        return 0;
    }
    return 1;
}

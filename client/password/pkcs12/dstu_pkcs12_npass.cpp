#include "dstu_pkcs12_npass.h"

#include "DSTU_pkcs.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr const char* kSourceFile = "client/password/pkcs12/dstu_pkcs12_npass";

void pushError(const char* function, int line, int reason)
{
    ERR_new();
    ERR_set_debug(kSourceFile, line, function);
    ERR_set_error(ERR_LIB_PKCS12, reason, nullptr);
}

struct PbeParameters {
    int algorithm = NID_undef; // PBES2 or the older PBE
    int prf = NID_undef;       // PBKDF2's pseudo-random function
    int iterations = 0;
    int saltLength = 0;
};

// What the new encryption keeps of the old: iteration count, salt length and the family of the
// pseudo-random function. PBKDF2 with a salt other than an OCTET STRING is not understood.
bool readPbe(const X509_ALGOR* algorithm, PbeParameters& out)
{
    out.algorithm = OBJ_obj2nid(algorithm->algorithm);
    bool ok = false;
    if (out.algorithm == NID_pbes2) {
        auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        if (pbe2 != nullptr && OBJ_obj2nid(pbe2->keyfunc->algorithm) == NID_id_pbkdf2) {
            auto* kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
            if (kdf != nullptr && kdf->salt->type == V_ASN1_OCTET_STRING) {
                out.prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
                out.iterations = static_cast<int>(ASN1_INTEGER_get(kdf->iter));
                out.saltLength = kdf->salt->value.octet_string->length;
                ok = out.iterations > 0;
            }
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(pbe2);
    } else {
        auto* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
        if (pbe != nullptr) {
            out.iterations = pbe->iter ? static_cast<int>(ASN1_INTEGER_get(pbe->iter)) : 1;
            out.saltLength = pbe->salt->length;
            ok = out.iterations > 0;
        }
        PBEPARAM_free(pbe);
    }
    return ok;
}

int newCipherNid(const PbeParameters& pbe)
{
    return pbe.prf == NID_hmacWithDstu34311 ? NID_dstu28147_cfb : NID_des_ede3_cbc;
}

bool reencryptKeyBag(PKCS12_SAFEBAG* bag, const char* oldPassword, const char* newPassword)
{
    if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
        return true;
    auto* sig = const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag));
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_getm(sig, &algorithm, &data);
    PbeParameters pbe;
    if (!readPbe(algorithm, pbe))
        return false;
    PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, oldPassword, -1);
    if (p8 == nullptr)
        return false;
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(newCipherNid(pbe));
    if (cipher == nullptr) {
        char reason[256] = {};
        ERR_error_string_n(ERR_peek_last_error(), reason, sizeof(reason));
        std::printf("cipher == NULL: %s\n", reason);
        PKCS8_PRIV_KEY_INFO_free(p8);
        return false;
    }
    X509_SIG* fresh =
        dstu_PKCS8_encrypt(-1, cipher, newPassword, -1, nullptr, pbe.saltLength, pbe.iterations, p8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (fresh == nullptr)
        return false;
    // The bag keeps its attributes; only its encrypted value changes.
    const X509_ALGOR* freshAlgorithm = nullptr;
    const ASN1_OCTET_STRING* freshData = nullptr;
    X509_SIG_get0(fresh, &freshAlgorithm, &freshData);
    const bool ok = X509_ALGOR_copy(algorithm, freshAlgorithm) && ASN1_STRING_copy(data, freshData);
    X509_SIG_free(fresh);
    return ok;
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
        PbeParameters pbe;
        if (type == NID_pkcs7_data) {
            bags = PKCS12_unpack_p7data(p7);
        } else if (type == NID_pkcs7_encrypted) {
            ok = readPbe(p7->d.encrypted->enc_data->algorithm, pbe);
            if (ok)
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
            packed = dstu_PKCS12_pack_p7encdata(newCipherNid(pbe), newPassword, -1, nullptr, kDstuPkcs12SaltLength,
                                                pbe.iterations, bags);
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
    std::vector<unsigned char> salt;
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
    out.salt.assign(salt->data, salt->data + salt->length);
    out.iterations = iterations ? static_cast<int>(ASN1_INTEGER_get(iterations)) : 1;
    return out.digest != nullptr && out.iterations > 0;
}

bool setMac(PKCS12* p12, const char* password, MacParameters& mac)
{
    return PKCS12_set_mac(p12, password, -1, mac.salt.data(), static_cast<int>(mac.salt.size()), mac.iterations,
                          mac.digest) == 1;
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
        // The MAC keeps its digest, salt and iteration count; on failure the old contents and MAC
        // are put back.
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

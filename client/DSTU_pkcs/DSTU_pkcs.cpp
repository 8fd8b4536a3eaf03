/*
 * Creates password-protected key containers in two ways. dstu_PKCS12_create collects key and
 * certificate bags, packs each stack into a PKCS7 content, joins the contents and puts a MAC over
 * them. dstu_PKCS8_encrypt builds a PBES2 algorithm and passes it with the key through
 * dstu_PKCS12_item_i2d_encrypt, dstu_PKCS12_pbe_crypt and dstu_PKCS8_set0_pbe. Cipher, digest and
 * PRF are looked up in OpenSSL by NID at each use, so they must be registered before these calls.
 * Errors go to OpenSSL's queue, while dstu_PKCS12_create also leaves a text in g_lastError.
 */
#include "DSTU_pkcs.h"

#include <QtGlobal>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>

#include <cstring>

namespace
{

constexpr const char* kSourceFile = "client/DSTU_pkcs/DSTU_pkcs";

// One buffer for the whole process. Success does not clear it, so the text means something only
// right after dstu_PKCS12_create has returned null.
char g_lastError[1024] = {};

void setLastError(const char* text)
{
    // strncpy writes no terminator when the text fills the 1023 bytes it may use, hence the
    // explicit zero in the last byte.
    std::strncpy(g_lastError, text, sizeof(g_lastError) - 1);
    g_lastError[sizeof(g_lastError) - 1] = '\0';
}

void pushError(const char* function, int line, int library, int reason)
{
    // ERR_new opens the record that the next two calls fill, so the order matters. Function and
    // line come in as arguments because the place of interest is the caller's, not this helper's.
    ERR_new();
    ERR_set_debug(kSourceFile, line, function);
    ERR_set_error(library, reason, nullptr);
}

// A macro, so that __func__ and __LINE__ expand where the error is raised.
#define DSTU_PKCS_ERROR(reason) pushError(__func__, __LINE__, ERR_LIB_PKCS12, reason)

int passwordLengthOf(const char* password, int length)
{
    // A null password counts as empty whatever length is given. A negative length means the text
    // is zero-terminated: ("abc", -1) gives 3, ("abc", 2) gives 2.
    if (password == nullptr)
        return 0;
    return length < 0 ? static_cast<int>(std::strlen(password)) : length;
}

const EVP_CIPHER* containerCipher() { return EVP_get_cipherbynid(NID_dstu28147_cfb); }
const EVP_MD* containerDigest() { return EVP_get_digestbynid(NID_dstu34311); }

bool prfRegistered()
{
    return EVP_PBE_find(EVP_PBE_TYPE_PRF, NID_hmacWithDstu34311, nullptr, nullptr, nullptr) == 1;
}

// The hexadecimal digit of a character as the key identifier reads it ('0'-'9', 'a'-'f', 'A'-'F';
// other characters give whatever the formula gives, with C's rules for negative char values).
int keyIdDigit(char c)
{
    const int v = static_cast<int>(c);
    // Works for both letter cases because they differ by 32. '9' is 57: 57 % 32 = 25, plus 9 is
    // 34, % 25 = 9. 'a' is 97 and 'A' is 65: both leave 1, plus 9 is 10.
    return ((v % 32) + 9) % 25;
}

} // namespace

const char* dstu_pkcs_last_error() { return g_lastError; }

bool dstuContainerAlgorithmsAvailable()
{
    return containerCipher() != nullptr && containerDigest() != nullptr && prfRegistered();
}

unsigned char* dstu_PKCS12_pbe_crypt(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                                     const unsigned char* input, int inputLength, unsigned char** output,
                                     int* outputLength, int encrypt)
{
    // Cleared before anything can fail: dstu_PKCS12_item_i2d_encrypt ignores the return value and
    // judges success by the output pointer alone.
    if (output)
        *output = nullptr;
    if (outputLength)
        *outputLength = 0;
    if (algorithm == nullptr || input == nullptr || inputLength < 0) {
        DSTU_PKCS_ERROR(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) {
        DSTU_PKCS_ERROR(ERR_R_EVP_LIB);
        return nullptr;
    }
    int cipherNid = -1;
    int digestNid = -1;
    EVP_PBE_KEYGEN* keygen = nullptr;
    const int algorithmNid = algorithm->algorithm ? OBJ_obj2nid(algorithm->algorithm) : NID_undef;
    // A missing or unknown algorithm identifier becomes NID_undef, which the lookup refuses, so it
    // ends in this branch together with the unregistered ones.
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, algorithmNid, &cipherNid, &digestNid, &keygen) || keygen == nullptr) {
        char name[80] = "NULL";
        if (algorithm->algorithm)
            OBJ_obj2txt(name, sizeof(name), algorithm->algorithm, 0);
        pushError(__func__, __LINE__, ERR_LIB_EVP, EVP_R_UNKNOWN_PBE_ALGORITHM);
        ERR_add_error_data(2, "TYPE=", name);
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    // PBES2 takes cipher and PRF from its parameters; the older PBEs name their own cipher and
    // digest, and only where they name none do the container's algorithms stand in.
    const EVP_CIPHER* cipher = cipherNid == -1 ? containerCipher() : EVP_get_cipherbynid(cipherNid);
    const EVP_MD* digest = digestNid == -1 ? containerDigest() : EVP_get_digestbynid(digestNid);
    const int length = passwordLengthOf(password, passwordLength);
    // Derives key and IV from the password and the algorithm's parameters and initialises ctx with
    // them; encrypt chooses the direction for the update and final calls below.
    if (!keygen(ctx, password, length, algorithm->parameter, cipher, digest, encrypt)) {
        DSTU_PKCS_ERROR(PKCS12_R_PKCS12_CIPHERFINAL_ERROR);
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    // One block more than the input leaves room for padding: 100 bytes under an 8-byte block
    // cipher give a capacity of 108, and encryption fills 104 of it.
    const int capacity = inputLength + EVP_CIPHER_CTX_get_block_size(ctx);
    auto* out = static_cast<unsigned char*>(OPENSSL_malloc(capacity > 0 ? capacity : 1));
    int total = 0;
    int last = 0;
    if (out == nullptr || !EVP_CipherUpdate(ctx, out, &total, input, inputLength)) {
        // When decrypting, the buffer may already hold plaintext, so it is wiped before it is
        // freed. A null buffer is accepted as well.
        OPENSSL_clear_free(out, capacity);
        DSTU_PKCS_ERROR(ERR_R_EVP_LIB);
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    // With a padded block cipher a wrong password usually shows up here as bad padding. A cipher
    // without padding has nothing to check and returns garbage as success.
    if (!EVP_CipherFinal_ex(ctx, out + total, &last)) {
        OPENSSL_clear_free(out, capacity);
        DSTU_PKCS_ERROR(PKCS12_R_PKCS12_CIPHERFINAL_ERROR);
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    EVP_CIPHER_CTX_free(ctx);
    if (outputLength)
        *outputLength = total + last;
    if (output)
        *output = out;
    return out;
}

// Ownership of both arguments moves to the result only on success. After a null return the caller
// still has to free algorithm and data.
X509_SIG* dstu_PKCS8_set0_pbe(X509_ALGOR* algorithm, unsigned char* data, int length)
{
    X509_SIG* sig = X509_SIG_new();
    if (sig == nullptr) {
        DSTU_PKCS_ERROR(ERR_R_ASN1_LIB);
        return nullptr;
    }
    X509_ALGOR* sigAlgorithm = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    X509_SIG_getm(sig, &sigAlgorithm, &digest);
    // The signature structure has an algorithm of its own, so the given one is copied into it and
    // the source is freed at the end, once nothing can fail any more.
    if (!X509_ALGOR_copy(sigAlgorithm, algorithm)) {
        DSTU_PKCS_ERROR(ERR_R_ASN1_LIB);
        X509_SIG_free(sig);
        return nullptr;
    }
    // Hands over the pointer without copying, so data must come from OPENSSL_malloc and must not
    // be freed by the caller afterwards.
    ASN1_STRING_set0(digest, data, length);
    X509_ALGOR_free(algorithm);
    return sig;
}

X509_SIG* dstu_PKCS12_item_i2d_encrypt(const char* password, int passwordLength, PKCS8_PRIV_KEY_INFO* key,
                                       X509_ALGOR* algorithm)
{
    unsigned char* plain = nullptr;
    const int plainLength = i2d_PKCS8_PRIV_KEY_INFO(key, &plain);
    if (plainLength <= 0 || plain == nullptr) {
        DSTU_PKCS_ERROR(PKCS12_R_ENCODE_ERROR);
        return nullptr;
    }
    unsigned char* encrypted = nullptr;
    int encryptedLength = 0;
    dstu_PKCS12_pbe_crypt(algorithm, password, passwordLength, plain, plainLength, &encrypted, &encryptedLength, 1);
    // The DER text of the unprotected private key is wiped on both paths, before the result is
    // even looked at.
    OPENSSL_clear_free(plain, plainLength);
    if (encrypted == nullptr) {
        DSTU_PKCS_ERROR(PKCS12_R_ENCRYPT_ERROR);
        return nullptr;
    }
    X509_SIG* sig = dstu_PKCS8_set0_pbe(algorithm, encrypted, encryptedLength);
    // The ciphertext was not taken over, so it is freed here; algorithm remains the caller's, as
    // dstu_PKCS8_encrypt relies on.
    if (sig == nullptr)
        OPENSSL_free(encrypted);
    return sig;
}

X509_SIG* dstu_PKCS8_encrypt(int /*pbeNid*/, const EVP_CIPHER* cipher, const char* password, int passwordLength,
                             unsigned char* salt, int saltLength, int iterations, PKCS8_PRIV_KEY_INFO* key)
{
    if (cipher == nullptr || key == nullptr) {
        DSTU_PKCS_ERROR(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (!prfRegistered()) {
        DSTU_PKCS_ERROR(PKCS12_R_UNSUPPORTED_PKCS12_MODE);
        return nullptr;
    }
    // The null IV makes OpenSSL draw a random one and store it in the algorithm's parameters, next
    // to salt, iteration count and PRF.
    X509_ALGOR* pbe = PKCS5_pbe2_set_iv(cipher, iterations, salt, saltLength, nullptr, NID_hmacWithDstu34311);
    if (pbe == nullptr) {
        DSTU_PKCS_ERROR(ERR_R_ASN1_LIB);
        return nullptr;
    }
    X509_SIG* sig = dstu_PKCS12_item_i2d_encrypt(password, passwordLength, key, pbe);
    // On success the algorithm was already freed inside dstu_PKCS8_set0_pbe, so only the failure
    // path may free it.
    if (sig == nullptr)
        X509_ALGOR_free(pbe);
    return sig;
}

PKCS7* dstu_PKCS12_pack_p7encdata(int cipherNid, const char* password, int passwordLength, unsigned char* salt,
                                  int saltLength, int iterations, STACK_OF(PKCS12_SAFEBAG) * bags)
{
    if (cipherNid == 0)
        cipherNid = NID_pbe_WithSHA1And40BitRC2_CBC;
    X509_ALGOR* pbe = nullptr;
    // The NID decides the scheme: one that names a cipher leads to PBES2, and any other is taken
    // as the identifier of a complete older PBE.
    if (const EVP_CIPHER* cipher = EVP_get_cipherbynid(cipherNid)) {
        if (!prfRegistered()) {
            DSTU_PKCS_ERROR(PKCS12_R_UNSUPPORTED_PKCS12_MODE);
            return nullptr;
        }
        // saltLength is not consulted on this branch, so a caller passing its own salt has to
        // provide 32 bytes.
        pbe = PKCS5_pbe2_set_iv(cipher, iterations, salt, kDstuPkcs12SaltLength, nullptr, NID_hmacWithDstu34311);
    } else {
        pbe = PKCS5_pbe_set(cipherNid, iterations, salt, saltLength);
    }
    if (pbe == nullptr) {
        DSTU_PKCS_ERROR(ERR_R_ASN1_LIB);
        return nullptr;
    }
    PKCS7* p7 = PKCS7_new();
    if (p7 == nullptr || !PKCS7_set_type(p7, NID_pkcs7_encrypted)) {
        DSTU_PKCS_ERROR(ERR_R_ASN1_LIB);
        PKCS7_free(p7);
        X509_ALGOR_free(pbe);
        return nullptr;
    }
    PKCS7_ENC_CONTENT* content = p7->d.encrypted->enc_data;
    X509_ALGOR_free(content->algorithm);
    // From here p7 owns pbe, which is why the failure below frees p7 alone, while the one above
    // freed both.
    content->algorithm = pbe;
    ASN1_OCTET_STRING_free(content->enc_data);
    // Serialises the bags and encrypts the result, so bags stay with the caller. The last argument
    // makes OpenSSL wipe the serialised plaintext.
    content->enc_data = PKCS12_item_i2d_encrypt(pbe, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), password,
                                                passwordLengthOf(password, passwordLength), bags, 1);
    if (content->enc_data == nullptr) {
        DSTU_PKCS_ERROR(PKCS12_R_ENCRYPT_ERROR);
        PKCS7_free(p7);
        return nullptr;
    }
    return p7;
}

int dstu_PKCS12_pack_p7encdata(STACK_OF(PKCS7) * *safes, STACK_OF(PKCS12_SAFEBAG) * bags, int cipherNid,
                               int iterations, const char* password)
{
    if (safes == nullptr) {
        DSTU_PKCS_ERROR(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Remembers whether the stack was made here: on failure only such a stack is freed, and one
    // passed in by the caller keeps its earlier contents.
    bool created = false;
    if (*safes == nullptr) {
        *safes = sk_PKCS7_new_null();
        if (*safes == nullptr) {
            DSTU_PKCS_ERROR(ERR_R_CRYPTO_LIB);
            return 0;
        }
        created = true;
    }
    // In the plain case iterations and password play no part. In the encrypted case the password
    // is taken as zero-terminated and the null salt makes OpenSSL draw a random one.
    PKCS7* p7 = cipherNid == -1
                    ? PKCS12_pack_p7data(bags)
                    : dstu_PKCS12_pack_p7encdata(cipherNid, password, -1, nullptr, kDstuPkcs12SaltLength, iterations,
                                                 bags);
    // A successful push gives p7 to the stack; otherwise it still belongs to this function and is
    // freed below.
    if (p7 == nullptr || !sk_PKCS7_push(*safes, p7)) {
        DSTU_PKCS_ERROR(PKCS12_R_ENCRYPT_ERROR);
        PKCS7_free(p7);
        if (created) {
            sk_PKCS7_free(*safes);
            *safes = nullptr;
        }
        return 0;
    }
    return 1;
}

PKCS12* dstu_PKCS12_create(const char* password, const char* /*name*/, EVP_PKEY* key, X509* certificate,
                           STACK_OF(X509) * caCertificates, int /*keyUsage*/, const unsigned char* keyId,
                           int keyIdLength)
{
    if (key == nullptr && certificate == nullptr && caCertificates == nullptr) {
        // QT_TRANSLATE_NOOP only marks the text for the translation tools, so the English original
        // is stored and a user interface can translate it later.
        setLastError(QT_TRANSLATE_NOOP("DSTUTranslations", "EVP_PKEY* structure, or cert or ca weren't passed"));
        return nullptr;
    }
    if (!dstuContainerAlgorithmsAvailable()) {
        setLastError(QT_TRANSLATE_NOOP("DSTUTranslations",
                                       "DSTU algorithms are not available: the crypto engine is not loaded"));
        return nullptr;
    }
    STACK_OF(PKCS12_SAFEBAG)* keyBags = nullptr;
    STACK_OF(PKCS12_SAFEBAG)* certificateBags = nullptr;
    STACK_OF(PKCS7)* safes = nullptr;
    PKCS12* p12 = nullptr;
    unsigned char certificateDigest[EVP_MAX_MD_SIZE];
    unsigned int certificateDigestLength = 0;
    // Frees whatever exists at the moment of failure. The pointers are captured by reference and
    // the free functions accept null, so each one must be reset to null once it has been freed, or
    // a later failure would free it twice.
    auto fail = [&](const char* text) -> PKCS12* {
        setLastError(text);
        sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
        sk_PKCS12_SAFEBAG_pop_free(certificateBags, PKCS12_SAFEBAG_free);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        PKCS12_free(p12);
        return nullptr;
    };

    if (key != nullptr) {
        // The library builds PBES2 for the cipher and asks it for its PRF: the engine answers
        // hmacWithDstu34311. The key usage attribute goes inside the PKCS#8 structure.
        PKCS12_SAFEBAG* bag =
            PKCS12_add_key(&keyBags, key, KEY_SIG, kDstuPkcs12Iterations, NID_dstu28147_cfb, password);
        if (bag == nullptr)
            return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to add private key to pkcs12 container"));
        // The bag already belongs to keyBags and is only borrowed here. Without a keyId the key
        // bag simply gets no localKeyId.
        if (keyId != nullptr && keyIdLength > 0 && !PKCS12_add_localkeyid(bag, const_cast<unsigned char*>(keyId),
                                                                          keyIdLength))
            return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to add private key to pkcs12 container"));
    }
    // A container without a key still has its (empty) key content.
    if (keyBags == nullptr && (keyBags = sk_PKCS12_SAFEBAG_new_null()) == nullptr)
        return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to create bags for pkcs12 keystore"));
    // Packed as plain data because PKCS12_add_key has already encrypted the key inside its bag;
    // the iteration count of 0 is therefore never used.
    if (!dstu_PKCS12_pack_p7encdata(&safes, keyBags, -1, 0, password))
        return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to add safe bags to pkcs12 key container"));
    // The content holds the bags in serialised form, so the stack can go now.
    sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
    keyBags = nullptr;

    if (certificate != nullptr) {
        if (key != nullptr) {
            // A mismatch leaves entries in OpenSSL's queue. The mark removes just those and keeps
            // what was queued before, since the mismatch is reported through the text instead.
            ERR_set_mark();
            const bool matches = X509_check_private_key(certificate, key) == 1;
            ERR_pop_to_mark();
            if (!matches)
                return fail(QT_TRANSLATE_NOOP(
                    "DSTUTranslations", "Public key in certificate and private key in pkcs12 key container doesn't match"));
            // The certificate's localKeyId is its own digest, set only when a key is present too.
            // If the digest fails, the length 0 skips the attribute and the container is still
            // built.
            if (!X509_digest(certificate, containerDigest(), certificateDigest, &certificateDigestLength))
                certificateDigestLength = 0;
        }
        PKCS12_SAFEBAG* bag = PKCS12_add_cert(&certificateBags, certificate);
        if (bag == nullptr)
            return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to add certificate bag to key container"));
        if (certificateDigestLength > 0 &&
            !PKCS12_add_localkeyid(bag, certificateDigest, static_cast<int>(certificateDigestLength)))
            return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to add local key id bag to key container"));
    }
    // sk_X509_num answers -1 for a null stack, so a missing list needs no check of its own.
    for (int i = 0; i < sk_X509_num(caCertificates); ++i) {
        if (PKCS12_add_cert(&certificateBags, sk_X509_value(caCertificates, i)) == nullptr)
            return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to add certificate bag to key container"));
    }
    // Without certificates the stack is still null and counts as -1, so the container gets no
    // encrypted content at all.
    if (sk_PKCS12_SAFEBAG_num(certificateBags) > 0 &&
        !dstu_PKCS12_pack_p7encdata(&safes, certificateBags, NID_dstu28147_cfb, kDstuPkcs12Iterations, password))
        return fail(QT_TRANSLATE_NOOP("DSTUTranslations",
                                      "Failed to add safe bags with certificate to pkcs12 key container"));
    sk_PKCS12_SAFEBAG_pop_free(certificateBags, PKCS12_SAFEBAG_free);
    certificateBags = nullptr;

    // Serialises the contents into the container, after which safes can be freed; 0 selects the
    // ordinary data type.
    p12 = PKCS12_add_safes(safes, 0);
    if (p12 == nullptr)
        return fail(
            QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to create pkcs12 key container from specified safes"));
    sk_PKCS7_pop_free(safes, PKCS7_free);
    safes = nullptr;
    // Comes last because the MAC covers the finished contents. The null salt asks for 32 random
    // bytes, and -1 means a zero-terminated password.
    if (!PKCS12_set_mac(p12, password, -1, nullptr, kDstuPkcs12SaltLength, kDstuPkcs12Iterations,
                        containerDigest()))
        return fail(QT_TRANSLATE_NOOP("DSTUTranslations", "Failed to set password for pkcs12 key container"));
    return p12;
}

// For the text "0441" the octets are 04 41, their DER form is 04 02 04 41, and those four bytes
// are what gets digested. The tag and length are part of the identifier's definition, so digesting
// the bare octets gives another id.
unsigned char* computeKeyId(const QByteArray& publicKeyHex)
{
    const EVP_MD* digest = containerDigest();
    if (digest == nullptr) {
        DSTU_PKCS_ERROR(PKCS12_R_UNKNOWN_DIGEST_ALGORITHM);
        return nullptr;
    }
    QByteArray octets;
    octets.reserve(publicKeyHex.size() / 2);
    // Takes two digits per octet; an unpaired last digit is dropped, so "ABC" yields the single
    // octet AB.
    for (qsizetype i = 0; i + 1 < publicKeyHex.size(); i += 2)
        octets.append(static_cast<char>(keyIdDigit(publicKeyHex[i]) * 16 + keyIdDigit(publicKeyHex[i + 1])));
    ASN1_OCTET_STRING* wrapped = ASN1_OCTET_STRING_new();
    unsigned char* der = nullptr;
    int derLength = 0;
    if (wrapped != nullptr &&
        ASN1_OCTET_STRING_set(wrapped, reinterpret_cast<const unsigned char*>(octets.constData()),
                              static_cast<int>(octets.size())))
        derLength = i2d_ASN1_OCTET_STRING(wrapped, &der);
    ASN1_OCTET_STRING_free(wrapped);
    // Still 0 when allocating or filling the string failed, so this one test covers all three
    // steps.
    if (derLength <= 0) {
        DSTU_PKCS_ERROR(ERR_R_ASN1_LIB);
        return nullptr;
    }
    // Zeroed so that the bytes after the digest are defined. The size far exceeds EVP_MAX_MD_SIZE,
    // so no digest can overrun it.
    auto* id = static_cast<unsigned char*>(OPENSSL_zalloc(kDstuKeyIdBufferSize));
    unsigned int idLength = 0;
    if (id == nullptr || !EVP_Digest(der, derLength, id, &idLength, digest, nullptr)) {
        DSTU_PKCS_ERROR(ERR_R_EVP_LIB);
        OPENSSL_free(id);
        OPENSSL_free(der);
        return nullptr;
    }
    OPENSSL_free(der);
    return id;
}

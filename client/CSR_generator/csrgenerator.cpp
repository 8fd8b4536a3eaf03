#include "csrgenerator.h"

#include "DSTU_pkcs.h"
#include "busypopup.h"
#include "csr_errors.h"
#include "orxappsettings.h"
#include "passworddialog.h"
#include "secretbound.h"
#include "pkcs11_token_communicator.h"
#include "request_container.h"
#include "safe_file.h"
#include "subject_attributes.h"
#include "token_module.h"
#include "token_store.h"
#include "velk_pkcs7_lib.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

const char* const kCsrKeyAlgorithmNames[kCsrKeyAlgorithmCount] = {"ДСТУ 4145-2002 257", "RSA-4096", "RSA-2048",
                                                                  "ECDSA-256"};

namespace
{

template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using LetterPtr = std::unique_ptr<VELK_PKCS7, Deleter<VELK_PKCS7, VELK_PKCS7_free>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
void freeExtensions(STACK_OF(X509_EXTENSION) * e)
{
    sk_X509_EXTENSION_pop_free(e, X509_EXTENSION_free);
}
using Extensions = std::unique_ptr<STACK_OF(X509_EXTENSION), void (*)(STACK_OF(X509_EXTENSION)*)>;
void freeCertificates(STACK_OF(X509) * c)
{
    sk_X509_pop_free(c, X509_free);
}

QString csrText(const char* text)
{
    return QString::fromUtf8(text);
}

// Clears a copy of a PIN or password when the call ends, however it ends.
struct WipeOnExit {
    QByteArray& bytes;
    ~WipeOnExit() { OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size())); }
};

// The key pair a request made on a token, taken off again (by its id, with its store entries)
// unless the request was completed.
struct NewTokenKey {
    Pkcs11TokenCommunicator* token = nullptr;
    QString id;
    bool keep = false;
    ~NewTokenKey()
    {
        if (keep || !token || id.isEmpty())
            return;
        const QByteArray idText = id.toLatin1();
        if (!token->deleteKeyContainer(idText.constData()))
            qCritical().noquote() << "Could not remove the new key pair" << id << "from the token:"
                                  << QString::fromStdString(token->lastError());
    }
};

std::mutex g_modulePathMutex;
std::string g_modulePath;
bool g_modulePathSet = false;

QByteArray derOf(X509_REQ* request)
{
    unsigned char* out = nullptr;
    const int length = i2d_X509_REQ(request, &out);
    if (length <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    return bytes;
}

// Subject key identifier: for DSTU 4145 keys the DSTU key identifier, for the others "hash",
// SHA-1 of the subject public key's bit string (RFC 5280, method 1).
X509_EXTENSION* newKeyIdentifierExtension(X509_REQ* request)
{
    const unsigned char* key = nullptr;
    int keyLength = 0;
    X509_ALGOR* algorithm = nullptr;
    X509_PUBKEY* pub = X509_REQ_get_X509_PUBKEY(request);
    if (!pub || !X509_PUBKEY_get0_param(nullptr, &key, &keyLength, &algorithm, pub) || keyLength <= 0)
        return nullptr;
    std::vector<unsigned char> digest(SHA_DIGEST_LENGTH);
    const ASN1_OBJECT* keyType = nullptr;
    X509_ALGOR_get0(&keyType, nullptr, nullptr, algorithm);
    if (OBJ_obj2nid(keyType) == NID_dstu4145le) {
        char text[2 * kDstuKeyIdLength + 1] = {};
        QByteArray bytes;
        if (!dstuKeyIdentifier(request, text) || (bytes = QByteArray::fromHex(text)).size() != kDstuKeyIdLength)
            return nullptr;
        digest.assign(bytes.begin(), bytes.end());
    } else {
        SHA1(key, static_cast<size_t>(keyLength), digest.data());
    }
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    if (!id || !ASN1_OCTET_STRING_set(id, digest.data(), static_cast<int>(digest.size()))) {
        ASN1_OCTET_STRING_free(id);
        return nullptr;
    }
    X509_EXTENSION* extension = X509V3_EXT_i2d(NID_subject_key_identifier, 0, id);
    ASN1_OCTET_STRING_free(id);
    return extension;
}

bool pushExtension(STACK_OF(X509_EXTENSION) * list, X509_EXTENSION* extension)
{
    if (extension && sk_X509_EXTENSION_push(list, extension))
        return true;
    X509_EXTENSION_free(extension);
    return false;
}

// The new request's own extensions: certificate type, extended key usage, key usage, key id.
bool addRequestExtensions(char* errorText, X509_REQ* request)
{
    Extensions list(sk_X509_EXTENSION_new_null(), freeExtensions);
    if (!list) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Can't allocate memory for extensions")));
        return false;
    }
    X509V3_CTX context;
    X509V3_set_ctx(&context, nullptr, nullptr, request, nullptr, 0);
    pushExtension(list.get(), X509V3_EXT_conf_nid(nullptr, &context, NID_netscape_cert_type, "client"));

    if (EXTENDED_KEY_USAGE* usage = sk_ASN1_OBJECT_new_null()) {
        sk_ASN1_OBJECT_push(usage, OBJ_nid2obj(NID_client_auth));
        pushExtension(list.get(), X509V3_EXT_i2d(NID_ext_key_usage, 0, usage));
        sk_ASN1_OBJECT_pop_free(usage, ASN1_OBJECT_free);
    } else {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP(
                                   "CSRTranslations", "Failed to allocate memory for extended key usage extension")));
    }
    if (ASN1_BIT_STRING* usage = ASN1_BIT_STRING_new()) {
        ASN1_BIT_STRING_set_bit(usage, 0, 1); // digitalSignature
        ASN1_BIT_STRING_set_bit(usage, 1, 1); // nonRepudiation
        pushExtension(list.get(), X509V3_EXT_i2d(NID_key_usage, 1, usage));
        ASN1_BIT_STRING_free(usage);
    } else {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to allocate memory for bit string")));
    }
    if (!pushExtension(list.get(), newKeyIdentifierExtension(request))) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to get subject key identifier from request")));
        return false;
    }
    if (!X509_REQ_add_extensions(request, list.get())) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add extensions to the CSR")));
        return false;
    }
    return true;
}

// A renewal request carries the old certificate's subject and extensions, with the new key's
// identifier in place of the old one and without the issuer-bound extensions.
bool applyRenewal(char* errorText, X509_REQ* request, X509* oldCertificate)
{
    if (!X509_REQ_set_subject_name(request, X509_get_subject_name(oldCertificate))) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to set subject name to the CSR")));
        return false;
    }
    Extensions renewal(sk_X509_EXTENSION_new_null(), freeExtensions);
    if (!renewal) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Can't allocate memory for extensions")));
        return false;
    }
    for (int i = 0; i < X509_get_ext_count(oldCertificate); ++i) {
        X509_EXTENSION* extension = X509_get_ext(oldCertificate, i);
        switch (OBJ_obj2nid(X509_EXTENSION_get_object(extension))) {
        case NID_subject_key_identifier:
            if (!pushExtension(renewal.get(), newKeyIdentifierExtension(request))) {
                setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                                 "Failed to get subject key identifier from request")));
                return false;
            }
            break;
        case NID_issuer_alt_name:
        case NID_authority_key_identifier:
        case NID_crl_distribution_points:
        case NID_freshest_crl:
            break;
        default:
            pushExtension(renewal.get(), X509_EXTENSION_dup(extension));
            break;
        }
    }
    if (sk_X509_EXTENSION_num(renewal.get()) == 0)
        return true;
    Extensions merged(X509_REQ_get_extensions(request), freeExtensions);
    if (!merged)
        merged.reset(sk_X509_EXTENSION_new_null());
    for (int i = 0; i < sk_X509_EXTENSION_num(renewal.get()); ++i) {
        X509_EXTENSION* listed = sk_X509_EXTENSION_value(renewal.get(), i);
        const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(listed));
        for (int j = sk_X509_EXTENSION_num(merged.get()) - 1; j >= 0; --j) {
            if (OBJ_obj2nid(X509_EXTENSION_get_object(sk_X509_EXTENSION_value(merged.get(), j))) == nid)
                X509_EXTENSION_free(sk_X509_EXTENSION_delete(merged.get(), j));
        }
        pushExtension(merged.get(), X509_EXTENSION_dup(listed));
    }
    for (int index = X509_REQ_get_attr_by_NID(request, NID_ext_req, -1); index >= 0;
         index = X509_REQ_get_attr_by_NID(request, NID_ext_req, -1))
        X509_ATTRIBUTE_free(X509_REQ_delete_attr(request, index));
    if (!X509_REQ_add_extensions(request, merged.get())) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add extensions to the CSR")));
        return false;
    }
    return true;
}

bool buildSubject(char* errorText, X509_REQ* request, const CsrSubject& subject)
{
    const int tin = tinNid(errorText);
    if (!tin)
        return false;
    const int demRegister = demRegisterNumNid(errorText);
    if (!demRegister)
        return false;
    X509_NAME* name = X509_REQ_get_subject_name(request);
    const std::pair<int, const std::string*> entries[] = {
        {NID_commonName, &subject.commonName},
        {NID_organizationName, &subject.organization},
        {NID_organizationalUnitName, &subject.organizationalUnit},
        {NID_streetAddress, &subject.street},
        {NID_countryName, &subject.country},
        {tin, &subject.taxpayerNumber},
        {demRegister, &subject.demographicRegisterNumber},
    };
    for (const auto& [nid, value] : entries) {
        if (value->empty())
            continue;
        if (!addSubjectEntry(errorText, name, nid, value->c_str())) {
            if (!errorText || !errorText[0])
                setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed generate csr")));
            return false;
        }
    }
    return true;
}

QString tokenKeyLabel()
{
    return QStringLiteral("QZV") + QString::number(QDateTime::currentMSecsSinceEpoch(), 16);
}

bool writeDer(const QString& path, const QByteArray& bytes)
{
    return !bytes.isEmpty() && writeFileReplacing(path, bytes);
}

} // namespace

bool CsrPrompts::askTokenPin(QWidget* parent, QString& pin)
{
    QMessageBox::critical(nullptr, QCoreApplication::translate("CSRTranslations", "Error"),
                          QCoreApplication::translate("CSRTranslations", "Wrong token password"));
    PasswordDialog dialog(parent);
    dialog.setByteBound(secretbound::kOpenvpnWordBytes); // a token's PIN
    dialog.setLabelText(QObject::tr("Enter a password from a key container"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    pin = dialog.password();
    return true;
}

bool CsrPrompts::confirmOverwrite(QWidget* parent, const QString& path)
{
    return QMessageBox::question(
               parent, QCoreApplication::translate("CSRTranslations", "Orvane-VPN Client"),
               QCoreApplication::translate("CSRTranslations", "The file %1 already exists. Replace it?").arg(path)) ==
           QMessageBox::Yes;
}

void setCsrTokenModulePath(const std::string& path)
{
    std::lock_guard lock(g_modulePathMutex);
    g_modulePath = path;
    g_modulePathSet = true;
}

std::string csrTokenModulePath()
{
    std::lock_guard lock(g_modulePathMutex);
    if (!g_modulePathSet) {
        g_modulePath = clientTokenModulePath(*ORXAppSettings::instance());
        g_modulePathSet = true;
    }
    return g_modulePath;
}

bool dstuKeyIdentifier(X509_REQ* request, char* output)
{
    const unsigned char* key = nullptr;
    int keyLength = 0;
    X509_PUBKEY* pub = request ? X509_REQ_get_X509_PUBKEY(request) : nullptr;
    if (!pub || !X509_PUBKEY_get0_param(nullptr, &key, &keyLength, nullptr, pub) || keyLength <= 0)
        return false;
    // The bit string holds the point as a DER OCTET STRING; the identifier covers its contents.
    const unsigned char* p = key;
    ASN1_OCTET_STRING* point = d2i_ASN1_OCTET_STRING(nullptr, &p, keyLength);
    if (!point || p != key + keyLength || point->length <= 0) {
        ASN1_OCTET_STRING_free(point);
        return false;
    }
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(point->data), point->length).toHex();
    ASN1_OCTET_STRING_free(point);
    unsigned char* id = computeKeyId(hex);
    if (!id)
        return false;
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(id), kDstuKeyIdLength).toHex();
    OPENSSL_free(id);
    std::memcpy(output, text.constData(), static_cast<size_t>(text.size()));
    output[text.size()] = '\0';
    return true;
}

bool tokenGeneratesAlgorithm(Pkcs11TokenCommunicator& token, unsigned int algorithm)
{
    switch (algorithm) {
    case CsrKeyDstu4145_257:
        return token.canGenerateKeyPair(kDstuKeyPairGenMechanism);
    case CsrKeyRsa4096:
    case CsrKeyRsa2048:
        return token.canGenerateKeyPair(CKM_RSA_PKCS_KEY_PAIR_GEN);
    case CsrKeyEcdsa256:
        return token.canGenerateKeyPair(CKM_EC_KEY_PAIR_GEN);
    default:
        return false;
    }
}

EVP_PKEY* generateSoftwareKey(char* errorText, unsigned int algorithm)
{
    EVP_PKEY* key = nullptr;
    switch (algorithm) {
    case CsrKeyDstu4145_257: {
        // The engine's key generation on the 257-bit curve of the DSTU table (uacurve6).
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(NID_dstu4145le, nullptr);
        if (!context) {
            ERR_clear_error();
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP(
                                       "CSRTranslations", "DSTU 4145 keys need the crypto engine, which is not loaded")));
            return nullptr;
        }
        if (EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_ctrl_str(context, "curve", "uacurve257") <= 0 ||
            EVP_PKEY_keygen(context, &key) <= 0) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        EVP_PKEY_CTX_free(context);
        break;
    }
    case CsrKeyRsa4096:
    case CsrKeyRsa2048:
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(algorithm == CsrKeyRsa4096 ? 4096 : 2048));
        break;
    case CsrKeyEcdsa256:
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        break;
    default:
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Invalid key algorithm has been chosen")));
        return nullptr;
    }
    if (!key) {
        ERR_clear_error();
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to allocate memory for new keys")));
    }
    return key;
}

bool generateCsr(char* errorText, const CsrSubject& subject, X509* oldCertificate, EVP_PKEY* oldKey,
                 const QString& requestPath, const QString& letterPath, const QString& containerPath,
                 const QString& password, int containerType, const QString& oldKeyId, QString& newKeyId, int tokenSlot,
                 QWidget* parent, CsrPrompts* prompts)
{
    if (containerType != FileContainer && containerType != ActiveTokenContainer)
        return false;
    CsrPrompts defaultPrompts;
    if (!prompts)
        prompts = &defaultPrompts;
    const bool renewal = oldCertificate && oldKey;
    const bool onToken = containerType == ActiveTokenContainer;
    if (subject.algorithm >= kCsrKeyAlgorithmCount) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Invalid key algorithm has been chosen")));
        return false;
    }
    const EVP_MD* digest = subject.algorithm == CsrKeyDstu4145_257 ? EVP_get_digestbyname("dstu34311") : EVP_sha256();
    if (!digest) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                         "DSTU 4145 keys need the crypto engine, which is not loaded")));
        return false;
    }
    // Checked before any key is made, so a refused subject leaves no key pair behind on a token.
    if (subject.commonName.empty()) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "The certificate common name can not be empty")));
        return false;
    }
    if (subject.taxpayerNumber.empty()) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "The certificate TIN can not be empty")));
        return false;
    }
    // The user confirmed the request's name; the files named after it are replaced only when asked.
    QStringList derived;
    if (!onToken)
        derived << containerPath;
    if (renewal)
        derived << letterPath;
    for (const QString& path : derived) {
        if (QFileInfo::exists(path) && !prompts->confirmOverwrite(parent, path)) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "The file was not replaced: %1")).arg(path));
            return false;
        }
    }

    PKeyPtr signingKey;
    PKeyPtr publicKey;
    std::unique_ptr<Pkcs11TokenCommunicator> token;
    NewTokenKey made; // declared after the token, so it runs while the token is open
    if (!onToken) {
        signingKey.reset(generateSoftwareKey(errorText, subject.algorithm));
        if (!signingKey)
            return false;
    } else {
        token = std::make_unique<Pkcs11TokenCommunicator>(csrTokenModulePath().c_str());
        const CK_SLOT_ID slot = tokenSlotFromSigned(tokenSlot);
        if (!token->open(slot)) {
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Cannot init token comunicator")));
            return false;
        }
        // Said before the PIN is asked for: no PIN makes the token able to.
        if (!tokenGeneratesAlgorithm(*token, subject.algorithm)) {
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                             "This token cannot generate keys of the chosen algorithm")));
            return false;
        }
        QByteArray pin = password.toUtf8();
        WipeOnExit wipePin{pin};
        token->setPin(pin.constData());
        while (!token->login()) {
            QString corrected;
            if (!prompts->askTokenPin(parent, corrected)) {
                setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed generate csr")));
                return false;
            }
            OPENSSL_cleanse(pin.data(), static_cast<size_t>(pin.size()));
            pin = corrected.toUtf8();
            token->setPin(pin.constData());
        }
        setTokenSlot(slot);
        int keyType = subject.algorithm == CsrKeyDstu4145_257 ? NID_dstu4145le
                      : subject.algorithm == CsrKeyEcdsa256  ? EVP_PKEY_EC
                                                             : EVP_PKEY_RSA;
        int curve = NID_X9_62_prime256v1;
        int bits = subject.algorithm == CsrKeyRsa4096 ? 4096 : 2048;
        EVP_PKEY* signer = nullptr;
        EVP_PKEY* pub = nullptr;
        bool generated = false;
        {
            BusyPopup popup(QCoreApplication::translate("CSRTranslations", "Generating key pair..."), parent);
            popup.show();
            generated =
                token->generateKeyPair(&signer, &pub, oldKeyId, newKeyId, tokenKeyLabel(), &keyType, &curve, &bits);
        }
        signingKey.reset(signer);
        publicKey.reset(pub);
        if (generated) {
            made.token = token.get();
            made.id = newKeyId;
        }
        if (!generated || !signingKey || !publicKey) {
            // The token's reason, not a second "failed" under the caller's own.
            const std::string reason = token->lastError();
            setCsrError(errorText, reason.empty()
                                       ? csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed generate csr"))
                                       : QCoreApplication::translate("TokenTranslations", reason.c_str()));
            return false;
        }
    }
    EVP_PKEY* requestKey = publicKey ? publicKey.get() : signingKey.get();

    ReqPtr request(X509_REQ_new());
    if (!request || !X509_REQ_set_version(request.get(), 0)) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed generate csr")));
        return false;
    }
    if (!buildSubject(errorText, request.get(), subject))
        return false;
    if (!X509_REQ_set_pubkey(request.get(), requestKey)) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Can't set public key for CSR")));
        return false;
    }
    if (!addRequestExtensions(errorText, request.get()))
        return false;
    if (renewal && !applyRenewal(errorText, request.get(), oldCertificate))
        return false;
    if (X509_REQ_sign(request.get(), signingKey.get(), digest) <= 0) {
        ERR_clear_error();
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to sign the CSR")));
        return false;
    }
    if (!writeDer(requestPath, derOf(request.get()))) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                         "Can't allocate memory buffer to store CSR in the file")));
        return false;
    }

    if (!onToken) {
        QByteArray passwordBytes = password.toUtf8();
        WipeOnExit wipePassword{passwordBytes};
        Pkcs12Ptr container(buildRequestContainer(errorText, signingKey.get(), request.get(), passwordBytes.constData(),
                                                  subject.algorithm, true));
        if (!container)
            return false;
        unsigned char* out = nullptr;
        const int length = i2d_PKCS12(container.get(), &out);
        if (length <= 0) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error writing PKCS12 struct into file")));
            return false;
        }
        const QByteArray bytes(reinterpret_cast<const char*>(out), length);
        OPENSSL_cleanse(out, static_cast<size_t>(length));
        OPENSSL_free(out);
        if (!writeFileReplacing(containerPath, bytes)) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error writing PKCS12 struct into file")));
            return false;
        }
    }
    if (!renewal) {
        made.keep = true;
        return true;
    }

    LetterPtr letter(VELK_PKCS7_from_req(request.get()));
    if (onToken)
        setTokenKeyId(oldKeyId);
    if (!letter || VELK_PKCS7_sign_req(letter.get(), oldCertificate, 0, oldKey, digest, onToken ? 1 : 0) <= 0) {
        ERR_clear_error();
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to sign the CSR")));
        return false;
    }
    unsigned char* letterOut = nullptr;
    const int letterLength = i2d_VELK_PKCS7(letter.get(), &letterOut);
    const QByteArray letterDer =
        letterLength > 0 ? QByteArray(reinterpret_cast<const char*>(letterOut), letterLength) : QByteArray();
    OPENSSL_free(letterOut);
    if (onToken) {
        if (letterDer.isEmpty()) {
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error read PKCS7 struct")));
            return false;
        }
        // The store keeps every entry of other keys as it stands (certificates with their key
        // ids, other pending requests) and gains this request's record; a token without a store
        // gets one.
        QByteArray store;
        bool storePresent = false;
        if (!token->readStore(store, &storePresent)) {
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error read data on token")));
            return false;
        }
        bool decoded = false;
        tokenstore::BagStack bags(tokenstore::storeBags(store, &decoded), tokenstore::freeBags);
        if (!bags) {
            setCsrError(
                errorText,
                decoded
                    ? csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error parse PKCS12 struct from data on token"))
                    : csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error create PKCS12 struct from data on token")));
            return false;
        }
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> none(sk_X509_new_null(), freeCertificates);
        Pkcs12Ptr record(buildTokenRequestRecord(errorText, none.get(), newKeyId,
                                                 reinterpret_cast<const unsigned char*>(letterDer.constData()),
                                                 letterDer.size()));
        bool recordDecoded = false;
        QByteArray recordDer;
        if (record) {
            unsigned char* recordOut = nullptr;
            const int recordLength = i2d_PKCS12(record.get(), &recordOut);
            if (recordLength > 0)
                recordDer = QByteArray(reinterpret_cast<const char*>(recordOut), recordLength);
            OPENSSL_free(recordOut);
        }
        tokenstore::BagStack recordBags(recordDer.isEmpty() ? nullptr : tokenstore::storeBags(recordDer, &recordDecoded),
                                        tokenstore::freeBags);
        QByteArray updated;
        bool merged = recordBags != nullptr;
        while (merged && sk_PKCS12_SAFEBAG_num(recordBags.get()) > 0)
            merged = sk_PKCS12_SAFEBAG_push(bags.get(), sk_PKCS12_SAFEBAG_shift(recordBags.get())) > 0;
        ERR_clear_error();
        if (!merged || !tokenstore::encodeStore(bags.get(), updated) || !token->writeData(updated)) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error writing PKCS12 struct into token")));
            return false;
        }
        setTokenSlot(tokenSlotFromSigned(-1));
    }
    if (!writeDer(letterPath, letterDer)) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                         "Can't allocate memory buffer to store CSR in the file")));
        return false;
    }
    made.keep = true;
    return true;
}

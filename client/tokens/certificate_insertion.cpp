// Certificates put beside their key pair on the token and into the token's store object.
#include "pkcs11_token_communicator.h"
#include "token_store.h"

#include "pkcs11_hex.h"

#include <QFile>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

using namespace tokenstore;

namespace {
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG length) { return CK_ATTRIBUTE{type, value, length}; }
} // namespace

bool Pkcs11TokenCommunicator::insertCertificate(const QString& keyId, const QString& certificatePath)
{
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to insert certificate")))
        return false;
    QByteArray label;
    if (!keyLabel(keyId, label)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "No matching key pair found"));
        return false;
    }
    char labelField[32];
    std::memset(labelField, ' ', sizeof(labelField));
    std::memcpy(labelField, label.constData(), std::min<size_t>(label.size(), sizeof(labelField)));

    QFile file(certificatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error opening certificate file"));
        return false;
    }
    const QByteArray der = file.readAll();
    file.close();

    Bytes id;
    if (!orvane::pkcs11::hexToBytes(keyId.toStdString(), id)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Invalid object ID"));
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, der.size()), X509_free);
    unsigned char* subject = nullptr;
    unsigned char* issuer = nullptr;
    unsigned char* serial = nullptr;
    const int subjectLength = cert ? i2d_X509_NAME(X509_get_subject_name(cert.get()), &subject) : -1;
    const int issuerLength = cert ? i2d_X509_NAME(X509_get_issuer_name(cert.get()), &issuer) : -1;
    const int serialLength = cert ? i2d_ASN1_INTEGER(X509_get_serialNumber(cert.get()), &serial) : -1;
    struct Freer {
        unsigned char** items[3];
        ~Freer()
        {
            for (auto* item : items)
                OPENSSL_free(*item);
        }
    } freer{{&subject, &issuer, &serial}};
    if (subjectLength <= 0 || issuerLength <= 0 || serialLength <= 0) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot replace certificate on token"));
        return false;
    }

    // A certificate is installed only for the key it was issued to: its public key must be the
    // token key's, whatever id it came in with.
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> tokenPublic(tokenPublicKeyForId(id), EVP_PKEY_free);
        if (!tokenPublic || EVP_PKEY_eq(tokenPublic.get(), X509_get0_pubkey(cert.get())) != 1) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Certificate does not belong to the key pair on token"));
            return false;
        }
    }

    // The store as it will be: every entry of other keys as it stands, this key's entries replaced
    // by the new certificate. A token without a store gets one. Built before anything changes.
    QByteArray value;
    bool storePresent = false;
    if (!readStore(value, &storePresent)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error read data on token"));
        return false;
    }
    bool decoded = false;
    BagStack bags(storeBags(value, &decoded), freeBags);
    if (!bags) {
        setError(decoded ? QT_TRANSLATE_NOOP("TokenTranslations", "Error parse PKCS12 struct from data on token")
                         : QT_TRANSLATE_NOOP("TokenTranslations", "Error create PKCS12 struct from data on token"));
        return false;
    }
    BagStack kept(sk_PKCS12_SAFEBAG_new_null(), freeBags);
    while (sk_PKCS12_SAFEBAG_num(bags.get()) > 0) {
        PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_shift(bags.get());
        if (bagBelongsTo(bag, id))
            PKCS12_SAFEBAG_free(bag); // the key's own certificate or fulfilled request record
        else
            sk_PKCS12_SAFEBAG_push(kept.get(), bag);
    }
    PKCS12_SAFEBAG* newBag = PKCS12_SAFEBAG_create_cert(cert.get());
    if (!newBag) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Failed to create certificate bag"));
        return false;
    }
    if (!PKCS12_add_localkeyid(newBag, id.data(), static_cast<int>(id.size()))) {
        PKCS12_SAFEBAG_free(newBag);
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Failed to add key id to secret bag"));
        return false;
    }
    sk_PKCS12_SAFEBAG_push(kept.get(), newBag);
    QByteArray updated;
    if (!encodeStore(kept.get(), updated)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error writing PKCS12 struct into token"));
        return false;
    }

    // Earlier certificate objects of this very key (an earlier certificate, or the leftovers of an
    // interrupted insertion) are replaced; certificates of other ids stay whatever their subject.
    std::vector<CK_OBJECT_HANDLE> earlier;
    if (!findAllByIdBytes(id, CKO_CERTIFICATE, earlier)) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot replace certificate on token"));
        return false;
    }

    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certType = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE certTemplate[] = {
        attr(CKA_CLASS, &certClass, sizeof(certClass)),
        attr(CKA_ID, id.data(), id.size()),
        attr(CKA_TOKEN, &yes, sizeof(yes)),
        attr(CKA_VALUE, const_cast<char*>(der.constData()), static_cast<CK_ULONG>(der.size())),
        attr(CKA_LABEL, labelField, 31),
        attr(CKA_CERTIFICATE_TYPE, &certType, sizeof(certType)),
        attr(CKA_SUBJECT, subject, static_cast<CK_ULONG>(subjectLength)),
        attr(CKA_ISSUER, issuer, static_cast<CK_ULONG>(issuerLength)),
        attr(CKA_SERIAL_NUMBER, serial, static_cast<CK_ULONG>(serialLength)),
        attr(CKA_PRIVATE, &no, sizeof(no)),
    };
    CK_OBJECT_HANDLE created = 0;
    if (m_functions->C_CreateObject(m_session, certTemplate, std::size(certTemplate), &created) != CKR_OK
        || created == 0) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot create certificate on token"));
        return false;
    }
    // The store next; if it cannot be written the new certificate object goes again, so a failed
    // insertion leaves the token as it was and a retry starts from there.
    if (!writeData(updated)) {
        m_functions->C_DestroyObject(m_session, created);
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error writing PKCS12 struct into token"));
        return false;
    }
    for (CK_OBJECT_HANDLE object : earlier) {
        if (m_functions->C_DestroyObject(m_session, object) != CKR_OK) {
            // The new certificate is in place; the next insertion removes what is left over.
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Could not destroy specified object"));
            return false;
        }
    }
    return true;
}

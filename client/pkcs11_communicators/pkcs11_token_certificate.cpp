// The token's store object (an unencrypted PKCS#12 without MAC) and certificate placement.
#include "pkcs11_token_communicator.h"

#include "pkcs11_hex.h"

#include <QFile>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace {

using Bytes = std::vector<unsigned char>;
using BagStack = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)>;

void freeBags(STACK_OF(PKCS12_SAFEBAG)* bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }

CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG length) { return CK_ATTRIBUTE{type, value, length}; }

bool sameBytes(const unsigned char* data, int length, const Bytes& id)
{
    return data && length >= 0 && static_cast<size_t>(length) == id.size() && std::memcmp(data, id.data(), id.size()) == 0;
}

// A bag belongs to a key when its localKeyId is the key id, or when it holds a certificate whose
// subject key identifier is the key id. Ids are compared as bytes, never as text.
bool bagBelongsTo(const PKCS12_SAFEBAG* bag, const Bytes& id)
{
    if (const ASN1_TYPE* local = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
        local && local->type == V_ASN1_OCTET_STRING
        && sameBytes(local->value.octet_string->data, local->value.octet_string->length, id))
        return true;
    if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag || PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
        return false;
    X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
    const ASN1_OCTET_STRING* ski = cert ? X509_get0_subject_key_id(cert) : nullptr;
    const bool match = ski && sameBytes(ski->data, ski->length, id);
    X509_free(cert);
    return match;
}

// All bags of the store's unencrypted contents, in order; null when the bytes are no PKCS#12.
STACK_OF(PKCS12_SAFEBAG)* storeBags(const QByteArray& store, bool* decoded)
{
    *decoded = false;
    const auto* p = reinterpret_cast<const unsigned char*>(store.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, store.size());
    if (!p12)
        return nullptr;
    *decoded = true;
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    PKCS12_free(p12);
    if (!safes)
        return nullptr;
    STACK_OF(PKCS12_SAFEBAG)* all = sk_PKCS12_SAFEBAG_new_null();
    bool ok = all != nullptr;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue; // the store holds no encrypted content
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
        if (!bags) {
            ok = false;
            break;
        }
        while (sk_PKCS12_SAFEBAG_num(bags) > 0)
            sk_PKCS12_SAFEBAG_push(all, sk_PKCS12_SAFEBAG_shift(bags));
        sk_PKCS12_SAFEBAG_free(bags);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    if (!ok) {
        freeBags(all);
        return nullptr;
    }
    return all;
}

// One unencrypted content with the bags, no password, no MAC.
bool encodeStore(STACK_OF(PKCS12_SAFEBAG)* bags, QByteArray& out)
{
    PKCS7* content = PKCS12_pack_p7data(bags);
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    PKCS12* p12 = PKCS12_init(NID_pkcs7_data);
    bool ok = content && safes && p12 && sk_PKCS7_push(safes, content);
    if (ok)
        content = nullptr;
    ok = ok && PKCS12_pack_authsafes(p12, safes);
    unsigned char* der = nullptr;
    const int length = ok ? i2d_PKCS12(p12, &der) : 0;
    if (length > 0)
        out = QByteArray(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    PKCS7_free(content);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    PKCS12_free(p12);
    return length > 0;
}

} // namespace

bool Pkcs11TokenCommunicator::removeStoreEntries(const Bytes& id)
{
    CK_OBJECT_HANDLE store = 0;
    if (!findStoreObject(&store))
        return false;
    if (store == 0)
        return true;
    QByteArray value;
    if (!readData(value))
        return false;
    bool decoded = false;
    BagStack bags(storeBags(value, &decoded), freeBags);
    if (!bags) {
        setError(decoded ? "Error parse PKCS12 struct from data on token"
                         : "Error create PKCS12 struct from data on token");
        return false;
    }
    BagStack kept(sk_PKCS12_SAFEBAG_new_null(), freeBags);
    bool changed = false;
    while (sk_PKCS12_SAFEBAG_num(bags.get()) > 0) {
        PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_shift(bags.get());
        if (bagBelongsTo(bag, id)) {
            PKCS12_SAFEBAG_free(bag);
            changed = true;
        } else {
            sk_PKCS12_SAFEBAG_push(kept.get(), bag);
        }
    }
    if (!changed)
        return true;
    QByteArray updated;
    if (!encodeStore(kept.get(), updated)) {
        setError("Error writing PKCS12 struct into token");
        return false;
    }
    return writeData(updated);
}

bool Pkcs11TokenCommunicator::insertCertificate(const QString& keyId, const QString& certificatePath)
{
    if (!requireLoggedIn("You must be logged in to insert certificate"))
        return false;
    QByteArray label;
    if (!keyLabel(keyId, label)) {
        setError("No matching key pair found");
        return false;
    }
    char labelField[32];
    std::memset(labelField, ' ', sizeof(labelField));
    std::memcpy(labelField, label.constData(), std::min<size_t>(label.size(), sizeof(labelField)));

    QFile file(certificatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        setError("Error opening certificate file");
        return false;
    }
    const QByteArray der = file.readAll();
    file.close();

    Bytes id;
    if (!orvane::pkcs11::hexToBytes(keyId.toStdString(), id)) {
        setError("Invalid object ID");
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
        setError("Cannot replace certificate on token");
        return false;
    }

    // A certificate is installed only for the key it was issued to: its public key must be the
    // token key's, whatever id it came in with.
    {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> tokenPublic(tokenPublicKeyForId(id), EVP_PKEY_free);
        if (!tokenPublic || EVP_PKEY_eq(tokenPublic.get(), X509_get0_pubkey(cert.get())) != 1) {
            setError("Certificate does not belong to the key pair on token");
            return false;
        }
    }

    // A certificate with the same subject names the key pair this one renews.
    CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE bySubject[] = {
        attr(CKA_CLASS, &certClass, sizeof(certClass)),
        attr(CKA_SUBJECT, subject, static_cast<CK_ULONG>(subjectLength)),
    };
    CK_OBJECT_HANDLE oldCert = 0;
    if (findObject(m_session, &oldCert, bySubject, 2, 0) != CKR_OK) {
        setError("Cannot replace certificate on token");
        return false;
    }
    Bytes oldId;
    if (oldCert != 0 && !readAttribute(oldCert, CKA_ID, oldId)) {
        setError("Cannot replace certificate on token");
        return false;
    }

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
    if (m_functions->C_CreateObject(m_session, certTemplate, std::size(certTemplate), &created) != CKR_OK) {
        setError("Cannot create certificate on token");
        return false;
    }

    // The store first: it keeps every certificate but those of the renewed and the new key, then
    // gains the new one. Deletions come last, so a failure never leaves the store behind.
    QByteArray value;
    if (!readData(value)) {
        setError("Error read data on token");
        return false;
    }
    bool decoded = false;
    BagStack bags(storeBags(value, &decoded), freeBags);
    if (!bags) {
        setError(decoded ? "Error parse PKCS12 struct from data on token"
                         : "Error create PKCS12 struct from data on token");
        return false;
    }
    BagStack kept(sk_PKCS12_SAFEBAG_new_null(), freeBags);
    while (sk_PKCS12_SAFEBAG_num(bags.get()) > 0) {
        PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_shift(bags.get());
        // Entries of other keys stay; those of the new key (its fulfilled request record) and of
        // the renewed key go.
        if (bagBelongsTo(bag, id) || (!oldId.empty() && bagBelongsTo(bag, oldId)))
            PKCS12_SAFEBAG_free(bag);
        else
            sk_PKCS12_SAFEBAG_push(kept.get(), bag);
    }
    PKCS12_SAFEBAG* newBag = PKCS12_SAFEBAG_create_cert(cert.get());
    if (!newBag) {
        setError("Failed to create certificate bag");
        return false;
    }
    if (!PKCS12_add_localkeyid(newBag, id.data(), static_cast<int>(id.size()))) {
        PKCS12_SAFEBAG_free(newBag);
        setError("Failed to add key id to secret bag");
        return false;
    }
    sk_PKCS12_SAFEBAG_push(kept.get(), newBag);
    QByteArray updated;
    if (!encodeStore(kept.get(), updated) || !writeData(updated)) {
        setError("Error writing PKCS12 struct into token");
        return false;
    }

    if (oldCert != 0) {
        if (oldId == id || oldId.empty()) {
            // The same key's certificate again (or one of no key pair): only the earlier
            // certificate object goes.
            if (m_functions->C_DestroyObject(m_session, oldCert) != CKR_OK) {
                setError("Could not destroy specified object");
                return false;
            }
        } else {
            const std::string oldHex = orvane::pkcs11::bytesToHex(oldId);
            if (!deleteKeyPair(oldHex))
                return false;
            if (m_functions->C_DestroyObject(m_session, oldCert) != CKR_OK) {
                setError("Could not destroy specified object");
                return false;
            }
        }
    }
    return true;
}

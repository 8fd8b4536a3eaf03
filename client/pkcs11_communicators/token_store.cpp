// The token's store object: an unencrypted PKCS#12 without MAC holding the records of the
// token's keys.
#include "token_store.h"

#include "pkcs11_token_communicator.h"

#include "pkcs11_hex.h"

#include <QFile>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

namespace tokenstore {

void freeBags(STACK_OF(PKCS12_SAFEBAG)* bags) { sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free); }

namespace {
bool sameBytes(const unsigned char* data, int length, const Bytes& id)
{
    return data && length >= 0 && static_cast<size_t>(length) == id.size() && std::memcmp(data, id.data(), id.size()) == 0;
}
} // namespace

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

STACK_OF(PKCS12_SAFEBAG)* storeBags(const QByteArray& store, bool* decoded)
{
    *decoded = false;
    if (store.isEmpty()) { // a store that was made empty holds no entries
        *decoded = true;
        return sk_PKCS12_SAFEBAG_new_null();
    }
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

} // namespace tokenstore

using namespace tokenstore;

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
        setError(decoded ? QT_TRANSLATE_NOOP("TokenTranslations", "Error parse PKCS12 struct from data on token")
                         : QT_TRANSLATE_NOOP("TokenTranslations", "Error create PKCS12 struct from data on token"));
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
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Error writing PKCS12 struct into token"));
        return false;
    }
    return writeData(updated);
}


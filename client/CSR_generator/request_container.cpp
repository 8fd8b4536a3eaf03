/*
 * Builds PKCS#12 containers that keep a certificate request until its certificate arrives, and
 * then completes them. A request file holds the private key, if wanted, and the request in an
 * encrypted secret bag; completion reads that file back, takes the key identifier from the request
 * and rewrites the file with the certificate. A second kind of record, without a password, stores
 * a renewal letter for a token, and readRequestForRenewal lists it. Key and request are tied
 * together by the local key id attribute on their bags. The builders return a PKCS12 that the
 * caller must free, or null.
 */
#include "request_container.h"

#include "DSTU_pkcs.h"
#include "csr_errors.h"
#include "csrgenerator.h"
#include "orx_req_evp.h"
#include "pkcs11_hex.h"
#include "safe_file.h"

#include <QCoreApplication>
#include <QFile>

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>

namespace
{

// The free function is a template argument, so these pointers carry no deleter at run time. Stacks
// need their elements freed too, which is why Bags and Safes below take a function pointer
// instead.
template <typename T, void (*F)(T*)> struct Deleter {
    void operator()(T* p) const { F(p); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ReqPtr = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using EvpPtr = std::unique_ptr<ORX_REQ_EVP, Deleter<ORX_REQ_EVP, ORX_REQ_EVP_free>>;

void freeBags(STACK_OF(PKCS12_SAFEBAG) * bags)
{
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
void freeSafes(STACK_OF(PKCS7) * safes)
{
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
void freeExtensions(STACK_OF(X509_EXTENSION) * e)
{
    sk_X509_EXTENSION_pop_free(e, X509_EXTENSION_free);
}
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)>;
using Safes = std::unique_ptr<STACK_OF(PKCS7), void (*)(STACK_OF(PKCS7)*)>;

// Key-derivation rounds for the password encryption of RSA and EC containers. Their MAC does not
// use it: it is made with one round.
constexpr int kStandardIterations = 2048;

QString csrText(const char* text)
{
    return QString::fromUtf8(text);
}

// A new envelope {0, now, selector: bytes}; null on allocation failure.
ORX_REQ_EVP* newEnvelope(int selector, const unsigned char* bytes, int length)
{
    EvpPtr envelope(ORX_REQ_EVP_new());
    if (!envelope)
        return nullptr;
    envelope->version = 0;
    if (!ASN1_GENERALIZEDTIME_set(envelope->req_datetime, std::time(nullptr)))
        return nullptr;
    envelope->reqs->type = selector;
    envelope->reqs->value.req = ASN1_OCTET_STRING_new();
    // ASN1_OCTET_STRING_set copies the bytes, so callers may free their buffer as soon as this
    // function returns. On failure the smart pointer releases the half-built envelope.
    if (!envelope->reqs->value.req || !ASN1_OCTET_STRING_set(envelope->reqs->value.req, bytes, length))
        return nullptr;
    return envelope.release();
}

QByteArray der(ORX_REQ_EVP* envelope)
{
    unsigned char* out = nullptr;
    // With out null, i2d allocates the buffer itself; it has to go back through OPENSSL_free once
    // QByteArray has taken its copy. An empty result means that encoding failed.
    const int length = i2d_ORX_REQ_EVP(envelope, &out);
    if (length <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    return bytes;
}

// The key's Microsoft CSP name and LocalKeySet attributes go with its bag, as PKCS12_create does.
void copyKeyAttribute(PKCS12_SAFEBAG* bag, EVP_PKEY* key, int nid)
{
    // Starting at -1 searches from the first attribute. A key without this attribute is normal and
    // leaves the bag as it is.
    const int index = EVP_PKEY_get_attr_by_NID(key, nid, -1);
    if (index < 0)
        return;
    X509_ATTRIBUTE* attribute = EVP_PKEY_get_attr(key, index);
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    // In an ASN1_TYPE these three types are not held as an ASN1_STRING: a boolean is a plain int,
    // a null has no value and an object is an ASN1_OBJECT. Reading them through asn1_string below
    // would misuse the union.
    if (!value || value->type == V_ASN1_BOOLEAN || value->type == V_ASN1_NULL || value->type == V_ASN1_OBJECT)
        return;
    const ASN1_STRING* s = value->value.asn1_string;
    PKCS12_add1_attr_by_NID(bag, nid, value->type, ASN1_STRING_get0_data(s), ASN1_STRING_length(s));
}

// The request of a secret bag of ours, or null.
X509_REQ* requestOfBag(const PKCS12_SAFEBAG* bag, int secretNid)
{
    // The bag's own type has to be tested first: only then does the union hold the typed value
    // that PKCS12_SAFEBAG_get0_bag_type reads. For a key bag the second half of the condition must
    // not run.
    if (PKCS12_SAFEBAG_get_nid(bag) != NID_secretBag || OBJ_obj2nid(PKCS12_SAFEBAG_get0_bag_type(bag)) != secretNid)
        return nullptr;
    const ASN1_TYPE* value = PKCS12_SAFEBAG_get0_bag_obj(bag);
    if (!value || value->type != V_ASN1_SEQUENCE)
        return nullptr;
    // The SEQUENCE value holds its full DER with tag and length, as d2i expects. d2i moves the
    // pointer it is given, hence the local p.
    const unsigned char* p = value->value.sequence->data;
    EvpPtr envelope(d2i_ORX_REQ_EVP(nullptr, &p, value->value.sequence->length));
    // An envelope can also carry a renewal letter, as buildTokenRequestRecord writes it; those
    // bytes are not a bare request and are refused here.
    if (!envelope || envelope->reqs->type != ORX_REQ_STRING_REQUEST)
        return nullptr;
    const unsigned char* r = envelope->reqs->value.req->data;
    return d2i_X509_REQ(nullptr, &r, envelope->reqs->value.req->length);
}

} // namespace

// OBJ_create fails for an OID that is already registered, so the short name is looked up first and
// repeated calls return the same NID. The number is assigned at run time and may differ between
// processes, so it must not be stored; the OID is what goes into the files. NID_undef means that
// registration failed.
int p12X509ReqNid()
{
    const int known = OBJ_sn2nid("p12X509Req");
    if (known != NID_undef)
        return known;
    return OBJ_create("1.3.6.1.4.1.7845.123.12.5.1", "p12X509Req", "PKCS12-контейнер запиту на сертифікат");
}

// Returns the raw subject key identifier, or an empty vector when the request has no such
// extension or its value does not decode. A request without extensions gives a null stack, whose
// count is -1, so the loop is skipped.
std::vector<unsigned char> requestKeyIdentifier(X509_REQ* request)
{
    std::unique_ptr<STACK_OF(X509_EXTENSION), void (*)(STACK_OF(X509_EXTENSION)*)> extensions(
        X509_REQ_get_extensions(request), freeExtensions);
    std::vector<unsigned char> id;
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions.get()); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(extensions.get(), i);
        if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != NID_subject_key_identifier)
            continue;
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(extension);
        const unsigned char* p = data->data;
        // The extension's data is itself the DER of an OCTET STRING, so one more layer has to come
        // off. A 20-byte identifier arrives as 22 bytes, 04 14 and then the 20 bytes, and only
        // those 20 are kept.
        ASN1_OCTET_STRING* inner = d2i_ASN1_OCTET_STRING(nullptr, &p, data->length);
        if (inner)
            id.assign(inner->data, inner->data + inner->length);
        ASN1_OCTET_STRING_free(inner);
    }
    return id;
}

// Encodes the whole bag to DER with orx_encode_bag and decodes it again with OpenSSL, which yields
// an ordinary PKCS12_SAFEBAG that the other PKCS12 calls accept. bagNid is the bag's type and
// contentNid the type of the value inside it. The caller owns the result until it is pushed onto a
// stack.
PKCS12_SAFEBAG* makeSecretBag(char* errorText, const unsigned char* value, int length, int contentNid, int bagNid)
{
    unsigned char* encoded = nullptr;
    const int encodedLength = orx_encode_bag(bagNid, contentNid, value, length, &encoded);
    if (encodedLength <= 0) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                         "Failed to allocate memory for ASN.1 secret bag string")));
        return nullptr;
    }
    // The decoder advances p, so encoded keeps the start of the buffer for OPENSSL_free.
    const unsigned char* p = encoded;
    PKCS12_SAFEBAG* bag = d2i_PKCS12_SAFEBAG(nullptr, &p, encodedLength);
    OPENSSL_free(encoded);
    if (!bag)
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to allocate memory for safe bag")));
    return bag;
}

// Lays out up to two safes. The first, present only with includeKey, is a plain safe around a key
// bag that is itself encrypted; the second is encrypted as a whole and holds the request in a
// secret bag. Both bags carry the request's key identifier as local key id, and a MAC made from
// the password covers the result. completeRequestContainer reads this layout back.
PKCS12* buildRequestContainer(char* errorText, EVP_PKEY* key, X509_REQ* request, const char* password,
                              unsigned int algorithm, bool includeKey)
{
    const bool dstu = algorithm == CsrKeyDstu4145_257;
    if (dstu && !dstuContainerAlgorithmsAvailable()) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                         "DSTU 4145 keys need the crypto engine, which is not loaded")));
        return nullptr;
    }
    // DSTU: PBES2 over the engine's GOST 28147-89 CFB cipher, whose PRF the cipher names itself.
    const int keyPbe = dstu ? NID_dstu28147_cfb : NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    const int iterations = dstu ? kDstuPkcs12Iterations : kStandardIterations;
    EvpPtr envelope(ORX_REQ_EVP_new());
    if (!envelope) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to allocate memory for CSR envelope")));
        return nullptr;
    }
    // The identifier comes from the request, not from the key. A request without one is refused,
    // because completeRequestContainer could not finish such a container later.
    const std::vector<unsigned char> keyId = requestKeyIdentifier(request);
    if (keyId.empty()) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to get SKID from CSR")));
        return nullptr;
    }
    const int secretNid = p12X509ReqNid();
    if (secretNid == NID_undef) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create custom NID")));
        return nullptr;
    }
    Safes safes(nullptr, freeSafes);
    STACK_OF(PKCS7)* rawSafes = nullptr;
    if (includeKey) {
        // With a null stack, PKCS12_add_key_ex creates one and puts the new bag on it. keyBag
        // therefore only points into the stack and must not be freed by itself; keyBags owns both.
        STACK_OF(PKCS12_SAFEBAG)* rawBags = nullptr;
        PKCS12_SAFEBAG* keyBag =
            PKCS12_add_key_ex(&rawBags, key, KEY_SIG, iterations, keyPbe, password, nullptr, nullptr);
        Bags keyBags(rawBags, freeBags);
        if (!keyBag) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add private key to pkcs12 container")));
            return nullptr;
        }
        if (!PKCS12_add_localkeyid(keyBag, const_cast<unsigned char*>(keyId.data()), static_cast<int>(keyId.size())))
            return nullptr;
        copyKeyAttribute(keyBag, key, NID_ms_csp_name);
        copyKeyAttribute(keyBag, key, NID_LocalKeySet);
        if (sk_PKCS12_SAFEBAG_num(keyBags.get()) == 0) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create bags for pkcs12 keystore")));
            return nullptr;
        }
        // -1 leaves the safe unencrypted, since the key bag inside is already encrypted with
        // keyPbe. The bags are encoded into the safe, so keyBags still owns its stack and frees it
        // at the end of the block.
        if (!PKCS12_add_safe(&rawSafes, keyBags.get(), -1, 0, nullptr)) {
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                             "Failed to add sage bags to the pkcs12 keystore")));
            return nullptr;
        }
        safes.reset(rawSafes);
    }

    unsigned char* requestDer = nullptr;
    const int requestLength = i2d_X509_REQ(request, &requestDer);
    if (requestLength <= 0) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to convert CSR to DER format")));
        return nullptr;
    }
    envelope.reset(newEnvelope(ORX_REQ_STRING_REQUEST, requestDer, requestLength));
    // The envelope has its own copy of the request by now, so the DER buffer can go whether or not
    // the envelope was built.
    OPENSSL_free(requestDer);
    const QByteArray envelopeDer = envelope ? der(envelope.get()) : QByteArray();
    if (envelopeDer.isEmpty()) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to convert Orvane CSR object to DER format")));
        return nullptr;
    }
    PKCS12_SAFEBAG* secret = makeSecretBag(errorText, reinterpret_cast<const unsigned char*>(envelopeDer.constData()),
                                           envelopeDer.size(), secretNid, NID_secretBag);
    if (!secret)
        return nullptr;
    Bags secretBags(sk_PKCS12_SAFEBAG_new_null(), freeBags);
    // The attribute goes on first and the push comes last, because only a successful push passes
    // ownership to the stack. If any of the three conditions fails, the bag is still ours and is
    // freed here.
    if (!PKCS12_add_localkeyid(secret, const_cast<unsigned char*>(keyId.data()), static_cast<int>(keyId.size())) ||
        !secretBags || !sk_PKCS12_SAFEBAG_push(secretBags.get(), secret)) {
        PKCS12_SAFEBAG_free(secret);
        return nullptr;
    }
    // PKCS12_add_safe may create the stack and change the pointer, so ownership is taken out of
    // safes for the call and put back before the result is checked. Without includeKey the
    // released pointer is null and the call starts a new stack holding only the request's safe.
    rawSafes = safes.release();
    // The secret bag has no encryption of its own, so this safe is encrypted as a whole.
    const bool added = PKCS12_add_safe(&rawSafes, secretBags.get(), keyPbe, iterations, password);
    safes.reset(rawSafes);
    if (!added) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add sage bags to the pkcs12 keystore")));
        return nullptr;
    }
    // The safes are encoded into the new structure; the stack stays with safes and is freed on
    // return.
    Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
    if (!p12) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP(
                                   "CSRTranslations", "Failed to create pkcs12 key container from specified safes")));
        return nullptr;
    }
    // RSA and EC: one MAC iteration, as readers of these containers expect.
    if (!PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, dstu ? kDstuPkcs12Iterations : 1,
                        dstu ? EVP_get_digestbynid(NID_dstu34311) : EVP_sha1()))
        return nullptr;
    return p12.release();
}

// Puts the certificates and one renewal letter into a single plain safe, certificates first, and
// ties the letter to its token key by the id given in hex. There is no password, encryption or MAC
// here, so readRequestForRenewal can open the record with nothing but access to the token.
PKCS12* buildTokenRequestRecord(char* errorText, STACK_OF(X509) * certificates, const QString& keyIdHex,
                                const unsigned char* letter, int letterLength)
{
    std::vector<unsigned char> keyId;
    if (!orvane::pkcs11::hexToBytes(keyIdHex.toStdString(), keyId) || keyId.empty()) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add key id to secret bag")));
        return nullptr;
    }
    const int secretNid = p12X509ReqNid();
    if (secretNid == NID_undef) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create custom NID")));
        return nullptr;
    }
    Bags bags(sk_PKCS12_SAFEBAG_new_null(), freeBags);
    // PKCS12_add_cert takes the address of the stack pointer, so the stack is held raw during the
    // loop. An early return in there has to free it by hand; afterwards bags owns it again.
    STACK_OF(PKCS12_SAFEBAG)* rawBags = bags.release();
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        if (!PKCS12_add_cert(&rawBags, sk_X509_value(certificates, i))) {
            freeBags(rawBags);
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create certificate bag")));
            return nullptr;
        }
    }
    bags.reset(rawBags);
    EvpPtr envelope(newEnvelope(ORX_REQ_STRING_LETTER, letter, letterLength));
    if (!envelope) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to allocate memory for CSR envelope")));
        return nullptr;
    }
    const QByteArray envelopeDer = der(envelope.get());
    if (envelopeDer.isEmpty()) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to convert Orvane CSR object to DER format")));
        return nullptr;
    }
    // Takes the detailed text from makeSecretBag, which is dropped in favour of the single message
    // set below.
    char ignored[kCsrErrorTextSize] = {};
    PKCS12_SAFEBAG* secret = makeSecretBag(ignored, reinterpret_cast<const unsigned char*>(envelopeDer.constData()),
                                           envelopeDer.size(), secretNid, NID_secretBag);
    if (!secret) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create secret bag")));
        return nullptr;
    }
    // Until the push below succeeds the bag belongs to no stack, so each failure path frees it.
    if (!PKCS12_add_localkeyid(secret, keyId.data(), static_cast<int>(keyId.size()))) {
        PKCS12_SAFEBAG_free(secret);
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add key id to secret bag")));
        return nullptr;
    }
    if (!sk_PKCS12_SAFEBAG_push(bags.get(), secret)) {
        PKCS12_SAFEBAG_free(secret);
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add secret bag to bags")));
        return nullptr;
    }
    STACK_OF(PKCS7)* rawSafes = nullptr;
    // -1 packs the bags as a plain data safe, the one type that readRequestForRenewal unpacks.
    if (!PKCS12_add_safe(&rawSafes, bags.get(), -1, 0, nullptr)) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add safe bags to the pkcs12 keystore")));
        return nullptr;
    }
    Safes safes(rawSafes, freeSafes);
    PKCS12* p12 = PKCS12_add_safes(safes.get(), 0);
    if (!p12)
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP(
                                   "CSRTranslations", "Failed to create pkcs12 key container from specified safes")));
    return p12;
}

// Writes the key into a plain safe as an encrypted bag, and the certificates together into one
// encrypted safe. Each part is optional, but at least one must be given. completeRequestContainer
// uses it for keys other than DSTU 4145 and passes no CA certificates. The key bag gets keyId as
// its local key id.
PKCS12* buildStandardKeyContainer(const char* password, EVP_PKEY* key, X509* certificate,
                                  STACK_OF(X509) * caCertificates, const unsigned char* keyId, int keyIdLength,
                                  char* errorText)
{
    // The count of a null stack is -1 and that of an empty one 0, so <= 0 covers both. The CA loop
    // further down relies on the same: with a null stack it does not run.
    if (!key && !certificate && sk_X509_num(caCertificates) <= 0) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "EVP_PKEY* structure, or cert or ca weren't passed")));
        return nullptr;
    }
    const int pbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    STACK_OF(PKCS7)* rawSafes = nullptr;
    Safes safes(nullptr, freeSafes);
    if (key) {
        STACK_OF(PKCS12_SAFEBAG)* rawBags = nullptr;
        PKCS12_SAFEBAG* keyBag =
            PKCS12_add_key_ex(&rawBags, key, KEY_SIG, kStandardIterations, pbe, password, nullptr, nullptr);
        Bags keyBags(rawBags, freeBags);
        if (!keyBag || !PKCS12_add_localkeyid(keyBag, const_cast<unsigned char*>(keyId), keyIdLength)) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to add private key to pkcs12 container")));
            return nullptr;
        }
        if (sk_PKCS12_SAFEBAG_num(keyBags.get()) == 0) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to create bags for pkcs12 keystore")));
            return nullptr;
        }
        if (!PKCS12_add_safe(&rawSafes, keyBags.get(), -1, 0, nullptr)) {
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                             "Failed to add safe bags to pkcs12 key container")));
            return nullptr;
        }
        safes.reset(rawSafes);
    }
    STACK_OF(PKCS12_SAFEBAG)* rawCertBags = nullptr;
    if (certificate) {
        // A certificate for another key must not end up beside this one, as the container would
        // look complete and be unusable. Without a key there is nothing to compare, and the
        // certificate is stored alone.
        if (key && X509_check_private_key(certificate, key) != 1) {
            ERR_clear_error();
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP(
                            "CSRTranslations",
                            "Public key in certificate and private key in pkcs12 key container doesn't match")));
            return nullptr;
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        PKCS12_SAFEBAG* certBag = PKCS12_add_cert(&rawCertBags, certificate);
        // The certificate's local key id is its SHA-1 digest, 20 bytes, as PKCS12_create sets it,
        // and not keyId. certBag already sits on rawCertBags, so freeing that stack frees it as
        // well.
        if (!certBag || !X509_digest(certificate, EVP_sha1(), digest, &digestLength) ||
            !PKCS12_add_localkeyid(certBag, digest, static_cast<int>(digestLength))) {
            freeBags(rawCertBags);
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                             "Failed to add local key id bag to key container")));
            return nullptr;
        }
    }
    for (int i = 0; i < sk_X509_num(caCertificates); ++i) {
        if (!PKCS12_add_cert(&rawCertBags, sk_X509_value(caCertificates, i))) {
            freeBags(rawCertBags);
            setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                             "Failed to add certificate bag to key container")));
            return nullptr;
        }
    }
    Bags certBags(rawCertBags, freeBags);
    // Null when neither a certificate nor a CA certificate was given; the container then holds the
    // key's safe alone.
    if (certBags) {
        // Same handover as in buildRequestContainer: with no key the released pointer is null and
        // PKCS12_add_safe creates the stack.
        rawSafes = safes.release();
        const bool added = PKCS12_add_safe(&rawSafes, certBags.get(), pbe, kStandardIterations, password);
        safes.reset(rawSafes);
        if (!added) {
            setCsrError(errorText,
                        csrText(QT_TRANSLATE_NOOP("CSRTranslations",
                                                  "Failed to add safe bags with certificate to pkcs12 key container")));
            return nullptr;
        }
    }
    Pkcs12Ptr p12(PKCS12_add_safes(safes.get(), 0));
    if (!p12) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP(
                                   "CSRTranslations", "Failed to create pkcs12 key container from specified safes")));
        return nullptr;
    }
    if (!PKCS12_set_mac(p12.get(), password, -1, nullptr, 0, 1, EVP_sha1())) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to set password for pkcs12 key container")));
        return nullptr;
    }
    return p12.release();
}

// Turns a container from buildRequestContainer into a finished one, in place. The file is read
// whole, the password checked, the key and the request's identifier collected, the certificate
// loaded, and a new container built in memory. Writing is the last step, so a failure before it
// leaves the old file, and with it the private key, as it was.
bool completeRequestContainer(const char* certificatePath, const char* containerPath, const char* password,
                              char* errorText)
{
    QFile containerFile(QString::fromUtf8(containerPath));
    if (!containerFile.open(QIODevice::ReadOnly)) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error opening key container file")));
        return false;
    }
    const QByteArray containerBytes = containerFile.readAll();
    // Closed early because the same path is replaced at the end, and on Windows an open handle can
    // block that.
    containerFile.close();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(containerBytes.constData());
    Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, containerBytes.size()));
    if (!p12) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error reading PKCS#12 file")));
        return false;
    }
    EVP_PKEY* parsedKey = nullptr;
    // Checks the password against the MAC and extracts the key. parsedKey stays null for a
    // container made without includeKey, which is not an error here. PKCS12_parse does not report
    // secret bags, so the safes are walked again below to find the request.
    if (!PKCS12_parse(p12.get(), password, &parsedKey, nullptr, nullptr)) {
        ERR_clear_error();
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error parsing PKCS#12 file")));
        return false;
    }
    PKeyPtr key(parsedKey);
    Safes safes(PKCS12_unpack_authsafes(p12.get()), freeSafes);
    if (!safes) {
        setCsrError(errorText,
                    csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to unpack safes from key container")));
        return false;
    }
    const int secretNid = p12X509ReqNid();
    const int dstuNid = OBJ_sn2nid("dstu4145le");
    int keyType = key ? EVP_PKEY_get_base_id(key.get()) : NID_undef;
    std::vector<unsigned char> keyId;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        Bags bags(nullptr, freeBags);
        // The key's safe is plain data and the request's safe is encrypted, so both kinds have to
        // be unpacked. Other kinds are skipped.
        if (type == NID_pkcs7_data)
            bags.reset(PKCS12_unpack_p7data(safe));
        else if (type == NID_pkcs7_encrypted)
            bags.reset(PKCS12_unpack_p7encdata(safe, password, -1));
        else
            continue;
        // A safe that will not unpack ends the walk, and what was found before it is used. If the
        // request had not been reached yet, the empty keyId stops the completion below.
        if (!bags)
            break;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
                if (PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, password, -1)) {
                    if (EVP_PKEY* bagKey = EVP_PKCS82PKEY(info)) {
                        // The type found in the key bag replaces the one taken from the parsed
                        // key; only the type is kept from this second decoding.
                        keyType = EVP_PKEY_get_base_id(bagKey);
                        EVP_PKEY_free(bagKey);
                    }
                    PKCS8_PRIV_KEY_INFO_free(info);
                }
            } else if (ReqPtr request{requestOfBag(bag, secretNid)}) {
                const std::vector<unsigned char> id = requestKeyIdentifier(request.get());
                // With several requests the last one that has an identifier decides; one without
                // leaves the earlier value in place.
                if (!id.empty())
                    keyId = id;
            }
        }
    }
    // Bags or keys that failed to decode during the walk may have left entries in OpenSSL's error
    // queue, which would confuse later checks of it.
    ERR_clear_error();
    if (keyId.empty()) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Failed to get SKID from CSR")));
        return false;
    }
    QFile certificateFile(QString::fromUtf8(certificatePath));
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error opening certificate file")));
        return false;
    }
    const QByteArray certificateBytes = certificateFile.readAll();
    const unsigned char* c = reinterpret_cast<const unsigned char*>(certificateBytes.constData());
    // Only DER is read: a PEM file fails here with "Error reading certificate file".
    X509Ptr certificate(d2i_X509(nullptr, &c, certificateBytes.size()));
    if (!certificate) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error reading certificate file")));
        return false;
    }
    Pkcs12Ptr completed(nullptr);
    // Without a key keyType is NID_undef, and dstuNid is NID_undef too while the algorithm is not
    // registered. The first test keeps those two equal values from choosing the DSTU branch.
    if (dstuNid != NID_undef && keyType == dstuNid) {
        completed.reset(dstu_PKCS12_create(password, "pkcs12 container", key.get(), certificate.get(), nullptr, 0,
                                           keyId.data(), static_cast<int>(keyId.size())));
        if (!completed) {
            setCsrError(errorText, QCoreApplication::translate("DSTUTranslations", dstu_pkcs_last_error()));
            return false;
        }
    } else {
        // Sets errorText itself on failure, so the check after the branches only has to return.
        completed.reset(buildStandardKeyContainer(password, key.get(), certificate.get(), nullptr, keyId.data(),
                                                  static_cast<int>(keyId.size()), errorText));
    }
    if (!completed)
        return false;
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(completed.get(), &out);
    if (length <= 0) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error writing PKCS12 struct into file")));
        return false;
    }
    // A full copy is taken so that OpenSSL's buffer can be freed before the write, whatever its
    // outcome.
    const QByteArray bytes(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    // On the standard path the new container has the key and the certificate but no request bag.
    // Running the completion again on that file therefore stops at "Failed to get SKID from CSR".
    if (!writeFileReplacing(QString::fromUtf8(containerPath), bytes)) {
        setCsrError(errorText, csrText(QT_TRANSLATE_NOOP("CSRTranslations", "Error writing PKCS12 struct into file")));
        return false;
    }
    return true;
}

/*
 * Takes the token options out of an openvpn configuration, and holds the private key of a PKCS#12
 * container in memory to answer openvpn's signature requests. storageMode() finds out from the
 * configuration text whether this is asked for, and if so adds the option that makes openvpn send
 * its requests to the program. StorageKey::open() turns the container and its password into m_key
 * and PEM certificates; sign() checks each request with parseSignRequest() before m_key touches
 * it. sign() gives a signature only after an open() that succeeded, and forget() ends that state.
 */
#include "storage_key.h"

#include "container_check.h"

#include "ovpn_syntax.h"

#include "pkcs11_module.h"
#include "sign_request.h"
#include "tessaly_serv.h"

#include <QList>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

namespace tserv {

namespace {

using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

// The kinds of key sign() signs with, those openvpn's external key takes (RSA, EC, Ed25519,
// Ed448).
bool signable(const EVP_PKEY* key)
{
    // An RSA key restricted to PSS has a type of its own in OpenSSL (EVP_PKEY_RSA_PSS), so it does
    // not count as EVP_PKEY_RSA here.
    const int type = EVP_PKEY_get_base_id(key);
    return type == EVP_PKEY_RSA || type == EVP_PKEY_EC || type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
}

QString keyKindText(const QString& kind)
{
    return QStringLiteral("the token's key container holds a key of type %1, which the VPN program cannot sign with for openvpn").arg(kind);
}

} // namespace

StorageMode storageMode(const QByteArray& configuration)
{
    StorageMode mode;
    // The items' begin and end are used below as offsets into configuration, so both must stay the
    // same bytes until the copying is done.
    const std::string_view text(configuration.constData(), size_t(configuration.size()));
    const std::vector<ovpnsyntax::Item> items = ovpnsyntax::read(text);
    // Only options count: the word in a comment or an inline block ("<ca>" to "</ca>") does not.
    for (const ovpnsyntax::Item& item : items)
        mode.on = mode.on || (item.kind == ovpnsyntax::Item::Kind::Option && item.name == kStorageHint);
    // With the mode off nothing has been copied yet, so openvpnConfig does not hold the
    // configuration then.
    if (!mode.on)
        return mode;
    // Every other line goes to openvpn as it stands.
    size_t kept = 0;
    // kept is the end of the last option cut out. If one spans bytes 40 to 62, bytes 0 to 39 are
    // copied and kept becomes 62; the next cut copies from there. This needs the items in the
    // order of the text.
    for (const ovpnsyntax::Item& item : items) {
        if (item.kind != ovpnsyntax::Item::Kind::Option)
            continue;
        if (item.name == kStorageHint || item.name == "pkcs11-id-management" || item.name == "pkcs11-providers") {
            // The first non-empty module wins, and of one option just the first argument counts.
            // Later pkcs11-providers lines are still cut out.
            if (item.name == "pkcs11-providers" && mode.module.isEmpty() && !item.args.empty())
                mode.module = QByteArray::fromStdString(item.args.front());
            mode.openvpnConfig += configuration.mid(qsizetype(kept), qsizetype(item.begin - kept));
            kept = item.end;
        }
    }
    mode.openvpnConfig += configuration.mid(qsizetype(kept));
    // Without this, a last line that has no line end would run together with the option appended
    // below.
    if (!mode.openvpnConfig.isEmpty() && !mode.openvpnConfig.endsWith('\n'))
        mode.openvpnConfig += '\n';
    // The error does not stop the work: on stays true and openvpnConfig is still completed, so a
    // caller has to look at error as well.
    if (mode.module.isEmpty())
        mode.error = QStringLiteral("P12storage needs the PKCS#11 module of the token in pkcs11-providers");
    // openvpn asks this program for every signature (its certificate and chain it reads from the
    // files the VPN program writes); RSA keys sign with PKCS#1 v1.5 (TLS 1.2) or PSS (TLS 1.3),
    // which openvpn names in each request.
    mode.openvpnConfig += QByteArray("management-external-key pkcs1 pss\n");
    return mode;
}

StorageKey::StorageKey() = default;

StorageKey::~StorageKey()
{
    EVP_PKEY_free(m_key); // clears the private values as it frees them
}

// Replaces the held key, certificates and m_mac together, and just on success; after a failure
// those of an earlier open() are still in place. error must not be null, while code and algorithm
// may be.
bool StorageKey::open(QByteArrayView der, const char* password, QString* error, QByteArray* code, QString* algorithm,
                      bool trial)
{
    // These three belong to this function and are freed at its end, so every branch below has to
    // run through to there instead of returning.
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    using K = ContainerVerdict::Kind;
    const ContainerVerdict verdict = openContainer(der, password, &key, &cert, &chain, trial);
    const auto failed = [&](const char* c, QString why) {
        if (code)
            *code = c;
        *error = std::move(why);
    };
    // A first value, which some branches below replace with the detail that fits their code.
    if (algorithm)
        *algorithm = verdict.algorithm;
    const bool parsed = verdict.kind == K::Opened;
    bool ok = false;
    // Scrypt arguments 16384, 8 and 1, for example, reach the caller as "16384 8 1".
    if (verdict.kind == K::Iterations || verdict.kind == K::Scrypt) {
        // Told before any of them ran: "<count>", or "<N> <r> <p>".
        if (algorithm)
            *algorithm = verdict.args.join(QLatin1Char(' '));
        failed(verdict.kind == K::Iterations ? "container-iterations" : "container-scrypt",
               QStringLiteral("the token's key container asks for more derivation work than this system allows"));
    } else if (verdict.kind == K::Empty) {
        failed("container-empty", QStringLiteral("the token's key container is empty"));
    } else if (verdict.kind == K::Cut) {
        // "<bytes there are>"
        if (algorithm)
            *algorithm = verdict.args.value(0);
        failed("container-cut", QStringLiteral("the token's key container is cut short"));
    } else if (verdict.kind == K::NotPkcs12) {
        failed("container-not-pkcs12", QStringLiteral("the token's key container is no PKCS#12 container"));
    } else if (verdict.kind == K::Damaged) {
        failed("container-damaged", QStringLiteral("the token's key container is damaged"));
    } else if (verdict.kind == K::KeyKind) {
        failed("container-key-kind", keyKindText(verdict.algorithm));
    } else if (verdict.kind == K::Unsupported) {
        failed("container-unsupported",
               QStringLiteral("the token's key container is encrypted with %1, which this system does not have").arg(verdict.algorithm));
    } else if (verdict.kind == K::WrongOrDamaged) {
        failed("container-wrong-or-damaged",
               QStringLiteral("the token's key container does not open with the token's PIN, or it is damaged"));
    } else if (!parsed) {
        // Takes every kind not named above. The branches after it can rely on an opened container,
        // and those after the next one on key and cert not being null.
        failed("container-wrong-pin", QStringLiteral("the token's key container does not open with the token's PIN"));
    } else if (!key || !cert) {
        failed("container-no-key", QStringLiteral("the token's key container holds no key with its certificate"));
    } else if (X509_check_private_key(cert, key) != 1) {
        failed("container-key-mismatch", QStringLiteral("the key in the token's key container is not that of its certificate"));
    } else if (!signable(key) && !openvpnSignsWith(key)) {
        // Read through our engine (a DSTU 4145 key), but openvpn takes no certificate of its
        // kind for its external key, and TLS names no signature of it that peers speak.
        const QString kind = kindName(key);
        if (algorithm)
            *algorithm = kind;
        failed("container-key-kind", keyKindText(kind));
    } else {
        BIO* pem = BIO_new(BIO_s_mem());
        // The key's own certificate goes first and the chain follows in its order. A missing chain
        // counts as -1 certificates, so the loop does not run.
        ok = pem && PEM_write_bio_X509(pem, cert) == 1;
        for (int i = 0; ok && i < sk_X509_num(chain); ++i)
            ok = PEM_write_bio_X509(pem, sk_X509_value(chain, i)) == 1;
        char* data = nullptr;
        const long n = pem ? BIO_get_mem_data(pem, &data) : 0;
        if (ok) {
            // data points into the BIO's own buffer, so the bytes are copied before BIO_free()
            // below.
            m_certificates = QByteArray(data, n);
            m_mac = verdict.mac;
            EVP_PKEY_free(m_key);
            // Leaves key null, so that the EVP_PKEY_free() at the end does not free the key now
            // held in m_key.
            m_key = std::exchange(key, nullptr);
        } else {
            failed("container-unreadable", QStringLiteral("the certificates of the token's key container cannot be written"));
        }
        BIO_free(pem);
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    return ok;
}

// Can be called with no key held, and repeatedly, since freeing null does nothing and m_key is
// reset.
void StorageKey::forget()
{
    EVP_PKEY_free(m_key);
    m_key = nullptr;
    m_certificates.clear();
    m_mac = false;
}

// Gives the signature in base64. Without a key it returns nothing and leaves reason as it was;
// other failures fill reason if it is not null.
std::optional<QByteArray> StorageKey::sign(QByteArrayView request, QString* reason) const
{
    if (!m_key)
        return std::nullopt;
    const auto parsed = parseSignRequest(request, reason);
    if (!parsed)
        return std::nullopt;
    const SignRequest& r = *parsed;
    const auto* in = reinterpret_cast<const unsigned char*>(r.data.constData());
    const size_t inLength = size_t(r.data.size());
    // This size is the most a signature can take: 256 bytes for a 2048-bit RSA key. ECDSA
    // signatures vary in length and are often shorter, so length goes in as the room there is and
    // comes back as the bytes written.
    std::vector<unsigned char> signature(size_t(EVP_PKEY_get_size(m_key)));
    size_t length = signature.size();
    auto failed = [&](const char* why) -> std::optional<QByteArray> {
        if (reason)
            *reason = QString::fromLatin1(why);
        return std::nullopt;
    };

    const int type = EVP_PKEY_get_base_id(m_key);
    if (r.scheme == SignScheme::Ed25519 || r.scheme == SignScheme::Ed448) {
        // Edwards keys sign the message itself.
        if (type != (r.scheme == SignScheme::Ed25519 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448))
            return failed("the key is not of the kind the request names");
        MdCtx md(EVP_MD_CTX_new());
        // No digest is named because EdDSA hashes within the scheme; OpenSSL takes the message in
        // one call, not in pieces.
        if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, nullptr, nullptr, nullptr, m_key, nullptr) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &length, in, inLength) != 1)
            return failed("the key does not sign the message");
    } else {
        // The others sign a digest openvpn made (for PKCS#1 v1.5 wrapped in its DigestInfo).
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1)
            return failed("the key cannot sign");
        // ECDSA needs no further setting: the digest is signed as it came, and one longer than the
        // curve's order is cut to its leftmost bits, 64 bytes to 32 on P-256.
        if (r.scheme == SignScheme::Ecdsa) {
            if (type != EVP_PKEY_EC)
                return failed("the key is not of the kind the request names");
        } else if (r.scheme == SignScheme::RsaPkcs1) {
            // No signature digest is set, so OpenSSL pads the bytes as they are. The DigestInfo is
            // already in them: for SHA256, 19 bytes of prefix and 32 of digest, 51 in all.
            if (type != EVP_PKEY_RSA || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
                return failed("the key is not of the kind the request names");
        } else {
            const EVP_MD* md = EVP_get_digestbyname(r.hash.constData());
            // Writable arrays, as the OSSL_PARAM constructor takes a plain char pointer; it keeps
            // that pointer, so they must outlive the call that sets params. With SHA256 and a
            // 2048-bit key, "digest" gives a salt of 32 bytes and "max" one of 256 - 32 - 2 = 222.
            char salt[] = "digest", maxSalt[] = "max";
            const OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN, r.maxSalt ? maxSalt : salt, 0),
                OSSL_PARAM_construct_end()};
            // The order matters: OpenSSL refuses a salt length until PSS padding is set.
            if (type != EVP_PKEY_RSA || !md || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
                EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1)
                return failed("the key is not of the kind the request names");
        }
        if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, in, inLength) != 1)
            return failed("the key does not sign the data");
    }
    // Cut to length, since signature may be larger than what was written.
    return QByteArray(reinterpret_cast<const char*>(signature.data()), qsizetype(length)).toBase64();
}

} // namespace tserv

#include "storage_key.h"

#include "ovpn_syntax.h"

#include "pkcs11_module.h"
#include "tessaly_serv.h"

#include <QList>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

namespace tserv {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

} // namespace

StorageMode storageMode(const QByteArray& configuration)
{
    StorageMode mode;
    const std::string_view text(configuration.constData(), size_t(configuration.size()));
    const std::vector<ovpnsyntax::Item> items = ovpnsyntax::read(text);
    // Only options count: the word in a comment or an inline block ("<ca>" to "</ca>") does not.
    for (const ovpnsyntax::Item& item : items)
        mode.on = mode.on || (item.kind == ovpnsyntax::Item::Kind::Option && item.name == kStorageHint);
    if (!mode.on)
        return mode;
    // Every other line goes to openvpn as it stands.
    size_t kept = 0;
    for (const ovpnsyntax::Item& item : items) {
        if (item.kind != ovpnsyntax::Item::Kind::Option)
            continue;
        if (item.name == kStorageHint || item.name == "pkcs11-id-management" || item.name == "pkcs11-providers") {
            if (item.name == "pkcs11-providers" && mode.module.isEmpty() && !item.args.empty())
                mode.module = QString::fromStdString(item.args.front());
            mode.openvpnConfig += configuration.mid(qsizetype(kept), qsizetype(item.begin - kept));
            kept = item.end;
        }
    }
    mode.openvpnConfig += configuration.mid(qsizetype(kept));
    if (!mode.openvpnConfig.isEmpty() && !mode.openvpnConfig.endsWith('\n'))
        mode.openvpnConfig += '\n';
    if (mode.module.isEmpty())
        mode.error = QStringLiteral("P12storage needs the PKCS#11 module of the token in pkcs11-providers");
    // openvpn asks this program for the certificate and every signature; RSA keys sign with
    // PKCS#1 v1.5 (TLS 1.2) or PSS (TLS 1.3), which openvpn names in each request.
    mode.openvpnConfig += QByteArray("management-external-key pkcs1 pss\nmanagement-external-cert ") + kStorageHint + '\n';
    return mode;
}

StorageKey::StorageKey() = default;

StorageKey::~StorageKey()
{
    EVP_PKEY_free(m_key); // clears the private values as it frees them
}

bool StorageKey::open(QByteArrayView der, const char* password, QString* error)
{
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &at, long(der.size()));
    if (!p12 || at != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
        PKCS12_free(p12);
        *error = QStringLiteral("the token's key container is no PKCS#12 container");
        return false;
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const bool parsed = PKCS12_parse(p12, password, &key, &cert, &chain) == 1;
    PKCS12_free(p12);
    bool ok = false;
    if (!parsed) {
        *error = QStringLiteral("the token's key container does not open with the token's PIN");
    } else if (!key || !cert) {
        *error = QStringLiteral("the token's key container holds no key with its certificate");
    } else if (X509_check_private_key(cert, key) != 1) {
        *error = QStringLiteral("the key in the token's key container is not that of its certificate");
    } else {
        BIO* pem = BIO_new(BIO_s_mem());
        ok = pem && PEM_write_bio_X509(pem, cert) == 1;
        for (int i = 0; ok && i < sk_X509_num(chain); ++i)
            ok = PEM_write_bio_X509(pem, sk_X509_value(chain, i)) == 1;
        char* data = nullptr;
        const long n = pem ? BIO_get_mem_data(pem, &data) : 0;
        if (ok) {
            m_certificates = QByteArray(data, n);
            EVP_PKEY_free(m_key);
            m_key = std::exchange(key, nullptr);
        } else {
            *error = QStringLiteral("the certificates of the token's key container cannot be written");
        }
        BIO_free(pem);
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    return ok;
}

std::optional<QByteArray> StorageKey::sign(QByteArrayView request) const
{
    if (!m_key)
        return std::nullopt;
    // "<data>,<algorithm>[,name=value...]"
    const QList<QByteArray> fields = request.toByteArray().split(',');
    const auto decoded = QByteArray::fromBase64Encoding(fields.value(0), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& data = decoded.decoded;
    if (!decoded || data.isEmpty() || fields.size() < 2)
        return std::nullopt;
    const QByteArray& algorithm = fields[1];
    QByteArray hash, saltLength;
    for (qsizetype i = 2; i < fields.size(); ++i) {
        if (fields[i].startsWith("hashalg="))
            hash = fields[i].mid(8);
        else if (fields[i].startsWith("saltlen="))
            saltLength = fields[i].mid(8);
    }
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    const size_t inLength = size_t(data.size());
    std::vector<unsigned char> signature(size_t(EVP_PKEY_get_size(m_key)));
    size_t length = signature.size();

    const int type = EVP_PKEY_get_base_id(m_key);
    if (algorithm == "ED25519" || algorithm == "ED448") {
        // Edwards keys sign the message itself.
        if (type != (algorithm == "ED25519" ? EVP_PKEY_ED25519 : EVP_PKEY_ED448))
            return std::nullopt;
        MdCtx md(EVP_MD_CTX_new());
        if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, nullptr, nullptr, nullptr, m_key, nullptr) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &length, in, inLength) != 1)
            return std::nullopt;
    } else {
        // The others sign a digest openvpn made (for PKCS#1 v1.5 wrapped in its DigestInfo).
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1)
            return std::nullopt;
        if (algorithm == "ECDSA") {
            if (type != EVP_PKEY_EC)
                return std::nullopt;
        } else if (algorithm == "RSA_PKCS1_PADDING") {
            if (type != EVP_PKEY_RSA || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
                return std::nullopt;
        } else if (algorithm == "RSA_PKCS1_PSS_PADDING") {
            const EVP_MD* md = hash.isEmpty() ? nullptr : EVP_get_digestbyname(hash.constData());
            if (type != EVP_PKEY_RSA || !md || EVP_MD_get_size(md) != int(inLength) ||
                EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
                EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1)
                return std::nullopt;
            if (!saltLength.isEmpty()) {
                // "digest", "max", "auto" or a number, as OpenSSL itself takes them.
                const OSSL_PARAM params[] = {
                    OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN, saltLength.data(), 0),
                    OSSL_PARAM_construct_end()};
                if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1)
                    return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, in, inLength) != 1)
            return std::nullopt;
    }
    return QByteArray(reinterpret_cast<const char*>(signature.data()), qsizetype(length)).toBase64();
}

} // namespace tserv

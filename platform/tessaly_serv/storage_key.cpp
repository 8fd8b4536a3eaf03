#include "storage_key.h"

#include "pkcs11_module.h"
#include "sign_request.h"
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

// The service tells a locked PIN by openvpn's words for it.
const QString kPinLocked = QStringLiteral("the token's PIN is locked (CKR_PIN_LOCKED)");

// The argument of an option line as openvpn reads it: bare up to a blank, single-quoted, or
// double-quoted with backslash escapes (how the service writes a module path that needs quoting).
QByteArray firstArgument(QByteArrayView rest)
{
    qsizetype i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    QByteArray out;
    if (i < rest.size() && rest[i] == '\'') {
        const qsizetype end = rest.indexOf('\'', i + 1);
        return rest.sliced(i + 1, (end < 0 ? rest.size() : end) - i - 1).toByteArray();
    }
    if (i < rest.size() && rest[i] == '"') {
        for (++i; i < rest.size() && rest[i] != '"'; ++i) {
            if (rest[i] == '\\' && i + 1 < rest.size())
                ++i;
            out += rest[i];
        }
        return out;
    }
    while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r')
        out += rest[i++];
    return out;
}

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
    QList<QByteArray> lines = configuration.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Which lines are options: the contents of inline blocks ("<ca>" to "</ca>") are not.
    QList<QByteArray> names;
    QByteArray closing;
    for (const QByteArray& line : lines) {
        const QByteArray word = optionWord(line);
        if (!closing.isEmpty()) {
            if (line.trimmed().startsWith(closing))
                closing.clear();
            names << QByteArray();
            continue;
        }
        if (word.size() > 2 && word.startsWith('<') && word.endsWith('>') && line.trimmed() == word)
            closing = "</" + word.mid(1);
        names << word;
        mode.on = mode.on || word == kStorageHint;
    }
    if (!mode.on)
        return mode;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& name = names[i];
        if (name == kStorageHint || name == "pkcs11-id-management")
            continue;
        if (name == "pkcs11-providers") {
            if (mode.module.isEmpty()) {
                const QByteArray line = lines[i].trimmed();
                mode.module = QString::fromUtf8(firstArgument(QByteArrayView(line).sliced(line.indexOf(name) + name.size())));
            }
            continue;
        }
        mode.openvpnConfig += lines[i] + '\n';
    }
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
        if (!md || EVP_DigestSignInit_ex(md.get(), nullptr, nullptr, nullptr, nullptr, m_key, nullptr) != 1 ||
            EVP_DigestSign(md.get(), signature.data(), &length, in, inLength) != 1)
            return failed("the key does not sign the message");
    } else {
        // The others sign a digest openvpn made (for PKCS#1 v1.5 wrapped in its DigestInfo).
        PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
        if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1)
            return failed("the key cannot sign");
        if (r.scheme == SignScheme::Ecdsa) {
            if (type != EVP_PKEY_EC)
                return failed("the key is not of the kind the request names");
        } else if (r.scheme == SignScheme::RsaPkcs1) {
            if (type != EVP_PKEY_RSA || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
                return failed("the key is not of the kind the request names");
        } else {
            const EVP_MD* md = EVP_get_digestbyname(r.hash.constData());
            char salt[] = "digest", maxSalt[] = "max";
            const OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN, r.maxSalt ? maxSalt : salt, 0),
                OSSL_PARAM_construct_end()};
            if (type != EVP_PKEY_RSA || !md || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
                EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1)
                return failed("the key is not of the kind the request names");
        }
        if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, in, inLength) != 1)
            return failed("the key does not sign the data");
    }
    return QByteArray(reinterpret_cast<const char*>(signature.data()), qsizetype(length)).toBase64();
}

StorageToken findStorageToken(const std::string& module)
{
    StorageToken token;
    if (orvane::pkcs11::acquireModule(module, &token.functions) != orvane::pkcs11::ModuleStatus::Ok) {
        token.error = QStringLiteral("the PKCS#11 module %1 cannot be loaded").arg(QString::fromStdString(module));
        return token;
    }
    CK_FUNCTION_LIST_PTR f = token.functions;
    CK_ULONG count = 0;
    std::vector<CK_SLOT_ID> slotIds;
    if (f->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK) {
        slotIds.resize(count);
        if (f->C_GetSlotList(CK_TRUE, slotIds.data(), &count) != CKR_OK)
            count = 0;
        slotIds.resize(count);
    }
    int found = 0;
    for (CK_SLOT_ID slot : slotIds) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
            continue;
        if (found++ == 0) {
            token.slot = slot;
            token.label = QString::fromUtf8(reinterpret_cast<const char*>(info.label), sizeof info.label).trimmed();
            token.locked = (info.flags & CKF_USER_PIN_LOCKED) != 0;
        }
    }
    if (found == 1 && token.locked)
        token.error = kPinLocked;
    else if (found == 0)
        token.error = QStringLiteral("no token is present");
    else if (found > 1)
        token.error = QStringLiteral("%1 tokens are present, and a configuration that keeps its key in the token's "
                                     "storage names none: leave only the token that holds the key")
                          .arg(found);
    return token;
}

namespace {

// The value of the one key container on the token, searched by its label and application.
bool readContainer(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, QByteArray& value, QString* error)
{
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE search[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_LABEL, const_cast<char*>(kContainerLabel), std::strlen(kContainerLabel)},
        {CKA_APPLICATION, const_cast<char*>(kContainerApplication), std::strlen(kContainerApplication)},
    };
    CK_OBJECT_HANDLE found[2] = {};
    CK_ULONG count = 0;
    if (f->C_FindObjectsInit(session, search, 3) != CKR_OK) {
        *error = QStringLiteral("the token cannot be searched");
        return false;
    }
    const CK_RV searched = f->C_FindObjects(session, found, 2, &count);
    f->C_FindObjectsFinal(session);
    if (searched != CKR_OK || count != 1) {
        *error = searched != CKR_OK ? QStringLiteral("the token cannot be searched")
                 : count == 0       ? QStringLiteral("the token holds no key container")
                                    : QStringLiteral("the token holds more than one key container");
        return false;
    }
    CK_ATTRIBUTE attribute{CKA_VALUE, nullptr, 0};
    if (f->C_GetAttributeValue(session, found[0], &attribute, 1) != CKR_OK || attribute.ulValueLen == 0 ||
        attribute.ulValueLen > 1024 * 1024) {
        *error = QStringLiteral("the token's key container cannot be read");
        return false;
    }
    value.resize(qsizetype(attribute.ulValueLen));
    attribute.pValue = value.data();
    if (f->C_GetAttributeValue(session, found[0], &attribute, 1) != CKR_OK) {
        *error = QStringLiteral("the token's key container cannot be read");
        return false;
    }
    value.truncate(qsizetype(attribute.ulValueLen));
    return true;
}

} // namespace

StorageLogin openStorage(const StorageToken& token, const std::string& pin, StorageKey& key, QString* error)
{
    CK_FUNCTION_LIST_PTR f = token.functions;
    CK_SESSION_HANDLE session = 0;
    if (!f || f->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
        *error = QStringLiteral("no session with the token can be opened");
        return StorageLogin::Failed;
    }
    const CK_RV login = f->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                                   CK_ULONG(pin.size()));
    StorageLogin result = StorageLogin::Failed;
    if (login == CKR_PIN_INCORRECT || login == CKR_PIN_INVALID || login == CKR_PIN_LEN_RANGE) {
        result = StorageLogin::PinIncorrect;
    } else if (login == CKR_PIN_LOCKED) {
        *error = kPinLocked;
        result = StorageLogin::PinLocked;
    } else if (login != CKR_OK && login != CKR_USER_ALREADY_LOGGED_IN) {
        *error = QStringLiteral("the token refuses the login (PKCS#11 error 0x%1)").arg(qulonglong(login), 0, 16);
    } else {
        QByteArray container;
        if (readContainer(f, session, container, error) && key.open(container, pin.c_str(), error))
            result = StorageLogin::Opened;
        OPENSSL_cleanse(container.data(), size_t(container.size()));
        if (login == CKR_OK)
            f->C_Logout(session);
    }
    f->C_CloseSession(session);
    return result;
}

} // namespace tserv

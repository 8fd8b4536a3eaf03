#include "pkcs12passwordchange.h"

#include "dstu_pkcs12_npass.h"
#include "safe_file.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>

namespace
{

char* copyText(const char* text)
{
    return OPENSSL_strdup(text ? text : "");
}

void wipeText(char* text)
{
    if (text)
        OPENSSL_clear_free(text, std::strlen(text));
}

using P12Ptr = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;

// How many keys and certificates a container yields with a password, or -1.
int itemsReadable(PKCS12* p12, const char* password, char* errorText)
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(EVP_PKEY)* keys = nullptr;
    STACK_OF(X509)* certificates = nullptr;
    if (!dstu_PKCS12_parse(p12, password, &key, &keys, &certificate, &certificates, errorText))
        return -1;
    const int count = (key ? 1 : 0) + (certificate ? 1 : 0) + sk_EVP_PKEY_num(keys) + sk_X509_num(certificates);
    EVP_PKEY_free(key);
    X509_free(certificate);
    sk_EVP_PKEY_pop_free(keys, EVP_PKEY_free);
    sk_X509_pop_free(certificates, X509_free);
    return count;
}

} // namespace

Pkcs12PasswordChange::Pkcs12PasswordChange(const char* path, const char* oldPassword, const char* newPassword)
    : m_path(copyText(path)), m_oldPassword(copyText(oldPassword)), m_newPassword(copyText(newPassword))
{
}

Pkcs12PasswordChange::~Pkcs12PasswordChange()
{
    OPENSSL_free(m_path);
    wipeText(m_oldPassword);
    wipeText(m_newPassword);
}

std::unique_ptr<char[]> Pkcs12PasswordChange::errorText() const
{
    auto copy = std::make_unique<char[]>(kPkcs12ErrorTextSize);
    std::memcpy(copy.get(), m_errorText, kPkcs12ErrorTextSize);
    return copy;
}

bool Pkcs12PasswordChange::changePkcs12Password()
{
    std::memset(m_errorText, 0, sizeof(m_errorText));
    if (m_path == nullptr || m_oldPassword == nullptr || m_newPassword == nullptr) {
        setPkcs12ErrorText(m_errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Not enough memory to store PKCS12 file"));
        return false;
    }
    // Paths are UTF-8, which is what the file system takes here.
    BIO* in = BIO_new_file(m_path, "rb");
    if (in == nullptr) {
        ERR_clear_error();
        setPkcs12ErrorText(m_errorText,
                           QT_TRANSLATE_NOOP("DSTU_PKCS12", "Error opening crypto container file (.pfx)"));
        return false;
    }
    P12Ptr p12(d2i_PKCS12_bio(in, nullptr), PKCS12_free);
    BIO_free(in);
    if (!p12) {
        setPkcs12ErrorText(m_errorText,
                           QT_TRANSLATE_NOOP("DSTU_PKCS12", "Error opening crypto container file (.pfx)"));
        return false;
    }
    const int items = itemsReadable(p12.get(), m_oldPassword, m_errorText);
    if (items < 0)
        return false;
    if (!dstu_PKCS12_newpass(p12.get(), m_oldPassword, m_newPassword)) {
        setPkcs12ErrorText(m_errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Error changing PKCS12 (.pfx) password"));
        return false;
    }
    // Nothing replaces the old file unless the new one gives back everything with the new password.
    char unused[kPkcs12ErrorTextSize] = {};
    if (itemsReadable(p12.get(), m_newPassword, unused) != items) {
        setPkcs12ErrorText(m_errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Error changing PKCS12 (.pfx) password"));
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_PKCS12(p12.get(), &der);
    if (length <= 0) {
        setPkcs12ErrorText(m_errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Not enough memory to store PKCS12 file"));
        return false;
    }
    const bool written = writeFileReplacing(QFile::decodeName(m_path),
                                            QByteArray(reinterpret_cast<const char*>(der), length));
    OPENSSL_free(der);
    if (!written) {
        setPkcs12ErrorText(m_errorText, QT_TRANSLATE_NOOP("DSTU_PKCS12", "Error writing to output PKCS12 file"));
        return false;
    }
    return true;
}

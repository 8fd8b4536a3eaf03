#pragma once
// Shared helpers of the request tests: files, the openssl program, a small test CA.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <vector>

namespace csrtest
{

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using ReqPtr = std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)>;

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

struct ToolResult {
    int exitCode = -1;
    QString output;
};

// The openssl program, its standard output and error together.
inline ToolResult openssl(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(OPENSSL_PROGRAM), arguments);
    ToolResult result;
    if (tool.waitForFinished(60000)) {
        result.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        result.output = QString::fromUtf8(tool.readAll());
    }
    return result;
}

inline ReqPtr requestFromDer(const QByteArray& der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return ReqPtr(d2i_X509_REQ(nullptr, &p, der.size()), X509_REQ_free);
}

inline QByteArray derOf(X509* certificate)
{
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate, &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), length);
    OPENSSL_free(out);
    return bytes;
}

// The SHA-1 subject key identifier OpenSSL computes for a key (RFC 5280, method 1).
std::vector<unsigned char> sha1KeyId(EVP_PKEY* key);

// A certificate for the key, issued by the tests' CA, with the given subject and extensions
// (name and value pairs in openssl's configuration syntax).
CertPtr issueTestCertificate(EVP_PKEY* subjectKey, X509_NAME* subject,
                             const std::vector<std::pair<const char*, const char*>>& extensions, long serial);
EVP_PKEY* testCaKey();
X509* testCaCertificate();

} // namespace csrtest

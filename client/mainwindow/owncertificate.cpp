/*
 * Finds the expiry day of a configuration's certificate by parsing the configuration and then
 * following one of two sources. A "cert" option with an argument decides alone, even if its file
 * cannot be read; only without it is the PKCS#12 container tried. Both paths end in notAfter, and
 * every failure gives a null QDate.
 */
#include "owncertificate.h"

#include "configkeyoptions.h"
#include "userbytes.h"
#include "ovpnoptions.h"
#include "pkcs12_parser.h"
#include "secret_wipe.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace owncertificate {

namespace {

// Accepts null, so callers can hand over a failed read unchecked. The day is in UTC. tm counts
// years from 1900 and months from 0: 130 and 0 mean January 2030.
QDate notAfter(const X509* certificate)
{
    struct tm t = {};
    const ASN1_TIME* end = certificate ? X509_get0_notAfter(certificate) : nullptr;
    if (!end || ASN1_TIME_to_tm(end, &t) != 1)
        return {};
    return QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

QDate fromPem(const QByteArray& pem)
{
    // The BIO reads pem's memory without copying it, so pem must outlive it.
    BIO* in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* certificate = in ? PEM_read_bio_X509(in, nullptr, nullptr, nullptr) : nullptr;
    const QDate day = notAfter(certificate);
    X509_free(certificate);
    BIO_free(in);
    // A failed read leaves entries in OpenSSL's per-thread error queue, where later code could
    // take them for its own.
    ERR_clear_error();
    return day;
}

} // namespace

QDate lastDay(const QString& configPath, const QString& containerPassword)
{
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(configPath);
    if (!parsed.ok)
        return {};
    // openvpn's own limit of an inline block is larger than any certificate's PEM.
    constexpr qsizetype kMaxCertificateBytes = 256 * 1024;
    if (const ovpn::Option* cert = parsed.options.get(QStringLiteral("cert")); cert && !cert->args.isEmpty()) {
        const QString value = cert->args.first();
        // The PEM marker tells an inline certificate from a file name.
        if (value.contains(QLatin1String("-----BEGIN")))
            return fromPem(value.toUtf8());
        QFile file;
        if (!userbytes::open(file, configkeys::containerFile(configPath, value), QIODevice::ReadOnly))
            return {};
        return fromPem(file.read(kMaxCertificateBytes));
    }
    const QString container = configkeys::containerFileOf(configPath, parsed.options);
    if (container.isEmpty())
        return {};
    BIO* in = BIO_new_file(userbytes::bytes(container).constData(), "rb");
    PKCS12* p12 = in ? d2i_PKCS12_bio(in, nullptr) : nullptr;
    BIO_free(in);
    QByteArray password = containerPassword.toUtf8();
    X509* certificate = nullptr;
    if (p12)
        dstu_PKCS12_parse(p12, password.constData(), nullptr, nullptr, &certificate, nullptr, nullptr);
    // Clears the UTF-8 copy made here; the caller's string is left as it is.
    secret::wipe(password);
    const QDate day = notAfter(certificate);
    X509_free(certificate);
    PKCS12_free(p12);
    ERR_clear_error();
    return day;
}

} // namespace owncertificate

/*
 * Sorts the input by its look and brings it to PEM: a PKCS#7 bundle in PEM is unpacked, other PEM
 * is returned unchanged if a certificate can be read from it, and the rest is tried as a DER
 * certificate, then as a DER bundle. Smart pointers free the OpenSSL objects on each return path.
 */
#include "chainfile.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

namespace chainfile {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Bundle = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

// The BIO reads the caller's bytes without copying them, so they must outlive it. The size fits an
// int because asPem() limits it first.
Bio memoryOf(const QByteArray& bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())), BIO_free);
}

// Appends `c` as PEM; false when it cannot be written.
bool appendPem(QByteArray& out, X509* c)
{
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), c) != 1)
        return false;
    char* data = nullptr;
    // The data pointer belongs to the BIO, so the bytes are copied out before it is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    out.append(data, size);
    return true;
}

// The same reader openvpn uses for "ca": at least one PEM certificate, and nothing unreadable
// between them.
bool readableAsPem(const QByteArray& bytes)
{
    Bio bio = memoryOf(bytes);
    int count = 0;
    while (bio) {
        Certificate c(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
        if (!c)
            break;
        ++count;
    }
    // Even a good file ends with a failed read at the end of data; clearing the queue keeps that
    // error from showing up in later OpenSSL calls.
    ERR_clear_error();
    return count > 0;
}

std::optional<QByteArray> bundleAsPem(PKCS7* p7)
{
    // d is a union, so the type must be known to be signed before d.sign is read.
    if (!p7 || OBJ_obj2nid(p7->type) != NID_pkcs7_signed || !p7->d.sign || !p7->d.sign->cert)
        return std::nullopt;
    QByteArray out;
    // Borrowed from p7, which still owns the stack and its certificates.
    STACK_OF(X509)* certificates = p7->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certificates); ++i)
        if (!appendPem(out, sk_X509_value(certificates, i)))
            return std::nullopt;
    return out.isEmpty() ? std::nullopt : std::optional<QByteArray>(out);
}

} // namespace

std::optional<Pem> asPem(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > 16 * 1024 * 1024)
        return std::nullopt;
    // Must come before the general "-----BEGIN " test, which would match a bundle too and then
    // find no certificate in it.
    if (bytes.contains("-----BEGIN PKCS7-----")) {
        Bio bio = memoryOf(bytes);
        Bundle p7(bio ? PEM_read_bio_PKCS7(bio.get(), nullptr, nullptr, nullptr) : nullptr, PKCS7_free);
        ERR_clear_error();
        if (auto pem = bundleAsPem(p7.get()))
            return Pem{*pem, true};
        return std::nullopt;
    }
    if (bytes.contains("-----BEGIN "))
        return readableAsPem(bytes) ? std::optional<Pem>(Pem{bytes, false}) : std::nullopt;
    // DER: one certificate taking every byte, or a PKCS#7 bundle.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    Certificate c(d2i_X509(nullptr, &p, long(bytes.size())), X509_free);
    // d2i_X509 moves p past what it read. If a 900-byte certificate is followed by one more byte,
    // p stops short of the end and the bytes are tried as PKCS#7 instead.
    if (c && p == reinterpret_cast<const unsigned char*>(bytes.constData()) + bytes.size()) {
        QByteArray out;
        if (appendPem(out, c.get()))
            return Pem{out, true};
    }
    // The attempt above may have moved p, so parsing starts again from the first byte.
    p = reinterpret_cast<const unsigned char*>(bytes.constData());
    Bundle p7(d2i_PKCS7(nullptr, &p, long(bytes.size())), PKCS7_free);
    ERR_clear_error();
    if (auto pem = bundleAsPem(p7.get()))
        return Pem{*pem, true};
    return std::nullopt;
}

} // namespace chainfile

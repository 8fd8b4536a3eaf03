/*
 * Builds a throwaway certificate authority, issues certificates under it, and computes SHA-1 key
 * identifiers for the tests. The authority's key and certificate are each made once per process,
 * on first use, and issued certificates take their issuer name and signature from that pair, so
 * those made in one run chain to the same root.
 */
#include "csr_test_support.h"

#include <openssl/x509v3.h>

namespace csrtest
{

std::vector<unsigned char> sha1KeyId(EVP_PKEY* key)
{
    X509_PUBKEY* pub = nullptr;
    X509_PUBKEY_set(&pub, key);
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    // The get0 call lends a pointer into pub, so pub may be freed only after the digest is taken.
    // The bits are the bare public key, without the algorithm header.
    X509_PUBKEY_get0_param(nullptr, &bits, &bitsLength, nullptr, pub);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bits, static_cast<size_t>(bitsLength), digest, &length, EVP_sha1(), nullptr);
    X509_PUBKEY_free(pub);
    return {digest, digest + length};
}

EVP_PKEY* testCaKey()
{
    static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    return key;
}

X509* testCaCertificate()
{
    // The static keeps ownership: callers borrow the certificate and must not free it.
    static X509* ca = [] {
        X509* cert = X509_new();
        // Versions count from zero, so 2 means X.509 v3, which extensions need.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Orvane test CA"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        // The key must be set before the extensions, because "hash" digests it.
        X509_set_pubkey(cert, testCaKey());
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] :
             {std::pair{NID_basic_constraints, "critical,CA:TRUE"}, std::pair{NID_subject_key_identifier, "hash"},
              std::pair{NID_key_usage, "critical,keyCertSign,cRLSign"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        X509_sign(cert, testCaKey(), EVP_sha256());
        return cert;
    }();
    return ca;
}

CertPtr issueTestCertificate(EVP_PKEY* subjectKey, X509_NAME* subject,
                             const std::vector<std::pair<const char*, const char*>>& extensions, long serial)
{
    CertPtr cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_set_subject_name(cert.get(), subject);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(testCaCertificate()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), subjectKey);
    X509V3_CTX ctx;
    // Here the CA is the issuer, so "keyid" copies its identifier.
    X509V3_set_ctx(&ctx, testCaCertificate(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [name, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, name, value);
        EXPECT_NE(ext, nullptr) << name;
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last, since the signature covers every field set above.
    X509_sign(cert.get(), testCaKey(), EVP_sha256());
    return cert;
}

} // namespace csrtest

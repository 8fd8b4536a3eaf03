#pragma once
// Helpers of the key-container tests: the engine in this process, DSTU keys and certificates made
// by the openssl program, and a reader of a container's structure that does not decrypt.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace containertest
{

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using P12Ptr = std::unique_ptr<PKCS12, decltype(&PKCS12_free)>;

// Loads the engine as the client does; false with the reason when it cannot.
bool loadEngine(std::string& error);

struct ToolResult {
    int exitCode = -1;
    QString output;
};
// The openssl program with the engine module given on the command line where asked.
ToolResult openssl(const QStringList& arguments);
QString engineModule();
// openssl asn1parse of a DER file, descending into OCTET STRINGs that hold DER themselves.
QString asn1parseDeep(const QString& file, const QStringList& drill = {}, int depth = 3);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray derOf(PKCS12* p12);
P12Ptr p12FromDer(const QByteArray& der);

// A DSTU 4145 key on a named curve and a self-signed certificate for it, made by openssl.
struct DstuPair {
    PKeyPtr key{nullptr, EVP_PKEY_free};
    CertPtr certificate{nullptr, X509_free};
};
DstuPair makeDstuPair(const QString& folder, const QString& curve, const QString& commonName);

// What a container shows without being decrypted.
struct PbeInfo {
    int scheme = NID_undef;     // PBES2 or an older PBE
    int cipher = NID_undef;     // PBES2 encryption scheme
    int prf = NID_undef;        // PBKDF2 pseudo-random function (hmacWithSHA1 when absent)
    long iterations = 0;
    int saltLength = 0;
};
struct ContentInfo {
    int type = NID_undef; // pkcs7-data or pkcs7-encryptedData
    PbeInfo pbe;          // of encrypted data
    int bagCount = -1;    // of plain data
    std::vector<PbeInfo> keyBags;
    std::vector<QByteArray> keyBagIds; // localKeyId of each key bag
};
struct ContainerInfo {
    std::vector<ContentInfo> contents;
    int macDigest = NID_undef;
    long macIterations = 0;
    int macSaltLength = 0;
};
ContainerInfo inspect(PKCS12* p12);
PbeInfo pbeInfoOf(const X509_ALGOR* algorithm);

} // namespace containertest

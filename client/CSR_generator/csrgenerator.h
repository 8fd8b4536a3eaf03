#pragma once
// A new key pair and its PKCS#10 certificate request in one call: the key in software (kept
// with the request in a password-protected request container) or on a PKCS#11 token. Given the
// current certificate and its key, the call is a renewal: the request takes the old subject and
// extensions, and a renewal letter (the request signed with the old key) is written beside it.
#include <QString>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

class Pkcs11TokenCommunicator;
class QWidget;

struct CsrSubject {
    std::string commonName;
    std::string organization;
    std::string organizationalUnit;
    std::string street;
    std::string country;
    std::string taxpayerNumber;
    std::string demographicRegisterNumber;
    unsigned int algorithm = 0; // CsrKeyAlgorithm
    int tokenSlot = -1;
};

enum CsrKeyAlgorithm : unsigned int {
    CsrKeyDstu4145_257 = 0,
    CsrKeyRsa4096 = 1,
    CsrKeyRsa2048 = 2,
    CsrKeyEcdsa256 = 3,
};
inline constexpr unsigned int kCsrKeyAlgorithmCount = 4;
// Display names, by CsrKeyAlgorithm index.
extern const char* const kCsrKeyAlgorithmNames[kCsrKeyAlgorithmCount];

// Whether the opened token lists the mechanism that generates key pairs of the algorithm.
bool tokenGeneratesAlgorithm(Pkcs11TokenCommunicator& token, unsigned int algorithm);

// Where the key is made.
enum ContainerType : int {
    FileContainer = 0,
    ActiveTokenContainer = 1,
};

// What the generator asks the user; the default shows message boxes and the password dialog.
class CsrPrompts
{
public:
    virtual ~CsrPrompts() = default;
    // The token refused the PIN: says so and asks for another; false when the user gives up.
    virtual bool askTokenPin(QWidget* parent, QString& pin);
    // A file that belongs to the new request exists already: true to replace it.
    virtual bool confirmOverwrite(QWidget* parent, const QString& path);
};

// The token module used for token keys; computed from the client's settings on first use
// unless set before.
void setCsrTokenModulePath(const std::string& path);
std::string csrTokenModulePath();

bool generateCsr(char* errorText, const CsrSubject& subject, X509* oldCertificate, EVP_PKEY* oldKey,
                 const QString& requestPath, const QString& letterPath, const QString& containerPath,
                 const QString& password, int containerType, const QString& oldKeyId, QString& newKeyId, int tokenSlot,
                 QWidget* parent, CsrPrompts* prompts = nullptr);

// The software key of the algorithm's table row; null with a message on failure.
EVP_PKEY* generateSoftwareKey(char* errorText, unsigned int algorithm);
// The DSTU key identifier of a request's public key as 64 lowercase hexadecimal digits (output
// holds at least 65 bytes). False when the request has no DSTU public key or dstu34311 is missing.
bool dstuKeyIdentifier(X509_REQ* request, char* output);

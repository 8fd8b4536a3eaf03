#pragma once
// Reads a key container: proves the password by the MAC, decrypts every content and pairs the
// private key with its certificate. Failures are reported as English texts (translated by the
// caller in the context "DSTU_PKCS12") and pushed to OpenSSL's error queue.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>

#include <string>

DEFINE_STACK_OF(EVP_PKEY)

// Capacity of the error text buffers the container functions write into.
inline constexpr int kPkcs12ErrorTextSize = 128;

// Every output may be null (what would go there is then freed). errorText: a zero-filled buffer
// of kPkcs12ErrorTextSize bytes, or null. 1 on success, also when no key matches a certificate.
int dstu_PKCS12_parse(PKCS12* p12, const char* password, EVP_PKEY** key, STACK_OF(EVP_PKEY) * *otherKeys,
                      X509** certificate, STACK_OF(X509) * *otherCertificates, char* errorText);

// Writes text into a buffer of kPkcs12ErrorTextSize bytes, cut and terminated.
void setPkcs12ErrorText(char* buffer, const char* text);

// True when reading the container needs the engine's DSTU algorithms (a GOST 34.311 MAC, PBES2
// with hmacWithDstu34311, a GOST 28147 cipher): seen from its structure, without the password.
// Such a container serves requests and renewal letters; the VPN program, which runs without the
// engine, cannot open it for a connection.
bool pkcs12NeedsDstuAlgorithms(PKCS12* p12);
// The same for a container file; false for a file that cannot be read as a container.
bool pkcs12FileNeedsDstuAlgorithms(const char* path);
// True when the container file opens with `password` and holds a private key and no
// certificate at all: a request container whose issued certificate has not been put in yet.
bool pkcs12FileHoldsOnlyRequest(const char* path, const char* password);
// The container's certificates other than the key's own (its CA chain) as PEM, in the
// container's order; false when it does not open with `password`.
bool pkcs12FileChain(const char* path, const char* password, std::string& pem);

// Whether a password opens a container file: Unknown when the file is no container, or when its
// MAC cannot be computed here (no MAC, or an algorithm this process lacks), so that nothing is
// refused on a guess.
enum class Pkcs12PasswordCheck { Opens, Refused, Unknown };
Pkcs12PasswordCheck pkcs12FilePasswordCheck(const char* path, const char* password);

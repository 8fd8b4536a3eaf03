#pragma once
// What travels with a request that is not yet a certificate: the request container (PKCS#12
// with the protected key and, in an encrypted safe, the request in a secret bag) and the token
// request record (unprotected PKCS#12 with the token's certificates and the renewal letter).
#include <QString>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <vector>

// NID of the secret-bag type of pending requests, created on first use; 0 on failure.
int p12X509ReqNid();
// The request's subject key identifier, the last one when there are several; empty when none.
std::vector<unsigned char> requestKeyIdentifier(X509_REQ* request);

PKCS12* buildRequestContainer(char* errorText, EVP_PKEY* key, X509_REQ* request, const char* password,
                              unsigned int algorithm, bool includeKey);
PKCS12* buildTokenRequestRecord(char* errorText, STACK_OF(X509) * certificates, const QString& keyIdHex,
                                const unsigned char* letter, int letterLength);
// Turns the request container into a key container with the issued certificate, replacing
// the file only once the new container is complete.
bool completeRequestContainer(const char* certificatePath, const char* containerPath, const char* password,
                              char* errorText);
PKCS12* buildStandardKeyContainer(const char* password, EVP_PKEY* key, X509* certificate,
                                  STACK_OF(X509) * caCertificates, const unsigned char* keyId, int keyIdLength,
                                  char* errorText);
PKCS12_SAFEBAG* makeSecretBag(char* errorText, const unsigned char* value, int length, int contentNid, int bagNid);

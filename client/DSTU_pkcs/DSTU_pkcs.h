#pragma once
// Key containers protected with the Ukrainian algorithms the engine adds to OpenSSL: PKCS#12 files
// whose key bag is PBES2 (PBKDF2 with hmacWithDstu34311, dstu28147-cfb), whose certificates sit in
// encrypted data under the same scheme, and whose MAC uses dstu34311. Written in the manner of
// OpenSSL's own PKCS#12 code: failures go to OpenSSL's error queue (library PKCS#12) and the
// functions answer null or 0.
#include <QByteArray>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

// Iteration count of every key derivation and of the MAC in a new container.
inline constexpr int kDstuPkcs12Iterations = 10000;
// Salt length of the MAC and of the certificate content.
inline constexpr int kDstuPkcs12SaltLength = 32;
// Size of the buffer computeKeyId hands out; the identifier fills its first 32 bytes.
inline constexpr int kDstuKeyIdBufferSize = 512;
inline constexpr int kDstuKeyIdLength = 32;

// Builds a container from a key, its certificate and further certificates; any of them may be
// null, but not all three. name and keyUsage are not used (the key always serves signatures).
// keyId names the key bag (localKeyId). On failure: null, and dstu_pkcs_last_error() says why.
PKCS12* dstu_PKCS12_create(const char* password, const char* name, EVP_PKEY* key, X509* certificate,
                           STACK_OF(X509) * caCertificates, int keyUsage, const unsigned char* keyId,
                           int keyIdLength);

// Packs bags into a new content pushed onto *safes (created when null, and freed again on failure).
// cipherNid -1: plain data; a cipher: PBES2 encrypted data with a 32-byte salt; otherwise the PBE of
// that identifier (0 meaning pbeWithSHA1And40BitRC2-CBC).
int dstu_PKCS12_pack_p7encdata(STACK_OF(PKCS7) * *safes, STACK_OF(PKCS12_SAFEBAG) * bags, int cipherNid,
                               int iterations, const char* password);
// The same content from an explicit salt (null: random); for a cipher the salt is always 32 bytes.
PKCS7* dstu_PKCS12_pack_p7encdata(int cipherNid, const char* password, int passwordLength, unsigned char* salt,
                                  int saltLength, int iterations, STACK_OF(PKCS12_SAFEBAG) * bags);

// EncryptedPrivateKeyInfo under PBES2 with PBKDF2 and hmacWithDstu34311; null salt and 0
// iterations choose OpenSSL's defaults. pbeNid is not used.
X509_SIG* dstu_PKCS8_encrypt(int pbeNid, const EVP_CIPHER* cipher, const char* password, int passwordLength,
                             unsigned char* salt, int saltLength, int iterations, PKCS8_PRIV_KEY_INFO* key);
// Encrypts the DER form of key under algorithm; on success the result owns algorithm.
X509_SIG* dstu_PKCS12_item_i2d_encrypt(const char* password, int passwordLength, PKCS8_PRIV_KEY_INFO* key,
                                       X509_ALGOR* algorithm);
// An EncryptedPrivateKeyInfo from its algorithm and octets; on success it owns both.
X509_SIG* dstu_PKCS8_set0_pbe(X509_ALGOR* algorithm, unsigned char* data, int length);
// Runs a password-based algorithm over input; the output is allocated with OPENSSL_malloc.
unsigned char* dstu_PKCS12_pbe_crypt(const X509_ALGOR* algorithm, const char* password, int passwordLength,
                                     const unsigned char* input, int inputLength, unsigned char** output,
                                     int* outputLength, int encrypt);

// The reason of the last failure of dstu_PKCS12_create (English).
const char* dstu_pkcs_last_error();

// The key identifier of a DSTU 4145 key from the hexadecimal text of its public key octets: the
// dstu34311 digest of those octets as a DER OCTET STRING. A zero-filled buffer of
// kDstuKeyIdBufferSize bytes (free it with OPENSSL_free), or null when dstu34311 is unavailable.
unsigned char* computeKeyId(const QByteArray& publicKeyHex);

// True when the engine's algorithms that containers need are in OpenSSL.
bool dstuContainerAlgorithmsAvailable();

#pragma once
// A real SoftHSM2 token per test: its own configuration and token folder, initialised with
// softhsm2-util and removed afterwards, with the modules finalised between tests.
#include "pkcs11_module.h"
#include "pkcs11_token_communicator.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

inline constexpr char kUserPin[] = "12345678";

inline void ensureCoreApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_pkcs11_token";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

class SoftHsmToken : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A communicator opened on the token and logged in.
    std::unique_ptr<Pkcs11TokenCommunicator> loggedIn();
    // Runs pkcs11-tool against the token; its standard output.
    QByteArray pkcs11Tool(const QStringList& arguments);
    // Handles of the objects with that class and id (raw PKCS#11 search).
    std::vector<CK_OBJECT_HANDLE> objects(Pkcs11TokenCommunicator& token, CK_OBJECT_CLASS objectClass,
                                          const std::vector<unsigned char>& id);
    std::vector<unsigned char> attribute(Pkcs11TokenCommunicator& token, CK_OBJECT_HANDLE object,
                                         CK_ATTRIBUTE_TYPE type);

    QTemporaryDir m_dir;
};

// Test CA that issues certificates with subject key identifier = SHA-1 of the public key.
Cert issueCertificate(EVP_PKEY* subjectKey, const char* commonName, long serial);
std::vector<unsigned char> derOf(X509* cert);
std::vector<unsigned char> bytesOfHex(const QString& hex);
// Certificates (DER) and localKeyIds of the store object's bags, in order.
struct StoreEntry {
    std::vector<unsigned char> certificate;
    std::vector<unsigned char> localKeyId;
};
std::vector<StoreEntry> storeEntries(const QByteArray& store);
QByteArray emptyStore();

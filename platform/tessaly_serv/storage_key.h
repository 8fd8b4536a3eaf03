#pragma once
// A key kept in a token's own PKCS#12 storage (the configuration says "P12storage"): openvpn
// cannot read it, so the token agent (token_agent.h) takes the key from the token with the PIN
// the user gives and signs for openvpn over its management interface (management-external-key
// and management-external-cert). Nothing of the key or the PIN is written anywhere.
#include "container_check.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include <p11-kit/pkcs11.h>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace tserv {

// The data object a token keeps a PKCS#12 key container in (the client finds and deletes the
// same objects): CKO_DATA with this label and application.
inline constexpr char kContainerLabel[] = "key_container";
inline constexpr char kContainerApplication[] = "ccx509";
// The hint openvpn repeats in ">NEED-CERTIFICATE:".
inline constexpr char kStorageHint[] = "P12storage";

// A configuration in storage mode, as openvpn is to read it.
struct StorageMode {
    bool on = false;
    QByteArray module;         // the PKCS#11 module (the first of pkcs11-providers), its name's bytes
    QByteArray openvpnConfig;  // without the storage lines, with openvpn's external key options
    QString error;             // storage mode without a module
};

// Storage mode is a "P12storage" line outside inline blocks; its "pkcs11-id-management" and
// "pkcs11-providers" lines are openvpn's own options, which would make it look for the key
// itself: they are dropped and the module kept here.
StorageMode storageMode(const QByteArray& configuration);

// The key and certificates of one container, held while openvpn may sign with them.
class StorageKey {
public:
    StorageKey();
    ~StorageKey();
    StorageKey(const StorageKey&) = delete;
    StorageKey& operator=(const StorageKey&) = delete;

    // Opens a DER PKCS#12 container with `password` (unencrypted parts need none) as the
    // openssl tool opens it with the algorithms loaded (container_check.h); the key must be that of the first
    // certificate. False with `error`, the reason's `code` ("container-wrong-pin", ...) and
    // for an encryption or a key kind this system lacks its `algorithm`; a key it reads but cannot
    // sign with for openvpn is refused as a key kind too ("container-key-kind"). Derivations
    // beyond the bounds are told before they run: "container-iterations" (`algorithm` the count)
    // and "container-scrypt" (`algorithm` "<N> <r> <p>"); a copy cut short as "container-cut"
    // (`algorithm` the bytes there are). A `trial` only tells whether it opens (openContainer).
    bool open(QByteArrayView der, const char* password, QString* error, QByteArray* code = nullptr,
              QString* algorithm = nullptr, bool trial = false);
    bool loaded() const { return m_key != nullptr; }
    // Whether the container loaded has a MAC.
    bool hadMac() const { return m_mac; }
    // kindOpenvpnLeaves of the key loaded.
    QString kindOpenvpnLeaves() const { return tserv::kindOpenvpnLeaves(m_key); }
    // Lets the key and certificates go.
    void forget();

    // The certificate and the chain the container holds, as PEM.
    const QByteArray& certificates() const { return m_certificates; }

    // The signature for openvpn's ">PK_SIGN:<base64 data>,<algorithm>" request (what follows
    // the colon; the forms of sign_request.h), base64-encoded; nothing, with `reason`, for a
    // request of another form or one this key cannot serve.
    std::optional<QByteArray> sign(QByteArrayView request, QString* reason = nullptr) const;

private:
    EVP_PKEY* m_key = nullptr;
    QByteArray m_certificates;
    bool m_mac = false;
};

} // namespace tserv

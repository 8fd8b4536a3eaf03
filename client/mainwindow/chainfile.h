#pragma once
// A certificate chain as openvpn's "ca" option reads it: PEM certificates only. Chains come as
// PEM, as DER (a single certificate, often named .cer or .crt) or as PKCS#7 bundles (.p7b,
// DER or PEM); the latter two are rewritten as PEM so that openvpn can load them.
#include <QByteArray>

#include <optional>

namespace chainfile {

struct Pem {
    QByteArray text;
    bool converted = false; // the text differs from the bytes given (DER or PKCS#7 rewritten)
};

// The chain as PEM certificates; nothing when the bytes hold no certificate at all.
std::optional<Pem> asPem(const QByteArray& bytes);

} // namespace chainfile

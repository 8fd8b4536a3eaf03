#pragma once
// openvpn's ">PK_SIGN:" requests as openvpn 2.6 sends them under the options this program
// writes ("management-external-key pkcs1 pss", management version 3): the digest is always
// made by openvpn, so a request is one of
//   <digest>,ECDSA
//   <DigestInfo and digest, or the MD5 and SHA-1 digests (TLS 1.0, 1.1)>,RSA_PKCS1_PADDING
//   <digest>,RSA_PKCS1_PSS_PADDING,hashalg=<SHA1|SHA224|SHA256|SHA384|SHA512>,saltlen=<digest|max>
//   <message>,ED25519,data=message   (and ED448)
// with the data in base64 as openvpn writes it (the standard alphabet, padded, on one line).
// openvpn's digests are MD5-SHA1, SHA1, SHA224, SHA256, SHA384 and SHA512 (xkey_provider.c; a
// digest it does not know it makes as MD5-SHA1), so ECDSA data is 36, 20, 28, 32, 48 or 64
// bytes, and PKCS#1 data is one of its DigestInfo encodings (xkey_helper.c, encode_pkcs1) or
// the 36 bytes of MD5-SHA1.
// A request longer than a line to the token agent takes (kTokenLineMost) is refused too: openvpn
// sends none (the longest, an EdDSA message, is a TLS 1.2 handshake's messages).
// Anything else (a word openvpn adds only under other flags, such as hashalg with ECDSA or
// PKCS#1, data=message with a digest scheme, RSA_NO_PADDING, an unknown word or salt length,
// data of another size or encoding) is refused with a reason instead of being signed in a
// meaning openvpn did not ask for.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tserv {

enum class SignScheme { Ecdsa, RsaPkcs1, RsaPss, Ed25519, Ed448 };

struct SignRequest {
    SignScheme scheme = SignScheme::Ecdsa;
    QByteArray data;        // decoded: the digest, the DigestInfo or the message
    QByteArray hash;        // PSS: openvpn's name of the digest, as OpenSSL also knows it
    bool maxSalt = false;   // PSS: the longest salt the key allows, else the digest's length
};

// Reads the request (what follows ">PK_SIGN:"); nothing with `reason` for a form not listed
// above.
std::optional<SignRequest> parseSignRequest(QByteArrayView request, QString* reason);

} // namespace tserv

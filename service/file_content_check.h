#pragma once
// What openvpn 2.6.14 makes of a file or inline block of hers that it loads, judged on the bytes
// before it runs, so that what it would stop on is told by her option, file and line: static
// keys as crypto.c's read_key_file reads them, a tls-crypt-v2 client key as tls_crypt.c reads
// it, certificates and private keys as ssl_openssl.c loads them through OpenSSL, and whether
// the key belongs to the certificate, revocation lists as ssl_openssl.c reads them; her user
// name and password as misc.c reads them; a key container by what it shows without her
// password, through the one reader of a container (container_check), the rest being her agent's.
#include "secret_wipe.h"
#include "service_reports.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace filecontent {

// Why openvpn would stop on the bytes: a cause the client words ("empty", "static-key-none",
// "static-key-not-hex" [line of the byte], "static-key-cut", "static-key-short" [keys found
// of the two], "tls-crypt-v2-none", "tls-crypt-v2-size" [bytes], "certificate-none",
// "certificate-damaged", "private-key-none", "private-key-damaged", "wrong-kind" [what it holds: "certificate",
// "private-key", "static-key", "tls-crypt-v2-key", "request", "crl"], "key-of-other-certificate", "crl-none",
// "crl-damaged" [the CRLs read whole before the damage], "crl-expired" [its next update, UTC],
// "crl-not-yet-valid" [its this update, UTC], "crl-signature" [the CA whose list it claims to
// be], "crl-refused" [OpenSSL's words],
// "container-not-pkcs12", "container-cut" [bytes there are], "container-damaged",
// "container-iterations" [count asked for, the most], "container-scrypt" [N, r, p],
// "container-key-kind" [the kind of her certificate's key, which openvpn cannot use],
// "container-unsupported" [the encryption her agent does not have], "user-name-none",
// "user-name-long" [bytes openvpn reads of it], "password-long" [bytes openvpn reads of it]),
// its parameters, and the same in English for the logs.
struct Fault {
    QString cause;
    QStringList args;
    QString why;
};

struct Read {
    std::optional<Fault> fault;
    QByteArray publicKey; // cert, key: its public key (SubjectPublicKeyInfo DER); empty when not
                          // known (a key under a password openvpn asks for)
};

// Her user name and password as openvpn 2.6.14 reads them (misc.c's get_user_pass_cr): the
// first line is the name, the second the password, the rest is not read; from a file each by
// fgets into USER_PASS_LEN bytes, its line end ("\r\n" too) taken off, from a block (`inlined`)
// up to its "\n" as it stands. A line openvpn would cut is a fault: it would send what she did
// not write, and a cut password be told by the server as a wrong one. No password: openvpn asks
// for it. Wiped when done.
struct Credentials {
    QByteArray name;
    QByteArray password;
    std::optional<Fault> fault;
    Credentials() = default;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials()
    {
        secret::wipe(name);
        secret::wipe(password);
    }
};
// What openvpn reads of a line: USER_PASS_LEN, as Debian builds it (with PKCS#11).
constexpr qsizetype kUserPassBytes = 4096;
void readCredentials(std::string_view bytes, bool inlined, Credentials& out);
// Whether they hold a user name and no password, which openvpn then asks for.
bool userNameAlone(std::string_view bytes, bool inlined);

// Whether openvpn judges the bytes of `option` here at all.
bool judged(std::string_view option);

// The bytes of `option` as openvpn loads them inline (the service puts every file inline, but
// for a large CA bundle, which OpenSSL reads alike).
Read judge(std::string_view option, std::string_view bytes);

// Her key container's DER (a pkcs12 file's bytes, or what her <pkcs12> block holds) judged by
// what it shows whatever her password, no key derived: what needs her password is her agent's.
Read judgeContainer(QByteArrayView der);

// Her revocation lists (`crl`) against the certificates of her `ca` at `now`, as OpenSSL
// verifies a server's chain for openvpn 2.6.14 (every certificate's issuer's list, the one
// OpenSSL picks of several): why every handshake would fail on them, if it would. A list no CA
// of hers issued is openvpn's to warn of (an intermediate the server sends may have issued
// it); where several CAs are hers, only a fault that every one of them meets is told.
std::optional<Fault> judgeRevocation(std::string_view ca, std::string_view crl, const QDateTime& now);

// The refusal the client words for `fault` in what `option` hands openvpn on her `line`, from
// her `file` (empty for a block).
reports::Report refusal(const QString& option, const QString& file, const Fault& fault, int line);

// Whether the private key belongs to the certificate, both given by their public keys, as
// SSL_CTX_check_private_key finds it.
bool sameKey(const QByteArray& certificate, const QByteArray& key);

} // namespace filecontent

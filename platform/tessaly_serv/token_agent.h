#pragma once
// A user's token, used with her rights. For a key on a token (a "pkcs11-id" configuration, or
// a PKCS#12 container in the token's own storage, "P12storage") openvpn asks this program for
// the certificate and every signature (management-external-key/-cert); this program in turn
// asks its token agent: a child running as the connection's user, with her groups and an
// environment of hers, that loads the module, lists the tokens, logs in, reads the container
// and signs. So she reaches exactly the tokens she reaches herself, and a PIN she types counts
// only on a token of hers. The program that started the agent exchanges only lines with it.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tserv {

// The environment variable by which the service names the connection's user.
inline constexpr char kTokenUserVariable[] = "ORVANE_TOKEN_USER";
// The argument that starts this program as a token agent (its link on descriptor 3).
inline constexpr char kTokenAgentArgument[] = "--token-agent";
inline constexpr int kTokenAgentDescriptor = 3;
// Our engine (GOST 28147-89 and DSTU 4145 through OpenSSL), when the VPN program hands it over:
// root opens the file beside the agent's program and the agent loads it from this descriptor,
// so her rights need not reach the folders it lies in.
inline constexpr int kTokenAgentEngineDescriptor = 4;
// The hint openvpn repeats in ">NEED-CERTIFICATE:" for a "pkcs11-id" key.
inline constexpr char kKeyIdHint[] = "pkcs11-id";
// openvpn's question for the id of a "pkcs11-id-management" configuration, which this program
// asks in its stead.
inline constexpr char kIdRequest[] = ">NEED-STR:Need 'pkcs11-id-request' string MSG:Please specify PKCS#11 id to use";
inline constexpr char kIdReply[] = "needstr pkcs11-id-request \"";
// The hint openvpn repeats in ">NEED-CERTIFICATE:" for a configuration's own container.
inline constexpr char kContainerHint[] = "pkcs12";

// The longest line the VPN program and its token agent exchange, either way: a "sign" request
// with the message of an EdDSA handshake, an answer with a certificate chain. openvpn asks no
// longer (a TLS 1.2 EdDSA handshake signs its messages so far, the server's chain among them)
// and takes far shorter answers (below); it is also the most that waits for openvpn to read it.
// A request that would be longer is refused unsigned, a longer answer ends the attempt.
inline constexpr qsizetype kTokenLineMost = 64 * 1024;
// The longest answer of the agent's with certificates: more than the chain of the largest
// container the service reads (4 MiB) takes in base64. A container's certificates go to openvpn
// as files, bounded by what openvpn's peers take (kChainCertificatesMost, kChainBytesMost).
inline constexpr qsizetype kCertificateLineMost = 8 * 1024 * 1024;
// What openvpn 2.6 takes of an answer (manage.c): a certificate of at most 10000 bytes of PEM
// text (management_query_cert) and a signature of 2048 characters of base64
// (management_query_pk_sig); it cuts off the rest, so a longer one is never given to it.
inline constexpr qsizetype kOpenvpnCertificateMost = 10000;
inline constexpr qsizetype kOpenvpnSignatureMost = 2048;
// The most of a container's certificates (hers and its chain) the VPN program writes for openvpn
// as files, counted and in DER bytes: an openvpn peer takes at most 100 KiB of the certificates a
// client sends (OpenSSL's max_cert_list, SSL_CTX_set_max_cert_list's default, which openvpn
// keeps), and none verifies a chain of more than hers, 100 intermediates and the anchor
// (OpenSSL's default verify depth); openvpn itself refuses a certificate 16 deep
// (MAX_CERT_DEPTH, ssl_verify.h), so real chains stay far below. A longer one is not written.
inline constexpr qsizetype kChainCertificatesMost = 102;
inline constexpr qsizetype kChainBytesMost = 100 * 1024;
// openvpn 2.6 writes each line of its management interface through its message buffer
// (ERR_BUF_SIZE, 10240 bytes with the NUL, error.c): a ">PK_SIGN:" request longer than this is
// cut there, its algorithm lost. A TLS 1.2 handshake an Ed25519 or Ed448 key signs whole grows
// so with a server that names many certificate authorities.
inline constexpr qsizetype kOpenvpnLineMost = 10239;

// Why a token's key cannot be used: a code and its arguments, which the client words in its
// user's language, with the English sentence for the log. On the management line it reads
// "TOKEN_REASON <code>[ <argument>...]: <English>", arguments percent-encoded.
struct TokenReason {
    QByteArray code;
    QStringList args;
    QString english() const;
    QByteArray line() const;
};
inline constexpr char kReasonPrefix[] = "TOKEN_REASON ";
// Whether `code` is one the agent gives (and not one the VPN program gives of its own about
// the agent, such as its deadline).
bool isAgentReason(QByteArrayView code);
// The reason a management text carries, if it carries one (for the client).
std::optional<TokenReason> parseTokenReason(const QString& text);

// A configuration whose key is on a token: the module, which key, and the configuration openvpn
// reads instead (without the token lines, with its external key options).
struct TokenKeyMode {
    // KeyIdAsked: "pkcs11-id-management" without an id, which the client is asked for.
    // Container: no token, but a PKCS#12 container inline, which her agent opens with the
    // password she gives and signs with; openvpn reads the configuration without it.
    enum class Kind { None, Storage, KeyId, KeyIdAsked, Container } kind = Kind::None;
    QByteArray module; // its file name's bytes, as openvpn would open it
    QByteArray keyId; // pkcs11-helper's serialized id (Kind::KeyId)
    QByteArray container; // the container's DER (Kind::Container)
    // Container: the configuration names no CA (nor a peer fingerprint), so openvpn trusted the
    // container's other certificates: the chain goes to it as its `ca`, not as `extra-certs`.
    bool containerCa = false;
    // Container and Storage: the files in the run's folder the VPN program writes the
    // certificate with its chain (and the chain alone as the CA, with containerCa) into, anew,
    // once her agent has opened the container; openvpn reads them after its hold (so its bound
    // on a certificate over the management link does not apply), the key staying with her agent. Empty for a key on a token
    // (its certificate goes over the management link).
    QString certFile, chainFile;
    QByteArray openvpnConfig;
    QString error;
};
// The storage kind as storageMode reads it; otherwise a "pkcs11-id" (or "pkcs11-id-management")
// line outside inline blocks with the module of the first "pkcs11-providers".
TokenKeyMode tokenKeyMode(const QByteArray& configuration);
// Whether the container's certificates reach openvpn as files (`certFile` and `chainFile`).
inline bool certificatesAsFiles(const TokenKeyMode& mode)
{
    return mode.kind == TokenKeyMode::Kind::Container || mode.kind == TokenKeyMode::Kind::Storage;
}

// pkcs11-helper's serialized certificate id ("manufacturer/model/serial/label/id-in-hex", with
// \xHH escapes): the token's fields and the object's CKA_ID.
struct SerializedId {
    QByteArray manufacturer, model, serial, label, id;
};
std::optional<SerializedId> parseSerializedId(QByteArrayView text);

// The identity the agent takes on: a user's uid, her primary and supplementary groups and an
// environment of hers as the system knows it (HOME, USER, LOGNAME, SHELL, PATH).
struct AgentIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    QStringList environment; // "NAME=value"
};
std::optional<AgentIdentity> agentIdentity(uid_t user);

// The agent's side: one line of the program that started it (without its line end) in, the
// lines to answer with out. Lines in: "storage <module>", "keyid <module> <id>" (base64),
// "certificate", "pin <base64 PIN>", "sign <openvpn's PK_SIGN request>"; for a configuration's
// own PKCS#12 container, "container <base64 piece>" lines, then "password <base64>". Lines out:
// "ask <base64 token name>" (a PIN is wanted), "certificate <base64 PEM>", "signature
// <base64>" ("signature -" when the key cannot make it), "opened" or "wrong-password" (for
// "password"), "fail <code> <base64 argument>...".
class TokenAgent {
public:
    TokenAgent();
    ~TokenAgent();
    TokenAgent(const TokenAgent&) = delete;
    TokenAgent& operator=(const TokenAgent&) = delete;
    QList<QByteArray> take(QByteArray& line); // a "pin" line is wiped

private:
    struct State;
    std::unique_ptr<State> d;
};

// Base64 for secrets, with no buffer of Qt's between: appended to `out`, which must have the
// room reserved (so it is not reallocated, leaving a copy behind); decoded into `out`.
void appendBase64(QByteArray& out, const char* data, size_t size);
bool decodeBase64(QByteArrayView in, std::string& out);

// The agent's loop on descriptor `fd` until the other end closes; its exit code.
int runTokenAgent(int fd);

} // namespace tserv

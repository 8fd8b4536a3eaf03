#pragma once
// The service's side of the VPN program's management protocol: how a received line is
// normalised and recognised, and the exact text of the reply commands.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "ovpn_syntax.h"
#include "secret_bounds.h"
#include "service_reports.h"

namespace mgmt {

// What one received line asks of the connection.
struct Event {
    enum Kind {
        None,
        PinLocked,
        PasswordVerificationFailed,
        ProxyAuthenticationFailed,
        Ready,
        Invalid2fa,
        NeedPassword,
        Need2fa,
        NeedPasswordToken,
        NeedProxyCredentials,
        CertificateExpiresAfter,
        CertificateBlocked,
        Info,
        TryingToConnectWithCSR,
        BadCertificate,
        Fatal,
        Error,
        Connected,
        ConnectedWithError,
        Reconnecting,
        Pulling, // openvpn authenticates with the server, whose settings come next (AUTH, GET_CONFIG)
        BytesCount,
        NeedOk,   // a confirmation: text is its kind, message what to tell the user
        NeedStr,  // a line of text: text is its kind, message what to tell the user
        // The server's dynamic challenge (CRV1): text is its state id, login the user name it
        // names, message the challenge for the user. Answered at the next NeedAuth.
        DynamicChallenge,
        // The server asks for a user name and password with no static challenge: answerable
        // only after a dynamic challenge; otherwise a failure (report and text as Fatal's).
        NeedAuth,
        // openvpn (management-query-remote) tries the connection entry whose remote the text
        // names ("host,port,proto"), once the service answers.
        Remote,
    };
    Kind kind = None;
    QString text;         // payload, token name, date text or whole line, as the kind says
    QString message;      // the text after "MSG:" of a question; a second factor's challenge
    qint64 number = 0;    // day count, revocation reason, a hold's seconds or a PIN question's id
    quint64 in = 0, out = 0;
    reports::Report report; // a failure of the service's own wording, for the client
    QString login;          // the user name a dynamic challenge names
    bool echo = false;      // a challenge's answer (static or dynamic) may be shown as typed
};

// What a dynamic challenge left to answer with.
struct DynamicChallenge {
    QString state;
    QString login;
};

// A received line as its bytes say it, without its line end (LF or CR LF): nothing in it is
// folded, so a name in it (a token's label) is the one its owner gave.
QString lineText(const QByteArray& bytes);
// The VPN program puts one word and a blank before every text; this removes it.
QString dropLeadingWord(const QString& line);
// Recognises a line as dropLeadingWord left it.
Event parseLine(const QString& line);

// The reply commands, each ending in a line feed. Empty when a value cannot be carried
// (a line break in a value, a single quote in the token name).
std::optional<QString> passwordReply(const QString& pwd);
std::optional<QString> tokenPinReply(const QString& token, const QString& pin);
// The answer to the VPN program's own PIN question `question` (">TOKEN-PIN:<id>:<token name>"):
// "token-pin <id> \"PIN\"", which names the question, not the token.
std::optional<QString> tokenPinIdReply(qint64 question, const QString& pin);
std::optional<QString> twoFactorReply(const QString& login, const QString& password);
// The answer to a dynamic challenge: its user name, and "CRV1::<state>::<response>" as password.
std::optional<QString> dynamicChallengeReply(const DynamicChallenge& challenge, const QString& response);
std::optional<QString> proxyCredentialsReply(const QString& user, const QString& password);
// A static challenge's answer with her name and password as openvpn read them from her file:
// the password word is "SCRV1:<her password in base64>:<her response in base64>", as openvpn
// builds it when it asks the response itself. Bytes: her name goes as her file holds it, in
// whatever encoding, as openvpn would send it.
std::optional<QByteArray> staticChallengeReply(const QByteArray& name, const QByteArray& password, const QString& response);

// The longest word openvpn 2.6 takes in a management command (measured with 2.6.14, and so in
// its options parser): a word is read into OPTION_PARM_SIZE (256) bytes, all of which it keeps,
// so a key's password, a PIN, a login or a proxy's credentials of 256 bytes arrive whole (its
// USER_PASS_LEN of 4096 is wider). A longer one is refused as "Parameter ... is too long (256
// chars max): " followed by its first 255 bytes, and its question is left open for ever.
inline constexpr qsizetype kOpenvpnWordMost = secretbounds::kOpenvpnWord;
// A container's password goes to her agent instead, never to openvpn.
inline constexpr qsizetype kContainerPasswordMost = secretbounds::kContainerPassword;
// The most bytes her key's password takes at the reader that reads it: her agent a container's,
// openvpn's own load of a container fewer than its word, openvpn any other whole.
qsizetype keyPasswordMost(ovpnsyntax::KeyReader reader);
// The bytes `value` takes as a word of a command, once openvpn has undone its quoting.
qsizetype wordBytes(QStringView value);
// The password word of a dynamic challenge's answer ("CRV1::<state>::<response>"), in bytes.
qsizetype dynamicChallengeWordBytes(const DynamicChallenge& challenge, QStringView response);
// The most bytes a dynamic challenge's response may take: the word less its framing and state.
qsizetype dynamicChallengeResponseMost(const DynamicChallenge& challenge);
// A reply line of openvpn's (one that starts with neither '>' nor a log line's form) as it may
// be written to a log: openvpn quotes a word it refuses as too long, which may be her answer,
// and that part is never shown. After a command that carried an answer (`answered`) only the
// replies openvpn gives to such a command are kept as they stand, each of which names only the
// question, never the answer; any other is told without its text.
QString replyShown(const QString& reply, bool answered);
// Whether a reply to a command that carried an answer says that openvpn did not take it, so
// that its question is still open (a too long or badly quoted word, an answer of another kind
// than asked for).
bool replyRefusesAnswer(const QString& reply);
// Whether openvpn itself replies to this answer's command: a container's password and a token's
// PIN go to her agent through the VPN program instead (`containerKey`: the key is a container).
bool openvpnReplies(QByteArrayView command, bool containerKey);
// "needok KIND ok|cancel" and "needstr KIND \"VALUE\"": empty for a kind that is not one plain
// word of the VPN program's (letters, digits, '-', '_', '.').
std::optional<QString> confirmationReply(const QString& kind, bool ok);
std::optional<QString> textReply(const QString& kind, const QString& value);

// The five commands that release the held VPN program.
QStringList setupCommands();

} // namespace mgmt

#include "management_protocol.h"

#include "secret_wipe.h"

#include <QStringList>

namespace mgmt {

QString lineText(const QByteArray& bytes)
{
    qsizetype size = bytes.size();
    if (size > 0 && bytes[size - 1] == '\n')
        --size;
    if (size > 0 && bytes[size - 1] == '\r')
        --size;
    return QString::fromUtf8(bytes.constData(), size);
}

QString dropLeadingWord(const QString& line)
{
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    const QString rest = blank < 0 ? line : line.mid(blank + 1);
    if (!line.startsWith(QLatin1Char('>')))
        return rest;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    return (colon < 0 ? QString() : line.left(colon + 1)) + rest;
}

namespace {

Event make(Event::Kind kind, const QString& text = QString())
{
    Event e;
    e.kind = kind;
    e.text = text;
    return e;
}

Event passwordRule(const QString& payload)
{
    if (payload == QLatin1String("Verification Failed: 'Private Key'") ||
        payload == QLatin1String(reports::kKeyPasswordOrDamaged))
        return make(Event::PasswordVerificationFailed, payload);
    if (payload == QLatin1String("Verification Failed: 'Auth'"))
        return make(Event::Invalid2fa, payload);
    // "Verification Failed: 'Auth' ['CRV1:<flags>:<state>:<user in base64>:<text>']"
    const QLatin1String crv1("Verification Failed: 'Auth' ['CRV1:");
    if (payload.startsWith(crv1) && payload.endsWith(QLatin1String("']"))) {
        const QString body = payload.mid(crv1.size(), payload.size() - crv1.size() - 2);
        const QStringList f = body.split(QLatin1Char(':'));
        const auto user = QByteArray::fromBase64Encoding(f.value(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (f.size() < 4 || f[1].isEmpty() || !user)
            return make(Event::Invalid2fa, payload);
        Event e = make(Event::DynamicChallenge, f[1]);
        e.login = QString::fromUtf8(*user);
        e.echo = f[0].split(QLatin1Char(',')).contains(QLatin1String("E"));
        e.message = body.section(QLatin1Char(':'), 3);
        return e;
    }
    if (payload == QLatin1String("Need 'Private Key' password"))
        return make(Event::NeedPassword);
    // "Need 'Auth' username/password SC:<flags>,<text>": openvpn 2.6 sets flag 1 when the
    // answer may be shown as typed ("static-challenge TEXT 1"), and says SC:0 otherwise.
    const QLatin1String staticChallenge("Need 'Auth' username/password SC:");
    if (payload.startsWith(staticChallenge)) {
        const qsizetype comma = payload.indexOf(QLatin1Char(','), staticChallenge.size());
        bool ok = false;
        const uint flags = payload.mid(staticChallenge.size(), comma - staticChallenge.size()).toUInt(&ok);
        if (comma > staticChallenge.size() && ok) {
            Event e = make(Event::Need2fa);
            e.echo = (flags & 1) != 0;
            e.message = payload.mid(comma + 1);
            return e;
        }
    }
    if (payload.startsWith(QLatin1String("Need '")) && payload.endsWith(QLatin1String("token' password")))
        return make(Event::NeedPasswordToken, payload.section(QLatin1Char('\''), 1, 1));
    if (payload == QLatin1String("Need 'HTTP Proxy' username/password"))
        return make(Event::NeedProxyCredentials);
    // Any other request (a server asking for a user name and password, say) cannot be
    // answered: end the attempt with a clear message instead of waiting for ever.
    if (payload.startsWith(QLatin1String("Need '"))) {
        const QString what = payload.section(QLatin1Char('\''), 1, 1);
        Event e = make(payload == QLatin1String("Need 'Auth' username/password") ? Event::NeedAuth : Event::Fatal, QStringLiteral("The VPN server asks for credentials this client cannot supply (%1)").arg(what));
        e.report = {reports::kCredentialsUnsupported, {what}};
        return e;
    }
    return make(Event::None);
}

// The VPN program's own PIN question, "<id>:<token name>": the name runs to the line's end,
// as the token names itself (blanks, tabs, quotes and all).
Event tokenPinRule(const QString& payload)
{
    const qsizetype colon = payload.indexOf(QLatin1Char(':'));
    bool ok = false;
    const qint64 question = colon > 0 && colon <= 18 ? payload.left(colon).toLongLong(&ok) : 0;
    if (!ok || question <= 0 || !payload.left(colon).front().isDigit() || colon + 1 == payload.size())
        return make(Event::None);
    Event e = make(Event::NeedPasswordToken, payload.mid(colon + 1));
    e.number = question;
    return e;
}

// ">NEED-OK:Need 'KIND' confirmation MSG:TEXT" and ">NEED-STR:Need 'KIND' string MSG:TEXT" (openvpn 2.6
// says "string" where its management notes show "input"; only the kind and MSG: matter).
Event questionRule(Event::Kind kind, const QString& payload)
{
    if (!payload.startsWith(QLatin1String("Need '")))
        return make(Event::None);
    Event e = make(kind, payload.section(QLatin1Char('\''), 1, 1));
    const qsizetype msg = payload.indexOf(QLatin1String("MSG:"));
    if (msg >= 0)
        e.message = payload.mid(msg + 4);
    return e;
}

Event expiryRule(const QString& payload)
{
    Event e = make(Event::CertificateExpiresAfter);
    qsizetype start = 0;
    while (start < payload.size() && !(payload[start] >= QLatin1Char('0') && payload[start] <= QLatin1Char('9')))
        ++start;
    if (start == payload.size()) {
        e.number = -1;
        return e;
    }
    qsizetype end = start;
    while (end < payload.size() && payload[end] >= QLatin1Char('0') && payload[end] <= QLatin1Char('9'))
        ++end;
    bool ok = false;
    const int days = payload.mid(start, end - start).toInt(&ok);
    e.number = ok ? days : 0;
    return e;
}

Event revocationRule(const QString& payload)
{
    Event e = make(Event::CertificateBlocked);
    const QStringList chunks = payload.split(QStringLiteral("time "), Qt::SkipEmptyParts);
    e.text = chunks.isEmpty() ? QString() : chunks.last();
    e.number = payload.contains(QLatin1String("reason 6")) ? 6 : 0;
    return e;
}

Event stateRule(const QString& payload)
{
    const QStringList fields = payload.split(QLatin1Char(','));
    if (fields.size() < 2)
        return make(Event::None);
    // A wrong PKCS#12 password is told only this way (a PEM key's by "Verification Failed").
    if (fields[1] == QLatin1String("RECONNECTING") && fields.size() > 2 &&
        fields[2] == QLatin1String("private-key-password-failure"))
        return make(Event::PasswordVerificationFailed, QStringLiteral("Verification Failed: 'Private Key'"));
    if (fields[1] == QLatin1String("RECONNECTING"))
        return make(Event::Reconnecting, payload);
    if (fields[1] == QLatin1String("AUTH") || fields[1] == QLatin1String("GET_CONFIG"))
        return make(Event::Pulling);
    if (fields[1] != QLatin1String("CONNECTED") || fields.size() < 3)
        return make(Event::None);
    // openvpn 2.6 reports a working tunnel whose routes could not all be set as ROUTE_ERROR:
    // it is connected; the client tells the user about the routes.
    if (fields[2] == QLatin1String("SUCCESS") || fields[2] == QLatin1String("ROUTE_ERROR"))
        return make(Event::Connected, payload);
    if (fields[2] == QLatin1String("ERROR"))
        return make(Event::ConnectedWithError);
    return make(Event::None);
}

quint64 counter(const QString& field)
{
    bool ok = false;
    const quint64 value = field.toULongLong(&ok, 10);
    return ok ? value : 0;
}

Event byteCountRule(const QString& payload)
{
    const QStringList fields = payload.split(QLatin1Char(','));
    if (fields.size() < 2)
        return make(Event::None);
    Event e = make(Event::BytesCount);
    e.in = counter(fields[0]);
    e.out = counter(fields[1]);
    return e;
}

} // namespace

Event parseLine(const QString& line)
{
    if (!line.startsWith(QLatin1Char('>')))
        return make(Event::None);
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    const QString type = colon < 0 ? line.mid(1) : line.mid(1, colon - 1);
    const QString payload = colon < 0 ? QString() : line.mid(colon + 1);
    // First: the token's name in it is the token's, whatever words it holds.
    if (type == QLatin1String("TOKEN-PIN"))
        return tokenPinRule(payload);
    // Likewise her remote's name.
    if (type == QLatin1String("REMOTE"))
        return make(Event::Remote, payload);

    if (payload.contains(QLatin1String("CKR_PIN_LOCKED")))
        return make(Event::PinLocked);
    if (payload.contains(QLatin1String("CKR_PIN_INCORRECT")))
        return make(Event::PasswordVerificationFailed, payload);
    // A proxy's 407 in its usual words, or openvpn's own for any 407 (a proxy may name it
    // otherwise: "407 Unauthorized").
    if (payload.contains(QLatin1String("Proxy Authentication Required")) ||
        payload.endsWith(QLatin1String("Proxy requires authentication")))
        return make(Event::ProxyAuthenticationFailed, payload);
    if (type == QLatin1String("HOLD")) {
        // "Waiting for hold release:N": openvpn on its own would wait N seconds before trying
        // again (its connect-retry back-off); a line without a number asks for no wait.
        Event e = make(Event::Ready);
        bool ok = false;
        const int seconds = payload.section(QLatin1Char(':'), -1).trimmed().toInt(&ok);
        e.number = ok && seconds > 0 ? seconds : 0;
        return e;
    }
    if (type == QLatin1String("PASSWORD"))
        return passwordRule(payload);
    if (type == QLatin1String("NEED-OK"))
        return questionRule(Event::NeedOk, payload);
    if (type == QLatin1String("NEED-STR"))
        return questionRule(Event::NeedStr, payload);
    if (payload.contains(QLatin1String("CERT_EXPIRED_TIME")))
        return expiryRule(payload);
    if (payload.contains(QLatin1String("CERT_REVOKED")))
        return revocationRule(payload);
    if (type == QLatin1String("LOG") || type == QLatin1String("INFO"))
        return make(Event::Info, line);
    if (payload.contains(QLatin1String("CERT_BAD")))
        return make(payload.contains(QStringLiteral("Ви намагаєтесь увійти із запитом на сертифікат"))
                        ? Event::TryingToConnectWithCSR
                        : Event::BadCertificate);
    if (type == QLatin1String("FATAL"))
        return make(Event::Fatal, payload);
    if (type == QLatin1String("ERROR"))
        return make(Event::Error, payload);
    if (type == QLatin1String("STATE"))
        return stateRule(payload);
    if (type == QLatin1String("BYTECOUNT"))
        return byteCountRule(payload);
    return make(Event::None);
}

namespace {

bool carriesLineBreak(const QString& value)
{
    return value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'));
}

// The protocol's quoted value (backslash and double quote escaped by a backslash), appended
// to `out`. Replies are built in one buffer reserved up front, so no stray copy of a secret is
// left in freed memory; the caller wipes the reply after sending it.
void appendQuoted(QString& out, const QString& value)
{
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
}

// The same for bytes in whatever encoding (her name from her file).
void appendQuoted(QByteArray& out, QByteArrayView value)
{
    out += '"';
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

QString reserved(qsizetype secretSize)
{
    QString out;
    out.reserve(64 + 2 * secretSize + 2);
    return out;
}

// "username <type> <login>\npassword <type> <password>\n"
std::optional<QString> credentialPair(const QString& type, const QString& user, const QString& password)
{
    if (carriesLineBreak(user) || carriesLineBreak(password))
        return std::nullopt;
    QString out = reserved(2 * type.size() + user.size() + password.size());
    out += QStringLiteral("username ");
    out += type;
    out += QLatin1Char(' ');
    appendQuoted(out, user);
    out += QStringLiteral("\npassword ");
    out += type;
    out += QLatin1Char(' ');
    appendQuoted(out, password);
    out += QLatin1Char('\n');
    return out;
}

} // namespace

std::optional<QString> passwordReply(const QString& pwd)
{
    if (carriesLineBreak(pwd))
        return std::nullopt;
    QString out = reserved(pwd.size());
    out += QStringLiteral("password 'Private Key' ");
    appendQuoted(out, pwd);
    out += QLatin1Char('\n');
    return out;
}

std::optional<QString> tokenPinReply(const QString& token, const QString& pin)
{
    if (carriesLineBreak(token) || token.contains(QLatin1Char('\'')) || carriesLineBreak(pin))
        return std::nullopt;
    QString out = reserved(token.size() + pin.size());
    out += QStringLiteral("password '");
    out += token;
    out += QStringLiteral("' ");
    appendQuoted(out, pin);
    out += QLatin1Char('\n');
    return out;
}

std::optional<QString> tokenPinIdReply(qint64 question, const QString& pin)
{
    if (question <= 0 || carriesLineBreak(pin))
        return std::nullopt;
    QString out = reserved(pin.size());
    out += QStringLiteral("token-pin ");
    out += QString::number(question);
    out += QLatin1Char(' ');
    appendQuoted(out, pin);
    out += QLatin1Char('\n');
    return out;
}

std::optional<QString> twoFactorReply(const QString& login, const QString& password)
{
    return credentialPair(QStringLiteral("\"Auth\""), login, password);
}

std::optional<QString> dynamicChallengeReply(const DynamicChallenge& challenge, const QString& response)
{
    if (carriesLineBreak(challenge.state) || carriesLineBreak(response))
        return std::nullopt;
    QString password;
    password.reserve(8 + challenge.state.size() + response.size());
    password += QStringLiteral("CRV1::");
    password += challenge.state;
    password += QStringLiteral("::");
    password += response;
    auto reply = credentialPair(QStringLiteral("\"Auth\""), challenge.login, password);
    secret::wipe(password);
    return reply;
}

std::optional<QString> proxyCredentialsReply(const QString& user, const QString& password)
{
    return credentialPair(QStringLiteral("\"HTTP Proxy\""), user, password);
}

std::optional<QByteArray> staticChallengeReply(const QByteArray& name, const QByteArray& password, const QString& response)
{
    if (carriesLineBreak(response) || name.contains('\n') || name.contains('\r'))
        return std::nullopt;
    QByteArray typed = response.toUtf8(), password64 = password.toBase64(), typed64 = typed.toBase64();
    // Base64 needs no quoting.
    QByteArray out;
    out.reserve(64 + 2 * name.size() + password64.size() + typed64.size());
    out += "username \"Auth\" ";
    appendQuoted(out, name);
    out += "\npassword \"Auth\" \"SCRV1:";
    out += password64;
    out += ':';
    out += typed64;
    out += "\"\n";
    for (QByteArray* b : {&typed, &password64, &typed64})
        secret::wipe(*b);
    return out;
}

qsizetype wordBytes(QStringView value)
{
    return secret::utf8Bytes(value);
}

qsizetype dynamicChallengeWordBytes(const DynamicChallenge& challenge, QStringView response)
{
    return secretbounds::kChallengeFraming + wordBytes(challenge.state) + wordBytes(response);
}

qsizetype dynamicChallengeResponseMost(const DynamicChallenge& challenge)
{
    return secretbounds::challengeResponse(wordBytes(challenge.state));
}

namespace {

// "ERROR: Options error: Parameter at TCP:0 is too long (256 chars max): <the word's start>"
const QLatin1String kTooLong(" is too long (");
const QLatin1String kCharsMax(" chars max)");

// What openvpn 2.6 answers a password, username, needok or needstr command with (manage.c,
// options.c's parse_line): none of them quotes the answer.
bool replyNamesOnlyTheQuestion(const QString& reply)
{
    if (reply.startsWith(QLatin1String("SUCCESS: '")) && reply.endsWith(QLatin1String(" entered, but not yet verified")))
        return true;
    if (!reply.startsWith(QLatin1String("ERROR: ")))
        return false;
    const QLatin1String notNeeded(" is currently needed at this time"); // "ERROR: no password is ..."
    if (reply.startsWith(QLatin1String("ERROR: no ")) && reply.endsWith(notNeeded))
        return true;
    // "ERROR: password of type 'X' entered, but we need one of type 'Y'": the types are ours
    if (reply.contains(QLatin1String(" entered, but we need one of type '")) && reply.endsWith(QLatin1Char('\'')))
        return true;
    return reply.startsWith(QLatin1String("ERROR: Options error: No closing quotation")) ||
           reply.startsWith(QLatin1String("ERROR: Options error: No closing single quotation")) ||
           reply.startsWith(QLatin1String("ERROR: Options warning: Bad backslash")) ||
           (reply.startsWith(QLatin1String("ERROR: The '")) && reply.contains(QLatin1String("' command ")));
}

} // namespace

QString replyShown(const QString& reply, bool answered)
{
    // Whatever openvpn quotes of a word too long for it is cut, on any reply: the word may be
    // hers even where the service did not know it sent one.
    const qsizetype tooLong = reply.indexOf(kTooLong);
    const qsizetype max = tooLong < 0 ? -1 : reply.indexOf(kCharsMax, tooLong);
    if (max >= 0)
        return reply.left(max + kCharsMax.size()) + QStringLiteral(": (the word is not shown)");
    if (tooLong >= 0)
        return reply.left(tooLong + kTooLong.size() - 1) + QStringLiteral(" (the rest is not shown)");
    if (!answered || replyNamesOnlyTheQuestion(reply))
        return reply;
    const qsizetype colon = reply.indexOf(QLatin1Char(':'));
    return (colon > 0 && colon < 8 ? reply.left(colon + 1) : QStringLiteral("ERROR:")) +
           QStringLiteral(" (the VPN program's reply to an answer, not shown: it may quote the answer)");
}

qsizetype keyPasswordMost(ovpnsyntax::KeyReader reader)
{
    switch (reader) {
    case ovpnsyntax::KeyReader::Agent: return kContainerPasswordMost;
    case ovpnsyntax::KeyReader::OpenvpnContainer: return secretbounds::kOpenvpnContainerPassword;
    default: return kOpenvpnWordMost;
    }
}

bool openvpnReplies(QByteArrayView command, bool containerKey)
{
    if (command.startsWith("password 'Private Key' "))
        return !containerKey;
    // A token's PIN names its token in single quotes, or the VPN program's question by its id.
    return command.startsWith("username \"") || command.startsWith("password \"") || command.startsWith("needstr ");
}

bool replyRefusesAnswer(const QString& reply)
{
    // Only what openvpn says of an answer's own line: a reply to another command of the VPN
    // program's (a signature's, say) that comes in between is not taken for it. "ERROR: no
    // password is currently needed" is not one either: no question waits on the answer.
    return reply.startsWith(QLatin1String("ERROR: Options error: Parameter ")) ||
           reply.startsWith(QLatin1String("ERROR: Options error: No closing")) ||
           reply.startsWith(QLatin1String("ERROR: Options warning: Bad backslash")) ||
           (reply.startsWith(QLatin1String("ERROR: ")) && reply.contains(QLatin1String(" entered, but we need one of type '")));
}

namespace {

bool plainKind(const QString& kind)
{
    if (kind.isEmpty() || kind.size() > 64)
        return false;
    for (const QChar c : kind)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_') &&
            c != QLatin1Char('.'))
            return false;
    return true;
}

} // namespace

std::optional<QString> confirmationReply(const QString& kind, bool ok)
{
    if (!plainKind(kind))
        return std::nullopt;
    return QStringLiteral("needok %1 %2\n").arg(kind, ok ? QStringLiteral("ok") : QStringLiteral("cancel"));
}

std::optional<QString> textReply(const QString& kind, const QString& value)
{
    if (!plainKind(kind) || carriesLineBreak(value))
        return std::nullopt;
    QString out = reserved(kind.size() + value.size());
    out += QStringLiteral("needstr ");
    out += kind;
    out += QLatin1Char(' ');
    appendQuoted(out, value);
    out += QLatin1Char('\n');
    return out;
}

QStringList setupCommands()
{
    return {QStringLiteral("log on all\n"), QStringLiteral("state on\n"), QStringLiteral("echo all\n"),
            QStringLiteral("bytecount 1\n"), QStringLiteral("hold release\n")};
}

} // namespace mgmt

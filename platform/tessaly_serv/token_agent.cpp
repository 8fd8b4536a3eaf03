/*
 * Turns a VPN configuration into a way of reaching the user's key, and answers openvpn's
 * certificate and signature requests with that key, on a PKCS#11 token or in a PKCS#12 container.
 * tokenKeyMode decides which kind of key a configuration means and rewrites the text for openvpn.
 * In the agent process runTokenAgent cuts socket bytes into lines and hands them to
 * TokenAgent::take, which passes them to the State and returns answer lines such as "ask",
 * "certificate", "signature" or "fail". A set-up line ("storage", "keyid" or "container" pieces)
 * must come first, then "certificate", a PIN or password, and finally "sign". Failures travel as a
 * TokenReason, a code with arguments, whose English sentence comes from one table. Lines that
 * carry a PIN or password are wiped after use, so buffers are sized beforehand to keep them from
 * moving in memory.
 */
#include "token_agent.h"

#include "container_check.h"
#include "ovpn_syntax.h"

#include "pkcs11_module.h"
#include "secret_bounds.h"
#include "secret_wipe.h"
#include "sign_request.h"
#include "storage_key.h"
#include "tessaly_serv.h"

#include <QFile>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tserv {

// ---- reasons ----------------------------------------------------------------------------------

namespace {

// One row of the reason table. The code is what isAgentReason and TokenReason::english compare, so
// renaming it changes the protocol, not just a text. The sentence is read as Latin-1 by english(),
// so characters beyond ASCII written here in UTF-8 would come out garbled.
struct ReasonText {
    const char* code;
    const char* english; // %1 the first argument quoted (a name), %v as it stands; %L the arguments joined
};

// The English sentences; the client has its own in its user's language for the same codes.
constexpr ReasonText kReasons[] = {
    {"module-unloadable", "the PKCS#11 module %1 cannot be loaded"},
    {"no-token", "no token is present"},
    {"pin-locked", "the PIN of the token %1 is locked (CKR_PIN_LOCKED)"},
    {"no-container", "the token %1 holds no key container"},
    {"no-container-among", "none of the tokens %L holds a key container"},
    {"several-containers", "the tokens %L each hold a key container: keep it on one of them only"},
    {"container-not-pkcs12", "the key container on the token %1 is damaged (it is no PKCS#12 container)"},
    {"container-wrong-pin", "the key container on the token %1 does not open with the token's PIN"},
    {"container-wrong-or-damaged",
     "the key container on the token %1 does not open with the token's PIN, or the container is damaged"},
    {"container-damaged", "the key container on the token %1 is damaged"},
    {"container-unsupported", "the key container on the token %1 is encrypted with %2, which this system does not have"},
    {"container-no-key", "the key container on the token %1 holds no key with its certificate"},
    {"container-key-mismatch", "the key in the key container on the token %1 is not that of its certificate"},
    {"container-key-kind", "the key container on the token %1 holds a key of type %2, which the VPN program cannot sign with for openvpn"},
    {"container-unreadable", "the key container on the token %1 cannot be read"},
    {"container-iterations",
     "the key container on the token %1 asks for %2 iterations to derive its keys, more than the %3 this system allows"},
    {"container-scrypt",
     "the key container on the token %1 asks for scrypt with N = %2, r = %3 and p = %4 to derive its keys, more memory or "
     "work than this system allows"},
    {"key-file-not-pkcs12", "the key container of the configuration is damaged (it is no PKCS#12 container)"},
    {"key-file-empty", "the key container of the configuration is empty: its file has no bytes"},
    {"key-file-cut",
     "the key container of the configuration is cut short: its file ends after %v bytes, before the end its beginning "
     "announces"},
    {"container-cut",
     "the key container on the token %1 is cut short: it ends after %2 bytes, before the end its beginning announces"},
    {"key-file-damaged", "the key container of the configuration is damaged"},
    {"key-file-unsupported", "the key container of the configuration is encrypted with %1, which this system does not have"},
    {"key-file-no-mac", "the key container of the configuration has no integrity check (MAC), which openvpn requires"},
    {"key-file-no-key", "the key container of the configuration holds no key with its certificate"},
    {"key-file-agent-failed", "the key container of the configuration could not be opened with the user's rights"},
    {"key-file-agent-timeout", "opening the key container of the configuration did not end in time"},
    {"key-file-key-mismatch", "the key in the key container of the configuration is not that of its certificate"},
    {"key-file-iterations",
     "the key container of the configuration asks for %v iterations to derive its keys, more than the %2 this system allows"},
    {"container-no-ca",
     "the configuration names no CA (ca, capath or peer-fingerprint) to check the server by: the certificates of the key "
     "container on the token are not trusted as one"},
    {"container-key-kind-openvpn",
     "the key container on the token %1 holds a key of type %2, which openvpn does not use: it sends no certificate of "
     "such a key, or cannot load it as the VPN program gives it"},
    {"key-file-key-kind-openvpn",
     "the key container of the configuration holds a key of type %1, which openvpn does not use: it sends no "
     "certificate of such a key, or cannot load it as the VPN program gives it"},
    {"key-file-scrypt",
     "the key container of the configuration asks for scrypt with N = %v, r = %2 and p = %3 to derive its keys, more "
     "memory or work than this system allows"},
    {"key-file-no-ca",
     "the configuration names no CA (ca, capath or peer-fingerprint) and its key container holds no CA certificate"},
    {"key-file-signature-too-long", "the signature with the key of the configuration's key container is longer than openvpn takes"},
    {"key-file-key-kind", "the key container of the configuration holds a key of type %1, which the VPN program cannot sign with for openvpn"},
    {"key-file-chain-count",
     "the key container of the configuration holds more than %v certificates, more than a chain openvpn's peers verify"},
    {"key-file-chain-size",
     "the certificates of the key container of the configuration take more than %v bytes, more than openvpn's peers take"},
    {"container-chain-count",
     "the key container on the token holds more than %v certificates, more than a chain openvpn's peers verify"},
    {"container-chain-size",
     "the certificates of the key container on the token take more than %v bytes, more than openvpn's peers take"},
    {"token-unusable", "the token %1 cannot be used (PKCS#11 error %2)"},
    {"token-absent", "the token %1 that the configuration names is not present"},
    {"key-absent", "the token %1 holds no private key with the configuration's id"},
    {"certificate-absent", "the token %1 holds no certificate with the configuration's id"},
    {"key-kind-openvpn",
     "the key with the configuration's id on the token %1 is a key of type %2, which openvpn cannot use: it sends "
     "no certificate of such a key, or cannot load the certificate at all"},
    {"certificate-key-damaged", "the certificate with the configuration's id on the token %1 holds a damaged key"},
    {"id-invalid", "the configuration's pkcs11-id cannot be read"},
    {"agent-failed", "the token could not be reached with the user's rights"},
    {"agent-timeout", "the token did not answer in time"},
    {"agent-out-of-turn", "the token's agent said what was not asked of it, or not in its form"},
    {"agent-foreign-reason", "the token's agent gave a reason that is not its own: %1"},
    {"agent-line-too-long", "the token's agent said more in one line than the VPN program takes"},
    {"certificate-too-long", "the token's certificate and its chain are longer than openvpn takes"},
    {"signature-too-long", "the token's signature is longer than openvpn takes"},
    {"agent-program-readable", "the VPN program %1 may be read by the connection's user: it must be installed unreadable to her"},
    // The number is openvpn's own (kOpenvpnLineMost), the argument.
    {"sign-request-cut", "openvpn cut its request for a signature at 10239 characters, the most it writes in one line: a "
                         "TLS 1.2 handshake with this key signs all its messages, and the server's list of certificate "
                         "authorities makes them longer"},
    {"agent-engine-writable", "our engine %1 may be written by the connection's user: it must be installed unwritable to her"},
    {"agent-process-bound", "the token's agent and what it started met the bound of %v processes an attempt may run at once"},
    {"agent-no-room", "the token's agent could not be started: the machine has no room for another process now"},
    {"agent-user-bound", "the user's attempts together met the bound of %v processes one user's attempts may run at once"},
    {"agent-service-bound", "the attempts of all users together met the bound of %v processes the service gives them"},
    {"agent-machine-bound", "the machine's limit of %v tasks (its %2) leaves the service less room than one attempt for each "
                            "user needs"},
    {"agent-holder-ended", "the VPN program's process that holds the token's agent was killed (signal %v), and the agent "
                           "with it: the service's side ended the attempt, not the user's rights"},
    {"agent-ask-foreign", "the token's agent asked for the PIN of %1, which is no token of the configuration"},
    {"pin-unasked", "a token's PIN came that answers no open question; it was not passed on"},
    {"password-unasked", "a key password came that answers no open question; it was not passed on"},
    {"auth-unasked", "a login came that answers no open question; it was not passed on"},
    {"proxy-unasked", "credentials for the proxy came that answer no open question; they were not passed on"},
};

// The reasons the VPN program gives of its own about the agent; the agent's are the others.
constexpr const char* kRelayReasons[] = {"agent-failed", "agent-timeout", "agent-out-of-turn",
                                         "agent-foreign-reason", "agent-line-too-long", "certificate-too-long",
                                         "signature-too-long", "agent-program-readable", "agent-engine-writable",
                                         "agent-process-bound", "agent-user-bound", "agent-service-bound", "agent-machine-bound",
                                         "agent-no-room", "agent-holder-ended",
                                         "sign-request-cut", "key-file-agent-failed",
                                         "key-file-agent-timeout", "agent-ask-foreign", "pin-unasked",
                                         "password-unasked", "auth-unasked", "proxy-unasked", "key-file-no-ca",
                                         "key-file-signature-too-long", "container-no-ca", "key-file-chain-count",
                                         "key-file-chain-size", "container-chain-count", "container-chain-size"};

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

} // namespace

// Tells whether a code may come from the agent. The relay's own list is looked at first because
// its codes stand in the sentence table too: "agent-timeout" is in both and gives false,
// "pin-locked" is in the table alone and gives true, an unknown word gives false. A new reason of
// the relay's must therefore go into both lists, or the agent could claim it.
bool isAgentReason(QByteArrayView code)
{
    for (const char* own : kRelayReasons)
        if (code == own)
            return false;
    for (const ReasonText& r : kReasons)
        if (code == r.code)
            return true;
    return false;
}

// Fills the placeholders of the code's sentence. For "container-unsupported" with the arguments
// Card and RC2 the text says: the key container on the token "Card" is encrypted with RC2. Just %1
// and %L put their arguments in quotes.
QString TokenReason::english() const
{
    for (const ReasonText& r : kReasons) {
        if (code != r.code)
            continue;
        QString text = QString::fromLatin1(r.english);
        QStringList names;
        for (const QString& a : args)
            names << quoted(a);
        text.replace(QLatin1String("%L"), names.join(QLatin1String(", ")));
        text.replace(QLatin1String("%1"), args.isEmpty() ? QString() : quoted(args[0]));
        // args.value() gives an empty string past the end of the list, so a reason with too few
        // arguments leaves a gap in the sentence instead of reading out of range.
        text.replace(QLatin1String("%v"), args.value(0));
        text.replace(QLatin1String("%2"), args.value(1));
        text.replace(QLatin1String("%3"), args.value(2));
        text.replace(QLatin1String("%4"), args.value(3));
        return text;
    }
    // A code without a row still says something: the bare code stands in for the sentence.
    return QString::fromLatin1(code);
}

// Writes prefix, code, percent-encoded arguments, then ": " and the sentence. Percent encoding
// turns blanks and colons in an argument into %20 and %3A, so blanks part the words and the first
// ": " after the prefix ends them. "pin-locked" with the argument My Card gives "pin-locked
// My%20Card: " and its sentence.
QByteArray TokenReason::line() const
{
    QByteArray out = QByteArray(kReasonPrefix) + code;
    for (const QString& a : args)
        out += ' ' + a.toUtf8().toPercentEncoding();
    return out + ": " + english().toUtf8();
}

// Reads back what TokenReason::line wrote; the English after the colon is ignored, since english()
// can make it again from code and arguments. Text without the prefix, without ": " or with an
// empty code gives nothing. The code is not looked up in the table, so a caller that cares must
// ask isAgentReason.
std::optional<TokenReason> parseTokenReason(const QString& text)
{
    const QString t = text.trimmed();
    const QLatin1String prefix(kReasonPrefix);
    const qsizetype colon = t.indexOf(QLatin1String(": "));
    if (!t.startsWith(prefix) || colon < 0)
        return std::nullopt;
    const QStringList words = t.mid(prefix.size(), colon - prefix.size()).split(QLatin1Char(' '));
    TokenReason r;
    r.code = words.value(0).toLatin1();
    if (r.code.isEmpty())
        return std::nullopt;
    // split keeps empty parts, so an empty argument comes back as an empty argument and those
    // after it keep their places, on which the %2 to %4 of the sentences depend.
    for (qsizetype i = 1; i < words.size(); ++i)
        r.args << QString::fromUtf8(QByteArray::fromPercentEncoding(words[i].toLatin1()));
    return r;
}

// ---- the configuration -------------------------------------------------------------------------

namespace {

// Whether the configuration names what openvpn checks its server by (a CA or a peer
// fingerprint), as an option or an inline block.
bool namesTrust(const QByteArray& configuration)
{
    const std::string_view text(configuration.constData(), size_t(configuration.size()));
    // An item the reader marks as a Fault names nothing here: a configuration whose one ca line is
    // faulty counts as naming no CA.
    for (const ovpnsyntax::Item& item : ovpnsyntax::read(text))
        if (item.kind != ovpnsyntax::Item::Kind::Fault &&
            (item.name == "ca" || item.name == "capath" || item.name == "peer-fingerprint"))
            return true;
    return false;
}

} // namespace

// Decides by precedence: storage mode first, then a pkcs11-id, then pkcs11-id-management without
// an id, then an inline container the agent has to open, else None. For None the function returns
// without filling openvpnConfig. An error may come together with a filled openvpnConfig, so
// callers must look at the error first.
TokenKeyMode tokenKeyMode(const QByteArray& configuration)
{
    TokenKeyMode mode;
    const StorageMode storage = storageMode(configuration);
    if (storage.on) {
        mode.kind = TokenKeyMode::Kind::Storage;
        mode.module = storage.module;
        mode.openvpnConfig = storage.openvpnConfig;
        mode.error = storage.error;
        // openvpn never trusted the certificates of a key in the token's storage: without a CA
        // of the configuration's it refuses to start, which is told now by its cause.
        if (mode.error.isEmpty() && !namesTrust(configuration))
            mode.error = QString::fromUtf8(TokenReason{"container-no-ca", {}}.line());
        return mode;
    }
    // Only options count: the word in a comment or an inline block ("<ca>" to "</ca>") does not.
    // openvpn's own token options would make it open the token itself, as root: they are
    // dropped, every other line goes to openvpn as it stands.
    const std::string_view text(configuration.constData(), size_t(configuration.size()));
    ovpnsyntax::Reader reader(text);
    ovpnsyntax::Item item;
    QByteArray out;
    // Offset of the first byte not yet copied to out. Each dropped item copies the gap before it
    // and moves kept to its end: with items at 20 to 45 and 60 to 80 in a text of 100 bytes, out
    // receives bytes 0 to 19, 45 to 59 and 80 to 99, unchanged.
    size_t kept = 0;
    bool idManagement = false;
    while (reader.next(item)) {
        if (item.kind != ovpnsyntax::Item::Kind::Option || !item.name.starts_with("pkcs11-"))
            continue;
        // An option without an argument gives an empty value. For pkcs11-id the kind is still set
        // to KeyId, so the missing id ends in an error below rather than in the configuration
        // passing as one without a token.
        const QByteArray first = item.args.empty() ? QByteArray() : QByteArray::fromStdString(item.args.front());
        if (item.name == "pkcs11-id") {
            mode.kind = TokenKeyMode::Kind::KeyId;
            if (mode.keyId.isEmpty())
                mode.keyId = first;
        } else if (item.name == "pkcs11-id-management") {
            idManagement = true;
        } else if (item.name == "pkcs11-providers" && mode.module.isEmpty()) {
            mode.module = first;
        }
        out += configuration.mid(qsizetype(kept), qsizetype(item.begin - kept));
        kept = item.end;
    }
    out += configuration.mid(qsizetype(kept));
    // The last line may lack its line end; without this the option appended later would be glued
    // to it and both would be misread.
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    // An explicit pkcs11-id wins over pkcs11-id-management, wherever the two lines stand, because
    // this is decided after the whole text has been read.
    if (mode.kind == TokenKeyMode::Kind::None && idManagement)
        mode.kind = TokenKeyMode::Kind::KeyIdAsked;
    if (mode.kind == TokenKeyMode::Kind::None) {
        // The container the service put inline (openvpn reads its body as base64, the last of
        // several): her agent opens it, and openvpn, which never has it, asks for the
        // certificate and each signature instead. Decided as the service bounds her password.
        if (ovpnsyntax::keyReader(text) != ovpnsyntax::KeyReader::Agent)
            return mode;
        mode.kind = TokenKeyMode::Kind::Container;
        QByteArray config;
        size_t from = 0;
        // This pass copies from the configuration itself, not from out, with the same gap copying
        // as above, and cuts the pkcs12 items. Both the option and the block form are dropped, but
        // just a block carries bytes, and a later block replaces the container of an earlier one.
        for (const ovpnsyntax::Item& item : ovpnsyntax::read(text)) {
            if (item.name != "pkcs12" || item.kind == ovpnsyntax::Item::Kind::Fault)
                continue;
            if (item.kind == ovpnsyntax::Item::Kind::Block)
                mode.container = containerOfBlock(QByteArrayView(item.bodyText.data(), qsizetype(item.bodyText.size())));
            config += configuration.mid(qsizetype(from), qsizetype(item.begin - from));
            from = item.end;
        }
        // With no ca, capath or peer-fingerprint in the configuration, the server can only be
        // checked by CA certificates from the container itself; this flag hands that on instead of
        // refusing at once, as storage mode does.
        mode.containerCa = !namesTrust(configuration);
        config += configuration.mid(qsizetype(from));
        if (!config.isEmpty() && !config.endsWith('\n'))
            config += '\n';
        mode.openvpnConfig = config + "management-external-key pkcs1 pss\n";
        return mode;
    }
    // The module is checked first, since without it no id could be looked up. KeyIdAsked has no id
    // yet, so the id is parsed for KeyId alone; parsing it here reports a broken id before a token
    // is touched.
    if (mode.module.isEmpty())
        mode.error = QStringLiteral("pkcs11-id needs the PKCS#11 module of the token in pkcs11-providers");
    else if (mode.kind == TokenKeyMode::Kind::KeyId && (mode.keyId.isEmpty() || !parseSerializedId(mode.keyId)))
        mode.error = QStringLiteral("the pkcs11-id of the configuration cannot be read");
    // The two words name the RSA paddings openvpn may ask for, PKCS#1 v1.5 and PSS, which
    // tokenSign serves; changing them here without changing tokenSign would bring requests it
    // refuses. The hint is what openvpn repeats when it asks for the certificate.
    mode.openvpnConfig = out + "management-external-key pkcs1 pss\nmanagement-external-cert " + kKeyIdHint + '\n';
    return mode;
}

// Reads manufacturer/model/serial/label/id, where \xNN stands for one byte and the id is in hex.
// Maker/M1/0001/My\x20Card/0A1b gives the label "My Card" and the two id bytes 0A and 1B. Since
// the split looks at the raw slash, an escaped \x2F stays inside its field.
std::optional<SerializedId> parseSerializedId(QByteArrayView text)
{
    QList<QByteArray> fields{QByteArray()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            fields << QByteArray();
        } else if (c == '\\') {
            // An escape takes four characters, so its last one, at i + 3, must still lie inside
            // the text. A backslash followed by something other than x is refused rather than
            // taken as itself.
            if (i + 3 >= text.size() || text[i + 1] != 'x')
                return std::nullopt;
            bool ok = false;
            const int v = text.sliced(i + 2, 2).toByteArray().toInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            fields.last() += char(v);
            // Skips x and the two digits; the loop's own step skips the backslash.
            i += 3;
        } else {
            fields.last() += c;
        }
    }
    if (fields.size() != 5)
        return std::nullopt;
    SerializedId id{fields[0], fields[1], fields[2], fields[3], QByteArray::fromHex(fields[4])};
    // fromHex skips characters that are no hex digits and accepts an odd count, so the bytes are
    // encoded again and compared. "ABC" would become 0A BC, which reads back as "0ABC" and is
    // refused; upper and lower case are treated alike. An empty id is refused too, as it would
    // name no object.
    if (id.id.isEmpty() || id.id.toHex().toUpper() != fields[4].toUpper())
        return std::nullopt;
    return id;
}

// Gathers what a process needs to run as this user: ids, supplementary groups and a small
// environment. Nothing is returned for an unknown user or when the lookup fails, so a caller
// cannot go on with a half-filled identity.
std::optional<AgentIdentity> agentIdentity(uid_t user)
{
    // getpwuid_r puts the strings pw points to into this buffer, so it has to outlive the last use
    // of pw_name, pw_dir and pw_shell below. An entry larger than the buffer makes the call fail
    // and the function return nothing.
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    AgentIdentity id;
    id.uid = user;
    id.gid = pw.pw_gid;
    // getgrouplist reports the needed count in n when the array is too small. A user in 100 groups
    // fails with 64, then succeeds with 100. If n does not grow the loop would repeat without end,
    // hence the refusal, and 65536 bounds what is allocated.
    int count = 64;
    for (;;) {
        id.groups.resize(size_t(count));
        int n = count;
        if (::getgrouplist(pw.pw_name, pw.pw_gid, id.groups.data(), &n) >= 0) {
            id.groups.resize(size_t(n));
            break;
        }
        if (n <= count || n > 65536)
            return std::nullopt;
        count = n;
    }
    const QString name = QString::fromLocal8Bit(pw.pw_name);
    // Built from the account's entry and a fixed PATH; nothing of the calling process's own
    // environment is taken over here.
    id.environment << QStringLiteral("HOME=") + QString::fromLocal8Bit(pw.pw_dir) << QStringLiteral("USER=") + name
                   << QStringLiteral("LOGNAME=") + name << QStringLiteral("SHELL=") + QString::fromLocal8Bit(pw.pw_shell)
                   << QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin");
    return id;
}

namespace {
// A character's place is its six-bit value: appendBase64 indexes the string and decodeBase64
// searches it, so its order must not change.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Appends to the caller's buffer and makes no intermediate string, so a caller that encodes a
// secret has just its own buffer to wipe, provided it reserved enough that out does not move. Zero
// bytes append nothing.
void appendBase64(QByteArray& out, const char* data, size_t size)
{
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i += 3) {
        // Three bytes form 24 bits, missing ones count as zero and are shown as "=" below. The
        // bytes of "Ma" are 4D 61, so v is 4D6100, which splits into 19, 22, 4 and 0 and gives
        // "TWE=".
        const unsigned v = unsigned(in[i]) << 16 | (i + 1 < size ? unsigned(in[i + 1]) << 8 : 0u) |
                           (i + 2 < size ? unsigned(in[i + 2]) : 0u);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < size ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64[v & 63] : '=';
    }
}

// Strict decoding: a length that is no multiple of four, a foreign character or padding in the
// wrong place gives false. By then out may already hold decoded bytes, so a caller with a secret
// wipes it whatever the result, as TokenAgent::take does.
bool decodeBase64(QByteArrayView in, std::string& out)
{
    if (in.size() % 4 != 0)
        return false;
    // The output is at most three bytes for four characters. Room for it beforehand keeps the
    // string from growing while decoding, which would leave part of a PIN or password in freed
    // memory.
    out.reserve(out.size() + size_t(in.size() / 4 * 3));
    unsigned v = 0;
    int bits = 0, padding = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        // "=" counts as padding in the last two places; anywhere else it falls through, is not
        // found in the alphabet and is refused.
        if (c == '=' && i >= in.size() - 2) {
            ++padding;
            continue;
        }
        // strchr also finds the terminating zero, so a zero byte in the input would pass as value
        // 64 without the test of c. The padding test refuses text such as "AA=A", where a
        // character follows the padding.
        const char* at = c ? std::strchr(kBase64, c) : nullptr;
        if (!at || padding)
            return false;
        v = (v << 6) | unsigned(at - kBase64);
        bits += 6;
        // v shifts older bits out at the top, which is harmless for an unsigned number; just the
        // low bits still owed are read. For "TWE=" the second character brings 12 bits, giving M
        // and leaving 4; the third makes 10, giving a and leaving 2, which are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += char((v >> bits) & 0xff);
        }
    }
    v = 0;
    return true;
}

// ---- the agent ---------------------------------------------------------------------------------

namespace {

// A token's field without the blanks that pad it: its other blanks and tabs are its own.
QByteArray fieldBytes(const unsigned char* field, size_t size)
{
    QByteArray b(reinterpret_cast<const char*>(field), qsizetype(size));
    while (b.endsWith(' '))
        b.chop(1);
    return b;
}
// For showing to people. Comparisons use fieldBytes instead, because bytes that are not valid
// UTF-8 would be replaced here and two different names could become equal.
QString fieldText(const unsigned char* field, size_t size) { return QString::fromUtf8(fieldBytes(field, size)); }

// The agent's answer for a failure: "fail", the code, then the arguments in base64, so a token
// label with blanks stays one word. This is another encoding than the percent form of
// TokenReason::line and is not read by parseTokenReason.
QByteArray fail(const TokenReason& r)
{
    QByteArray out = "fail " + r.code;
    for (const QString& a : r.args)
        out += ' ' + a.toUtf8().toBase64();
    return out;
}

// Our engine as the VPN program handed it over, a path the dynamic engine loads it by (the
// descriptor's, which her rights reach wherever the file lies); none when it was not handed.
int g_engine = -1;
const char* handedEngine()
{
    // Static so that the returned pointer outlives the call. Later calls write the same text
    // again, since g_engine is set once, before the agent reads its first line.
    static char path[32] = {};
    if (g_engine < 0)
        return nullptr;
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", g_engine);
    return path;
}

// A configuration's container opened into `key` with the password she gave, as openvpn opens
// one: "opened", "wrong-password" (she is asked) or why it cannot open with any password. The
// first try is without a password, as openvpn tries before it asks (`trial`): only what no
// password changes ends the attempt then, the rest is decided once hers has been tried.
QByteArray openFileContainer(const QByteArray& der, const std::string& password, StorageKey& key, bool trial)
{
    // OpenSSL's providers as openvpn had them for a container, never our engine.
    loadContainerAlgorithms();
    QString why, algorithm;
    QByteArray code;
    if (key.open(der, password.c_str(), &why, &code, &algorithm, trial)) {
        // openvpn's OpenSSL opens no container without a MAC under a password.
        const bool mac = key.hadMac();
        // The key is forgotten as well as refused: certificate() answers for a container whenever
        // a key is loaded, and would otherwise still hand out this one's certificates.
        if (const QString kind = key.kindOpenvpnLeaves(); !kind.isEmpty()) {
            key.forget();
            return fail(TokenReason{"key-file-key-kind-openvpn", {kind}});
        }
        return mac || password.empty() ? QByteArray("opened") : fail(TokenReason{"key-file-no-mac", {}});
    }
    // Derivations beyond the bounds were told before any of them ran.
    if (code == "container-iterations")
        return fail(TokenReason{"key-file-iterations", {algorithm, QString::number(kContainerIterationsMost)}});
    // The three numbers arrive as one string: "1048576 8 1" becomes three arguments, which the
    // sentence shows as N, r and p.
    if (code == "container-scrypt")
        return fail(TokenReason{"key-file-scrypt", algorithm.split(QLatin1Char(' '))});
    if (code == "container-not-pkcs12")
        return fail(TokenReason{"key-file-not-pkcs12", {}});
    if (code == "container-empty")
        return fail(TokenReason{"key-file-empty", {}});
    if (code == "container-cut")
        return fail(TokenReason{"key-file-cut", {algorithm}});
    // From here on a trial turns whatever is left into "wrong-password", so she is asked. An
    // unsupported encryption, for example, gives "wrong-password" on the first try without a
    // password and "key-file-unsupported" once hers was tried. The checks above must stay before
    // this line, since they end the attempt in a trial too.
    if (code == "container-wrong-pin" || trial)
        return "wrong-password";
    // She may try again: nothing shows whether the password or the container is at fault.
    if (code == "container-wrong-or-damaged")
        return "wrong-or-damaged";
    if (code == "container-unsupported")
        return fail(TokenReason{"key-file-unsupported", {algorithm}});
    if (code == "container-key-kind")
        return fail(TokenReason{"key-file-key-kind", {algorithm}});
    static const std::pair<const char*, const char*> forFile[] = {
        {"container-damaged", "key-file-damaged"}, {"container-no-key", "key-file-no-key"},
        {"container-key-mismatch", "key-file-key-mismatch"}};
    for (const auto& [token, file] : forFile)
        if (code == token)
            return fail(TokenReason{file, {}});
    // A code with no translation is told as damage, so a token's code, whose sentence speaks of a
    // token, does not reach the user for a container file.
    return fail(TokenReason{"key-file-damaged", {}});
}

// A token as it was when the module was listed. The label is for messages, the name for the PIN
// question; locked is the flag of that moment, and a PIN that locks later is noticed through
// C_Login's result.
struct Token {
    CK_SLOT_ID slot = 0;
    QString label;
    bool locked = false;
    QByteArray name; // "<label> token", the label's bytes as the token keeps them
};

// The objects of `cls` on the session that match `more`, at most `most`.
std::vector<CK_OBJECT_HANDLE> findObjects(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE s, std::vector<CK_ATTRIBUTE> search,
                                          CK_ULONG most, CK_RV* rv)
{
    // The room given here is also the most the module may return. Callers choose it by what they
    // must tell apart: 2 for key containers, where a second one matters, 1 where the first match
    // is enough.
    std::vector<CK_OBJECT_HANDLE> found(most);
    CK_ULONG count = 0;
    *rv = f->C_FindObjectsInit(s, search.data(), CK_ULONG(search.size()));
    if (*rv != CKR_OK)
        return {};
    *rv = f->C_FindObjects(s, found.data(), most, &count);
    // Ends the search whether or not it succeeded. A session holds one search at a time, so the
    // next C_FindObjectsInit on it would otherwise fail with CKR_OPERATION_ACTIVE.
    f->C_FindObjectsFinal(s);
    found.resize(*rv == CKR_OK ? count : 0);
    return found;
}

bool readValue(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type, QByteArray& value)
{
    // The first call, with a null pointer, asks for the length alone; the second fetches the
    // bytes. An empty value counts as a failure, and the bound of 1 MiB also catches the all-ones
    // length by which a module says an attribute is unavailable.
    CK_ATTRIBUTE a{type, nullptr, 0};
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == 0 || a.ulValueLen > 1024 * 1024)
        return false;
    value.resize(qsizetype(a.ulValueLen));
    a.pValue = value.data();
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK)
        return false;
    // The module may report a shorter length with the value than it did without it.
    value.truncate(qsizetype(a.ulValueLen));
    return true;
}

QByteArray hexCode(CK_RV rv) { return "0x" + QByteArray::number(qulonglong(rv), 16); }

} // namespace

// The agent's whole memory between lines. take() sets the kind once, and the kind decides which
// fields matter: Storage walks over the tokens and fills key, KeyId keeps one logged-in session
// and its key handle, Container uses container and key and no module. A request is answered from
// this state alone, so the order of the lines matters.
struct TokenAgent::State {
    enum class Kind { None, Storage, KeyId, Container } kind = Kind::None;
    QByteArray container; // Container: the configuration's PKCS#12 container, as it came
    bool tried = false;   // Container: the first password, openvpn's try without one, has come
    std::string module;
    SerializedId id;
    // A fault found while the set-up lines were read. Those lines get no answer, so it is kept and
    // told at the next "certificate" or "password".
    std::optional<TokenReason> broken;
    CK_FUNCTION_LIST_PTR f = nullptr;
    // Set once the module is loaded; from then on the token list stays as it is, and a token
    // plugged in later is not seen by this agent.
    bool listed = false;
    std::vector<Token> tokens;
    size_t at = 0;        // the token whose PIN is awaited
    // True while a PIN question is open. pin() drops a PIN that comes without one, and a repeated
    // certificate request repeats the question instead of starting over.
    bool asking = false;
    // Storage: what the tokens' checks found.
    StorageKey key;
    // One entry for each container found, not for each token: two containers on one token put its
    // label here twice, which is enough for "several-containers".
    QStringList containers;          // tokens holding one
    std::optional<TokenReason> error; // the first token's failure other than "none"
    QString lockedToken;
    // KeyId: the logged-in session and its key.
    CK_SESSION_HANDLE session = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    CK_KEY_TYPE keyType = CKK_RSA;
    // Length of the RSA modulus, used for the longest PSS salt. It stays 0 when the modulus cannot
    // be read, and a request for that salt is then refused.
    CK_ULONG modulusBits = 0;
    QByteArray certificates;

    ~State()
    {
        // The function list points into the module, so the calls are made only while the module is
        // still loaded. Logging out needs the session and therefore comes before closing it.
        if (session && orvane::pkcs11::moduleLoaded(f)) {
            f->C_Logout(session);
            f->C_CloseSession(session);
        }
    }

    // Needs at to be the index of a listed token. The name goes in base64, as a label may hold
    // blanks or bytes that would break the line.
    QByteArray ask() const { return "ask " + tokens[at].name.toBase64(); }

    // Loads the module and lists the initialised tokens it shows her.
    std::optional<TokenReason> list()
    {
        if (listed)
            return std::nullopt;
        // A module that does not load leaves listed false, so the next certificate request tries
        // again.
        if (orvane::pkcs11::acquireModule(module, &f) != orvane::pkcs11::ModuleStatus::Ok)
            return TokenReason{"module-unloadable", {QString::fromStdString(module)}};
        listed = true;
        CK_ULONG count = 0;
        std::vector<CK_SLOT_ID> slotIds;
        // CK_TRUE limits the list to slots with a token in them. The count is asked first and the
        // list fetched after; if the second call fails, say because a token was added in between
        // and the room is too small, the list is treated as empty. The final resize drops entries
        // when fewer came back.
        if (f->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK) {
            slotIds.resize(count);
            if (f->C_GetSlotList(CK_TRUE, slotIds.data(), &count) != CKR_OK)
                count = 0;
            slotIds.resize(count);
        }
        for (CK_SLOT_ID slot : slotIds) {
            CK_TOKEN_INFO info{};
            if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
                continue;
            // For KeyId all four fields of the serialized id must agree byte for byte, so the PIN
            // is not asked for another token, such as one with the same label but a different
            // serial number.
            if (kind == Kind::KeyId &&
                (fieldBytes(info.manufacturerID, sizeof info.manufacturerID) != id.manufacturer ||
                 fieldBytes(info.model, sizeof info.model) != id.model ||
                 fieldBytes(info.serialNumber, sizeof info.serialNumber) != id.serial ||
                 fieldBytes(info.label, sizeof info.label) != id.label))
                continue;
            tokens.push_back({slot, fieldText(info.label, sizeof info.label), (info.flags & CKF_USER_PIN_LOCKED) != 0,
                              fieldBytes(info.label, sizeof info.label) + " token"});
        }
        return std::nullopt;
    }

    QList<QByteArray> certificate()
    {
        if (kind == Kind::Container) // once her password opened it
            return key.loaded() ? QList<QByteArray>{"certificate " + key.certificates().toBase64()}
                                : QList<QByteArray>{fail({"key-file-no-key", {}})};
        // Once found, the certificate is answered from here without another PIN. The field must
        // therefore stay empty until the key behind it can be used.
        if (!certificates.isEmpty())
            return {"certificate " + certificates.toBase64()};
        if (asking)
            return {ask()};
        if (const auto r = list())
            return {fail(*r)};
        if (kind == Kind::KeyId) {
            if (tokens.empty())
                return {fail({"token-absent", {QString::fromUtf8(id.label)}})};
            // A token already marked locked is refused without asking, since no PIN could open it.
            // The storage path leaves this to nextToken, which may still find a container on
            // another token.
            if (tokens[0].locked)
                return {fail({"pin-locked", {tokens[0].label}})};
            at = 0;
            asking = true;
            return {ask()};
        }
        if (tokens.empty())
            return {fail({"no-token", {}})};
        at = 0;
        return nextToken();
    }

    // Storage: asks for the PIN of the next token to look into, or concludes.
    QList<QByteArray> nextToken()
    {
        // Stops at the next token that is not locked and asks for its PIN; pin() comes back here
        // after moving at on. When the tokens run out, the checks below choose the answer by
        // weight: one opened container, several containers, an error, a locked token, nothing
        // found.
        for (; at < tokens.size(); ++at) {
            if (tokens[at].locked) {
                if (lockedToken.isEmpty())
                    lockedToken = tokens[at].label;
                continue;
            }
            asking = true;
            return {ask()};
        }
        asking = false;
        if (containers.size() == 1 && key.loaded()) {
            certificates = key.certificates();
            return {"certificate " + certificates.toBase64()};
        }
        if (containers.size() > 1)
            return {fail({"several-containers", containers})};
        if (error)
            return {fail(*error)};
        // Told before "no container": if token A is locked and B holds none, the container may
        // well be on A, so the user hears of A's lock.
        if (!lockedToken.isEmpty())
            return {fail({"pin-locked", {lockedToken}})};
        if (tokens.size() == 1)
            return {fail({"no-container", {tokens[0].label}})};
        QStringList labels;
        for (const Token& t : tokens)
            labels << t.label;
        return {fail({"no-container-among", labels})};
    }

    // Tries a PIN on the token asked about. A wrong one closes the session and repeats the
    // question with at and asking unchanged, so tries are bounded by the token itself, which at
    // some point reports the PIN as locked. Other outcomes lead to openKey for KeyId, or to
    // lookInto and the next token for Storage.
    QList<QByteArray> pin(const std::string& pin)
    {
        if (!asking || at >= tokens.size())
            return {};
        const Token& t = tokens[at];
        CK_SESSION_HANDLE s = 0;
        // Without CKF_RW_SESSION the session is read-only, which is enough for logging in as the
        // user, reading objects and signing.
        CK_RV rv = f->C_OpenSession(t.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s);
        if (rv != CKR_OK)
            return tokenFailed({"token-unusable", {t.label, QString::fromLatin1(hexCode(rv))}});
        rv = f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())), CK_ULONG(pin.size()));
        if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_INVALID || rv == CKR_PIN_LEN_RANGE) {
            f->C_CloseSession(s);
            return {ask()}; // as openvpn's own token layer does
        }
        if (rv == CKR_PIN_LOCKED) {
            f->C_CloseSession(s);
            if (kind == Kind::KeyId)
                return {fail({"pin-locked", {t.label}})};
            if (lockedToken.isEmpty())
                lockedToken = t.label;
            ++at;
            return nextToken();
        }
        // Login belongs to the token and is shared by the application's sessions, so
        // CKR_USER_ALREADY_LOGGED_IN still lets this session read private objects and is no
        // failure.
        if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
            f->C_CloseSession(s);
            return tokenFailed({"token-unusable", {t.label, QString::fromLatin1(hexCode(rv))}});
        }
        if (kind == Kind::KeyId)
            return openKey(s, rv == CKR_OK);
        // Has to run before the logout, as private objects are visible to a logged-in session
        // only.
        lookInto(s, pin);
        // Logs out just when this call logged in; otherwise it would end a login that another
        // session of the process relies on.
        if (rv == CKR_OK)
            f->C_Logout(s);
        f->C_CloseSession(s);
        ++at;
        if (containers.size() > 1) { // told at once: no further PIN is asked
            asking = false;
            // Moves past the last token, so that a PIN arriving late finds no question open.
            at = tokens.size();
            return {fail({"several-containers", containers})};
        }
        return nextToken();
    }

    // KeyId has one token and ends here. Storage keeps the first error and goes on, because a
    // container may be on the next token; the error is told if none opens.
    QList<QByteArray> tokenFailed(const TokenReason& r)
    {
        if (kind == Kind::KeyId) {
            asking = false;
            return {fail(r)};
        }
        if (!error)
            error = r;
        ++at;
        return nextToken();
    }

    // Storage: the token's key containers, the first opened with its PIN.
    void lookInto(CK_SESSION_HANDLE s, const std::string& pin)
    {
        // Counts this token's containers and opens one if it is the sole one here and no key is
        // loaded yet. Results go to containers, key and error, and nextToken judges them. The PIN
        // serves as the container's password.
        const QString label = tokens[at].label;
        CK_OBJECT_CLASS data = CKO_DATA;
        CK_RV rv = CKR_OK;
        const auto found = findObjects(
            f, s,
            {{CKA_CLASS, &data, sizeof data},
             {CKA_LABEL, const_cast<char*>(kContainerLabel), std::strlen(kContainerLabel)},
             {CKA_APPLICATION, const_cast<char*>(kContainerApplication), std::strlen(kContainerApplication)}},
            2, &rv);
        if (rv != CKR_OK) {
            if (!error)
                error = TokenReason{"token-unusable", {label, QString::fromLatin1(hexCode(rv))}};
            return;
        }
        for (size_t i = 0; i < found.size(); ++i)
            containers << label;
        if (found.size() != 1 || key.loaded())
            return;
        QByteArray value;
        QString why;
        if (!readValue(f, s, found[0], CKA_VALUE, value)) {
            error = TokenReason{"container-unreadable", {label}};
        } else {
            // As the openssl tool opens it with the legacy provider and our engine: this
            // program gives openvpn the key itself.
            loadContainerAlgorithms(handedEngine());
            QByteArray code;
            QString algorithm;
            if (key.open(value, pin.c_str(), &why, &code, &algorithm)) {
                // Forgetting the key makes loaded() false again; nextToken would otherwise take
                // the one container as opened and answer with its certificate instead of this
                // error.
                if (const QString kind = key.kindOpenvpnLeaves(); !kind.isEmpty()) {
                    key.forget();
                    error = TokenReason{"container-key-kind-openvpn", {label, kind}};
                }
            } else if (code == "container-iterations") {
                // The arguments follow the sentence's numbering: token, count asked for, count
                // allowed. The scrypt branch below puts the label before N, r and p in the same
                // way, so they land in %2 to %4.
                error = TokenReason{code, {label, algorithm, QString::number(kContainerIterationsMost)}};
            } else if (code == "container-scrypt") {
                error = TokenReason{code, QStringList{label} + algorithm.split(QLatin1Char(' '))};
            } else {
                error = code == "container-unsupported" || code == "container-key-kind" || code == "container-cut"
                            ? TokenReason{code, {label, algorithm}}
                                                                                        : TokenReason{code, {label}};
            }
        }
        // Each branch above ends here, so the container's bytes are wiped whether it opened or
        // not.
        OPENSSL_cleanse(value.data(), size_t(value.size()));
    }

    // KeyId: the private key and certificate of the id, the session kept for signing.
    QList<QByteArray> openKey(CK_SESSION_HANDLE s, bool loggedIn)
    {
        // Takes over the session. On success it stays open and logged in for sign() and is closed
        // by the destructor; on failure it is closed here, after a logout if loggedIn says the
        // login was this call's own. Clearing asking first makes a further PIN line go unanswered.
        asking = false;
        const QString label = tokens[at].label;
        CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY, certClass = CKO_CERTIFICATE;
        CK_RV rv = CKR_OK;
        const auto keys = findObjects(f, s,
                                      {{CKA_CLASS, &keyClass, sizeof keyClass},
                                       {CKA_ID, id.id.data(), CK_ULONG(id.id.size())}},
                                      1, &rv);
        // The certificate is found by the same CKA_ID as the private key, the usual link between
        // the two on a token. The result code is not looked at: a failed search gives an empty
        // list and is told as an absent object.
        const auto certs = findObjects(f, s,
                                       {{CKA_CLASS, &certClass, sizeof certClass},
                                        {CKA_ID, id.id.data(), CK_ULONG(id.id.size())}},
                                       1, &rv);
        QByteArray der;
        std::optional<TokenReason> r;
        if (keys.empty())
            r = TokenReason{"key-absent", {label}};
        else if (certs.empty() || !readValue(f, s, certs[0], CKA_VALUE, der))
            r = TokenReason{"certificate-absent", {label}};
        CK_ATTRIBUTE type{CKA_KEY_TYPE, &keyType, sizeof keyType};
        if (!r && f->C_GetAttributeValue(s, keys[0], &type, 1) != CKR_OK)
            r = TokenReason{"key-absent", {label}};
        if (!r && keyType == CKK_RSA) {
            QByteArray modulus;
            if (readValue(f, s, keys[0], CKA_MODULUS, modulus)) {
                // Counts the bits that are really used. A modulus may come with a leading zero
                // byte: 257 bytes starting 00 C0 give 256 * 8 = 2048 bits. A top byte of 3F has
                // two unused bits and gives 2046. The shift loop ends because the byte it starts
                // from is not zero.
                qsizetype lead = 0;
                while (lead < modulus.size() && modulus[lead] == 0)
                    ++lead;
                modulusBits = CK_ULONG(modulus.size() - lead) * 8;
                if (lead < modulus.size())
                    for (unsigned char top = static_cast<unsigned char>(modulus[lead]); !(top & 0x80); top <<= 1)
                        --modulusBits;
            }
        }
        if (!r) {
            // d2i_X509 moves the pointer it is given, so it gets one of its own.
            const unsigned char* at = reinterpret_cast<const unsigned char*>(der.constData());
            X509* cert = d2i_X509(nullptr, &at, long(der.size()));
            BIO* pem = BIO_new(BIO_s_mem());
            char* text = nullptr;
            if (cert && pem && PEM_write_bio_X509(pem, cert) == 1) {
                const long n = BIO_get_mem_data(pem, &text);
                // The text belongs to the BIO and goes with BIO_free below, so it is copied here.
                certificates = QByteArray(text, n);
                // A key openvpn does not use is told now, as on a container's path: openvpn
                // would take its certificate and never ask for a signature.
                if (certificateKeyDamaged(cert)) {
                    // certificate() answers from this field when it is filled, so it must be
                    // emptied for a refused key.
                    certificates.clear();
                    r = TokenReason{"certificate-key-damaged", {label}};
                } else if (const QString kind = kindOpenvpnLeaves(cert); !kind.isEmpty()) {
                    certificates.clear();
                    r = TokenReason{"key-kind-openvpn", {label, kind}};
                }
            } else {
                r = TokenReason{"certificate-absent", {label}};
            }
            BIO_free(pem);
            X509_free(cert);
        }
        if (r) {
            if (loggedIn)
                f->C_Logout(s);
            f->C_CloseSession(s);
            return {fail(*r)};
        }
        // Set last, when nothing can fail any more: sign() takes a non-zero session as the sign
        // that the private key and its type are ready.
        session = s;
        privateKey = keys[0];
        return {"certificate " + certificates.toBase64()};
    }

    // "-" is no base64 text and stands for a refused or failed signature, so each request gets one
    // answer line. StorageKey::sign already returns base64 while tokenSign returns raw bytes,
    // hence encoding in one branch only.
    QByteArray sign(QByteArrayView request)
    {
        if (kind == Kind::Storage || kind == Kind::Container) {
            const auto signature = key.sign(request);
            return "signature " + (signature ? *signature : QByteArray("-"));
        }
        const auto signature = session ? tokenSign(request) : std::nullopt;
        return "signature " + (signature ? signature->toBase64() : QByteArray("-"));
    }

    // openvpn's request, in the forms this program implements, with the token's key.
    std::optional<QByteArray> tokenSign(QByteArrayView request)
    {
        QString refused;
        const std::optional<SignRequest> parsed = parseSignRequest(request, &refused);
        if (!parsed || parsed->data.isEmpty())
            return std::nullopt;
        // A copy of its own, because PKCS#11 takes the data through a non-const pointer.
        QByteArray data = parsed->data;
        CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
        // Declared outside the branches because the mechanism points to it until C_SignInit has
        // run. The RSA PKCS#1 branch is empty since the mechanism already has its value; with it
        // the token pads the data it is given and adds no digest header.
        CK_RSA_PKCS_PSS_PARAMS pss{};
        if (parsed->scheme == SignScheme::RsaPkcs1 && keyType == CKK_RSA) {
        } else if (parsed->scheme == SignScheme::RsaPss && keyType == CKK_RSA) {
            static const struct {
                const char* name;
                CK_MECHANISM_TYPE hash;
                CK_RSA_PKCS_MGF_TYPE mgf;
                CK_ULONG size;
            } hashes[] = {{"SHA256", CKM_SHA256, CKG_MGF1_SHA256, 32},
                          {"SHA384", CKM_SHA384, CKG_MGF1_SHA384, 48},
                          {"SHA512", CKM_SHA512, CKG_MGF1_SHA512, 64},
                          {"SHA224", CKM_SHA224, CKG_MGF1_SHA224, 28},
                          {"SHA1", CKM_SHA_1, CKG_MGF1_SHA1, 20}};
            const auto* h = std::find_if(std::begin(hashes), std::end(hashes),
                                         [&](const auto& e) { return parsed->hash == e.name; });
            // The token gets a finished digest, so its length must be that of the named hash: 32
            // bytes for SHA256, 20 for SHA1. Another name or length is refused before the token is
            // used.
            if (h == std::end(hashes) || CK_ULONG(data.size()) != h->size)
                return std::nullopt;
            // With 2048 bits this is 2054 / 8 = 256 bytes. The longest salt for SHA256 is then 256
            // - 32 - 2 = 222; without maxSalt it is as long as the hash, 32. The test before the
            // subtraction matters because the numbers are unsigned and a small key would wrap to a
            // huge salt.
            const CK_ULONG emLength = (modulusBits + 6) / 8; // ceil((bits - 1) / 8)
            CK_ULONG saltLength = h->size;
            if (parsed->maxSalt) {
                if (emLength < h->size + 2)
                    return std::nullopt;
                saltLength = emLength - h->size - 2;
            }
            pss = {h->hash, h->mgf, saltLength};
            mechanism = {CKM_RSA_PKCS_PSS, &pss, sizeof pss};
        } else if (parsed->scheme == SignScheme::Ecdsa && keyType == CKK_EC) {
            // CKM_ECDSA does no hashing: it signs the data as a digest already made.
            mechanism = {CKM_ECDSA, nullptr, 0};
        } else if (parsed->scheme == SignScheme::Ed25519 && keyType == CKK_EC_EDWARDS) {
            // EdDSA signs the message itself (RFC 8032), which openvpn sends whole; its
            // signature is r and s as they stand, the form openvpn takes.
            mechanism = {CKM_EDDSA, nullptr, 0};
        } else {
            return std::nullopt;
        }
        CK_ULONG length = 0;
        auto* in = reinterpret_cast<CK_BYTE_PTR>(data.data());
        if (f->C_SignInit(session, &mechanism, privateKey) != CKR_OK)
            return std::nullopt;
        // Asked with a null buffer, C_Sign tells the length and leaves the operation open. When
        // that length is refused, a call with real room closes it, as the next C_SignInit on this
        // session would otherwise meet an active operation.
        if (f->C_Sign(session, in, CK_ULONG(data.size()), nullptr, &length) != CKR_OK || length == 0 || length > 8192) {
            QByteArray scratch(8192, '\0'); // ends the operation
            CK_ULONG n = CK_ULONG(scratch.size());
            f->C_Sign(session, in, CK_ULONG(data.size()), reinterpret_cast<CK_BYTE_PTR>(scratch.data()), &n);
            return std::nullopt;
        }
        QByteArray signature(qsizetype(length), '\0');
        if (f->C_Sign(session, in, CK_ULONG(data.size()), reinterpret_cast<CK_BYTE_PTR>(signature.data()), &length) != CKR_OK)
            return std::nullopt;
        // The length told first may be an upper bound; the second call gives the true one.
        signature.truncate(qsizetype(length));
        if (keyType != CKK_EC)
            return signature;
        // PKCS#11 gives r and s side by side; openvpn takes the DER form OpenSSL makes.
        if (signature.size() % 2 != 0)
            return std::nullopt;
        // Both halves have the same width: for a P-256 key 64 bytes, r in the first 32 and s in
        // the last 32. An odd length cannot be such a pair and was refused above.
        const int half = int(signature.size() / 2);
        const auto* raw = reinterpret_cast<const unsigned char*>(signature.constData());
        ECDSA_SIG* sig = ECDSA_SIG_new();
        BIGNUM* r = BN_bin2bn(raw, half, nullptr);
        BIGNUM* s = BN_bin2bn(raw + half, half, nullptr);
        // ECDSA_SIG_set0 takes over r and s only when it succeeds. On this path they are still
        // ours and are freed one by one; after success ECDSA_SIG_free frees them too. The free
        // functions accept null, so a failed allocation needs no case of its own.
        if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
            BN_free(r);
            BN_free(s);
            ECDSA_SIG_free(sig);
            return std::nullopt;
        }
        unsigned char* der = nullptr;
        // With a null pointer i2d_ECDSA_SIG allocates the output itself, which is why der is
        // released with OPENSSL_free after the copy.
        const int n = i2d_ECDSA_SIG(sig, &der);
        ECDSA_SIG_free(sig);
        if (n <= 0)
            return std::nullopt;
        QByteArray out(reinterpret_cast<const char*>(der), n);
        OPENSSL_free(der);
        return out;
    }
};

TokenAgent::TokenAgent() : d(std::make_unique<State>()) {}
// Defined here, where State is a complete type, as the unique_ptr needs to destroy it.
TokenAgent::~TokenAgent() = default;

// Handles one line without its line end and returns the answer lines, also without theirs. The
// line is not const because secrets in it are wiped in place. A line that is out of turn, unknown
// or not decodable gets an empty list, so the sender must not wait for an answer to set-up lines.
QList<QByteArray> TokenAgent::take(QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray verb = line.left(space < 0 ? line.size() : space);
    const QByteArrayView rest = space < 0 ? QByteArrayView() : QByteArrayView(line).sliced(space + 1);
    if (verb == "pin") {
        // Decoded into a buffer of its own, wiped with the line.
        std::string pin;
        // Decoded bytes are fewer than their base64 characters, so the string does not grow later.
        // Decoding comes before the wipe since rest is a view into the line.
        pin.reserve(size_t(rest.size()));
        const bool decoded = decodeBase64(rest, pin);
        secret::wipeBytes(line.data(), line.size());
        const QList<QByteArray> out = decoded ? d->pin(pin) : QList<QByteArray>{};
        OPENSSL_cleanse(pin.data(), pin.size());
        return out;
    }
    if (verb == "container") {
        // The configuration's own container, in pieces; its password comes with "password".
        if (d->kind != State::Kind::None && d->kind != State::Kind::Container)
            return {};
        d->kind = State::Kind::Container;
        const QByteArray piece = QByteArray::fromBase64(rest.toByteArray());
        // Pieces are decoded one by one and joined, up to the bound. A piece that would pass it is
        // left out and broken is set for good, so passwords after that get the failure and a
        // container with a gap is not opened.
        if (d->container.size() + piece.size() <= secretbounds::kContainerBytes)
            d->container += piece;
        else
            d->broken = TokenReason{"key-file-damaged", {}};
        return {};
    }
    if (verb == "password") {
        if (d->kind != State::Kind::Container)
            return {};
        std::string password;
        password.reserve(size_t(rest.size()));
        const bool decoded = decodeBase64(rest, password);
        secret::wipeBytes(line.data(), line.size());
        // The tried flag changes only when a password was decoded and the container is not broken:
        // the first such line is the trial, later ones are real tries. A line that cannot be
        // decoded does not use up the trial.
        const QList<QByteArray> out = !decoded ? QList<QByteArray>{}
                                      : d->broken ? QList<QByteArray>{fail(*d->broken)}
                                                  : QList<QByteArray>{openFileContainer(d->container, password, d->key,
                                                                                        !std::exchange(d->tried, true))};
        OPENSSL_cleanse(password.data(), password.size());
        return out;
    }
    if (verb == "storage" || verb == "keyid") {
        // One set-up line fixes the kind for the agent's life; a second one is ignored, so the
        // module and id cannot change under an open session.
        if (d->kind != State::Kind::None)
            return {};
        const QList<QByteArray> args = rest.toByteArray().split(' ');
        // Module and id come in base64 because either may hold blanks, by which the words are
        // split. A missing word gives an empty value.
        d->module = QByteArray::fromBase64(args.value(0)).toStdString();
        if (verb == "keyid") {
            const auto id = parseSerializedId(QByteArray::fromBase64(args.value(1)));
            if (id)
                d->id = *id;
            else
                d->broken = TokenReason{"id-invalid", {}};
        }
        // Set even when the id was unreadable, so that "certificate" is let through below and can
        // tell the reason kept in broken.
        d->kind = verb == "keyid" ? State::Kind::KeyId : State::Kind::Storage;
        return {};
    }
    if (d->kind == State::Kind::None)
        return {};
    if (verb == "certificate")
        return d->broken ? QList<QByteArray>{fail(*d->broken)} : d->certificate();
    if (verb == "sign")
        return {d->sign(rest)};
    return {};
}

// Serves one connected socket until the other side closes it. Returns 0 when receiving ends, 1
// when more bytes come than one line may have or an answer cannot be sent. The agent is local, so
// returning also logs out and closes a session it holds.
int runTokenAgent(int fd)
{
    // Looked at before anything here opens a descriptor that could take its number.
    if (::fcntl(kTokenAgentEngineDescriptor, F_SETFD, FD_CLOEXEC) == 0)
        g_engine = kTokenAgentEngineDescriptor;
    TokenAgent agent;
    QByteArray pending;
    // No line of the program's is longer than kTokenLineMost; the rest of a read may follow it.
    char piece[4096];
    const qsizetype most = kTokenLineMost + 1 + qsizetype(sizeof piece);
    // Reserving the full bound, which the check below enforces before appending, keeps the buffer
    // in one place; a reallocation would leave an unwiped copy of a PIN in freed memory.
    pending.reserve(most);
    for (;;) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            secret::wipeBytes(piece, sizeof piece);
            secret::wipeBytes(pending.data(), pending.size());
            return 0;
        }
        if (pending.size() + n > most) {
            secret::wipeBytes(piece, sizeof piece);
            secret::wipeBytes(pending.data(), pending.size());
            return 1;
        }
        pending.append(piece, n);
        secret::wipeBytes(piece, size_t(n));
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            // The line gets a copy of its own and the rest moves to the front. With "pin x" and a
            // line end followed by 4 bytes, nl is 5 and the size 10: the 4 bytes move to the start
            // and the 6 after them are wiped. Truncating alone would leave old bytes of the line
            // in the buffer.
            QByteArray line(pending.constData(), nl);
            std::memmove(pending.data(), pending.constData() + nl + 1, size_t(pending.size() - nl - 1));
            secret::wipeBytes(pending.data() + pending.size() - nl - 1, nl + 1);
            pending.truncate(pending.size() - nl - 1);
            QByteArray out;
            for (const QByteArray& answer : agent.take(line))
                out += answer + '\n';
            // Repeats the wipe for lines on which take() returned early or whose verb it does not
            // wipe itself.
            secret::wipeBytes(line.data(), line.size());
            // send may take part of the answer, so the rest is sent in further turns. MSG_NOSIGNAL
            // makes a closed peer an error return instead of a SIGPIPE that would kill the
            // process.
            for (qsizetype done = 0; done < out.size();) {
                const ssize_t w = ::send(fd, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return 1;
                done += w;
            }
        }
    }
}

} // namespace tserv

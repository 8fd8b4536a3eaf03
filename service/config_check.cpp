#include "config_check.h"

#include "append_file.h"
#include "as_user.h"
#include "module_exports.h"
#include "ovpn_syntax.h"
#include "secret_wipe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// openvpn reads a configuration with fgets into 256 bytes: a longer line would be cut into
// lines of its own, so none is taken.
constexpr qsizetype kMaxLine = 254;
// openvpn takes at most 15 words of a line and drops the rest.
constexpr int kMaxWords = 15;

const QString kRefused = QStringLiteral("Configuration refused: ");
// What the files one configuration names may hold together.
constexpr qsizetype kMaxUserFilesTogether = 16 * 1024 * 1024;

using K = ArgKind;
constexpr int kMany = kMaxWords - 1;
// More refusals than openvpn has options are not gathered: a hostile text would be read to
// its end for a list no one reads.
constexpr size_t kMaxRefusals = 1000;

} // namespace

const std::vector<AllowedOption>& allowedOptions()
{
    // Client options that neither run nor load anything, bind no local port, write no file
    // and name no file the service could not read on the user's behalf.
    static const std::vector<AllowedOption> table = {
        // role and connection
        {"client", K::None, 0, 0}, {"pull", K::None, 0, 0}, {"tls-client", K::None, 0, 0},
        {"remote", K::Values, 1, 3}, {"remote-random", K::None, 0, 0}, {"remote-random-hostname", K::None, 0, 0},
        {"proto", K::Values, 1, 1}, {"proto-force", K::Values, 1, 1}, {"port", K::Values, 1, 1},
        {"rport", K::Values, 1, 1}, {"nobind", K::None, 0, 0}, {"float", K::None, 0, 0},
        {"connect-retry", K::Values, 1, 2}, {"connect-retry-max", K::Values, 1, 1},
        {"connect-timeout", K::Values, 1, 1}, {"server-poll-timeout", K::Values, 1, 1},
        {"resolv-retry", K::Values, 1, 1}, {"explicit-exit-notify", K::Values, 0, 1},
        {"connection", K::Special, 0, 0},
        {"http-proxy", K::Special, 2, 4}, {"http-proxy-option", K::Values, 1, 3},
        {"socks-proxy", K::Special, 1, 3}, {"socks-proxy-retry", K::None, 0, 0},
        // device and link
        {"dev", K::Values, 1, 1}, {"dev-type", K::Values, 1, 1}, {"topology", K::Values, 1, 1},
        {"tun-mtu", K::Values, 1, 2}, {"tun-mtu-extra", K::Values, 1, 1}, {"link-mtu", K::Values, 1, 1},
        {"mssfix", K::Values, 0, 2}, {"fragment", K::Values, 1, 2}, {"mtu-disc", K::Values, 1, 1},
        {"mtu-test", K::None, 0, 0}, {"sndbuf", K::Values, 1, 1}, {"rcvbuf", K::Values, 1, 1},
        {"txqueuelen", K::Values, 1, 1}, {"fast-io", K::None, 0, 0}, {"tcp-nodelay", K::None, 0, 0},
        {"passtos", K::None, 0, 0}, {"shaper", K::Values, 1, 1}, {"disable-dco", K::None, 0, 0},
        {"persist-tun", K::None, 0, 0}, {"persist-key", K::None, 0, 0}, {"persist-local-ip", K::None, 0, 0},
        {"persist-remote-ip", K::None, 0, 0},
        // addresses, routes, DNS
        {"ifconfig", K::Values, 2, 2}, {"ifconfig-ipv6", K::Values, 2, 2}, {"ifconfig-noexec", K::None, 0, 0},
        {"ifconfig-nowarn", K::None, 0, 0}, {"route", K::Values, 1, 4}, {"route-ipv6", K::Values, 1, 3},
        {"route-gateway", K::Values, 1, 1}, {"route-ipv6-gateway", K::Values, 1, 1},
        {"route-metric", K::Values, 1, 1}, {"route-delay", K::Values, 0, 2}, {"route-noexec", K::None, 0, 0},
        {"route-nopull", K::None, 0, 0}, {"allow-recursive-routing", K::None, 0, 0},
        {"redirect-gateway", K::Values, 0, kMany}, {"redirect-private", K::Values, 0, kMany},
        {"block-ipv6", K::None, 0, 0}, {"client-nat", K::Values, 4, 4}, {"pull-filter", K::Values, 2, 2},
        {"allow-pull-fqdn", K::None, 0, 0}, {"dhcp-option", K::Values, 1, 2}, {"dns", K::Values, 1, kMany},
        // keep-alive and timers
        {"keepalive", K::Values, 2, 2}, {"ping", K::Values, 1, 1}, {"ping-restart", K::Values, 1, 1},
        {"ping-exit", K::Values, 1, 1}, {"ping-timer-rem", K::None, 0, 0}, {"inactive", K::Values, 1, 2},
        {"session-timeout", K::Values, 1, 1}, {"hand-window", K::Values, 1, 1}, {"tran-window", K::Values, 1, 1},
        {"tls-timeout", K::Values, 1, 1}, {"reneg-sec", K::Values, 1, 2}, {"reneg-bytes", K::Values, 1, 1},
        {"reneg-pkts", K::Values, 1, 1}, {"replay-window", K::Values, 1, 2}, {"tls-exit", K::None, 0, 0},
        {"single-session", K::None, 0, 0}, {"remap-usr1", K::Values, 1, 1},
        // cryptography and peer checks
        {"cipher", K::Values, 1, 1}, {"data-ciphers", K::Values, 1, 1}, {"data-ciphers-fallback", K::Values, 1, 1},
        {"ncp-ciphers", K::Values, 1, 1}, {"auth", K::Values, 1, 1}, {"tls-cipher", K::Values, 1, 1},
        {"tls-ciphersuites", K::Values, 1, 1}, {"tls-groups", K::Values, 1, 1}, {"ecdh-curve", K::Values, 1, 1},
        {"tls-version-min", K::Values, 1, 2}, {"tls-version-max", K::Values, 1, 1},
        {"tls-cert-profile", K::Values, 1, 1}, {"remote-cert-tls", K::Values, 1, 1},
        {"remote-cert-ku", K::Values, 0, kMany}, {"remote-cert-eku", K::Values, 1, 1},
        {"ns-cert-type", K::Values, 1, 1}, {"verify-x509-name", K::Values, 1, 2}, {"verify-hash", K::Values, 1, 2},
        {"x509-track", K::Values, 1, 1}, {"key-direction", K::Values, 1, 1},
        {"comp-lzo", K::Values, 0, 1}, {"compress", K::Values, 0, 1}, {"allow-compression", K::Values, 1, 1},
        {"comp-noadapt", K::None, 0, 0},
        // keys and certificates: the user's files, put inline
        {"ca", K::File, 1, 1}, {"cert", K::File, 1, 1}, {"key", K::File, 1, 1}, {"extra-certs", K::File, 1, 1},
        {"pkcs12", K::File, 1, 1}, {"tls-crypt", K::File, 1, 1}, {"tls-crypt-v2", K::File, 1, 1},
        {"tls-auth", K::Special, 1, 2}, {"secret", K::Special, 1, 2}, {"dh", K::Special, 1, 1},
        {"crl-verify", K::Special, 1, 1}, {"auth-user-pass", K::OptionalFile, 0, 1},
        // PKCS#11 tokens
        {"pkcs11-providers", K::Modules, 1, kMany}, {"pkcs11-id", K::Values, 1, 1},
        {"pkcs11-id-management", K::None, 0, 0}, {"pkcs11-pin-cache", K::Values, 1, 1},
        {"pkcs11-private-mode", K::Values, 1, kMany}, {"pkcs11-protected-authentication", K::Values, 0, kMany},
        {"pkcs11-cert-private", K::Values, 0, kMany},
        // the key in the token's own PKCS#12 storage: "P12storage #" (the VPN program turns it
        // into openvpn's external key), whole only (see Checker::storageWhole)
        {"P12storage", K::Special, 0, 0},
        // prompts and messages
        {"auth-nocache", K::None, 0, 0}, {"auth-retry", K::Values, 1, 1}, {"static-challenge", K::Values, 2, 3},
        {"push-peer-info", K::None, 0, 0}, {"verb", K::Values, 1, 1}, {"mute", K::Values, 1, 1},
        {"mute-replay-warnings", K::None, 0, 0}, {"suppress-timestamps", K::None, 0, 0},
        {"disable-occ", K::None, 0, 0},
        // only says how openvpn treats options it does not know; the new text holds none
        {"ignore-unknown-option", K::Special, 1, kMany},
    };
    return table;
}

namespace {

const AllowedOption* findOption(const QString& name)
{
    static const QHash<QString, const AllowedOption*> index = [] {
        QHash<QString, const AllowedOption*> h;
        for (const AllowedOption& o : allowedOptions())
            h.insert(QString::fromLatin1(o.name), &o);
        return h;
    }();
    return index.value(name, nullptr);
}

// A word as openvpn reads it back: bare when it holds nothing special, else double-quoted.
QByteArray quoted(const QString& word)
{
    const QByteArray w = word.toUtf8();
    bool bare = !w.isEmpty();
    for (char c : w)
        bare = bare && (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("._:/@%+,=-[]", c) != nullptr);
    if (bare)
        return w;
    QByteArray out = "\"";
    for (char c : w) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

const QByteArray kNoBind = "nobind\n";

bool clientProtocol(const QString& proto)
{
    static const QStringList client = {
        QStringLiteral("udp"),  QStringLiteral("udp4"),        QStringLiteral("udp6"),
        QStringLiteral("tcp"),  QStringLiteral("tcp4"),        QStringLiteral("tcp6"),
        QStringLiteral("tcp-client"), QStringLiteral("tcp4-client"), QStringLiteral("tcp6-client"),
    };
    return client.contains(proto);
}

bool hasControl(QByteArrayView data, bool allowLineBreaks)
{
    for (char c : data) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x7f || (u < 0x20 && !(allowLineBreaks && (c == '\n' || c == '\r' || c == '\t'))))
            return true;
    }
    return false;
}

class Checker {
public:
    explicit Checker(const ConfigFiles& files) : m_files(files) {}

    // Checks the lines of `text` and appends the new text to `out`; false with m_error set on
    // the first refusal. The text is read as openvpn reads it (ovpn_syntax); every line outside
    // inline blocks, comments too, is judged for its length and control characters.
    bool run(QByteArrayView text, bool inConnection, QByteArray& out)
    {
        const std::string_view all(text.data(), size_t(text.size()));
        const auto refusedLine = [&](int lineNo) {
            return fail(QStringLiteral("line %1 is too long or holds control characters").arg(lineNo),
                        {reports::kRefusedLine, {QString::number(lineNo)}});
        };
        const auto lineFits = [&](std::string_view line) {
            return line.size() <= size_t(kMaxLine + 1) && !hasControl(QByteArrayView(line.data(), qsizetype(line.size())), true);
        };
        // The lines no option is read from: blank and comment lines.
        size_t checked = all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        int lineNo = 1;
        const auto gapFits = [&](size_t until) {
            while (checked < until) {
                const size_t eol = all.find('\n', checked);
                const size_t stop = eol == std::string_view::npos || eol >= until ? until : eol + 1;
                if (!lineFits(all.substr(checked, stop - checked)) && !refusedLine(lineNo))
                    return false;
                checked = stop;
                ++lineNo;
            }
            return true;
        };
        ovpnsyntax::Reader reader(all);
        for (ovpnsyntax::Item item; reader.next(item);) {
            if (!gapFits(item.begin))
                return false;
            checked = item.end;
            lineNo = item.lastLine + 1;
            const size_t firstEnd = all.find('\n', item.begin);
            const std::string_view first =
                all.substr(item.begin, firstEnd == std::string_view::npos ? std::string_view::npos : firstEnd + 1 - item.begin);
            if (item.fault == ovpnsyntax::Fault::LineTooLong || !lineFits(first)) {
                if (!refusedLine(item.line))
                    return false;
                continue;
            }
            if (item.kind == ovpnsyntax::Item::Kind::Fault && item.fault != ovpnsyntax::Fault::OpenBlock) {
                if (!fail(QStringLiteral("line %1 cannot be read").arg(item.line), {reports::kRefusedLine, {QString::number(item.line)}}))
                    return false;
                continue;
            }
            const QString name = QString::fromStdString(item.name);
            if (item.kind == ovpnsyntax::Item::Kind::Fault) {
                // The rest of the text was the block's: nothing is left to check.
                if (!fail(QStringLiteral("<%1> is not closed").arg(name), {reports::kRefusedOpenBlock, {name}}))
                    return false;
                continue;
            }
            if (item.kind == ovpnsyntax::Item::Kind::Block) {
                // A line of one word "<tag>", up to the first line that starts with "</tag>"
                // (what follows on that line is ignored by openvpn too).
                if (!block(name, QByteArrayView(item.bodyText.data(), qsizetype(item.bodyText.size())), inConnection, out))
                    return false;
                continue;
            }
            if (item.args.size() + 1 >= size_t(kMaxWords)) {
                if (!fail(QStringLiteral("line %1 has too many words").arg(item.line), {reports::kRefusedLine, {QString::number(item.line)}}))
                    return false;
                continue;
            }
            QStringList w{name};
            for (const std::string& a : item.args)
                w << QString::fromStdString(a);
            // "setenv opt" asks openvpn to take an option it does not know as a warning: the
            // option itself is checked as any other.
            if (w.size() >= 2 && w[0] == QLatin1String("setenv") && w[1] == QLatin1String("opt")) {
                w = w.mid(2);
                if (w.isEmpty()) {
                    if (!refuse(QStringLiteral("setenv opt"), {}, {reports::kRefusedOption, {QStringLiteral("setenv opt")}}))
                        return false;
                    continue;
                }
            }
            if (!option(w, inConnection, out))
                return false;
        }
        return gapFits(all.size());
    }

    // Storage mode is taken only as the client's key options write it: "P12storage" with
    // "pkcs11-id-management" and "pkcs11-providers", outside connection blocks, and beside no
    // other key, which openvpn would take instead of the token's.
    bool storageWhole()
    {
        if (!m_met.contains(QStringLiteral("P12storage")))
            return true;
        static const QStringList needed = {QStringLiteral("pkcs11-id-management"), QStringLiteral("pkcs11-providers")};
        static const QStringList others = {QStringLiteral("pkcs11-id"), QStringLiteral("pkcs12"), QStringLiteral("cert"),
                                           QStringLiteral("key")};
        for (const QString& n : needed)
            if (!m_met.contains(n))
                return refuse(QStringLiteral("P12storage"), QStringLiteral("without %1").arg(n),
                              {reports::kRefusedOption, {QStringLiteral("P12storage")}});
        for (const QString& n : others)
            if (m_met.contains(n))
                return refuse(n, QStringLiteral("beside P12storage"), {reports::kRefusedOption, {n}});
        return true;
    }

    QString m_error;
    reports::Report m_report;
    // Set: every refusal is kept here and the check goes on with the next line; the text
    // written is then of no use.
    std::vector<reports::Report>* m_all = nullptr;

private:
    QSet<QString> m_seen; // the refusals in m_all
    // False: the check ends here. While every refusal is collected it goes on (true), up to
    // kMaxRefusals of them, and a refusal found twice is kept once.
    bool fail(const QString& why, reports::Report report)
    {
        m_error = kRefused + why;
        if (!m_all) {
            m_report = std::move(report);
            return false;
        }
        const QString key = report.kind + QLatin1Char('\n') + report.args.join(QLatin1Char('\n'));
        if (!m_seen.contains(key)) {
            m_seen.insert(key);
            m_all->push_back(std::move(report));
        }
        return m_all->size() < kMaxRefusals;
    }
    // The English text for the logs, and the kind the client words for the user.
    bool refuse(const QString& option, const QString& why, reports::Report report)
    {
        return fail(option + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)), std::move(report));
    }
    bool refuse(const QString& option) { return refuse(option, {}, {reports::kRefusedOption, {option}}); }

    // Writes `body` as the inline block of `tag`, which must not end it early.
    bool writeBlock(const QString& tag, QByteArray body, QByteArray& out)
    {
        const QByteArray open = '<' + tag.toUtf8() + '>';
        const QByteArray close = "</" + tag.toUtf8() + '>';
        if (body.contains(close) || hasControl(body, true))
            return refuse(tag, QStringLiteral("its contents cannot be put inline"), {reports::kRefusedInline, {tag}});
        if (!body.isEmpty() && !body.endsWith('\n'))
            body += '\n';
        out += open + '\n' + body + close + '\n';
        return true;
    }

    bool block(const QString& tag, QByteArrayView body, bool inConnection, QByteArray& out)
    {
        m_met.insert(tag);
        if (tag == QLatin1String("connection")) {
            if (inConnection)
                return refuse(tag, QStringLiteral("inside another connection block"), {reports::kRefusedNestedBlock, {tag}});
            QByteArray inner = kNoBind;
            if (!run(body, true, inner))
                return false;
            out += "<connection>\n" + inner + "</connection>\n";
            return true;
        }
        const AllowedOption* o = findOption(tag);
        if (!o || !(o->kind == K::File || o->kind == K::OptionalFile ||
                    (o->kind == K::Special && (tag == QLatin1String("tls-auth") || tag == QLatin1String("secret") ||
                                               tag == QLatin1String("dh") || tag == QLatin1String("crl-verify")))))
            return refuse(tag);
        return writeBlock(tag, body.toByteArray(), out);
    }

    // Puts the user's file `name` inline as the block of `option`.
    bool inlineFile(const QString& option, const QString& name, QByteArray& out)
    {
        QString why;
        const auto content = m_files.read ? m_files.read(name, &why) : std::nullopt;
        if (!content)
        {
            const QString reason = why.isEmpty() ? QStringLiteral("%1 cannot be read").arg(name) : why;
            return refuse(option, reason, {reports::kRefusedFile, {option, reason}});
        }
        if (option == QLatin1String("pkcs12")) {
            // openvpn reads an inline container as PEM-style base64: lines of 64 characters.
            const QByteArray b64 = content->toBase64();
            QByteArray wrapped;
            for (qsizetype at = 0; at < b64.size(); at += 64)
                wrapped += b64.mid(at, 64) + '\n';
            return writeBlock(option, wrapped, out);
        }
        if (content->contains('\0'))
            return refuse(option, QStringLiteral("%1 is not a text file").arg(name), {reports::kRefusedNotText, {option, name}});
        return writeBlock(option, *content, out);
    }

    bool option(const QStringList& w, bool inConnection, QByteArray& out)
    {
        const QString& name = w[0];
        const AllowedOption* o = findOption(name);
        const int args = int(w.size()) - 1;
        if (!o || (o->kind == K::Special && name == QLatin1String("connection")))
            return refuse(name);
        if (args < o->minArgs || args > o->maxArgs)
            return refuse(name, QStringLiteral("wrong number of arguments"), {reports::kRefusedArguments, {name}});
        for (const QString& a : w)
            if (hasControl(a.toUtf8(), false))
                return refuse(name);
        auto plain = [&](const QStringList& words) {
            QByteArray line = name.toUtf8();
            for (qsizetype i = 1; i < words.size(); ++i)
                line += ' ' + quoted(words[i]);
            if (line.size() > kMaxLine)
                return refuse(name, QStringLiteral("too long"), {reports::kRefusedTooLong, {name}});
            out += line + '\n';
            return true;
        };
        m_met.insert(name);
        if (name == QLatin1String("P12storage")) {
            if (inConnection)
                return refuse(name, QStringLiteral("inside a connection block"), {reports::kRefusedOption, {name}});
            return plain(w);
        }
        // A client connects out: no server mode, no listening socket.
        if ((name == QLatin1String("proto") || name == QLatin1String("proto-force")) && !clientProtocol(w[1]))
            return refuse(name, QStringLiteral("%1 is not a client protocol").arg(w[1]), {reports::kRefusedProtocol, {name, w[1]}});
        if (name == QLatin1String("remote") && args == 3 && !clientProtocol(w[3]))
            return refuse(name, QStringLiteral("%1 is not a client protocol").arg(w[3]), {reports::kRefusedProtocol, {name, w[3]}});
        if (name == QLatin1String("dev") && m_files.deviceAllowed && !m_files.deviceAllowed(w[1]))
            return refuse(name, QStringLiteral("%1 is another user's adapter").arg(w[1]), {reports::kRefusedAdapter, {w[1]}});
        // Written at the head of every connection as it stands; binding no local port keeps
        // root's VPN program off the ports system services use.
        if (name == QLatin1String("nobind"))
            return true;
        // The head's stands for any of hers (see kMaxMute).
        if (name == QLatin1String("mute"))
            return true;
        switch (o->kind) {
        case K::None:
        case K::Values:
            return plain(w);
        case K::File:
            return inlineFile(name, w[1], out);
        case K::OptionalFile:
            return args == 0 ? plain(w) : inlineFile(name, w[1], out);
        case K::Modules:
            {
                QStringList modules = w;
                for (qsizetype i = 1; i < w.size(); ++i) {
                    modules[i] = m_files.resolveModule ? m_files.resolveModule(w[i]) : QString();
                    if (modules[i].isEmpty())
                    {
                        const QString folders = allowedModuleFolders().join(QLatin1String(", "));
                        return refuse(name,
                                      QStringLiteral("%1 is not one of the system's PKCS#11 modules under %2").arg(w[i], folders),
                                      {reports::kRefusedModule, {w[i], folders}});
                    }
                }
                return plain(modules);
            }
        case K::Special:
            break;
        }
        if (name == QLatin1String("ignore-unknown-option"))
            return true;
        if (name == QLatin1String("http-proxy")) {
            // Credentials are asked for through the service, never read from a file.
            if (args >= 3 && w[3] != QLatin1String("stdin") && w[3] != QLatin1String("auto") &&
                w[3] != QLatin1String("auto-nct"))
                return refuse(name, QStringLiteral("credentials from a file"), {reports::kRefusedCredentialsFile, {name}});
            return plain(w);
        }
        if (name == QLatin1String("socks-proxy")) {
            if (args >= 3 && w[3] != QLatin1String("stdin"))
                return refuse(name, QStringLiteral("credentials from a file"), {reports::kRefusedCredentialsFile, {name}});
            return plain(w);
        }
        if (name == QLatin1String("dh"))
            return w[1] == QLatin1String("none") ? plain(w) : inlineFile(name, w[1], out);
        if (name == QLatin1String("crl-verify"))
            return inlineFile(name, w[1], out);
        // tls-auth and secret: the key inline, its direction as an option of its own.
        if (args == 2) {
            if (w[2] != QLatin1String("0") && w[2] != QLatin1String("1"))
                return refuse(name, QStringLiteral("key direction"), {reports::kRefusedKeyDirection, {name}});
            out += "key-direction " + w[2].toUtf8() + '\n';
        }
        return inlineFile(name, w[1], out);
    }

    const ConfigFiles& m_files;
    QSet<QString> m_met; // the options and blocks met, for the rules over the whole file
};

} // namespace

std::optional<QStringList> openvpnWords(QByteArrayView line)
{
    const ovpnsyntax::Words read = ovpnsyntax::splitLine(std::string_view(line.data(), size_t(line.size())));
    if (read.fault != ovpnsyntax::Fault::None)
        return std::nullopt;
    QStringList out;
    for (const std::string& w : read.words)
        out << QString::fromStdString(w);
    return out;
}

QStringList allowedModuleFolders()
{
    return {QStringLiteral("/usr/lib")};
}

QString systemModule(const QString& module)
{
    const auto inSystemFolder = [](const QString& path) {
        if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
            return false;
        for (const QString& folder : allowedModuleFolders())
            if (path.startsWith(folder + QLatin1Char('/')))
                return true;
        return false;
    };
    if (!inSystemFolder(module))
        return QString();
    // Debian installs modules behind links (/usr/lib/softhsm/libsofthsm2.so): the file they
    // lead to is the one judged, and the one the VPN program is given.
    const QString target = QFileInfo(module).canonicalFilePath();
    if (target.isEmpty() || !inSystemFolder(target))
        return QString();
    // Root's file in a folder of root's, writable by no one else, and a PKCS#11 module.
    const auto facts = inspectFile(target);
    if (!facts || facts->fileOwner != 0 || facts->folderOwner != 0 || facts->shared)
        return QString();
    const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool pkcs11 = fd >= 0 && exportsFunction(fd, "C_GetFunctionList");
    if (fd >= 0)
        ::close(fd);
    return pkcs11 ? target : QString();
}

bool deviceOfUser(const QString& name, uid_t user)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return true; // not a device name: openvpn refuses it itself
    // A tun/tap device tells its owner (-1: none); other devices have no such attribute.
    QFile owner(QStringLiteral("/sys/class/net/%1/owner").arg(name));
    if (!owner.open(QIODevice::ReadOnly))
        return true;
    bool ok = false;
    const qlonglong uid = owner.read(32).trimmed().toLongLong(&ok);
    return !ok || uid < 0 || uid_t(uid) == user;
}

namespace {

// With `all`, every refusal is gathered there and the check reads the text to its end.
ConfigCheck checkText(const QByteArray& text, const ConfigFiles& files, std::vector<reports::Report>* all)
{
    ConfigCheck r;
    QByteArrayView body = text;
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    if (body.contains('\0')) {
        r.error = kRefused + QStringLiteral("the file holds a NUL byte");
        r.report = {reports::kRefusedNulByte, {}};
        if (all)
            all->push_back(r.report);
        return r;
    }
    Checker checker(files);
    checker.m_all = all;
    // openvpn folds long runs of one kind of message itself ("mute"): a peer that floods the
    // port with packets openvpn rejects then costs neither the management connection nor the
    // VPN program nor the service a line each, while the handshake's lines all come through.
    QByteArray out = kNoBind + "mute " + QByteArray::number(kMaxMute) + '\n';
    if (!checker.run(body, false, out) || !checker.storageWhole()) {
        r.error = checker.m_error;
        r.report = checker.m_report;
        return r;
    }
    r.text = out;
    return r;
}

} // namespace

ConfigCheck checkConfigurationText(const QByteArray& text, const ConfigFiles& files)
{
    return checkText(text, files, nullptr);
}

std::vector<reports::Report> configurationRefusals(const QByteArray& text, const ConfigFiles& files)
{
    std::vector<reports::Report> all;
    checkText(text, files, &all);
    return all;
}


namespace {

using Then = std::function<UserWork::Deliver(ConfigCheck)>;

ConfigCheck refusal(const QString& why, reports::Report report)
{
    ConfigCheck r;
    r.error = kRefused + why;
    r.report = std::move(report);
    return r;
}

// The read quota's refusal to read `path`: no fault of the configuration's, so not told as one.
ConfigCheck quotaRefusal(const QString& path)
{
    ConfigCheck r;
    r.error = readQuotaRefusal(path);
    r.report = {reports::kReadQuota, {path, QString::number(kReadersPerMinute)}};
    return r;
}

// The files `text` names, as the check reads them (relative names from `base`), each once and
// in the order the check first reads them. The check runs with every file standing in as a
// line of text, so it names the files it would read up to where it would stop.
QStringList namedFiles(const QByteArray& text, const QDir& base)
{
    QStringList names;
    QSet<QString> seen;
    ConfigFiles files;
    files.read = [&](const QString& name, QString*) -> std::optional<QByteArray> {
        const QString path = QDir::cleanPath(base.absoluteFilePath(name));
        if (!seen.contains(path)) {
            seen.insert(path);
            names << path;
        }
        return QByteArray("-\n");
    };
    files.resolveModule = [](const QString& module) { return module; };
    files.deviceAllowed = [](const QString&) { return true; };
    checkConfigurationText(text, files);
    return names;
}

// The check of `text` once the files it names have been read (`read`, in the order of `names`).
ConfigCheck checkRead(const QByteArray& text, const QDir& base, uid_t owner, const QStringList& names,
                      std::vector<UserFile>& read)
{
    QHash<QString, UserFile*> byPath;
    for (qsizetype i = 0; i < names.size() && size_t(i) < read.size(); ++i)
        byPath.insert(names[i], &read[size_t(i)]);
    // A file named again is put inline again: each time counts against the budget.
    qsizetype budget = kMaxUserFilesTogether;
    ConfigFiles files;
    files.read = [&](const QString& name, QString* error) -> std::optional<QByteArray> {
        const UserFile* f = byPath.value(QDir::cleanPath(base.absoluteFilePath(name)));
        if (!f || !f->data) {
            *error = f ? f->error : QStringLiteral("%1 cannot be read").arg(name);
            return std::nullopt;
        }
        if ((budget -= f->data->size()) < 0) {
            *error = QStringLiteral("the files it names hold more than %1 MiB together")
                         .arg(kMaxUserFilesTogether / (1024 * 1024));
            return std::nullopt;
        }
        return f->data;
    };
    files.resolveModule = systemModule;
    files.deviceAllowed = [owner](const QString& device) { return deviceOfUser(device, owner); };
    ConfigCheck r = checkConfigurationText(text, files);
    for (UserFile& f : read)
        if (f.data)
            secret::wipe(*f.data);
    return r;
}

// Reads the configuration as `owner`, then the files it names, in two reader children.
UserWork::Deliver readAndCheck(const QString& absolute, uid_t owner, ReadDeadline deadline, const Then& then)
{
    if (owner == 0)
        return then(refusal(QStringLiteral("%1 is not in a folder only root may write").arg(absolute),
                            {reports::kRefusedRootFolder, {absolute}}));
    return UserWork::wait([absolute, owner, deadline, then](UserWork::Resume resume) {
        readFilesAsUser(owner, {absolute}, kMaxUserFile, kMaxUserFile, deadline,
                        [absolute, owner, deadline, then, resume](std::vector<UserFile> config) {
            resume([absolute, owner, deadline, then, config = std::make_shared<std::vector<UserFile>>(std::move(config))] {
                UserFile& file = config->front();
                if (file.refused == kReadQuotaError)
                    return then(quotaRefusal(absolute));
                if (!file.data)
                    return then(refusal(file.error, {reports::kRefusedUnreadable, {file.error}}));
                const QDir base = QFileInfo(absolute).dir();
                const QStringList names = namedFiles(*file.data, base);
                if (names.isEmpty()) {
                    std::vector<UserFile> none;
                    ConfigCheck r = checkRead(*file.data, base, owner, names, none);
                    secret::wipe(*file.data);
                    return then(std::move(r));
                }
                return UserWork::wait([config, base, owner, names, deadline, then](UserWork::Resume resume) {
                    readFilesAsUser(owner, names, kMaxUserFile, kMaxUserFilesTogether, deadline,
                                    [config, base, owner, names, then, resume](std::vector<UserFile> read) {
                        resume([config, base, owner, names, then, read = std::move(read)]() mutable {
                            QByteArray& text = *config->front().data;
                            for (size_t i = 0; i < read.size(); ++i)
                                if (read[i].refused == kReadQuotaError) {
                                    secret::wipe(text);
                                    return then(quotaRefusal(names[qsizetype(i)]));
                                }
                            ConfigCheck r = checkRead(text, base, owner, names, read);
                            secret::wipe(text);
                            return then(std::move(r));
                        });
                    });
                });
            });
        });
    });
}

} // namespace

UserWork::Job checkConfigurationJob(const QString& path, uid_t caller, Then then)
{
    return [absolute = QFileInfo(path).absoluteFilePath(), path, caller, then]() -> UserWork::Deliver {
        // The files together within a budget of bytes and of time.
        const ReadDeadline deadline = std::chrono::steady_clock::now() + kUserReadTime;
        if (userWorkStopped()) {
            const QString why = QStringLiteral("the service is stopping");
            return then(refusal(why, {reports::kRefusedUnreadable, {why}}));
        }
        // Anyone else's file is read as the caller's; root may run a user's file as that user's.
        // Only root's own request looks at the file with root's eyes (in a child of root's: the
        // file may lie on a user's file system that never answers): what a user is told depends
        // on nothing she could not see herself.
        if (caller != 0)
            return readAndCheck(absolute, caller, deadline, then);
        return UserWork::wait([absolute, path, deadline, then](UserWork::Resume resume) {
            inspectAsRoot(absolute, deadline, [absolute, path, deadline, then, resume](std::optional<FileFacts> facts,
                                                                                       int refused, QString) {
                resume([absolute, path, deadline, then, facts, refused]() -> UserWork::Deliver {
                    if (!facts && refused == kReadQuotaError)
                        return then(quotaRefusal(absolute));
                    if (!facts)
                        return then(refusal(QStringLiteral("%1 is not a regular file reached without symbolic links").arg(path),
                                            {reports::kRefusedPath, {path}}));
                    // Root's own configuration, asked for by root, is used as it stands.
                    if (facts->fileOwner == 0 && facts->folderOwner == 0 && !facts->shared) {
                        ConfigCheck r;
                        r.trusted = true;
                        return then(std::move(r));
                    }
                    return readAndCheck(absolute, facts->fileOwner, deadline, then);
                });
            });
        });
    };
}

ConfigCheck checkConfiguration(const QString& path, uid_t caller)
{
    ConfigCheck result;
    UserWork::runHere(checkConfigurationJob(path, caller, [&result](ConfigCheck r) {
        result = std::move(r);
        return UserWork::Deliver();
    }));
    return result;
}

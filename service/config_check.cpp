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

#include <QUtf8StringView>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kRefused = QStringLiteral("Configuration refused: ");
// What the files one configuration names may hold together.
constexpr qsizetype kMaxUserFilesTogether = 16 * 1024 * 1024;

using K = ArgKind;
// openvpn keeps 16 words of a line: an option and at most 15 arguments.
constexpr int kMany = int(ovpnsyntax::kMaxWords) - 1;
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

// A word of the user's text: her bytes, whatever their encoding.
using Word = std::string;
using Words = std::vector<Word>;

// Her bytes in a message or a report: decoded for display only.
QString shown(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

QByteArray bytesOf(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

const AllowedOption* findOption(std::string_view name)
{
    static const std::map<std::string_view, const AllowedOption*> index = [] {
        std::map<std::string_view, const AllowedOption*> m;
        for (const AllowedOption& o : allowedOptions())
            m.emplace(o.name, &o);
        return m;
    }();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// openvpn's blanks (isspace in the C locale).
bool blank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A word as openvpn reads it back, in the shortest of its forms: bare, single-quoted,
// double-quoted or with backslashes. Never longer than the form the user wrote it in.
QByteArray wordWritten(std::string_view w)
{
    const auto special = [](char c) { return c == '\\' || c == '"' || blank(c); };
    // Where a word would begin, openvpn takes these as a quote or a comment, and passes over a
    // blank, escaped or not: such a word is quoted.
    const bool leads = !w.empty() && (w.front() == '\'' || w.front() == '#' || w.front() == ';' || blank(w.front()));
    size_t escapes = 0, quotes = 0, singles = 0;
    for (char c : w) {
        escapes += special(c) ? 1 : 0;
        quotes += c == '\\' || c == '"' ? 1 : 0;
        singles += c == '\'' ? 1 : 0;
    }
    if (!w.empty() && !leads && escapes == 0)
        return bytesOf(w);
    const size_t backslashed = !w.empty() && !leads ? w.size() + escapes : SIZE_MAX;
    const size_t single = singles == 0 ? w.size() + 2 : SIZE_MAX;
    const size_t doubled = w.size() + 2 + quotes;
    QByteArray out;
    if (backslashed < single && backslashed < doubled) {
        for (char c : w) {
            if (special(c))
                out += '\\';
            out += c;
        }
    } else if (single <= doubled) {
        out = '\'' + bytesOf(w) + '\'';
    } else {
        out = "\"";
        for (char c : w) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

const QByteArray kNoBind = "nobind\n";

bool clientProtocol(std::string_view proto)
{
    static const std::set<std::string_view> client = {"udp", "udp4", "udp6", "tcp", "tcp4", "tcp6",
                                                      "tcp-client", "tcp4-client", "tcp6-client"};
    return client.count(proto) != 0;
}

// Control characters but openvpn's blanks (and line ends where lines are).
bool hasControl(std::string_view data, bool allowLineBreaks)
{
    for (char c : data) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0x7f || (u < 0x20 && !(c == '\t' || c == '\r' || c == '\f' || c == '\v' || (allowLineBreaks && c == '\n'))))
            return true;
    }
    return false;
}

class Checker {
public:
    Checker(std::string_view whole, const ConfigFiles& files) : m_whole(whole), m_files(files) {}

    // Checks the lines of `text` (at `base` in the whole text) and appends the new text to
    // `out`; false with m_error set on the first refusal. The text is read as openvpn reads it
    // (ovpn_syntax): a file, or a connection block's body as a text in memory. Every line
    // outside inline blocks, comments too, is judged for its control characters, and a file's
    // for its length.
    bool run(std::string_view all, size_t base, bool inConnection, QByteArray& out)
    {
        const auto refusedLine = [&](int lineNo) {
            return fail(QStringLiteral("line %1 is too long or holds control characters").arg(lineNo),
                        {reports::kRefusedLine, {QString::number(lineNo)}}, lineNo);
        };
        const auto lineFits = [&](std::string_view line) {
            return (inConnection || line.size() <= ovpnsyntax::kMaxLineBytes) && !hasControl(line, true);
        };
        // The lines no option is read from: blank and comment lines.
        size_t checked = !inConnection && all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
        const auto gapFits = [&](size_t until) {
            while (checked < until) {
                const size_t eol = all.find('\n', checked);
                const size_t stop = eol == std::string_view::npos || eol >= until ? until : eol + 1;
                if (!lineFits(all.substr(checked, stop - checked)) && !refusedLine(lineAt(base + checked)))
                    return false;
                checked = stop;
            }
            return true;
        };
        ovpnsyntax::Reader reader(all, inConnection ? ovpnsyntax::Source::Memory : ovpnsyntax::Source::File);
        for (ovpnsyntax::Item item; reader.next(item);) {
            if (!gapFits(item.begin))
                return false;
            checked = item.end;
            m_line = lineAt(base + item.begin);
            const size_t firstEnd = all.find('\n', item.begin);
            const std::string_view first =
                all.substr(item.begin, firstEnd == std::string_view::npos ? std::string_view::npos : firstEnd + 1 - item.begin);
            if (item.fault == ovpnsyntax::Fault::LineTooLong || !lineFits(first)) {
                if (!refusedLine(m_line))
                    return false;
                continue;
            }
            if (item.kind == ovpnsyntax::Item::Kind::Fault && item.fault != ovpnsyntax::Fault::OpenBlock) {
                if (!fail(QStringLiteral("line %1 cannot be read").arg(m_line), {reports::kRefusedLine, {QString::number(m_line)}}))
                    return false;
                continue;
            }
            const QString name = shown(item.name);
            if (item.kind == ovpnsyntax::Item::Kind::Fault) {
                // The rest of the text was the block's: nothing is left to check.
                if (!fail(QStringLiteral("<%1> is not closed").arg(name), {reports::kRefusedOpenBlock, {name}}))
                    return false;
                continue;
            }
            if (item.kind == ovpnsyntax::Item::Kind::Block) {
                // A line of one word "<tag>", up to the first line that starts with "</tag>"
                // (what follows on that line is ignored by openvpn too).
                if (!block(item, base + size_t(item.bodyText.data() - all.data()), inConnection, out))
                    return false;
                continue;
            }
            Words w{item.name};
            w.insert(w.end(), std::make_move_iterator(item.args.begin()), std::make_move_iterator(item.args.end()));
            // "setenv opt X" asks openvpn to take an option it does not know as a warning: such
            // a line is left out, as openvpn leaves it. One it knows is checked as it stands.
            // The name after "opt" is taken as written ("--" included), as openvpn takes it.
            if (w.size() >= 2 && w[0] == "setenv" && w[1] == "opt") {
                w.erase(w.begin(), w.begin() + 2);
                if (w.empty() || !ovpnsyntax::openvpnOption(w[0]))
                    continue;
            } else if (!inConnection && m_ignored.count(w[0]) && !ovpnsyntax::openvpnOption(w[0]) && w[0] != "P12storage") {
                // Named earlier by ignore-unknown-option, which a connection block does not see.
                // The storage line is the VPN program's, which takes it whatever openvpn ignores.
                continue;
            }
            if (!option(w, inConnection, out))
                return false;
        }
        return gapFits(all.size());
    }

    // Rules over the whole file. Storage mode is taken only as the client's key options write
    // it: "P12storage" with "pkcs11-id-management" and "pkcs11-providers", outside connection
    // blocks, and beside no other key, which openvpn would take instead of the token's.
    bool wholeFits()
    {
        if (!m_met.contains(QStringLiteral("P12storage")))
            return true;
        static const QStringList needed = {QStringLiteral("pkcs11-id-management"), QStringLiteral("pkcs11-providers")};
        static const QStringList others = {QStringLiteral("pkcs11-id"), QStringLiteral("pkcs12"), QStringLiteral("cert"),
                                           QStringLiteral("key")};
        for (const QString& n : needed) {
            m_line = m_met.value(QStringLiteral("P12storage"));
            if (!m_met.contains(n) &&
                !refuse(QStringLiteral("P12storage"), QStringLiteral("without %1").arg(n),
                        {reports::kRefusedOption, {QStringLiteral("P12storage")}}))
                return false;
        }
        for (const QString& n : others) {
            m_line = m_met.value(n);
            if (m_met.contains(n) && !refuse(n, QStringLiteral("beside P12storage"), {reports::kRefusedOption, {n}}))
                return false;
        }
        return true;
    }

    QString m_error;
    reports::Report m_report;
    // Set: every refusal is kept here and the check goes on with the next line; the text
    // written is then of no use.
    std::vector<reports::Report>* m_all = nullptr;

private:
    // The 1-based line of the whole text that byte `at` lies on. Asked in the order of the
    // text, so the count goes on from the last answer.
    int lineAt(size_t at)
    {
        if (at < m_countedTo) {
            m_countedTo = 0;
            m_countedLines = 1;
        }
        at = std::min(at, m_whole.size());
        m_countedLines += int(std::count(m_whole.begin() + qsizetype(m_countedTo), m_whole.begin() + qsizetype(at), '\n'));
        m_countedTo = at;
        return m_countedLines;
    }

    // False: the check ends here. While every refusal is collected it goes on (true), up to
    // kMaxRefusals of them, and a refusal found twice is kept once (at its first line).
    bool fail(const QString& why, reports::Report report, int line = -1)
    {
        report.line = line < 0 ? m_line : line;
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
    // openvpn's own rule: the option may not stand in a connection block.
    bool refuseInConnection(const QString& option)
    {
        return refuse(option, QStringLiteral("not inside a connection block"), {reports::kRefusedInConnection, {option}});
    }

    // Writes `body` as the inline block of `tag`, which must not end it early. In a connection
    // block the body is read again as a text in memory, inside the block: no line of it may end
    // the block, nor be so long that openvpn would cut it.
    bool writeBlock(const QString& tag, std::string_view body, bool inConnection, QByteArray& out)
    {
        const QByteArray open = '<' + tag.toUtf8() + '>';
        const QByteArray close = "</" + tag.toUtf8() + '>';
        bool fits = body.find(close.constData()) == std::string_view::npos && !hasControl(body, true);
        if (fits && inConnection) {
            fits = body.find("</connection>") == std::string_view::npos;
            for (size_t at = 0; fits && at < body.size();) {
                const size_t eol = std::min(body.find('\n', at), body.size());
                fits = eol - at < ovpnsyntax::kMaxLineBytes;
                at = eol + 1;
            }
        }
        if (!fits)
            return refuse(tag, QStringLiteral("its contents cannot be put inline"), {reports::kRefusedInline, {tag}});
        out += open + '\n' + bytesOf(body);
        if (!body.empty() && body.back() != '\n')
            out += '\n';
        out += close + '\n';
        return true;
    }

    bool block(const ovpnsyntax::Item& item, size_t bodyAt, bool inConnection, QByteArray& out)
    {
        const QString tag = shown(item.name);
        if (!m_met.contains(tag))
            m_met.insert(tag, m_line);
        if (tag == QLatin1String("connection")) {
            if (inConnection)
                return refuse(tag, QStringLiteral("inside another connection block"), {reports::kRefusedNestedBlock, {tag}});
            const int opened = m_line;
            QByteArray inner = kNoBind;
            m_remote = false;
            if (!run(item.bodyText, bodyAt, true, inner))
                return false;
            m_line = opened;
            // openvpn: "Each 'connection' block must contain exactly one 'remote' directive".
            if (!m_remote && !refuse(tag, QStringLiteral("without remote"), {reports::kRefusedNoRemote, {}}))
                return false;
            out += "<connection>\n" + inner + "</connection>\n";
            return true;
        }
        const AllowedOption* o = findOption(item.name);
        const auto facts = ovpnsyntax::openvpnOption(item.name);
        if (!o || !facts || !facts->inlineBlock ||
            !(o->kind == K::File || o->kind == K::OptionalFile ||
              (o->kind == K::Special && (tag == QLatin1String("tls-auth") || tag == QLatin1String("secret") ||
                                         tag == QLatin1String("dh") || tag == QLatin1String("crl-verify")))))
            return refuse(tag);
        if (inConnection && !facts->inConnection)
            return refuseInConnection(tag);
        if (!item.bodyAsWritten)
            return refuse(tag, QStringLiteral("a line of 255 bytes or more"), {reports::kRefusedInline, {tag}});
        return writeBlock(tag, item.bodyText, inConnection, out);
    }

    // Puts the user's file `name` inline as the block of `option`.
    bool inlineFile(const QString& option, const Word& name, bool inConnection, QByteArray& out)
    {
        QString why;
        const auto content = m_files.read ? m_files.read(bytesOf(name), &why) : std::nullopt;
        if (!content) {
            const QString reason = why.isEmpty() ? QStringLiteral("%1 cannot be read").arg(shown(name)) : why;
            return refuse(option, reason, {reports::kRefusedFile, {option, reason}});
        }
        const std::string_view data(content->constData(), size_t(content->size()));
        if (option == QLatin1String("pkcs12")) {
            // openvpn reads an inline container as PEM-style base64: lines of 64 characters.
            const QByteArray b64 = content->toBase64();
            QByteArray wrapped;
            for (qsizetype at = 0; at < b64.size(); at += 64)
                wrapped += b64.mid(at, 64) + '\n';
            return writeBlock(option, std::string_view(wrapped.constData(), size_t(wrapped.size())), inConnection, out);
        }
        if (content->contains('\0'))
            return refuse(option, QStringLiteral("%1 is not a text file").arg(shown(name)),
                          {reports::kRefusedNotText, {option, shown(name)}});
        return writeBlock(option, data, inConnection, out);
    }

    bool option(const Words& w, bool inConnection, QByteArray& out)
    {
        const QString name = shown(w[0]);
        const AllowedOption* o = findOption(w[0]);
        const int args = int(w.size()) - 1;
        if (!o || (o->kind == K::Special && name == QLatin1String("connection")))
            return refuse(name);
        if (!m_met.contains(name))
            m_met.insert(name, m_line);
        if (name == QLatin1String("remote"))
            m_remote = true;
        // openvpn's own rule for what a connection block may hold (the client's storage line is
        // none of openvpn's, and judged below).
        const auto facts = ovpnsyntax::openvpnOption(w[0]);
        if (inConnection && name != QLatin1String("P12storage") && (!facts || !facts->inConnection))
            return refuseInConnection(name);
        // openvpn takes no empty name to verify as one.
        if (args < o->minArgs || args > o->maxArgs || (name == QLatin1String("verify-x509-name") && w[1].empty()))
            return refuse(name, QStringLiteral("wrong number of arguments"), {reports::kRefusedArguments, {name}});
        for (const Word& a : w)
            if (hasControl(a, false))
                return refuse(name);
        auto plain = [&](const Words& words) {
            QByteArray line = bytesOf(words[0]);
            for (size_t i = 1; i < words.size(); ++i)
                line += ' ' + wordWritten(words[i]);
            if (line.size() >= qsizetype(ovpnsyntax::kMaxLineBytes))
                return refuse(name, QStringLiteral("too long"), {reports::kRefusedTooLong, {name}});
            out += line + '\n';
            return true;
        };
        if (name == QLatin1String("P12storage")) {
            if (inConnection)
                return refuse(name, QStringLiteral("inside a connection block"), {reports::kRefusedOption, {name}});
            return plain(w);
        }
        // A client connects out: no server mode, no listening socket.
        if ((name == QLatin1String("proto") || name == QLatin1String("proto-force")) && !clientProtocol(w[1]))
            return refuse(name, QStringLiteral("%1 is not a client protocol").arg(shown(w[1])),
                          {reports::kRefusedProtocol, {name, shown(w[1])}});
        if (name == QLatin1String("remote") && args == 3 && !clientProtocol(w[3]))
            return refuse(name, QStringLiteral("%1 is not a client protocol").arg(shown(w[3])),
                          {reports::kRefusedProtocol, {name, shown(w[3])}});
        // Devices are named in ASCII: a name that is not even UTF-8 is judged as no device of hers.
        if (name == QLatin1String("dev") && m_files.deviceAllowed &&
            (!QUtf8StringView(w[1]).isValidUtf8() || !m_files.deviceAllowed(shown(w[1]))))
            return refuse(name, QStringLiteral("%1 is another user's adapter").arg(shown(w[1])),
                          {reports::kRefusedAdapter, {shown(w[1])}});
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
            return inlineFile(name, w[1], inConnection, out);
        case K::OptionalFile:
            return args == 0 ? plain(w) : inlineFile(name, w[1], inConnection, out);
        case K::Modules:
            {
                Words modules = w;
                for (size_t i = 1; i < w.size(); ++i) {
                    const QString module = QUtf8StringView(w[i]).isValidUtf8() && m_files.resolveModule
                                               ? m_files.resolveModule(shown(w[i]))
                                               : QString();
                    if (module.isEmpty()) {
                        const QString folders = allowedModuleFolders().join(QLatin1String(", "));
                        return refuse(name,
                                      QStringLiteral("%1 is not one of the system's PKCS#11 modules under %2").arg(shown(w[i]), folders),
                                      {reports::kRefusedModule, {shown(w[i]), folders}});
                    }
                    modules[i] = QFile::encodeName(module).toStdString();
                }
                return plain(modules);
            }
        case K::Special:
            break;
        }
        if (name == QLatin1String("ignore-unknown-option")) {
            // The names count for the lines after it; the new text holds none of them.
            for (size_t i = 1; i < w.size(); ++i)
                m_ignored.insert(w[i].substr(0, 2) == "--" ? w[i].substr(2) : w[i]);
            return true;
        }
        if (name == QLatin1String("http-proxy")) {
            // Credentials are asked for through the service, never read from a file.
            if (args >= 3 && w[3] != "stdin" && w[3] != "auto" && w[3] != "auto-nct")
                return refuse(name, QStringLiteral("credentials from a file"), {reports::kRefusedCredentialsFile, {name}});
            return plain(w);
        }
        if (name == QLatin1String("socks-proxy")) {
            if (args >= 3 && w[3] != "stdin")
                return refuse(name, QStringLiteral("credentials from a file"), {reports::kRefusedCredentialsFile, {name}});
            return plain(w);
        }
        if (name == QLatin1String("dh"))
            return w[1] == "none" ? plain(w) : inlineFile(name, w[1], inConnection, out);
        if (name == QLatin1String("crl-verify"))
            return inlineFile(name, w[1], inConnection, out);
        // tls-auth and secret: the key inline, its direction as an option of its own.
        if (args == 2) {
            if (w[2] != "0" && w[2] != "1")
                return refuse(name, QStringLiteral("key direction"), {reports::kRefusedKeyDirection, {name}});
            out += "key-direction " + bytesOf(w[2]) + '\n';
        }
        return inlineFile(name, w[1], inConnection, out);
    }

    std::string_view m_whole;
    const ConfigFiles& m_files;
    int m_line = 0;             // the line of the whole text being judged
    size_t m_countedTo = 0;     // lineAt's count so far
    int m_countedLines = 1;
    QHash<QString, int> m_met;  // the options and blocks met, at their first line
    std::set<std::string> m_ignored; // names given to ignore-unknown-option so far
    bool m_remote = false;      // a remote in the connection block being read
    QSet<QString> m_seen;       // the refusals in m_all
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
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0) {
        r.error = kRefused + QStringLiteral("the file holds a NUL byte");
        r.report = {reports::kRefusedNulByte, {}};
        r.report.line = 1 + int(text.left(nul).count('\n'));
        if (all)
            all->push_back(r.report);
        return r;
    }
    Checker checker(std::string_view(text.constData(), size_t(text.size())), files);
    checker.m_all = all;
    // openvpn folds long runs of one kind of message itself ("mute"): a peer that floods the
    // port with packets openvpn rejects then costs neither the management connection nor the
    // VPN program nor the service a line each, while the handshake's lines all come through.
    QByteArray out = kNoBind + "mute " + QByteArray::number(kMaxMute) + '\n';
    if (!checker.run(std::string_view(text.constData(), size_t(text.size())), 0, false, out) || !checker.wholeFits()) {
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

// The file a configuration in `folder` names `name` by: relative names from its folder, "."
// and ".." taken as the path reads (the reader child follows no link). Bytes, as openvpn opens it.
QByteArray absoluteName(const QByteArray& folder, const QByteArray& name)
{
    QList<QByteArray> parts;
    for (const QByteArray& part : (name.startsWith('/') ? name : folder + '/' + name).split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return '/' + parts.join('/');
}

// The files `text` names, as the check reads them (relative names from `base`), each once and
// in the order the check first reads them. The check runs with every file standing in as a
// line of text, so it names the files it would read up to where it would stop.
std::vector<QByteArray> namedFiles(const QByteArray& text, const QByteArray& base)
{
    std::vector<QByteArray> names;
    QSet<QByteArray> seen;
    ConfigFiles files;
    files.read = [&](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        const QByteArray path = absoluteName(base, name);
        if (!seen.contains(path)) {
            seen.insert(path);
            names.push_back(path);
        }
        return QByteArray("-\n");
    };
    files.resolveModule = [](const QString& module) { return module; };
    files.deviceAllowed = [](const QString&) { return true; };
    checkConfigurationText(text, files);
    return names;
}

// The check of `text` once the files it names have been read (`read`, in the order of `names`).
ConfigCheck checkRead(const QByteArray& text, const QByteArray& base, uid_t owner, const std::vector<QByteArray>& names,
                      std::vector<UserFile>& read)
{
    QHash<QByteArray, UserFile*> byPath;
    for (size_t i = 0; i < names.size() && i < read.size(); ++i)
        byPath.insert(names[i], &read[i]);
    // A file named again is put inline again: each time counts against the budget.
    qsizetype budget = kMaxUserFilesTogether;
    ConfigFiles files;
    files.read = [&](const QByteArray& name, QString* error) -> std::optional<QByteArray> {
        const UserFile* f = byPath.value(absoluteName(base, name));
        if (!f || !f->data) {
            *error = f ? f->error : QStringLiteral("%1 cannot be read").arg(QFile::decodeName(name));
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
                const QByteArray base = QFile::encodeName(QFileInfo(absolute).absolutePath());
                const std::vector<QByteArray> names = namedFiles(*file.data, base);
                if (names.empty()) {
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
                                    return then(quotaRefusal(QFile::decodeName(names[i])));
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

#include "config_check.h"

#include "append_file.h"
#include "as_user.h"
#include "file_content_check.h"
#include "module_exports.h"
#include "option_classes.h"
#include "option_values.h"
#include "ovpn_syntax.h"
#include "secret_bounds.h"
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
// What the files one configuration names may hold together, and so one of them: openvpn reads
// a CA bundle or CRL from a file to no limit of its own (OpenSSL's file BIO), and the memory and
// time her reads take are bound by this budget and the deadline, not by a file's share of it.
constexpr qsizetype kMaxUserFilesTogether = 16 * 1024 * 1024;
constexpr qsizetype kMaxNamedFile = kMaxUserFilesTogether;

// More refusals than openvpn has options are not gathered: a hostile text would be read to
// its end for a list no one reads.
constexpr size_t kMaxRefusals = 1000;

} // namespace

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

using ovpnsyntax::Cause;
using ovpnsyntax::OptionClass;

// OpenSSL's own providers, built into libcrypto or beside it in OpenSSL's folder: naming one
// loads nothing of a user's. Any other name is a file openvpn would load as root.
bool opensslProvider(std::string_view name)
{
    return name == "legacy" || name == "default" || name == "base";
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
                // (what follows on that line is ignored by openvpn too). Its body is the option's
                // one argument: a name openvpn cannot take so is dropped as a line would be.
                const auto facts = ovpnsyntax::openvpnOption(item.name);
                if (item.name != "connection" && (!facts || !facts->takes(1)) && !inConnection &&
                    (m_forwardCompatible || m_ignored.count(item.name)))
                    continue;
                if (!block(item, base + size_t(item.bodyText.data() - all.data()), inConnection, out))
                    return false;
                continue;
            }
            Words w{item.name};
            w.insert(w.end(), std::make_move_iterator(item.args.begin()), std::make_move_iterator(item.args.end()));
            // openvpn drops a line it cannot take as one of its options (a name it does not know, or
            // one of its names with a count its parser does not take) with a warning, where it
            // would refuse the file otherwise: behind "setenv opt" (the name after "opt" taken as
            // written, "--" included), for a name given to ignore-unknown-option before it, and
            // after "setenv FORWARD_COMPATIBLE 1". Such a line is left out as openvpn leaves it;
            // one it takes is checked as it stands. A connection block is read with none of the
            // latter two. The storage line is the VPN program's, which takes it whatever openvpn
            // ignores.
            bool lenient = false, prefixed = false;
            if (w.size() >= 2 && w[0] == "setenv" && w[1] == "opt") {
                w.erase(w.begin(), w.begin() + 2);
                if (w.empty())
                    continue;
                lenient = prefixed = true;
            } else if (!inConnection && w[0] != "P12storage" && (m_forwardCompatible || m_ignored.count(w[0]))) {
                lenient = true;
            }
            if (prefixed || w[0] != "P12storage") {
                const auto facts = ovpnsyntax::openvpnOption(w[0]);
                if (!facts || !takesCount(*facts, w)) {
                    if (lenient)
                        continue;
                    const QString name = shown(w[0]);
                    if (!(facts ? refuse(name, QStringLiteral("wrong number of arguments"), {reports::kRefusedArguments, {name}})
                                : refuse(name, QStringLiteral("not an option openvpn 2.6 knows"),
                                         {reports::kRefusedUnknown, {name}})))
                        return false;
                    continue;
                }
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
        // What openvpn judges once it has read every line (a dns server given no address, the
        // options it takes only apart, the data channel's ciphers).
        m_values.certificateKey(std::string(m_cert.publicKey.constData(), size_t(m_cert.publicKey.size())));
        if (!refuseValues(m_values.end()))
            return false;
        // SSL_CTX_check_private_key, once both are loaded: the last cert and key lines count.
        if (!m_cert.publicKey.isEmpty() && !m_key.publicKey.isEmpty() && !filecontent::sameKey(m_cert.publicKey, m_key.publicKey)) {
            m_line = m_key.line;
            const filecontent::Fault f{QStringLiteral("key-of-other-certificate"),
                                       {m_cert.file, QString::number(m_cert.line)},
                                       QStringLiteral("the key does not belong to the certificate of line %1").arg(m_cert.line)};
            if (!refuseContent(QStringLiteral("key"), m_key.file, f))
                return false;
        }
        // Her lists by her CA and the clock, as the handshake's verification finds them.
        if (!m_ca.bytes.isEmpty() && !m_crl.bytes.isEmpty()) {
            const QDateTime now = m_files.now ? m_files.now() : QDateTime::currentDateTimeUtc();
            const auto view = [](const QByteArray& b) { return std::string_view(b.constData(), size_t(b.size())); };
            if (const auto f = filecontent::judgeRevocation(view(m_ca.bytes), view(m_crl.bytes), now)) {
                m_line = m_crl.line;
                if (!refuseContent(QStringLiteral("crl-verify"), m_crl.file, *f))
                    return false;
            }
        }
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
    bool m_staticChallenge = false;   // the text holds a static-challenge (openvpn keeps one once set)
    std::optional<ConfigCheck::Login> m_staticLogin; // of her last auth-user-pass
    // Set: the lines left out of the checked text are noted here.
    std::vector<reports::Report>* m_leftOut = nullptr;
    // Files of hers the checked text names rather than holds.
    std::vector<ConfigCheck::Kept> m_kept;
    std::vector<ConfigCheck::Named> m_named;
    bool m_randomOrder = false;
    // What her files may still hold, where only their sizes are judged.
    qint64 m_sizesLeft = kMaxUserFilesTogether;

    // Her blocks as the value reader reads them, for the ">REMOTE" mapping.
    std::vector<ConfigCheck::Entry> entries() const
    {
        std::vector<ConfigCheck::Entry> out;
        for (const OptionValueReader::Remote& b : m_values.blocks())
            out.push_back({shown(b.host), shown(b.port), b.tcp});
        return out;
    }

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
    // The values openvpn stops on, each on the line it names.
    bool refuseValues(std::vector<OptionValueReader::Refusal> refusals)
    {
        for (OptionValueReader::Refusal& r : refusals) {
            const int line = r.report.line;
            const QString why = r.report.args.value(0) + QStringLiteral(" (%1)").arg(r.why);
            if (!fail(why, std::move(r.report), line))
                return false;
        }
        return true;
    }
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
        if (!fitsInline(tag, body.size() + (body.empty() || body.back() == '\n' ? 0 : 1)))
            return false;
        // Appended as it stands: a copy would leave her key or password behind, unwiped.
        out.append(open).append('\n').append(body.data(), qsizetype(body.size()));
        if (!body.empty() && body.back() != '\n')
            out += '\n';
        out += close + '\n';
        return true;
    }

    // Whether openvpn reads `body` inline, with the line end the block is written with.
    static bool fitsBuffer(std::string_view body)
    {
        return body.size() + 1 < kInlineBuffer;
    }

    // Whether openvpn reads a block body of `size` bytes; refused (false) if not.
    bool fitsInline(const QString& tag, size_t size)
    {
        if (size < kInlineBuffer)
            return true;
        const QString kib = QString::number(kInlineBuffer / 1024);
        return refuse(tag, QStringLiteral("larger than openvpn reads inline, %1 KiB").arg(kib),
                      {reports::kRefusedInlineSize, {tag, kib}});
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
            if (!refuseValues(m_values.endBlock()))
                return false;
            m_line = opened;
            // openvpn: "Each 'connection' block must contain exactly one 'remote' directive".
            if (!m_remote && !refuse(tag, QStringLiteral("without remote"), {reports::kRefusedNoRemote, {}}))
                return false;
            if (!fitsInline(tag, size_t(inner.size())))
                return false;
            out += "<connection>\n" + inner + "</connection>\n";
            return true;
        }
        // An inline block is an option whose one argument is the block's body.
        const auto facts = ovpnsyntax::openvpnOption(item.name);
        const auto rule = ovpnsyntax::optionRule(item.name);
        if (!facts || !rule)
            return refuse(tag, QStringLiteral("not an option openvpn 2.6 knows"), {reports::kRefusedUnknown, {tag}});
        if (!facts->takes(1))
            return refuse(tag, QStringLiteral("wrong number of arguments"), {reports::kRefusedArguments, {tag}});
        if (inConnection && !facts->inConnection)
            return refuseInConnection(tag);
        if (rule->kind == OptionClass::Refuse)
            return forbid(tag, rule->cause);
        if (!facts->inlineBlock)
            return refuse(tag, QStringLiteral("openvpn takes no inline block of it"), {reports::kRefusedInline, {tag}});
        if (rule->kind == OptionClass::Drop)
            return leaveOut(tag, rule->cause);
        // Only OpenSSL's own names; a block's body ends in a line end.
        if (tag == QLatin1String("providers"))
            return forbid(tag, Cause::Loads);
        if (!item.bodyAsWritten)
            return refuse(tag, QStringLiteral("a line of 255 bytes or more"), {reports::kRefusedInline, {tag}});
        // A block of fingerprints is read as the line that names them.
        if (tag == QLatin1String("peer-fingerprint") || tag == QLatin1String("verify-hash"))
            if (auto refused = m_values.read({Word(item.name), Word(item.bodyText)}, m_line, inConnection, true))
                return refuse(tag, refused->why, std::move(refused->report));
        m_named.push_back({tag, QString(), m_line, entryOf(inConnection)});
        if (tag == QLatin1String("auth-user-pass")) {
            m_staticLogin.reset();
            // Her name alone: asked for through the service, as for her file.
            if (filecontent::userNameAlone(item.bodyText, true)) {
                out += tag.toUtf8() + '\n';
                return true;
            }
            if (m_staticChallenge) {
                filecontent::Credentials read;
                filecontent::readCredentials(item.bodyText, true, read);
                if (read.fault)
                    return refuseContent(tag, QString(), *read.fault);
                return askedWithChallenge(tag, QString(), read, out);
            }
        }
        // What openvpn reads first: the block, then its bytes (of a block it can read). Her list
        // is taken as openvpn takes the block, then handed to it as a file (see keptAsFile).
        const bool asFile = tag == QLatin1String("crl-verify") && !inConnection;
        QByteArray block;
        if (!writeBlock(tag, item.bodyText, inConnection, asFile ? block : out) ||
            (fitsBuffer(item.bodyText) && !judgeContent(tag, QString(), item.bodyText)))
            return false;
        if (asFile)
            keep(tag, QByteArray(item.bodyText.data(), qsizetype(item.bodyText.size())), out);
        return true;
    }

    // Her file or block of `option` written as a file of the run's, named in the checked text.
    void keep(const QString& option, const QByteArray& bytes, QByteArray& out)
    {
        const QString kept = QStringLiteral("kept-%1.pem").arg(m_kept.size() + 1);
        m_kept.push_back({kept, bytes});
        out += option.toUtf8() + ' ' + kept.toUtf8() + '\n';
    }

    // Whether openvpn takes her file `option` names as a file of the run's rather than inline.
    // Her revocation lists always: openvpn names an inline list by its whole text at each load
    // ("CRL: loaded 1 CRLs from file -----BEGIN X509 CRL-----..."), which her log would hold at
    // every reconnect; from a file it reads the same lists.
    static bool keptAsFile(const QString& option, bool inConnection, qint64 size)
    {
        if (inConnection)
            return false;
        return option == QLatin1String("crl-verify") ||
               (size + 1 >= qint64(kInlineBuffer) && (option == QLatin1String("ca") || option == QLatin1String("extra-certs")));
    }

    // Where only the sizes of her files are known (the client's import: the service reads them
    // at Connect), each is held to the limits the service holds what it reads to.
    bool sizeFits(const QString& option, const Word& name, bool inConnection)
    {
        const std::optional<qint64> size = m_files.size(bytesOf(name));
        if (!size)
            return true;
        const QString mib = QString::number(kMaxNamedFile / (1024 * 1024));
        if (*size > kMaxNamedFile)
            return refuse(option, QStringLiteral("%1 is larger than %2 MiB").arg(shown(name), mib),
                          {reports::kRefusedFileCause, {option, shown(name), QStringLiteral("too-large"), mib}});
        // A file named again is put inline again: each time counts.
        if ((m_sizesLeft -= *size) < 0)
            return refuse(option, QStringLiteral("the files it names hold more than %1 MiB together").arg(mib),
                          {reports::kRefusedFileCause, {option, shown(name), QStringLiteral("too-large-together"), mib}});
        if (keptAsFile(option, inConnection, *size))
            return true;
        if (option == QLatin1String("pkcs12") && !inConnection)
            return containerFits(option, name, *size);
        // A container goes inline as base64 lines of 64 characters; a text ends in a line end.
        qint64 inlined = *size;
        if (option == QLatin1String("pkcs12")) {
            const qint64 b64 = (*size + 2) / 3 * 4;
            inlined = b64 + (b64 + 63) / 64;
        }
        return fitsInline(option, size_t(inlined));
    }

    // Whether her agent takes a container of `size` bytes; refused (false) if not.
    bool containerFits(const QString& option, const Word& name, qint64 size)
    {
        if (size <= secretbounds::kContainerBytes)
            return true;
        const QString mib = QString::number(secretbounds::kContainerBytes / (1024 * 1024));
        return refuse(option, QStringLiteral("%1 is larger than the %2 MiB a key container may hold").arg(shown(name), mib),
                      {reports::kRefusedFileCause, {option, shown(name), QStringLiteral("container-too-large"), mib}});
    }

    // Puts the user's file `name` inline as the block of `option`.
    bool inlineFile(const QString& option, const Word& name, bool inConnection, QByteArray& out)
    {
        if (m_files.size && !sizeFits(option, name, inConnection))
            return false;
        QString why;
        const auto content = m_files.read ? m_files.read(bytesOf(name), &why) : std::nullopt;
        if (!content) {
            const QString reason = why.isEmpty() ? QStringLiteral("%1 cannot be read").arg(shown(name)) : why;
            const QStringList cause = m_files.lastRefusal ? m_files.lastRefusal() : QStringList();
            if (!cause.isEmpty())
                return refuse(option, reason, {reports::kRefusedFileCause, QStringList{option, shown(name)} + cause});
            return refuse(option, reason, {reports::kRefusedFile, {option, reason}});
        }
        m_named.push_back({option, shown(name), m_line, entryOf(inConnection)});
        const std::string_view data(content->constData(), size_t(content->size()));
        // Her bytes as openvpn loads them (a container as her agent reads it), once they are read.
        const bool toJudge = m_files.judgeBytes && m_files.judgeBytes(bytesOf(name));
        const auto judged = [&] { return !toJudge || judgeContent(option, shown(name), data); };
        // A certificate list openvpn reads from a file only to its own limits (a large CA bundle
        // or CRL): passed as a file of the run's, not inline, where its buffer ends at 512 KiB.
        if (keptAsFile(option, inConnection, content->size()) && !content->contains('\0')) {
            keep(option, *content, out);
            return judged();
        }
        if (option == QLatin1String("pkcs12")) {
            // The container goes inline, as PEM-style base64 lines of 64 characters, to the VPN
            // program, which takes it out for her agent: openvpn never reads it, and its bound
            // is her agent's, not that of openvpn's inline buffer.
            if (!containerFits(option, name, content->size()))
                return false;
            const QByteArray b64 = content->toBase64();
            QByteArray wrapped;
            for (qsizetype at = 0; at < b64.size(); at += 64)
                wrapped += b64.mid(at, 64) + '\n';
            const std::string_view body(wrapped.constData(), size_t(wrapped.size()));
            if (inConnection)
                return writeBlock(option, body, inConnection, out);
            out += "<pkcs12>\n" + wrapped + "</pkcs12>\n";
            // What it shows without her password, before openvpn runs (the rest is her agent's).
            const filecontent::Read read = toJudge ? filecontent::judgeContainer(*content) : filecontent::Read{};
            return !read.fault || refuseContent(option, shown(name), *read.fault);
        }
        if (content->contains('\0'))
            return refuse(option, QStringLiteral("%1 is not a text file").arg(shown(name)),
                          {reports::kRefusedNotText, {option, shown(name)}});
        // Beside a static challenge her name and password are read whether or not she is judged.
        if (option == QLatin1String("auth-user-pass") && (toJudge || m_staticChallenge))
            return credentialsBlock(option, shown(name), data, inConnection, out);
        return writeBlock(option, data, inConnection, out) && (!fitsBuffer(data) || judged());
    }

    // Her name and password as openvpn reads them from her file, put inline: openvpn reads its
    // own block by other rules (a "\r" before the line end is kept, a long line cut elsewhere).
    bool credentialsBlock(const QString& option, const QString& file, std::string_view bytes, bool inConnection,
                          QByteArray& out)
    {
        filecontent::Credentials read;
        filecontent::readCredentials(bytes, false, read);
        if (read.fault)
            return refuseContent(option, file, *read.fault);
        // A name alone: openvpn, reading her file, asks the service for both (a block's missing
        // password it would ask for on a console, which root's openvpn has none of); so for her
        // block.
        if (read.password.isEmpty()) {
            out += option.toUtf8() + '\n';
            return true;
        }
        if (m_staticChallenge)
            return askedWithChallenge(option, file, read, out);
        QByteArray body;
        body.reserve(read.name.size() + read.password.size() + 2);
        body.append(read.name).append('\n').append(read.password).append('\n');
        const bool written = writeBlock(option, std::string_view(body.constData(), size_t(body.size())), inConnection, out);
        secret::wipe(body);
        return written;
    }

    // Her name and password kept for the static challenge's answer, and both asked for through
    // the service. Her password and a response of one byte at least must fit openvpn's word.
    bool askedWithChallenge(const QString& option, const QString& file, filecontent::Credentials& read, QByteArray& out)
    {
        const qsizetype most = secretbounds::kOpenvpnWord;
        if (read.name.size() > most)
            return refuseContent(option, file,
                                 {QStringLiteral("user-name-long"), {QString::number(most)},
                                  QStringLiteral("its user name is longer than the %1 bytes openvpn takes").arg(most)});
        if (secretbounds::staticChallengeResponse(read.password.size()) == 0) {
            qsizetype fits = 0; // the longest password that leaves room for a response
            while (secretbounds::staticChallengeResponse(fits + 1) > 0)
                ++fits;
            secret::wipe(read.password);
            return refuseContent(option, file,
                                 {QStringLiteral("password-long"), {QString::number(fits)},
                                  QStringLiteral("its password is longer than the %1 bytes that go with a static "
                                                 "challenge")
                                      .arg(fits)});
        }
        // openvpn drops the control bytes of the name it sends (string_mod, CC_PRINT), a block's
        // "\r" too; the password goes as read, in base64.
        QByteArray name;
        for (const char c : std::as_const(read.name))
            if (static_cast<unsigned char>(c) >= 32 && c != 127)
                name += c;
        m_staticLogin.emplace(name, read.password);
        secret::wipe(read.password);
        out += option.toUtf8() + '\n';
        return true;
    }

    // What openvpn would stop on in the bytes `option` hands it (file_content_check), told on
    // her line; her certificate and key are held to each other once the whole text is read.
    bool judgeContent(const QString& option, const QString& file, std::string_view bytes)
    {
        const QByteArray name = option.toLatin1();
        if (!m_files.judgeBytes || !filecontent::judged(std::string_view(name.constData(), size_t(name.size()))))
            return true;
        const filecontent::Read read = filecontent::judge(std::string_view(name.constData(), size_t(name.size())), bytes);
        if (read.fault)
            return refuseContent(option, file, *read.fault);
        if (option == QLatin1String("cert"))
            m_cert = {file, m_line, read.publicKey};
        else if (option == QLatin1String("key"))
            m_key = {file, m_line, read.publicKey};
        else if (option == QLatin1String("ca"))
            m_ca = {file, m_line, QByteArray(bytes.data(), qsizetype(bytes.size()))};
        else if (option == QLatin1String("crl-verify"))
            m_crl = {file, m_line, QByteArray(bytes.data(), qsizetype(bytes.size()))};
        return true;
    }
    bool refuseContent(const QString& option, const QString& file, const filecontent::Fault& f)
    {
        const QString what = file.isEmpty() ? QStringLiteral("its block") : file;
        return refuse(option, QStringLiteral("%1: %2").arg(what, f.why), filecontent::refusal(option, file, f, m_line));
    }

    static bool takesCount(const ovpnsyntax::OptionFacts& facts, const Words& w)
    {
        return ovpnsyntax::parserTakes(facts, Words(w.begin() + 1, w.end()));
    }

    // What an option would do as root, in English for the logs.
    static QString doesAsRoot(Cause cause)
    {
        switch (cause) {
        case Cause::Runs:
            return QStringLiteral("it would run a program as root");
        case Cause::Loads:
            return QStringLiteral("it would load code into root's openvpn");
        case Cause::Binds:
            return QStringLiteral("it would bind a local port or device as root");
        case Cause::Writes:
            return QStringLiteral("it would write a file as root");
        case Cause::Reads:
            return QStringLiteral("it would read a file or folder as root");
        case Cause::System:
            return QStringLiteral("it would change how root's openvpn runs");
        case Cause::Server:
            return QStringLiteral("a server's option: openvpn runs as a client");
        case Cause::Management:
            return QStringLiteral("the management link is the service's own");
        case Cause::Standalone:
            return QStringLiteral("it makes openvpn do something else than connect");
        case Cause::Removed:
            return QStringLiteral("openvpn 2.6 refuses it itself");
        default:
            return QString();
        }
    }
    bool forbid(const QString& option, Cause cause)
    {
        return refuse(option, doesAsRoot(cause),
                      {reports::kRefusedForbidden, {option, QString::fromLatin1(ovpnsyntax::causeName(cause))}});
    }
    // A line left out of the checked text, noted once for the import.
    bool leaveOut(const QString& option, Cause cause)
    {
        if (m_leftOut)
            m_leftOut->push_back({reports::kLeftOut, {option, QString::fromLatin1(ovpnsyntax::causeName(cause))}, m_line});
        return true;
    }

    // One line of an option openvpn knows, with a count it takes (or the storage line).
    bool option(const Words& w, bool inConnection, QByteArray& out)
    {
        const QString name = shown(w[0]);
        const int args = int(w.size()) - 1;
        if (!m_met.contains(name))
            m_met.insert(name, m_line);
        for (const Word& a : w)
            if (hasControl(a, false))
                return fail(QStringLiteral("line %1 is too long or holds control characters").arg(m_line),
                            {reports::kRefusedLine, {QString::number(m_line)}});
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
            if (args != 0)
                return refuse(name, QStringLiteral("wrong number of arguments"), {reports::kRefusedArguments, {name}});
            if (inConnection)
                return refuse(name, QStringLiteral("inside a connection block"), {reports::kRefusedOption, {name}});
            m_values.read(w, m_line, inConnection); // it stands for the token's options
            return plain(w);
        }
        const auto rule = ovpnsyntax::optionRule(w[0]);
        const auto facts = ovpnsyntax::openvpnOption(w[0]);
        if (!rule || !facts)
            return refuse(name);
        if (name == QLatin1String("remote"))
            m_remote = true;
        // openvpn's own rule for what a connection block may hold.
        if (inConnection && !facts->inConnection)
            return refuseInConnection(name);
        if (rule->kind == OptionClass::Refuse)
            return forbid(name, rule->cause);
        // A variable left out is named with its option.
        if (rule->kind == OptionClass::Drop && rule->cause == Cause::Environment)
            return leaveOut(name + QLatin1Char(' ') + shown(w[1]), rule->cause);
        if (rule->kind == OptionClass::Drop)
            return leaveOut(name, rule->cause);
        // "connection" is a block: openvpn passes over a line of it.
        if (name == QLatin1String("connection"))
            return leaveOut(name, Cause::Ignored);
        // Its values read as openvpn reads them, which stops on them at Connect otherwise.
        if (auto refused = m_values.read(w, m_line, inConnection))
            return refuse(name, refused->why, std::move(refused->report));
        noteRemote(name, w, inConnection);
        // A client connects out: no server mode, no listening socket.
        if ((name == QLatin1String("proto") || name == QLatin1String("proto-force")) && !clientProtocol(w[1]))
            return refuse(name, QStringLiteral("%1 is not a client protocol").arg(shown(w[1])),
                          {reports::kRefusedProtocol, {name, shown(w[1])}});
        if (name == QLatin1String("remote") && args == 3 && !clientProtocol(w[3]))
            return refuse(name, QStringLiteral("%1 is not a client protocol").arg(shown(w[3])),
                          {reports::kRefusedProtocol, {name, shown(w[3])}});
        if (name == QLatin1String("mode") && w[1] == "server")
            return forbid(name, Cause::Server);
        // Linux takes any bytes in a device name, but one that is not text cannot be named back
        // to her as it stands (in messages, in the system's own tools), nor its owner looked up.
        if (name == QLatin1String("dev") && !QUtf8StringView(w[1]).isValidUtf8())
            return refuse(name, QStringLiteral("%1 is not UTF-8 text").arg(shown(w[1])),
                          {reports::kRefusedDeviceName, {shown(w[1])}});
        if (name == QLatin1String("dev") && m_files.deviceAllowed && !m_files.deviceAllowed(shown(w[1])))
            return refuse(name, QStringLiteral("%1 is another user's adapter").arg(shown(w[1])),
                          {reports::kRefusedAdapter, {shown(w[1])}});
        // Written at the head of every connection as it stands; binding no local port keeps
        // root's VPN program off the ports system services use.
        if (name == QLatin1String("nobind"))
            return true;
        if (name == QLatin1String("providers")) {
            for (size_t i = 1; i < w.size(); ++i)
                if (!opensslProvider(w[i]))
                    return forbid(name, Cause::Loads);
            return plain(w);
        }
        if (name == QLatin1String("setenv"))
            return setenv(w, plain);
        if (name == QLatin1String("dns"))
            return plain(w);
        if (name == QLatin1String("pkcs11-providers")) {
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
        if (rule->kind == OptionClass::Take)
            return plain(w);
        // The files it names, read as the user and put inline.
        if (name == QLatin1String("auth-user-pass"))
            m_staticLogin.reset(); // openvpn takes her last line
        if (args == 0) // auth-user-pass: asked for through the service
            return plain(w);
        // openvpn asks for credentials named "stdin" as for none: no file of that name is read.
        if (name == QLatin1String("auth-user-pass") && w[1] == "stdin")
            return plain({w[0]});
        if (name == QLatin1String("dh") && w[1] == "none")
            return plain(w);
        // A folder of lists is read at every handshake, as root: it cannot be put inline.
        if (name == QLatin1String("crl-verify") && args >= 2)
            return forbid(name, Cause::Reads);
        // tls-crypt's second word is ignored by openvpn (tutorials copy tls-auth's direction);
        // tls-crypt-v2's is a server's cookie rule.
        if (name == QLatin1String("tls-crypt-v2") && args == 2 && w[2] != "force-cookie" && w[2] != "allow-noncookie")
            return refuse(name, QStringLiteral("openvpn does not take %1 there").arg(shown(w[2])),
                          {reports::kRefusedValue, {name, shown(w[2])}});
        // tls-auth and secret: the key inline, its direction as an option of its own. A
        // connection block's tls-auth sets the block's direction to none, so there the
        // direction follows the block.
        if ((name == QLatin1String("tls-auth") || name == QLatin1String("secret")) && args == 2) {
            if (w[2] != "0" && w[2] != "1")
                return refuse(name, QStringLiteral("key direction"), {reports::kRefusedKeyDirection, {name}});
            const QByteArray direction = "key-direction " + bytesOf(w[2]) + '\n';
            if (!inConnection)
                out += direction;
            if (!inlineFile(name, w[1], inConnection, out))
                return false;
            if (inConnection)
                out += direction;
            return true;
        }
        return inlineFile(name, w[1], inConnection, out);
    }

    // The <connection> block being read (its index among the entries), or -1 at the top.
    int entryOf(bool inConnection) const { return inConnection ? int(m_values.blockCount()) : -1; }

    // Where each entry connects to is the value reader's (OptionValueReader::blocks).
    void noteRemote(const QString& name, const Words&, bool)
    {
        if (name == QLatin1String("remote-random"))
            m_randomOrder = true;
    }

    // "setenv NAME [value]": a variable of the commands root's openvpn runs (the service's DNS
    // command, as its up and down command), which the dynamic loader reads before any of ours:
    // only what openvpn acts on itself is passed on. Some names openvpn reads as written are its
    // options by other names (remote-random-hostname, push-peer-info, server-poll-timeout),
    // lets later lines it cannot take be dropped (FORWARD_COMPATIBLE 1) or ends its reading
    // (GENERIC_CONFIG); those it sends the server (IV_GUI_VER, IV_SSO, IV_PLAT_VER, UV_*) are
    // judged by the name openvpn makes of NAME. Any other variable ("opt" among them, which
    // would be read back as the prefix) is left out, and noted. A NAME openvpn stops on is
    // refused.
    template <typename Plain>
    bool setenv(const Words& w, Plain& plain)
    {
        const Word& name = w[1];
        const bool valued = w.size() == 3;
        if (name == "GENERIC_CONFIG")
            return fail(QStringLiteral("a generic configuration (setenv GENERIC_CONFIG)"), {reports::kRefusedGenericConfig, {}});
        if (((name == "REMOTE_RANDOM_HOSTNAME" || name == "PUSH_PEER_INFO") && !valued) ||
            (name == "SERVER_POLL_TIMEOUT" && valued))
            return plain(w);
        if (!ovpnsyntax::variableNameTaken(name))
            return refuse(QStringLiteral("setenv"),
                          QStringLiteral("openvpn stops on the variable name \"%1\": it needs two characters or more")
                              .arg(shown(name)),
                          {reports::kRefusedVariableName, {shown(name)}});
        if (name == "FORWARD_COMPATIBLE" && valued && w[2] == "1") {
            m_forwardCompatible = true;
            return plain(w);
        }
        const std::string variable = ovpnsyntax::variableName(name);
        if (variable == "IV_GUI_VER" || variable == "IV_SSO" || variable == "IV_PLAT_VER" || variable.starts_with("UV_"))
            return plain(w);
        return leaveOut(QStringLiteral("setenv ") + shown(name), Cause::Environment);
    }

    std::string_view m_whole;
    const ConfigFiles& m_files;
    int m_line = 0;             // the line of the whole text being judged
    size_t m_countedTo = 0;     // lineAt's count so far
    int m_countedLines = 1;
    QHash<QString, int> m_met;  // the options and blocks met, at their first line
    std::set<std::string> m_ignored; // names given to ignore-unknown-option so far
    bool m_forwardCompatible = false; // "setenv FORWARD_COMPATIBLE 1" read
    bool m_remote = false;      // a remote in the connection block being read
    OptionValueReader m_values; // her values so far, as openvpn keeps them
    // Her last certificate and key, by their public keys.
    struct Loaded {
        QString file;
        int line = 0;
        QByteArray publicKey;
    };
    Loaded m_cert, m_key;
    // Her last ca and revocation lists, their bytes as openvpn loads them, held to each other at
    // the end.
    struct Text {
        QString file;
        int line = 0;
        QByteArray bytes;
    };
    Text m_ca, m_crl;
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

// Whether openvpn sets a static challenge from the text: by its line, or behind "setenv opt".
bool staticChallengeIn(std::string_view text)
{
    ovpnsyntax::Reader reader(text);
    for (ovpnsyntax::Item item; reader.next(item);)
        if (item.kind == ovpnsyntax::Item::Kind::Option &&
            (item.name == "static-challenge" ||
             (item.name == "setenv" && item.args.size() >= 2 && item.args[0] == "opt" && item.args[1] == "static-challenge")))
            return true;
    return false;
}

// With `all`, every refusal is gathered there and the check reads the text to its end.
ConfigCheck checkText(const QByteArray& text, const ConfigFiles& files, std::vector<reports::Report>* all,
                      std::vector<reports::Report>* leftOut = nullptr)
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
    checker.m_staticChallenge = staticChallengeIn(std::string_view(text.constData(), size_t(text.size())));
    checker.m_all = all;
    checker.m_leftOut = leftOut;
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
    r.kept = std::move(checker.m_kept);
    r.keyReader = ovpnsyntax::keyReader(std::string_view(out.constData(), size_t(out.size())));
    r.named = std::move(checker.m_named);
    r.entries = checker.entries();
    r.randomOrder = checker.m_randomOrder;
    r.staticLogin = std::move(checker.m_staticLogin);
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

std::vector<reports::Report> configurationLeftOut(const QByteArray& text, const ConfigFiles& files)
{
    std::vector<reports::Report> leftOut;
    if (!checkText(text, files, nullptr, &leftOut).error.isEmpty())
        leftOut.clear();
    return leftOut;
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
    QStringList refusal;
    const QString mib = QString::number(kMaxNamedFile / (1024 * 1024)), together = QString::number(kMaxUserFilesTogether / (1024 * 1024));
    files.read = [&](const QByteArray& name, QString* error) -> std::optional<QByteArray> {
        const UserFile* f = byPath.value(absoluteName(base, name));
        if (!f || !f->data) {
            *error = f ? f->error : QStringLiteral("%1 cannot be read").arg(QFile::decodeName(name));
            const QString cause = f && !f->cause.isEmpty() ? f->cause : QStringLiteral("unreadable");
            refusal = cause == QLatin1String("too-large")            ? QStringList{cause, mib}
                      : cause == QLatin1String("too-large-together") ? QStringList{cause, together}
                                                                     : QStringList{cause};
            return std::nullopt;
        }
        if ((budget -= f->data->size()) < 0) {
            *error = QStringLiteral("the files it names hold more than %1 MiB together")
                         .arg(kMaxUserFilesTogether / (1024 * 1024));
            refusal = {QStringLiteral("too-large-together"), together};
            return std::nullopt;
        }
        return f->data;
    };
    files.lastRefusal = [&refusal] { return refusal; };
    files.judgeBytes = [](const QByteArray&) { return true; };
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
                    readFilesAsUser(owner, names, kMaxNamedFile, kMaxUserFilesTogether, deadline,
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

// Root's own configuration, judged by who reads its key's password, by a reader child of root's
// (it may lie on a file system that never answers). One it cannot read is held to the least that
// openvpn's own readers of a key password take: a container's.
UserWork::Deliver trustedKeyReader(const QString& absolute, ReadDeadline deadline, const Then& then)
{
    return UserWork::wait([absolute, deadline, then](UserWork::Resume resume) {
        readFilesAsUser(0, QStringList{absolute}, kMaxUserFile, kMaxUserFile, deadline,
                        [then, resume](std::vector<UserFile> read) {
            resume([then, read = std::move(read)]() mutable {
                ConfigCheck r;
                r.trusted = true;
                r.keyReader = ovpnsyntax::KeyReader::OpenvpnContainer;
                if (!read.empty() && read.front().data) {
                    QByteArray& text = *read.front().data;
                    r.keyReader = ovpnsyntax::keyReader(std::string_view(text.constData(), size_t(text.size())));
                    secret::wipe(text);
                }
                return then(std::move(r));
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
                    // Root's own configuration, asked for by root, is used as it stands; it is
                    // read only for who reads its key's password.
                    if (facts->fileOwner == 0 && facts->folderOwner == 0 && !facts->shared)
                        return trustedKeyReader(absolute, deadline, then);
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

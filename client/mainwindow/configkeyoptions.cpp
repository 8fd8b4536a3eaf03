/*
 * Finds and rewrites the lines that tie a configuration to its key, while working on raw bytes.
 * Files are read whole and split into lines; lineRoles joins the lines again, lets the syntax
 * reader parse them and maps each item back to its line. The editing functions use those roles to
 * blank, drop, replace or append lines, and changedLines compares the result with the original by
 * position. The caller writes the lines out as a separate step.
 */
#include "configkeyoptions.h"

#include "ovpn_syntax.h"
#include "ovpnoptions.h"
#include "userbytes.h"
#include "windowprompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace configkeys {

QString containerFile(const QString& configPath, const QString& value)
{
    if (value.isEmpty())
        return QString();
    const QDir folder = QFileInfo(configPath).absoluteDir();
    // Absolute values pass through unchanged, and ".." is resolved in the text of the path:
    // "../keys/me.p12" in /vpn/a/client.ovpn gives /vpn/keys/me.p12.
    return QDir::toNativeSeparators(QDir::cleanPath(folder.absoluteFilePath(QDir::fromNativeSeparators(value))));
}

QString containerFileOf(const QString& configPath, const ovpn::OptionList& options)
{
    constexpr int kMaxPathChars = 1024;
    QString value;
    if (options.firstArg(QStringLiteral("pkcs12"), kMaxPathChars, value) != ovpn::OptionList::Arg::Ok)
        return QString();
    return containerFile(configPath, value);
}

namespace {

// What each line is, as openvpn reads the lines together: the option it names, and the tag of
// the inline block it belongs to (its opening and closing lines too).
struct LineRoles {
    QStringList names;
    QStringList blocks;
};

// Returns two lists parallel to the input, so each element must be exactly one line. Items are
// found by byte offset in the joined text, which is how a block of many lines gets its tag on each
// of them.
LineRoles lineRoles(const QByteArrayList& lines)
{
    LineRoles roles;
    QByteArray text;
    QList<qsizetype> starts;
    for (const QByteArray& line : lines) {
        starts << text.size();
        text += line;
        // A line without an end would run into the next one when parsed. The added byte goes into
        // the joined copy only, not into the caller's line.
        if (!text.endsWith('\n'))
            text += '\n';
        roles.names << QString();
        roles.blocks << QString();
    }
    // The line an item's bytes begin in.
    const auto lineAt = [&](size_t at) {
        return qsizetype(std::upper_bound(starts.cbegin(), starts.cend(), qsizetype(at)) - starts.cbegin()) - 1;
    };
    for (const ovpnsyntax::Item& item : ovpnsyntax::read(std::string_view(text.constData(), size_t(text.size())))) {
        const QString name = userbytes::text(QByteArrayView(item.name.data(), qsizetype(item.name.size())));
        const qsizetype first = lineAt(item.begin);
        if (first < 0)
            continue;
        // A block that is never closed counts as a block too, so its lines are not taken for
        // options.
        const bool block = item.kind == ovpnsyntax::Item::Kind::Block || item.fault == ovpnsyntax::Fault::OpenBlock;
        if (item.kind == ovpnsyntax::Item::Kind::Option)
            roles.names[first] = name;
        if (!block)
            continue;
        // The brackets keep an inline <pkcs12> apart from the option pkcs12, so comparisons with
        // plain option names pass it over.
        roles.names[first] = QLatin1Char('<') + name + QLatin1Char('>');
        // The end offset is exclusive; one less is the item's last byte, which stays on the
        // closing line even when the item includes its line end.
        for (qsizetype i = first, last = lineAt(item.end - 1); i <= last; ++i)
            roles.blocks[i] = name;
    }
    return roles;
}

QByteArray lineEnd(const QByteArray& line)
{
    // The longer end is tested first, because "\r\n" also ends with "\n". A final line without an
    // end gives an empty result.
    return line.endsWith("\r\n") ? QByteArray("\r\n") : line.endsWith('\n') ? QByteArray("\n") : QByteArray();
}

} // namespace

QStringList optionNames(const QByteArrayList& lines)
{
    return lineRoles(lines).names;
}

int containerTypeOf(const ovpn::OptionList& options)
{
    QString id;
    // Tested before P12storage, so a configuration with both is judged by its id.
    if (options.exists(QStringLiteral("pkcs11-id"))) {
        options.firstArg(QStringLiteral("pkcs11-id"), 1024, id);
        return id == QLatin1String("@") ? ContainerChoice::PassiveToken : ContainerChoice::ActiveToken;
    }
    return options.exists(QStringLiteral("P12storage")) ? ContainerChoice::PassiveToken : ContainerChoice::File;
}

bool keyIsInlineContainer(const QString& configPath)
{
    const QByteArray text = readConfiguration(configPath);
    return ovpnsyntax::keyReader(std::string_view(text.constData(), size_t(text.size()))) ==
           ovpnsyntax::KeyReader::Agent;
}

const QStringList& keyOptionNames()
{
    static const QStringList names{QStringLiteral("pkcs12"), QStringLiteral("pkcs11-providers"),
                                   QStringLiteral("pkcs11-id"), QStringLiteral("P12storage"),
                                   QStringLiteral("pkcs11-id-management")};
    return names;
}

QByteArray readConfiguration(const QString& path)
{
    // One byte more than the reader takes, so that a larger file is refused as too large.
    QFile f;
    if (!userbytes::open(f, path, QIODevice::ReadOnly))
        return {};
    QByteArray text = f.read(ovpn::OptionList::kMaxTextSize + 1);
    // After a read error the part already read is thrown away; otherwise a caller could write a
    // cut file back. An empty result may therefore mean an empty file or a failure.
    return f.error() == QFileDevice::NoError ? text : QByteArray();
}

QByteArrayList readLines(const QString& path)
{
    const QByteArray text = readConfiguration(path);
    QByteArrayList lines;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype eol = text.indexOf('\n', start);
        // The end stays with its line: "a\nb" gives "a\n" and "b", and a final "\n" adds no empty
        // line. Joining the result restores the text exactly.
        const qsizetype stop = eol < 0 ? text.size() : eol + 1;
        lines << text.mid(start, stop - start);
        start = stop;
    }
    return lines;
}

QByteArrayList blankKeyLines(QByteArrayList lines)
{
    // Names are taken once, before any line is blanked. The list was passed by value, so the
    // caller's lines stay as they are.
    const QStringList names = optionNames(lines);
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (keyOptionNames().contains(names[i]))
            lines[i] = lineEnd(lines[i]);
    return lines;
}

QByteArrayList readLinesWithoutKeyOptions(const QString& path)
{
    const QByteArrayList lines = readLines(path);
    const QStringList names = optionNames(lines);
    QByteArrayList result;
    // Key lines are removed here, not blanked, so later lines move up and no longer match the
    // numbers in the file.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!keyOptionNames().contains(names[i]))
            result << lines[i];
    return result;
}

void applyOptionsToLines(QByteArrayList& lines, const QMap<QString, QString>& options)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        // The value is written as given: one with spaces or backslashes must already have been
        // through quotedArgument.
        const QByteArray replacement = userbytes::bytes(it.key()) + ' ' + userbytes::bytes(it.value());
        // Read anew for each option, since the pass before may have replaced or appended a line.
        // Keys must not be empty, because an empty name marks blank and comment lines.
        const QStringList names = optionNames(lines);
        const qsizetype at = names.indexOf(it.key());
        if (at >= 0) {
            lines[at] = replacement + lineEnd(lines[at]);
            continue;
        }
        QByteArray end = lines.isEmpty() ? QByteArray("\n") : lineEnd(lines.last());
        // A last line without an end gets one first, or the option would be glued to it: "dev tun"
        // becomes "dev tun\n" and then the new line follows. An empty list never gets here, as its
        // end is already "\n".
        if (end.isEmpty()) {
            end = "\n";
            lines.last() += end;
        }
        lines << replacement + end;
    }
}

// With options {pkcs12} and dropped {cert}, the lines "pkcs12 a", "pkcs12 b", "cert c", "dev tun"
// become the new pkcs12 line, two blank lines and "dev tun".
void bindKey(QByteArrayList& lines, const QMap<QString, QString>& options, const QStringList& dropped)
{
    const LineRoles roles = lineRoles(lines);
    QStringList placed;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& name = roles.names[i];
        const bool inBlock = !roles.blocks[i].isEmpty();
        if (!inBlock && options.contains(name) && !placed.contains(name)) {
            placed << name; // replaced below, where it stands
            continue;
        }
        // Lines in a block go by the tag and `dropped` alone: an inline <pkcs12> stays unless
        // "pkcs12" is dropped, although it is a key option name.
        const bool blank = inBlock ? dropped.contains(roles.blocks[i])
                                   : !name.isEmpty() && (keyOptionNames().contains(name) || dropped.contains(name));
        if (blank)
            lines[i] = lineEnd(lines[i]);
    }
    // Runs last: later duplicates of a key option are blank by now, and the first line found is
    // the one kept above.
    applyOptionsToLines(lines, options);
}

QList<LineChange> changedLines(const QByteArrayList& before, const QByteArrayList& after)
{
    const LineRoles roles = lineRoles(before);
    QList<LineChange> changes;
    // Lines added past hers change none of hers; nor does a line end added to her last line.
    for (qsizetype i = 0; i < std::min(before.size(), after.size()); ++i) {
        const QByteArray& line = after[i];
        const QByteArray now = line.left(line.size() - lineEnd(line).size());
        if (now == before[i].left(before[i].size() - lineEnd(before[i]).size()))
            continue;
        const QString& block = roles.blocks[i];
        const int number = int(i) + 1;
        if (now.isEmpty() && !block.isEmpty() && !changes.isEmpty() && changes.last().now.isEmpty() &&
            changes.last().block == block && changes.last().last == number - 1) {
            changes.last().last = number;
            continue;
        }
        changes << LineChange{number, number, now.isEmpty() ? block : QString(), now};
    }
    return changes;
}

const QStringList& replacedByContainer()
{
    static const QStringList names{QStringLiteral("cert"), QStringLiteral("key"), QStringLiteral("pkcs12")};
    return names;
}

bool writeConfigurationLines(const QString& path, const QByteArrayList& lines, QString* error)
{
    // Never through a link of that name: only the configuration folder is written.
    return userbytes::writeWhole(path, lines.join(), error);
}

QString quotedArgument(const QString& value)
{
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash added
    // before a quote would be doubled too. C:\keys\my.p12 becomes "C:\\keys\\my.p12".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace configkeys

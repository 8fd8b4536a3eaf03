#include "configkeyoptions.h"

#include "ovpnoptions.h"
#include "windowprompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace configkeys {

QString containerFile(const QString& configPath, const QString& value)
{
    if (value.isEmpty())
        return QString();
    const QDir folder = QFileInfo(configPath).absoluteDir();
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

QString withoutLineEnd(QString line)
{
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

QString firstToken(const QString& line)
{
    QStringList tokens;
    if (!ovpn::tokenize(withoutLineEnd(line), tokens) || tokens.isEmpty())
        return QString();
    return tokens.first();
}

} // namespace

QStringList optionNames(const QStringList& lines)
{
    QStringList names;
    QString closing; // set while inside an inline block
    for (const QString& line : lines) {
        if (!closing.isEmpty()) {
            if (withoutLineEnd(line).trimmed() == closing)
                closing.clear();
            names << QString();
            continue;
        }
        const QString name = firstToken(line);
        if (name.size() >= 3 && name.startsWith(QLatin1Char('<')) && name.endsWith(QLatin1Char('>')) &&
            name[1] != QLatin1Char('/'))
            closing = QStringLiteral("</") + name.mid(1);
        names << name;
    }
    return names;
}

int containerTypeOf(const ovpn::OptionList& options)
{
    QString id;
    if (options.exists(QStringLiteral("pkcs11-id"))) {
        options.firstArg(QStringLiteral("pkcs11-id"), 1024, id);
        return id.mid(1, id.size() - 2) == QLatin1String("@") ? ContainerChoice::PassiveToken : ContainerChoice::ActiveToken;
    }
    return options.exists(QStringLiteral("P12storage")) ? ContainerChoice::PassiveToken : ContainerChoice::File;
}

const QStringList& keyOptionNames()
{
    static const QStringList names{QStringLiteral("pkcs12"), QStringLiteral("pkcs11-providers"),
                                   QStringLiteral("pkcs11-id"), QStringLiteral("P12storage"),
                                   QStringLiteral("pkcs11-id-management")};
    return names;
}

QString readConfigurationText(const QString& path)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QStringList readLinesWithoutKeyOptions(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    while (!f.atEnd())
        lines << QString::fromUtf8(f.readLine());
    const QStringList names = optionNames(lines);
    QStringList result;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!keyOptionNames().contains(names[i]))
            result << lines[i];
    return result;
}

void applyOptionsToLines(QStringList& lines, const QMap<QString, QString>& options)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        const QString replacement = it.key() + QLatin1Char(' ') + it.value() + QLatin1Char('\n');
        const QStringList names = optionNames(lines);
        const qsizetype at = names.indexOf(it.key());
        const bool replaced = at >= 0;
        if (replaced)
            lines[at] = replacement;
        if (!replaced) {
            if (!lines.isEmpty() && !lines.last().endsWith(QLatin1Char('\n')))
                lines.last() += QLatin1Char('\n');
            lines << replacement;
        }
    }
}

void dropOptions(QStringList& lines, const QStringList& names)
{
    const QStringList found = optionNames(lines);
    QStringList kept;
    QString closing; // set while inside a dropped inline block
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!closing.isEmpty()) {
            if (withoutLineEnd(lines[i]).trimmed() == closing)
                closing.clear();
            continue;
        }
        const QString& name = found[i];
        if (!name.isEmpty() && names.contains(name))
            continue;
        if (name.size() >= 3 && name.startsWith(QLatin1Char('<')) && name.endsWith(QLatin1Char('>')) &&
            names.contains(name.mid(1, name.size() - 2))) {
            closing = QStringLiteral("</") + name.mid(1);
            continue;
        }
        kept << lines[i];
    }
    lines = kept;
}

const QStringList& replacedByContainer()
{
    static const QStringList names{QStringLiteral("cert"), QStringLiteral("key"), QStringLiteral("pkcs12")};
    return names;
}

bool writeConfigurationLines(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    for (const QString& line : lines)
        f.write(withoutLineEnd(line).toUtf8() + '\n');
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString quotedArgument(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace configkeys

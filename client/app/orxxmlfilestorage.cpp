#include "orxxmlfilestorage.h"

#include "credentialstore.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

const QString kProxyPassword = QStringLiteral("ProxyPassword");
const QString kStartupConfigs = QStringLiteral("StartupConfigs");
const QString kListMarker = QStringLiteral("STRING_LIST");
// The first piece of a list whose items are escaped: earlier builds split a list at every
// comma, so an item that holds one (or a character XML cannot carry) is written so. Earlier
// builds drop this piece as they drop "STRING_LIST" and read every other item as it stands.
const QString kEscapedListMarker = QStringLiteral("STRING_LIST_ESCAPED");
// Escapes start with '/', which no file name holds: a name without a comma reads the same in
// both forms.
constexpr QChar kEscape = QLatin1Char('/');

bool needsEscape(QStringView item, qsizetype i)
{
    const char16_t c = item[i].unicode();
    if (c == u',' || c == u'/' || c < 0x20 || c == 0xFFFE || c == 0xFFFF)
        return true;
    // A surrogate is carried only as half of a pair.
    if (QChar::isHighSurrogate(c))
        return !(i + 1 < item.size() && item[i + 1].isLowSurrogate());
    if (QChar::isLowSurrogate(c))
        return !(i > 0 && item[i - 1].isHighSurrogate());
    return false;
}

bool anyNeedsEscape(const QStringList& items)
{
    for (const QString& item : items)
        for (qsizetype i = 0; i < item.size(); ++i)
            if (needsEscape(item, i))
                return true;
    return false;
}

// "/" and the UTF-16 code unit in four hexadecimal digits.
QString escapedItem(const QString& item)
{
    QString out;
    out.reserve(item.size());
    for (qsizetype i = 0; i < item.size(); ++i) {
        if (needsEscape(item, i))
            out += kEscape + QStringLiteral("%1").arg(item[i].unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += item[i];
    }
    return out;
}

// The code unit of the four hexadecimal digits at `at`, or -1.
int hexUnit(QStringView item, qsizetype at)
{
    if (at + 4 > item.size())
        return -1;
    int unit = 0;
    for (qsizetype i = at; i < at + 4; ++i) {
        const int digit = QStringLiteral("0123456789ABCDEF").indexOf(item[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

QString unescapedItem(QStringView item)
{
    QString out;
    out.reserve(item.size());
    for (qsizetype i = 0; i < item.size(); ++i) {
        const int unit = item[i] == kEscape ? hexUnit(item, i + 1) : -1;
        if (unit >= 0) {
            out += QChar(char16_t(unit));
            i += 4;
        } else {
            out += item[i];
        }
    }
    return out;
}

QStringList listOf(const QString& text)
{
    QStringList items = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    const bool escaped = items.first() == kEscapedListMarker;
    items.removeFirst();
    if (escaped)
        for (QString& item : items)
            item = unescapedItem(item);
    return items;
}

QString listText(const QStringList& items)
{
    if (!anyNeedsEscape(items))
        return kListMarker + QLatin1Char(',') + items.join(QLatin1Char(','));
    QString text = kEscapedListMarker;
    for (const QString& item : items)
        text += QLatin1Char(',') + escapedItem(item);
    return text;
}
const QString kDefaultCommonDir = QStringLiteral("/var/lib/Orvane/Tessaly_Client");

QString& commonDirOverride()
{
    static QString path;
    return path;
}

} // namespace

QString commonDataDirPath()
{
    return commonDirOverride().isEmpty() ? kDefaultCommonDir : commonDirOverride();
}

void setCommonDataDirPath(const QString& path)
{
    commonDirOverride() = path;
}

QString dataDirPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString perUser = base.isEmpty() ? QString() : base + QStringLiteral("/Orvane/Tessaly_Client");
    return installerChoseCommonFolder() ? commonDataDirPath() : perUser;
}

bool installerChoseCommonFolder()
{
    // The installer names "<common folder>/Configs" when it installed for all users.
    const QString installer = qEnvironmentVariable("OrvaneInstallerConfigsPath");
    return installer.size() > 8 && installer.chopped(8) == commonDataDirPath();
}

ORXXmlFileStorage::ORXXmlFileStorage(const QString& fileName, QObject* parent, ICredentialStore* credentials)
    : QObject(parent), m_dataDir(dataDirPath()), m_fileName(fileName), m_credentials(credentials)
{
}

ICredentialStore* ORXXmlFileStorage::credentials() const
{
    return m_credentials ? m_credentials : defaultCredentialStore();
}

void ORXXmlFileStorage::reportFailure(const QString& text)
{
    EventDataContainer data;
    data.insert(EventKind, int(SettingsFileFailure));
    data.insert(EventMessage, text);
    emit eventAppeared(data);
}

bool ORXXmlFileStorage::load(QMap<QString, QVariant>& map)
{
    const bool ok = loadFile(map);
    // The credential store wins over the file, also when the file could not be read.
    QString password;
    if (credentials()->read(kProxyPassword, password) == ICredentialStore::Result::Ok)
        map.insert(kProxyPassword, password);
    return ok;
}

bool ORXXmlFileStorage::loadFile(QMap<QString, QVariant>& map)
{
    if (!QDir().mkpath(m_dataDir.absolutePath()))
        return false;
    const QString path = filePath();
    QFile file(path);
    if (!file.exists()) {
        reportFailure(QStringLiteral("Отсутствует файл [Application Data]\\application.config"));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Settings file %s cannot be opened: %s", qPrintable(path), qPrintable(file.errorString()));
        reportFailure(QStringLiteral("Ошибка при открытии файла [Application Data]\\application.config"));
        return false;
    }
    QDomDocument doc;
    QString parseError;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, false, &parseError, &line, &column)) {
        file.close();
        // Keep the user's file: the next save replaces it with the settings in memory.
        const QString kept = keptBrokenFilePath();
        QFile::remove(kept);
        const bool copied = QFile::copy(path, kept);
        qWarning("Settings file %s is not valid XML (line %d, column %d: %s)%s%s", qPrintable(path), line, column,
                 qPrintable(parseError), copied ? "; kept as " : "", copied ? qPrintable(kept) : "");
        reportFailure(
            QStringLiteral("Ошибка при инициализации XML документа, файл [Application Data]\\application.config"));
        return false;
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("application"))
        return true;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement element = node.toElement();
        const QString text = element.text();
        if (text.isEmpty())
            continue;
        if (text.contains(kListMarker)) {
            map.insert(element.tagName(), listOf(text));
        } else {
            map.insert(element.tagName(), text);
        }
    }
    return true;
}

bool ORXXmlFileStorage::save(const QMap<QString, QVariant>& map)
{
    if (!QDir().mkpath(m_dataDir.absolutePath()))
        return false;
    QByteArray document;
    QXmlStreamWriter xml(&document);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("application"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == kProxyPassword)
            continue;
        if (it.key() == kStartupConfigs) {
            const QStringList items = it.value().toStringList();
            if (!items.isEmpty()) {
                xml.writeTextElement(it.key(), listText(items));
                continue;
            }
        }
        const QString text = it.value().toString();
        if (!text.isEmpty())
            xml.writeTextElement(it.key(), text);
    }
    xml.writeEndElement();
    xml.writeEndDocument();

    // Written aside and renamed over the old file, so a crash or a full disk keeps the old
    // settings. Unbuffered, so that a short write is seen here and not lost inside a flush.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(document) != document.size() || !file.commit()) {
        qWarning("Settings file %s could not be written: %s", qPrintable(filePath()), qPrintable(file.errorString()));
        file.cancelWriting();
        return false;
    }

    const auto password = map.constFind(kProxyPassword);
    if (password != map.cend() && password->isValid()) {
        const QString text = password->toString();
        const bool stored = text.isEmpty() ? credentials()->remove(kProxyPassword)
                                           : credentials()->write(kProxyPassword, text);
        if (!stored)
            qWarning("The proxy password could not be updated in the credential store");
    }
    return true;
}

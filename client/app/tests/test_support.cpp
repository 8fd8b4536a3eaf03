/*
 * Backs the client tests with a credential store kept in a map, prompts written down as text
 * lines, and a private home for settings files. The home works by changing the environment of the
 * whole process, so it must exist before the tested code looks up a folder. Its destructor removes
 * the tree but leaves the variables set.
 */
#include "test_support.h"

#include <cstdio>

ICredentialStore::Result MemoryCredentialStore::read(const QString& key, QString& value)
{
    // Checked before the lookup, so a failing store reports Failed even for a key it holds and
    // leaves `value` untouched.
    if (failing)
        return Result::Failed;
    const auto it = entries.constFind(key);
    if (it == entries.cend())
        return Result::NotFound;
    value = *it;
    return Result::Ok;
}

bool MemoryCredentialStore::write(const QString& key, const QString& value)
{
    if (failing)
        return false;
    entries.insert(key, value);
    return true;
}

bool MemoryCredentialStore::remove(const QString& key)
{
    if (failing)
        return false;
    // Removing a key that is not there still counts as success.
    entries.remove(key);
    return true;
}

static void record(RecordingPrompts& p, const char* kind, const QString& title, const QString& text)
{
    const QString line = QLatin1String(kind) + QLatin1Char('|') + title + QLatin1Char('|') + text;
    p.shown << line;
    // The line goes to stderr so that a test watching the process from outside can find it after
    // "PROMPT ".
    if (p.echoToStderr) {
        std::fprintf(stderr, "PROMPT %s\n", line.toUtf8().constData());
        std::fflush(stderr);
    }
}

void RecordingPrompts::warning(QWidget*, const QString& title, const QString& text)
{
    record(*this, "warning", title, text);
}

void RecordingPrompts::error(QWidget*, const QString& title, const QString& text)
{
    record(*this, "error", title, text);
}

QString RecordingPrompts::existingDirectory(QWidget*, const QString&, const QString& startFolder)
{
    folderStarts << startFolder;
    // The title is ignored, and the answer stays the same for each call until a test changes
    // nextFolder.
    return nextFolder;
}

#include "orxxmlfilestorage.h"
#include "support/temp_files.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QFileInfo>

IsolatedHome::IsolatedHome()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
    // QSettings takes the user's folder from the environment once per process: a second home
    // of one test would otherwise get the first one's folder made again after it was removed.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, path(QStringLiteral("config")));
    qputenv("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")).toUtf8());
    qunsetenv("OrvaneInstallerConfigsPath");
    setCommonDataDirPath(commonDir());
}

IsolatedHome::~IsolatedHome()
{
    setCommonDataDirPath(QString());
    testfiles::removeTree(QFile::encodeName(m_dir.path()).toStdString());
}

QString IsolatedHome::path(const QString& sub) const
{
    return sub.isEmpty() ? m_dir.path() : m_dir.filePath(sub);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads like an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, not just a failed open.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

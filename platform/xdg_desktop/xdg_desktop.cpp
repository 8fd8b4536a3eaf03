/*
 * Registers a MIME type and a session autostart entry by writing one file for each under the
 * user's data and config folders. The text is built in memory and then goes to disk through one
 * shared atomic write, so a failed write leaves the previous file as it was. The MIME path may
 * also start a background database update, whose process is kept in a static until a wait finds it
 * finished and deletes it. That static has no lock, so writing packages and waiting belong on one
 * thread.
 */
#include "xdg_desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace xdg {

namespace {

// Returns false so that a caller can report and leave in one statement; with a null error the text
// is dropped.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The database update the last package write started, until it has been waited for.
QProcess*& mimeUpdate()
{
    static QProcess* update = nullptr;
    return update;
}

bool writeAtomically(const QString& path, const QByteArray& data, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, QStringLiteral("Cannot create the folder of %1").arg(path));
    QSaveFile f(path);
    // The data goes to a temporary file that commit moves over the target. A short write counts as
    // a failure, and without a commit the temporary file is discarded.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
    return true;
}

} // namespace

QString mimePackageFile(const QString& package)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/mime/packages/") +
           package + QStringLiteral(".xml");
}

bool writeMimePackage(const MimeType& mime, QString* error, bool updateDatabase)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("mime-info"));
    w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    w.writeStartElement(QStringLiteral("mime-type"));
    w.writeAttribute(QStringLiteral("type"), mime.type);
    w.writeTextElement(QStringLiteral("comment"), mime.comment);
    if (!mime.iconName.isEmpty()) {
        // The element stays open for attributes until the next write, so its attribute call must
        // follow directly.
        w.writeEmptyElement(QStringLiteral("icon"));
        w.writeAttribute(QStringLiteral("name"), mime.iconName);
    }
    for (const QString& glob : mime.globs) {
        w.writeEmptyElement(QStringLiteral("glob"));
        w.writeAttribute(QStringLiteral("pattern"), glob);
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();

    const QString file = mimePackageFile(mime.package);
    if (!writeAtomically(file, xml, error))
        return false;
    // The result tells only of the package file: a missing tool or an update that is not started
    // still gives true.
    if (updateDatabase) {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
        // An update still running may have read the package before this write.
        if (!tool.isEmpty() && waitForMimeDatabaseUpdate()) {
            // The tool takes the folder above packages: for
            // /home/u/.local/share/mime/packages/a.xml the last component of the file's folder is
            // cut, which leaves /home/u/.local/share/mime.
            const QString mimeDir = QFileInfo(file).dir().absolutePath().section(QLatin1Char('/'), 0, -2);
            auto* update = new QProcess;
            update->setProcessChannelMode(QProcess::ForwardedChannels);
            update->setStandardInputFile(QProcess::nullDevice());
            update->start(tool, {mimeDir});
            mimeUpdate() = update;
        }
    }
    return true;
}

bool waitForMimeDatabaseUpdate(int waitMs)
{
    QProcess*& update = mimeUpdate();
    if (!update)
        return true;
    // After a timeout the process stays in the static, so a later call can wait for it again.
    if (update->state() != QProcess::NotRunning && !update->waitForFinished(waitMs))
        return false;
    delete update;
    update = nullptr;
    return true;
}

QString autostartFile(const QString& entry)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
           entry + QStringLiteral(".desktop");
}

// The result always has its surrounding quotes, so an empty argument becomes "" and is not lost.
// For example, 5% $x becomes "5%% \$x".
QString quoteExecArgument(const QString& arg)
{
    // Desktop entry Exec rules: quote, escape " ` $ \ inside quotes; a literal % is %%.
    QString out;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool setAutostart(const AutostartEntry& entry, bool enabled, QString* error)
{
    const QString file = autostartFile(entry.entry);
    if (!enabled) {
        // A file that is already missing counts as success, so disabling twice is harmless.
        if (QFile::exists(file) && !QFile::remove(file))
            return fail(error, QStringLiteral("Cannot remove %1").arg(file));
        return true;
    }
    if (entry.program.contains(QLatin1Char('\n')) || entry.name.contains(QLatin1Char('\n')))
        return fail(error, QStringLiteral("Line breaks are not allowed in a desktop entry"));
    QString exec = quoteExecArgument(entry.program);
    for (const QString& a : entry.arguments) {
        if (a.contains(QLatin1Char('\n')))
            return fail(error, QStringLiteral("Line breaks are not allowed in a desktop entry"));
        exec += QLatin1Char(' ') + quoteExecArgument(a);
    }
    // One arg call fills in both values, so a %2 inside the name is kept as text and not replaced
    // by the command.
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(entry.name, exec);
    return writeAtomically(file, text.toUtf8(), error);
}

bool isAutostartEnabled(const QString& entry)
{
    // Only the file's existence counts; its keys are not read.
    return QFile::exists(autostartFile(entry));
}

} // namespace xdg

/*
 * Fetches an XML list of applications over the network, picks the highest version offered and
 * tells the user when it beats the running one. The task's run() calls checkUpdate(), which
 * downloads and parses through fetchUpdateInfo() and emits the outcome as an UpdateServerReply.
 * presentUpdateReply() turns that reply into a message, a warning or a download question. A reply
 * has three shapes: error set, everything empty when nothing newer exists, or the fields of the
 * chosen offer.
 */
#include "updatecheck.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSharedPointer>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>
#include <QXmlStreamReader>

namespace {
// The literals passed in are marked with QT_TRANSLATE_NOOP under this same context; if the two
// differed, the lookup would return the English text.
QString trTask(const char* text)
{
    return QCoreApplication::translate("CheckForUpdateTask", text);
}

// Whole version numbers only: "1.2.3" but not "1.2.3-beta" or "abc".
bool parseVersion(const QString& text, QVersionNumber& out)
{
    qsizetype suffix = 0;
    // The suffix index and the size both refer to the trimmed text: "1.2.3-beta" parses up to
    // index 5 of 10 and is refused.
    out = QVersionNumber::fromString(text.trimmed(), &suffix);
    return !out.isNull() && suffix == text.trimmed().size();
}
} // namespace

bool isNewerVersion(const QString& offered, const QString& own)
{
    QVersionNumber a, b;
    if (!parseVersion(offered, a) || !parseVersion(own, b))
        return false;
    // Segments compare as numbers, so 1.10 is newer than 1.9; a longer number wins over its own
    // prefix, so 1.2.0 counts as newer than 1.2.
    return QVersionNumber::compare(a, b) > 0;
}

// Expects the reader on a start element and leaves it on the matching end element, whatever the
// result, so the caller's loop moves on to the next sibling. A missing child leaves its string
// empty; a repeated one overwrites the earlier value.
bool parseUpdateApplication(QXmlStreamReader& reader, QString& name, QString& version, QString& url,
                            QString& download)
{
    name.clear();
    version.clear();
    url.clear();
    download.clear();
    if (reader.name() != QLatin1String("application")) {
        reader.skipCurrentElement();
        return false;
    }
    name = reader.attributes().value(QLatin1String("name")).toString();
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("version"))
            version = reader.readElementText();
        else if (reader.name() == QLatin1String("download"))
            download = reader.readElementText();
        else if (reader.name() == QLatin1String("url"))
            url = reader.readElementText();
        else
            reader.skipCurrentElement();
    }
    return true;
}

QMap<QString, UpdateApplication> fetchUpdateInfo(const QString& address, int& networkError, int timeoutMs)
{
    QMap<QString, UpdateApplication> result;
    // The loop, manager and timer all belong to the calling thread, so this blocking wait also
    // works on a pool thread that has no event loop of its own.
    QEventLoop loop;
    QSharedPointer<QNetworkAccessManager> manager(new QNetworkAccessManager);
    QObject::connect(manager.get(), &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Had the reply already finished, its quit would be spent and the loop would sit until the
    // timer fired.
    if (!reply->isFinished())
        loop.exec();
    const QByteArray data = reply->isFinished() ? reply->readAll() : QByteArray();
    // A timeout yields error 0 with no data, so the caller gets an empty map, as for a list
    // without applications.
    networkError = reply->isFinished() ? int(reply->error()) : 0;
    if (networkError != 0)
        return result;

    QXmlStreamReader reader(data);
    if (!reader.readNextStartElement())
        return result;
    if (reader.name() != QLatin1String("versions")) {
        reader.raiseError(QStringLiteral("Incorrect file"));
        return result;
    }
    while (reader.readNextStartElement()) {
        UpdateApplication app;
        // Entries are keyed by name: a later application with the same name replaces the earlier
        // one.
        if (parseUpdateApplication(reader, app.name, app.version, app.url, app.download))
            result.insert(app.name, app);
    }
    // A document that breaks off midway yields nothing, not the entries read so far.
    if (reader.hasError())
        result.clear();
    return result; // the manager goes with its running request, if any
}

CheckForUpdateTask::CheckForUpdateTask(const QString& address, const QString& ownVersion, QObject* parent)
    : QObject(parent), m_address(address), m_ownVersion(ownVersion)
{
    // The pool deletes the task after run(), so receivers should rely on the signal's reply and
    // not on the task pointer.
    setAutoDelete(true);
}

void CheckForUpdateTask::run()
{
    m_reply = checkUpdate();
    emit finished(m_reply);
}

UpdateServerReply CheckForUpdateTask::checkUpdate()
{
    UpdateServerReply reply;
    int error = 0;
    const QMap<QString, UpdateApplication> apps = fetchUpdateInfo(m_address, error, m_timeoutMs);
    if (error == 0) {
        if (apps.isEmpty()) {
            reply.error = trTask(QT_TRANSLATE_NOOP("CheckForUpdateTask", "Invalid server entered. No versions available"));
        } else {
            // The newest well-formed offer decides, whatever its name sorts as.
            const UpdateApplication* best = nullptr;
            QVersionNumber bestVersion;
            for (const UpdateApplication& app : apps) {
                QVersionNumber v;
                // Malformed versions are passed over: of "2.0-beta" and "1.4", 1.4 is chosen. On a
                // tie the first in name order stays.
                if (parseVersion(app.version, v) && (!best || QVersionNumber::compare(v, bestVersion) > 0)) {
                    best = &app;
                    bestVersion = v;
                }
            }
            if (best && isNewerVersion(best->version, m_ownVersion)) {
                reply.name = best->name;
                reply.version = best->version;
                reply.url = best->url;
                reply.download = best->download;
            }
        }
    } else if (error == QNetworkReply::HostNotFoundError || error == QNetworkReply::ContentNotFoundError ||
               error == QNetworkReply::ProtocolUnknownError) {
        reply.error = trTask(QT_TRANSLATE_NOOP("CheckForUpdateTask", "Double-check entered server url"));
    } else {
        reply.error = trTask(QT_TRANSLATE_NOOP("CheckForUpdateTask", "Check your internet connection or entered server url"));
    }
    if (!reply.error.isEmpty())
        qCritical().noquote() << QStringLiteral("Got an error during update try: %1").arg(reply.error);
    return reply;
}

void presentUpdateReply(const UpdateServerReply& reply, const UpdateOutcomeUi& ui)
{
    if (!reply.error.isEmpty()) {
        ui.showMessage(reply.error);
        return;
    }
    if (reply.download.isEmpty() || reply.version.isEmpty()) {
        ui.showWarning(QCoreApplication::translate("MainWindow", "No updates available"));
        return;
    }
    qInfo().noquote() << QStringLiteral("New application version is available");
    // The address comes from the server: only a secure web address is handed to the desktop.
    const QUrl download(reply.download, QUrl::TolerantMode);
    if (!download.isValid() || download.scheme() != QLatin1String("https") || download.host().isEmpty()) {
        ui.showMessage(QCoreApplication::translate(
                           "MainWindow",
                           "New version %1 is available, but its download address is not a secure web address:\n%2")
                           .arg(reply.version, reply.download));
        return;
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside the server's version
    // text is not substituted.
    if (!ui.askYesNo(QCoreApplication::translate("MainWindow", "New version available %1\nDownload ?\n%2").arg(reply.version, download.toString())))
        return;
    qInfo().noquote() << QStringLiteral("URL with update have been opened");
    QDesktopServices::openUrl(download);
}

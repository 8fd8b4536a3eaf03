/*
 * Runs a pool task for each configuration, which picks its old logs, zips them and deletes the
 * originals. The manager puts a name in m_running before starting its task and takes it off when
 * the task reports, so a listed configuration gets no second task. Once that list is empty,
 * listeners are told that all work is over.
 */
#include "archivingmanager.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>

ArchiveTask::ArchiveTask(const QString& logsPath, const QString& configName, int days)
    : m_logsPath(logsPath), m_configName(configName), m_days(days)
{
    setAutoDelete(true);
}

bool ArchiveTask::isLogOf(const QString& fileName, const QString& configName)
{
    // For the name "vpn", "vpn-2024_05_01_10_20_30.log" matches, while
    // "vpn-a-2024_05_01_10_20_30.log" leaves "-a-2024..." after the prefix and fails. Only the
    // lengths and separators are checked, not that the parts are digits.
    static const QRegularExpression stamp(QStringLiteral("^-.{4}_.{2}_.{2}_.{2}_.{2}_.{2}\\.log$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    return fileName.startsWith(configName) && stamp.match(QStringView(fileName).mid(configName.size())).hasMatch();
}

void ArchiveTask::run()
{
    bool success = true;
    QString msg;
    int archivedLogs = 0;
    const QDir dir(m_logsPath);
    if (!dir.exists()) {
        success = false;
        msg += QLatin1Char('\n') + QCoreApplication::translate("ArchiveTask", "Logs directory does not exist ") + dir.absolutePath();
    } else {
        const QDateTime threshold = QDateTime::currentDateTime().addDays(-m_days);
        QFileInfoList logs;
        for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time))
            if (isLogOf(fi.fileName(), m_configName))
                logs << fi;
        // QDir::Time sorts newest first. This must come before the age filter, or the newest of
        // the old logs would be spared instead of the newest of all.
        if (!logs.isEmpty())
            logs.removeFirst(); // the newest log stays, however old
        // With 30 days, a log changed 29 days ago is dropped from the list and stays on disk; one
        // changed exactly at the threshold is archived.
        logs.erase(std::remove_if(logs.begin(), logs.end(),
                                  [&](const QFileInfo& fi) { return fi.lastModified() > threshold; }),
                   logs.end());
        archivedLogs = int(logs.size());
        for (const QFileInfo& fi : std::as_const(logs)) {
            const QString path = fi.absoluteFilePath();
            // The original is removed only after its zip was written. A failure is noted and the
            // loop goes on with the next log.
            if (!JlCompress::compressFile(path + QStringLiteral(".zip"), path)) {
                success = false;
                msg += QLatin1Char('\n') + QCoreApplication::translate("ArchiveTask", "Cannot compress ") + path;
            } else if (!QFile::remove(path)) {
                success = false;
                msg += QLatin1Char('\n') + QCoreApplication::translate("ArchiveTask", "Cannot remove ") + path;
            }
        }
    }
    // Each message starts with a newline, so mid(1) drops the first one. This is emitted on
    // failure too, since the manager needs it to clear the name.
    emit archivingFinished(m_configName, success, msg.mid(1), archivedLogs);
}

void ArchivingManager::onArchivingRequested(QString logsPath, QStringList configsNamesList, int days)
{
    if (configsNamesList.isEmpty()) {
        emit allArchivingFinished();
        return;
    }
    for (const QString& name : std::as_const(configsNamesList)) {
        // Also skips a name given twice in the same list.
        if (m_running.contains(name))
            continue;
        m_running << name;
        auto* task = new ArchiveTask(logsPath, name, days);
        connect(task, &ArchiveTask::archivingFinished, this, &ArchivingManager::onArchivingFinished);
        QThreadPool::globalInstance()->start(task);
    }
}

void ArchivingManager::onArchivingFinished(QString configName, bool success, QString msg, int archivedLogs)
{
    if (!m_running.removeOne(configName))
        return;
    // The name is already off the list here, so a directly connected slot sees running() without
    // it.
    emit archivingFinished(configName, success, msg, archivedLogs);
    if (m_running.isEmpty())
        emit allArchivingFinished();
}

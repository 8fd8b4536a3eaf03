#pragma once
// Old connection logs of a configuration are zipped beside themselves ("<log>.zip", one
// entry named after the log) and removed; one pool task per configuration.
#include <QObject>
#include <QRunnable>
#include <QStringList>

class ArchiveTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    ArchiveTask(const QString& logsPath, const QString& configName, int days);
    void run() override;
    // The logs of a configuration: "<name>-yyyy_MM_dd_hh_mm_ss.log", name taken literally and
    // compared case-sensitively (other configurations' logs never match).
    static bool isLogOf(const QString& fileName, const QString& configName);

signals:
    void archivingFinished(QString configName, bool success, QString msg, int archivedLogs);

private:
    QString m_logsPath;
    QString m_configName;
    int m_days;
};

class ArchivingManager : public QObject {
    Q_OBJECT
public:
    explicit ArchivingManager(QObject* parent = nullptr) : QObject(parent) {}
    QStringList running() const { return m_running; }

public slots:
    void onArchivingRequested(QString logsPath, QStringList configsNamesList, int days);
    void onArchivingFinished(QString configName, bool success, QString msg, int archivedLogs);

signals:
    void archivingFinished(QString configName, bool success, QString msg, int archivedLogs);
    void allArchivingFinished();

private:
    QStringList m_running;
};

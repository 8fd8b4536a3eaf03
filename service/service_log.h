#pragma once
// The service's one Qt message handler: every message goes to "log.txt" in the log folder,
// to standard error and to the system's event log.
#include "event_sink/event_sink.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <memory>

class ServiceLog {
public:
    ServiceLog(QString folder, QString source, std::shared_ptr<eventsink::IEventSink> sink, int stderrFd = 2);

    void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    static eventsink::EventType eventType(QtMsgType type);
    static std::string rawData(const QMessageLogContext& context);

private:
    void writeStderr(const QByteArray& line) const;

    QString m_folder;
    std::string m_source;
    std::shared_ptr<eventsink::IEventSink> m_sink;
    int m_stderrFd;
    QMutex m_fileLock;
    QFile m_file;
    bool m_openTried = false;
};

// Process-wide log folder, set by the host before it installs the handler.
void setServiceLogFolder(const QString& folder);
QString serviceLogFolder();
// The sink of the process-wide log; syslog unless replaced before the first message.
void setServiceEventSink(std::shared_ptr<eventsink::IEventSink> sink);

void ServiceLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

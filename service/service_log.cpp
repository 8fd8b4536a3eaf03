#include "service_log.h"

#include <QCoreApplication>
#include <unistd.h>

ServiceLog::ServiceLog(QString folder, QString source, std::shared_ptr<eventsink::IEventSink> sink, int stderrFd)
    : m_folder(std::move(folder)), m_source(source.toStdString()), m_sink(std::move(sink)), m_stderrFd(stderrFd)
{
}

eventsink::EventType ServiceLog::eventType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return eventsink::EventType::Information;
    case QtWarningMsg: return eventsink::EventType::Warning;
    case QtCriticalMsg:
    case QtFatalMsg: return eventsink::EventType::Error;
    case QtInfoMsg: return eventsink::EventType::Success;
    }
    return eventsink::EventType::Information;
}

std::string ServiceLog::rawData(const QMessageLogContext& context)
{
    const QString text = QStringLiteral("CATEGORY: %1\nFILE: %2\nFUNCTION: %3\nLINE: %4\nVERSION: %5")
                             .arg(QString::fromUtf8(context.category ? context.category : ""),
                                  QString::fromUtf8(context.file ? context.file : ""),
                                  QString::fromUtf8(context.function ? context.function : ""),
                                  QString::number(context.line), QString::number(context.version));
    return text.toStdString();
}

void ServiceLog::writeStderr(const QByteArray& line) const
{
    const QByteArray out = line + '\n';
    const char* p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(m_stderrFd, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

void ServiceLog::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = qFormatLogMessage(type, context, message);
    const QByteArray utf8 = line.toUtf8();
    {
        QMutexLocker guard(&m_fileLock);
        if (!m_openTried) {
            // One attempt per process: a folder without write access stays without a file.
            m_openTried = true;
            m_file.setFileName(m_folder + QStringLiteral("/log.txt"));
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
                m_file.setFileName(QString());
        }
        if (m_file.isOpen()) {
            m_file.write(utf8 + '\n');
            m_file.flush();
        }
    }
    writeStderr(utf8);
    if (!m_sink || !m_sink->report(m_source, eventType(type), utf8.toStdString(), rawData(context)))
        writeStderr(utf8);
}

namespace {
QMutex g_setupLock;
QString g_folder;
std::shared_ptr<eventsink::IEventSink> g_sink;

ServiceLog& processLog()
{
    static ServiceLog log([] {
        QMutexLocker guard(&g_setupLock);
        return g_folder;
    }(),
                          QCoreApplication::applicationName().isEmpty() ? QStringLiteral("OrvaneVpnService")
                                                                        : QCoreApplication::applicationName(),
                          [] {
                              QMutexLocker guard(&g_setupLock);
                              return g_sink ? g_sink : std::make_shared<eventsink::SyslogEventSink>();
                          }());
    return log;
}
} // namespace

void setServiceLogFolder(const QString& folder)
{
    QMutexLocker guard(&g_setupLock);
    g_folder = folder;
}

QString serviceLogFolder()
{
    QMutexLocker guard(&g_setupLock);
    return g_folder;
}

void setServiceEventSink(std::shared_ptr<eventsink::IEventSink> sink)
{
    QMutexLocker guard(&g_setupLock);
    g_sink = std::move(sink);
}

void ServiceLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    processLog().handle(type, context, message);
}

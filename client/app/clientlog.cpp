#include "clientlog.h"

#include <QFile>
#include <QMutex>
#include <QTextStream>

#include <memory>

namespace {

QMutex g_logLock;
std::unique_ptr<QFile> g_logFile;

const char* levelTag(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "DBG ";
    case QtWarningMsg: return "WRN ";
    case QtCriticalMsg: return "CRT ";
    case QtFatalMsg: return "FTL ";
    case QtInfoMsg: return "INF ";
    }
    return "INF ";
}

} // namespace

bool openClientLog(const QString& filePath)
{
    auto file = std::make_unique<QFile>(filePath);
    const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    const QMutexLocker lock(&g_logLock);
    g_logFile = std::move(file);
    return opened;
}

void closeClientLog()
{
    const QMutexLocker lock(&g_logLock);
    g_logFile.reset();
}

QString clientLogLine(QtMsgType type, const QDateTime& when, const QString& message)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + QLatin1String(levelTag(type)) +
           QStringLiteral(": ") + message;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QMutexLocker lock(&g_logLock);
    if (!g_logFile || !g_logFile->isOpen())
        return;
    QTextStream out(g_logFile.get());
    out.setEncoding(QStringConverter::Utf8);
    out << clientLogLine(type, QDateTime::currentDateTime(), message) << '\n';
    out.flush();
}

#pragma once
// The client log "Tessaly_Client.log": one line per Qt message,
// "yyyy-MM-dd hh:mm:ss.zzz " + level tag ("DBG ", "INF ", "WRN ", "CRT ", "FTL ") + ": " + message.
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Opens (appending) the process-wide client log file; false when it cannot be opened.
bool openClientLog(const QString& filePath);
// Closes the process-wide client log (tests; the client keeps it open until it ends).
void closeClientLog();
QString clientLogLine(QtMsgType type, const QDateTime& when, const QString& message);
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

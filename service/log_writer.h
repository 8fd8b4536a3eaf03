#pragma once
// The service's end of a connection's log. Its lines go to a writer process of the log's owner
// (see openLogWriterAsUser), which appends them with her rights: nothing here waits for her
// file. The lines of one turn of the event loop go together, in records of at most kLogRecord
// bytes (a record per line would spend the socket's room on its overhead in a burst); while
// the socket is full they wait here, one record's worth. A line that finds no room (her disk or
// her mount is slow, or never answers) is dropped and counted, and a note of how many goes
// before the next line. The writes the writer reports as failed, and a writer that has gone,
// reach `failed`.
#include "as_user.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class LogWriter {
public:
    // What may wait for the writer in its socket: a few hundred KiB.
    static constexpr int kSendBuffer = 256 * 1024;

    // `failed` gets the errno of a write the writer could not make, or of the send that found
    // it gone (once), on this thread.
    LogWriter(LogWriterEnd end, std::function<void(int error)> failed);
    // The writer writes what it has and ends; what the socket did not take is lost.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Sends `line` and a line feed, never waiting.
    void append(const QByteArray& line);

    // The note that goes before the next line after lines were dropped.
    static QByteArray droppedNote(quint64 lines, quint64 bytes);

private:
    // Sends what waits, a record at a time, until the socket is full.
    void flush();
    bool fits(const QByteArray& line) const;
    void readReports();

    LogWriterEnd m_end;
    std::function<void(int)> m_failed;
    std::unique_ptr<QSocketNotifier> m_reports;
    std::unique_ptr<QSocketNotifier> m_writable; // while lines wait
    QByteArray m_waiting; // whole lines, from m_sentAt; only one longer line passes kLogRecord
    qsizetype m_sentAt = 0;
    quint64 m_droppedLines = 0;
    quint64 m_droppedBytes = 0;
    int m_gone = 0; // the errno of the send that found the writer gone
    static constexpr int kMostReports = 64; // read from one writer, then no more
    int m_reportsRead = 0;
};

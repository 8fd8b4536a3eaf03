#include "log_writer.h"

#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

LogWriter::LogWriter(LogWriterEnd end, std::function<void(int error)> failed)
    : m_end(std::move(end)), m_failed(std::move(failed))
{
    const int fd = m_end.socket();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Root may pass the system's cap on send buffers (net.core.wmem_max); others get the cap.
    const int size = kSendBuffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    m_reports = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_reports.get(), &QSocketNotifier::activated, m_reports.get(), [this] { readReports(); });
    m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writable->setEnabled(false);
    QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(), [this] { flush(); });
}

LogWriter::~LogWriter()
{
    // What the socket takes now goes, the note last; the writer is not waited for.
    m_failed = nullptr;
    flush();
    m_writable.reset();
    m_reports.reset();
}

QByteArray LogWriter::droppedNote(quint64 lines, quint64 bytes)
{
    return QStringLiteral("%1 lines (%2 bytes) were not written: the log file did not take them in time\n")
        .arg(lines)
        .arg(bytes)
        .toUtf8();
}

void LogWriter::flush()
{
    while (m_gone == 0) {
        if (m_sentAt == m_waiting.size()) {
            m_waiting.clear();
            m_sentAt = 0;
            if (m_droppedLines == 0)
                break;
            // What was dropped is told where it was dropped: before anything later.
            m_waiting = droppedNote(m_droppedLines, m_droppedBytes);
            m_droppedLines = 0;
            m_droppedBytes = 0;
        }
        // One record, one write of the writer's: lines go in whole.
        const qsizetype size = std::min(m_waiting.size() - m_sentAt, kLogRecord);
        const ssize_t n = ::send(m_end.socket(), m_waiting.constData() + m_sentAt, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0) {
            m_gone = errno;
            if (m_failed)
                m_failed(m_gone);
            break;
        }
        m_sentAt += n;
    }
    m_writable->setEnabled(m_gone == 0 && !m_waiting.isEmpty());
}

bool LogWriter::fits(const QByteArray& line) const
{
    // Once a line was dropped every later one is, until the note of them has gone.
    const qsizetype waiting = m_waiting.size() - m_sentAt;
    return m_droppedLines == 0 && (waiting == 0 || waiting + line.size() + 1 <= kLogRecord);
}

void LogWriter::append(const QByteArray& line)
{
    if (m_gone != 0)
        return;
    if (!fits(line))
        flush(); // room, if the socket takes what waits
    if (!fits(line)) {
        ++m_droppedLines;
        m_droppedBytes += quint64(line.size());
        return;
    }
    m_waiting += line;
    m_waiting += '\n';
    // A full record goes at once, the rest when the loop turns.
    if (m_waiting.size() - m_sentAt >= kLogRecord)
        flush();
    else
        m_writable->setEnabled(true);
}

void LogWriter::readReports()
{
    // The writer sends an int a failure, and far fewer than a turn's worth: a few at a time.
    for (int i = 0; i < 16; ++i) {
        int error = 0;
        const ssize_t n = ::recv(m_end.socket(), &error, sizeof error, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n == 0) {
            // The writer has ended: its end would stay readable.
            m_reports->setEnabled(false);
            return;
        }
        m_failed(n == sizeof error && error > 0 && error < 4096 ? error : EIO);
        // The user hears of a failing log once a run anyway: a writer that keeps reporting (one
        // its user has taken over) costs this thread no more than kMostReports reads.
        if (++m_reportsRead >= kMostReports) {
            m_reports->setEnabled(false);
            return;
        }
    }
}

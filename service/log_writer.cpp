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
}

LogWriter::~LogWriter()
{
    // The last note, if the socket takes it now; the writer is not waited for.
    if (flush() && m_droppedLines > 0) {
        const QByteArray note = droppedNote(m_droppedLines, m_droppedBytes);
        qsizetype at = 0;
        send(note, at);
    }
    m_reports.reset();
}

QByteArray LogWriter::droppedNote(quint64 lines, quint64 bytes)
{
    return QStringLiteral("%1 lines (%2 bytes) were not written: the log file did not take them in time\n")
        .arg(lines)
        .arg(bytes)
        .toUtf8();
}

bool LogWriter::send(const QByteArray& bytes, qsizetype& at)
{
    while (at < bytes.size()) {
        // One record, one write of the writer's: a line goes in whole.
        const qsizetype size = std::min(bytes.size() - at, kLogRecord);
        const ssize_t n = ::send(m_end.socket(), bytes.constData() + at, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0) {
            m_gone = errno;
            return false;
        }
        at += n;
    }
    return true;
}

bool LogWriter::flush()
{
    if (m_gone != 0 || !send(m_rest, m_restAt))
        return false;
    if (m_restAt < m_rest.size())
        return false;
    m_rest.clear();
    m_restAt = 0;
    return true;
}

void LogWriter::drop(const QByteArray& line)
{
    ++m_droppedLines;
    m_droppedBytes += quint64(line.size());
}

int LogWriter::append(const QByteArray& line)
{
    if (!flush()) {
        if (m_gone == 0)
            drop(line);
        return m_gone;
    }
    if (m_droppedLines > 0) {
        const QByteArray note = droppedNote(m_droppedLines, m_droppedBytes);
        qsizetype at = 0;
        if (!send(note, at))
            return m_gone;
        if (at == 0) {
            drop(line);
            return 0;
        }
        m_droppedLines = 0;
        m_droppedBytes = 0;
    }
    QByteArray bytes = line + '\n';
    qsizetype at = 0;
    if (!send(bytes, at))
        return m_gone;
    if (at == 0) {
        drop(line);
        return 0;
    }
    if (at < bytes.size()) {
        m_rest = std::move(bytes);
        m_restAt = at;
    }
    return 0;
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
    }
}

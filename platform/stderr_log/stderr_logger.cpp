#include "stderr_log/stderr_logger.h"

#include <cerrno>
#include <unistd.h>

namespace stderrlog {

char levelLetter(Level level)
{
    switch (level) {
    case Level::Trace: return 'T';
    case Level::Debug: return 'D';
    case Level::Info: return 'I';
    case Level::Warn: return 'W';
    case Level::Error: return 'E';
    case Level::Fatal: return 'F';
    }
    return 'O';
}

void Logger::write(const char* data, std::size_t len) const
{
    // One write per line so lines of different threads do not interleave.
    while (len > 0) {
        const ssize_t n = ::write(m_fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        len -= std::size_t(n);
    }
}

LogMessage::LogMessage(Logger& logger, Level level, std::size_t capacity)
    : m_logger(logger), m_level(level), m_capacity(capacity < 2 ? 2 : capacity)
{
    m_buf.reserve(64);
    writePrefix();
}

void LogMessage::writePrefix()
{
    append(std::string("[") + levelLetter(m_level) + "][");
}

void LogMessage::append(const std::string& text)
{
    const std::size_t room = m_capacity - m_buf.size();
    m_buf.append(text, 0, text.size() < room ? text.size() : room);
}

LogMessage::~LogMessage()
{
    if (m_buf.size() >= m_capacity)
        m_buf.back() = '\n';
    else if (m_buf.empty() || m_buf.back() != '\n')
        m_buf.push_back('\n');
    m_logger.write(m_buf.data(), m_buf.size());
}

} // namespace stderrlog

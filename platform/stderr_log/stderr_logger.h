#pragma once
// A minimal leveled logger writing one line per message to a file descriptor
// (standard error by default), each line with one write and bounded in size.
#include <cstddef>
#include <sstream>
#include <string>

namespace stderrlog {

enum class Level { Trace, Debug, Info, Warn, Error, Fatal };

char levelLetter(Level level);

// Sink of complete lines; one write per line.
class Logger {
public:
    explicit Logger(int fd = 2) : m_fd(fd) {}
    void setFd(int fd) { m_fd = fd; }
    void write(const char* data, std::size_t len) const;

private:
    int m_fd;
};

// One message: built by streaming, emitted on destruction. The prefix is written on
// construction by prefix(); the line is capped at `capacity` bytes including its line feed.
class LogMessage {
public:
    LogMessage(Logger& logger, Level level, std::size_t capacity);
    virtual ~LogMessage();
    LogMessage(const LogMessage&) = delete;
    LogMessage& operator=(const LogMessage&) = delete;

    template <class T>
    LogMessage& operator<<(const T& v)
    {
        std::ostringstream os;
        os << v;
        append(os.str());
        return *this;
    }
    LogMessage& operator<<(const char* s)
    {
        append(s ? std::string(s) : std::string());
        return *this;
    }
    void append(const std::string& text);
    Level level() const { return m_level; }

protected:
    // Writes the prefix; the default is "[<letter>][".
    void writePrefix();

private:
    Logger& m_logger;
    Level m_level;
    std::size_t m_capacity;
    std::string m_buf;
};

} // namespace stderrlog

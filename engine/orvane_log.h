#pragma once
// Engine log: one line per failure on standard error, "[E][" + text + line feed,
// at most 20000 bytes. File, line and function are kept with the message but travel to
// the user only with the OpenSSL error raised at the same place.
#include "engine/orvane_errors.h"
#include "stderr_log/stderr_logger.h"

#include <ctime>
#include <sstream>
#include <string>

namespace orvane {

constexpr std::size_t kLogLineCapacity = 20000;

stderrlog::Logger& engineLogger();

// One log line. Logging raises nothing: a failure goes through FailureLogMessage, which
// names its reason.
class CustomLogMessage : public stderrlog::LogMessage {
public:
    CustomLogMessage(const char* file, const char* function, int line);
    ~CustomLogMessage() override;

    template <class T>
    CustomLogMessage& operator<<(const T& v)
    {
        std::ostringstream os;
        os << v;
        record(os.str());
        return *this;
    }
    CustomLogMessage& operator<<(const char* s)
    {
        record(s ? std::string(s) : std::string());
        return *this;
    }

    const std::string& file() const { return m_file; }
    int line() const { return m_line; }

protected:
    const std::string& text() const { return m_text; }

private:
    void record(const std::string& text);

    std::string m_file;
    std::string m_text; // the line's words, capped, for the error a failure raises
    std::string m_function;
    int m_line;
    std::time_t m_time;
};

// A failure: its log line, and an error of the engine's library with the reason named at
// the failing place and the line's words as the error's data, so an application reads a
// reason where the log has a line.
class FailureLogMessage final : public CustomLogMessage {
public:
    FailureLogMessage(int reason, const char* file, const char* function, int line);
    ~FailureLogMessage() override;

private:
    int m_reason;
    std::string m_source; // as error records name it
};

// Last path component of a source file name ("/" first, else "\").
std::string sourceBaseName(const char* path);

} // namespace orvane

#define ORVANE_LOG() ::orvane::CustomLogMessage(__FILE__, __func__, __LINE__)
#define ORVANE_FAIL(reason) ::orvane::FailureLogMessage((reason), __FILE__, __func__, __LINE__)

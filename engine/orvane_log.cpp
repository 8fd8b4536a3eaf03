#include "engine/orvane_log.h"
#include "engine/orvane_errors.h"

#include <cstring>

namespace orvane {

stderrlog::Logger& engineLogger()
{
    static stderrlog::Logger logger(2);
    return logger;
}

std::string sourceBaseName(const char* path)
{
    if (path == nullptr)
        return {};
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        slash = std::strrchr(path, '\\');
    return slash ? std::string(slash + 1) : std::string(path);
}

CustomLogMessage::CustomLogMessage(const char* file, const char* function, int line)
    : stderrlog::LogMessage(engineLogger(), stderrlog::Level::Error, kLogLineCapacity),
      m_file(sourceBaseName(file)), m_function(function ? function : ""), m_line(line), m_time(std::time(nullptr))
{
}

void CustomLogMessage::record(const std::string& text)
{
    constexpr std::size_t kQueueTextCap = 240;
    if (m_text.size() < kQueueTextCap)
        m_text.append(text, 0, kQueueTextCap - m_text.size());
    append(text);
}

CustomLogMessage::~CustomLogMessage() = default;

FailureLogMessage::FailureLogMessage(int reason, const char* file, const char* function, int line)
    : CustomLogMessage(file, function, line), m_reason(reason), m_source(engineSourceName(file))
{
}

FailureLogMessage::~FailureLogMessage()
{
    raise_engine_error(m_reason, m_source.c_str(), this->line(), text());
}

} // namespace orvane

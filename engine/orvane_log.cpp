#include "engine/orvane_log.h"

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

} // namespace orvane

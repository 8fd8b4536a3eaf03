#include "event_sink/event_sink.h"

#include <mutex>
#include <syslog.h>

namespace eventsink {

int syslogPriority(EventType type)
{
    switch (type) {
    case EventType::Error: return LOG_ERR;
    case EventType::Warning: return LOG_WARNING;
    case EventType::Success: return LOG_NOTICE;
    case EventType::Information: return LOG_INFO;
    }
    return LOG_INFO;
}

bool SyslogEventSink::report(const std::string& source, EventType type, const std::string& line,
                             const std::string& /*rawData*/)
{
    // openlog keeps the ident pointer: hold the text for the life of the process.
    static std::mutex lock;
    static std::string ident;
    std::lock_guard<std::mutex> guard(lock);
    if (ident != source) {
        ident = source;
        ::openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
    }
    ::syslog(syslogPriority(type), "%s", line.c_str());
    return true;
}

} // namespace eventsink

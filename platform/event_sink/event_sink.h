#pragma once
// The system's event log behind a small seam: syslog for real, a fake in tests.
#include <string>

namespace eventsink {

// Event types of the service's records, one per message level.
enum class EventType { Success = 0, Error = 1, Warning = 2, Information = 4 };

class IEventSink {
public:
    virtual ~IEventSink() = default;
    // False when the event log cannot be reached; the caller then falls back to standard error.
    virtual bool report(const std::string& source, EventType type, const std::string& line,
                        const std::string& rawData) = 0;
};

// syslog(3) under the source name as ident, facility daemon.
class SyslogEventSink : public IEventSink {
public:
    bool report(const std::string& source, EventType type, const std::string& line,
                const std::string& rawData) override;
};

int syslogPriority(EventType type);

} // namespace eventsink

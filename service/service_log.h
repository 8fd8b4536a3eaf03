#pragma once
// The service's one Qt message handler: every message goes to "log.txt" in the log folder,
// to standard error and to the system's event log, once to the journal where standard error
// is systemd's journal stream. Lines caused by an ordinary user's calls
// are rate-limited per user (a burst, then a steady rate) and take their bytes from her share
// of the log (UserWriteBudget), so that a flood by some users pushes little of what was logged
// before out of the file; the log says how many it dropped, at least once a minute while she
// goes on. Lines the file could not take (a full disk) are counted and reported once it can.
// The lines the service logged while it started stand again at the head of each file that
// follows a full one.
#include "event_sink/event_sink.h"
#include "write_budget.h"

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>

class ServiceLog {
public:
    ServiceLog(QString folder, QString source, std::shared_ptr<eventsink::IEventSink> sink, int stderrFd = 2);

    void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // Tells whose call the message in progress belongs to (empty: the service's own).
    void setAttribution(std::function<std::optional<uid_t>()> who) { m_who = std::move(who); }
    // Milliseconds of a steady clock (tests move it).
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }
    // Where a user's budget is kept (UserWriteBudget::of unless a test says otherwise).
    void setBudgets(std::function<std::shared_ptr<UserWriteBudget>(uid_t)> of) { m_budgets = std::move(of); }
    // The service has started: the lines it logged itself so far (at most kMaxStartBytes) are
    // its start, repeated at the head of every later file.
    void markStarted();
    static constexpr qsizetype kMaxStartBytes = 16 << 10;
    // While a user's lines are dropped, the note of how many is written this often.
    static constexpr qint64 kNoteEveryMs = 60000;

    static constexpr double kBurst = 200;     // lines a user may cause at once
    static constexpr double kPerSecond = 20;  // and then per second
    // A line a user caused is cut to this many bytes (her paths and texts may be long).
    static constexpr qsizetype kMaxUserLine = 1024;
    // The file is moved aside to "log.txt.1" (replacing the one before) when it would pass
    // this size, so the log takes at most twice it on disk.
    static constexpr qint64 kMaxFileBytes = 16 << 20;
    void setMaxFileBytes(qint64 bytes) { m_maxFileBytes = bytes; }

    static eventsink::EventType eventType(QtMsgType type);
    static std::string rawData(const QMessageLogContext& context);

private:
    void writeStderr(const QByteArray& line) const;
    void emitLine(eventsink::EventType type, const QByteArray& utf8, const std::string& raw);
    // Whether a line of `uid` of `bytes` may go out now; a note of what was dropped before it
    // goes first (or, while her lines are dropped, every kNoteEveryMs).
    bool admit(uid_t uid, eventsink::EventType type, const std::string& raw, qint64 bytes);

    struct Bucket {
        double tokens = kBurst;
        qint64 at = 0;
        quint64 dropped = 0;
        qint64 noted = 0; // when the last note of dropped lines went
        std::shared_ptr<UserWriteBudget> budget;
    };

    QString m_folder;
    std::string m_source;
    std::shared_ptr<eventsink::IEventSink> m_sink;
    int m_stderrFd;
    bool m_stderrIsJournal; // systemd reads standard error into the journal
    QMutex m_fileLock;
    QFile m_file;
    bool m_openTried = false;
    qint64 m_maxFileBytes = kMaxFileBytes;
    quint64 m_lostLines = 0; // lines the file did not take
    std::function<std::optional<uid_t>()> m_who;
    std::function<qint64()> m_now;
    QMutex m_rateLock;
    std::map<uid_t, Bucket> m_buckets;
    std::function<std::shared_ptr<UserWriteBudget>(uid_t)> m_budgets = UserWriteBudget::of;
    QByteArray m_start; // the service's lines before markStarted (under m_fileLock)
    bool m_started = false;
};

// Process-wide log folder, set by the host before it installs the handler.
void setServiceLogFolder(const QString& folder);
QString serviceLogFolder();
// The sink of the process-wide log; syslog unless replaced before the first message.
void setServiceEventSink(std::shared_ptr<eventsink::IEventSink> sink);

void ServiceLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// The service has started (see ServiceLog::markStarted).
void serviceLogStarted();
// Whose call a message of the process-wide log belongs to.
void setServiceLogAttribution(std::function<std::optional<uid_t>()> who);

// Lines logged on this thread within the scope count as `uid`'s, whatever the attribution
// says: for work done on a user's behalf off the thread that serves the links.
class ServiceLogUser {
public:
    explicit ServiceLogUser(uid_t uid);
    ~ServiceLogUser();
    ServiceLogUser(const ServiceLogUser&) = delete;
    ServiceLogUser& operator=(const ServiceLogUser&) = delete;

private:
    std::optional<uid_t> m_outer;
};

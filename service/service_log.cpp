/*
 * Turns each Qt message into a line for the log file, the event sink and, where needed, standard
 * error. The handler finds the user behind a message, cuts and rate-limits her lines, and hands
 * the rest to a writer that rotates and fills the file before it reports. Rate state and file
 * state have a mutex each, and the first is released before the writer takes the second. The
 * process-wide log is built on first use, so its folder and sink must be set earlier.
 */
#include "service_log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local std::optional<uid_t> t_user;

// Whether `fd` is the stream systemd's journal reads ($JOURNAL_STREAM names its device and inode).
bool isJournalStream(int fd)
{
    // The variable reads "device:inode" in decimal: "8:1234" matches a descriptor with st_dev 8
    // and st_ino 1234. The numbers are compared because the variable stays set even when standard
    // error was redirected.
    const QByteArray named = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = named.indexOf(':');
    struct stat st {};
    if (colon <= 0 || ::fstat(fd, &st) != 0)
        return false;
    bool devOk = false, inoOk = false;
    const qulonglong dev = named.left(colon).toULongLong(&devOk);
    const qulonglong ino = named.mid(colon + 1).toULongLong(&inoOk);
    return devOk && inoOk && dev == qulonglong(st.st_dev) && ino == qulonglong(st.st_ino);
}
} // namespace

// Scopes nest: the destructor puts back the user that was in force before. Both ends must run on
// the same thread, as t_user is thread-local.
ServiceLogUser::ServiceLogUser(uid_t uid) : m_outer(t_user)
{
    t_user = uid;
}

ServiceLogUser::~ServiceLogUser()
{
    t_user = m_outer;
}

ServiceLog::ServiceLog(QString folder, QString source, std::shared_ptr<eventsink::IEventSink> sink, int stderrFd)
    : m_folder(std::move(folder)), m_source(source.toStdString()), m_sink(std::move(sink)), m_stderrFd(stderrFd),
      m_stderrIsJournal(isJournalStream(stderrFd))
{
}

eventsink::EventType ServiceLog::eventType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return eventsink::EventType::Information;
    case QtWarningMsg: return eventsink::EventType::Warning;
    case QtCriticalMsg:
    case QtFatalMsg: return eventsink::EventType::Error;
    case QtInfoMsg: return eventsink::EventType::Success;
    }
    return eventsink::EventType::Information;
}

std::string ServiceLog::rawData(const QMessageLogContext& context)
{
    // The context's pointers can be null, hence the empty fallbacks. One arg call fills all places
    // in a single pass, so a "%4" inside a function name stays as it is.
    const QString text = QStringLiteral("CATEGORY: %1\nFILE: %2\nFUNCTION: %3\nLINE: %4\nVERSION: %5")
                             .arg(QString::fromUtf8(context.category ? context.category : ""),
                                  QString::fromUtf8(context.file ? context.file : ""),
                                  QString::fromUtf8(context.function ? context.function : ""),
                                  QString::number(context.line), QString::number(context.version));
    return text.toStdString();
}

void ServiceLog::writeStderr(const QByteArray& line) const
{
    const QByteArray out = line + '\n';
    const char* p = out.constData();
    qsizetype left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(m_stderrFd, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

void ServiceLog::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A ServiceLogUser scope wins over the attribution callback. No user means the service's own
    // line; uid 0 is known but neither cut nor limited.
    const std::optional<uid_t> who = t_user ? t_user : m_who ? m_who() : std::nullopt;
    const std::string raw = rawData(context);
    const bool users = who && *who != 0;
    QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
    if (users && line.size() > kMaxUserLine) {
        // Cut at a character's start, and marked as cut.
        qsizetype at = kMaxUserLine - 3;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. The cut starts at 1021 and moves
        // back to the character's first byte, so the line with its three dots is at most 1024
        // bytes.
        while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            --at;
        line.truncate(at);
        line += "...";
    }
    if (users && !admit(*who, eventType(type), raw, line.size() + 1))
        return;
    // Lines with no user are kept until markStarted; one that would pass the limit is skipped. The
    // lock must end with this block, as emitLine takes the same non-recursive mutex.
    if (!who) {
        QMutexLocker guard(&m_fileLock);
        if (!m_started && m_start.size() + line.size() + 1 <= kMaxStartBytes)
            m_start += line + '\n';
    }
    emitLine(eventType(type), line, raw);
}

void ServiceLog::markStarted()
{
    QMutexLocker guard(&m_fileLock);
    m_started = true;
}

bool ServiceLog::admit(uid_t uid, eventsink::EventType type, const std::string& raw, qint64 bytes)
{
    quint64 dropped = 0;
    bool admitted = false;
    {
        QMutexLocker guard(&m_rateLock);
        if (!m_now) {
            static QElapsedTimer clock;
            if (!clock.isValid())
                clock.start();
            m_now = [] { return clock.elapsed(); };
        }
        const qint64 now = m_now();
        auto [it, fresh] = m_buckets.try_emplace(uid);
        Bucket& b = it->second;
        if (fresh) {
            b.at = now;
            b.noted = now;
            b.budget = m_budgets ? m_budgets(uid) : nullptr;
        }
        // Refills by the time passed, up to the burst: 50 ms bring 50 * 20 / 1000 = 1 token, and
        // an empty bucket is full after 10 seconds.
        b.tokens = qMin(kBurst, b.tokens + double(now - b.at) * kPerSecond / 1000.0);
        b.at = now;
        // The token is tested first, so a line over the rate takes no bytes from the budget. A
        // null budget sets no byte limit.
        admitted = b.tokens >= 1 && (!b.budget || b.budget->take(&b.budget->serviceLog, bytes));
        if (admitted)
            b.tokens -= 1;
        else
            ++b.dropped;
        // A user who keeps flooding is told about at most every kNoteEveryMs, in one line.
        if (admitted || now - b.noted >= kNoteEveryMs) {
            dropped = b.dropped;
            b.dropped = 0;
            b.noted = now;
        }
    }
    // The note goes straight to emitLine, so it costs no token. It stands before the line just
    // admitted, which handle emits after this returns.
    if (dropped > 0)
        emitLine(type, QStringLiteral("Dropped %1 log lines caused by uid %2 (too many)").arg(dropped).arg(uid).toUtf8(), raw);
    return admitted;
}

void ServiceLog::emitLine(eventsink::EventType type, const QByteArray& utf8, const std::string& raw)
{
    QByteArray failure;
    {
        QMutexLocker guard(&m_fileLock);
        if (!m_openTried) {
            // One attempt per process: a folder without write access stays without a file.
            m_openTried = true;
            m_file.setFileName(m_folder + QStringLiteral("/log.txt"));
            // Unbuffered: a write the disk refuses fails here, not in a buffer that grows.
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
                m_file.setFileName(QString());
        }
        // With a limit of 16777216, a file of 16777200 bytes and a line of 20 plus its newline
        // make 16777221, so the file is moved first. An empty file takes a line of any length.
        if (m_file.isOpen() && m_file.size() + utf8.size() + 1 > m_maxFileBytes && m_file.size() > 0) {
            // The full file is kept as the one before; its predecessor goes.
            const QString name = m_file.fileName(), previous = name + QStringLiteral(".1");
            m_file.close();
            QFile::remove(previous);
            QFile::rename(name, previous);
            m_file.setFileName(name);
            // If this fails, the file stays closed for the rest of the process, as m_openTried is
            // already set; lines then go only to the sink and standard error.
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
                m_file.setFileName(QString());
            // The service's start stays in the log however much followed it.
            if (m_file.isOpen() && m_started && !m_start.isEmpty())
                m_file.write("The service's start, from an earlier file:\n" + m_start);
        }
        if (m_file.isOpen()) {
            QByteArray out;
            // Note and line go in one write, and the count is reset only on success, so a failed
            // note is tried again with the next line.
            if (m_lostLines > 0)
                out = QStringLiteral("%1 log lines could not be written to this file").arg(m_lostLines).toUtf8() + '\n';
            out += utf8 + '\n';
            const bool written = m_file.write(out) == out.size() && m_file.flush();
            if (written) {
                m_lostLines = 0;
            } else {
                // A full disk: the line is counted, the loss is told elsewhere once, and the
                // file says how many it missed when it takes lines again.
                if (m_lostLines == 0)
                    failure = QStringLiteral("The service log %1 cannot be written: %2")
                                  .arg(m_file.fileName(), m_file.errorString())
                                  .toUtf8();
                ++m_lostLines;
                m_file.unsetError();
            }
        }
    }
    // Runs after m_fileLock is released, so a slow sink does not hold up other threads' file
    // writes. The failure text exists only for the first loss in a row and goes out first.
    for (const QByteArray& line : {failure, utf8}) {
        if (line.isEmpty())
            continue;
        // Where standard error is the journal, the event log's line (which reaches the journal
        // too) is the one copy; standard error takes it only when the event log cannot.
        const bool reported =
            m_sink && m_sink->report(m_source, line == failure ? eventsink::EventType::Error : type, line.toStdString(), raw);
        if (!reported || !m_stderrIsJournal)
            writeStderr(line);
    }
}

namespace {
QMutex g_setupLock;
QString g_folder;
std::shared_ptr<eventsink::IEventSink> g_sink;

// Built once, by whichever call comes first, serviceLogStarted and setServiceLogAttribution
// included. Folder, name and sink are read then; later changes to them do not reach this log.
ServiceLog& processLog()
{
    static ServiceLog log([] {
        QMutexLocker guard(&g_setupLock);
        return g_folder;
    }(),
                          QCoreApplication::applicationName().isEmpty() ? QStringLiteral("OrvaneVpnService")
                                                                        : QCoreApplication::applicationName(),
                          [] {
                              QMutexLocker guard(&g_setupLock);
                              return g_sink ? g_sink : std::make_shared<eventsink::SyslogEventSink>();
                          }());
    return log;
}
} // namespace

void setServiceLogFolder(const QString& folder)
{
    QMutexLocker guard(&g_setupLock);
    g_folder = folder;
}

QString serviceLogFolder()
{
    QMutexLocker guard(&g_setupLock);
    return g_folder;
}

void setServiceEventSink(std::shared_ptr<eventsink::IEventSink> sink)
{
    QMutexLocker guard(&g_setupLock);
    g_sink = std::move(sink);
}

void ServiceLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    processLog().handle(type, context, message);
}

void serviceLogStarted()
{
    processLog().markStarted();
}

void setServiceLogAttribution(std::function<std::optional<uid_t>()> who)
{
    processLog().setAttribution(std::move(who));
}

/*
 * Runs a service's life around a Qt event loop: the command line is parsed on construction, exec()
 * then sets up logging, the application object and signal handling, and the start handler runs as
 * the loop's first work. Signals reach the loop as bytes in a pipe, so the stop handler runs as
 * ordinary code. State changes are reported to systemd when that back end was chosen, and the exit
 * code travels out through QCoreApplication::exit().
 */
#include "service_host/service_host.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <optional>
#include <utility>

namespace svc {

namespace {
// Shared by the whole process, since a signal handler gets no object: exec() opens it and sets it
// back to -1 at the end, so only one exec() may run at a time.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work is allowed here, so the handler just writes a byte. errno is
// restored because the signal may interrupt code that is about to read it.
void onSignal(int signo)
{
    const int saved = errno;
    const char byte = char(signo);
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// systemd's notify socket as $NOTIFY_SOCKET names it: a path, or "@name" in the abstract
// namespace. Empty when it names none (or one too long for an address).
std::optional<std::pair<sockaddr_un, socklen_t>> notifyAddress(const QByteArray& name)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.size() < 2 || (name[0] != '/' && name[0] != '@') || size_t(name.size()) >= sizeof addr.sun_path)
        return std::nullopt;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';
    // In the abstract namespace each counted byte belongs to the name, so no terminator is added;
    // a path includes its zero. With the field at offset 2, "@ab" gives 2 + 3 = 5 and "/ab" gives
    // 2 + 3 + 1 = 6.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()) + (name[0] == '/' ? 1 : 0));
    return std::make_pair(addr, length);
}
} // namespace

Options parseOptions(const QStringList& arguments)
{
    Options o;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--backend") || a == QLatin1String("-b")) {
            if (i + 1 >= arguments.size()) {
                o.error = QStringLiteral("--backend needs a value (systemd or standard)");
                return o;
            }
            // The next argument is taken as the value whatever it looks like: "-b --terminal" ends
            // as an unknown back end, not as terminal mode.
            const QString name = arguments[++i];
            if (name == QLatin1String("systemd"))
                o.backend = Backend::Systemd;
            else if (name == QLatin1String("standard") || name == QLatin1String("windows"))
                o.backend = Backend::Standard;
            else {
                o.error = QStringLiteral("Unknown back end \"%1\" (systemd or standard)").arg(name);
                return o;
            }
        } else if (a == QLatin1String("--terminal") || a == QLatin1String("-t")) {
            o.terminal = true;
        } else {
            o.extra << a;
        }
    }
    return o;
}

Service::Service(int& argc, char** argv) : m_argc(argc), m_argv(argv)
{
    // Only this process tells systemd its state: no program it starts inherits the socket (from
    // any other pid systemd logs a warning for each message).
    if (const char* notify = std::getenv("NOTIFY_SOCKET")) {
        // The assignment copies the text, which must happen before the variable is removed from
        // the environment.
        m_notifySocket = notify;
        ::unsetenv("NOTIFY_SOCKET");
    }
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    m_options = parseOptions(args);
    const QString self = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
    m_programFolder = QFileInfo(QDir::current(), self).absolutePath();
}

Service::~Service() = default;

void Service::notifySystemd(const char* state) const
{
    if (m_options.backend != Backend::Systemd)
        return;
    const auto address = notifyAddress(m_notifySocket);
    if (!address)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // A failed send is only printed: the service runs on without the notification.
    if (::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address->first),
                 address->second) < 0)
        std::fprintf(stderr, "Cannot tell systemd %s: %s\n", state, std::strerror(errno));
    ::close(fd);
}

int Service::exec()
{
    if (!m_options.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", m_options.error.toLocal8Bit().constData());
        if (!m_usage.isEmpty())
            std::fprintf(stderr, "%s\n", m_usage.toLocal8Bit().constData());
        return kExitUsage;
    }
    if (!m_options.terminal)
        prepareLogging(m_programFolder);
    m_app = std::make_unique<QCoreApplication>(m_argc, m_argv);

    // Both ends must be non-blocking: a full pipe must not hang the signal handler, and the read
    // loop below ends only when read() fails on the empty pipe.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pipe2");
        return kExitStartFailed;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, m_app.get(), [this] {
        char byte;
        // Empties the pipe, so several signals that arrived together lead to one stop request.
        while (::read(g_signalPipe[0], &byte, 1) == 1) {
        }
        stopRequested();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // The start handler has to run inside the loop, because QCoreApplication::exit() has no effect
    // before exec() has begun.
    QTimer::singleShot(0, m_app.get(), [this] { startRequested(); });
    // After the loop the default signal actions come back before the pipe is closed, so that a
    // late signal is not written to a closed descriptor.
    const int code = m_app->exec();

    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return code;
}

void Service::startRequested()
{
    const CommandResult r = onStart();
    if (r != CommandResult::Pending)
        reportStartResult(r);
}

// Pending changes nothing, so the handler must call this again with the final result; only
// Completed sets m_started, which stopRequested() needs to run onStop().
void Service::reportStartResult(CommandResult result)
{
    switch (result) {
    case CommandResult::Completed:
        m_started = true;
        notifySystemd("READY=1");
        break;
    case CommandResult::Pending:
        break;
    case CommandResult::Failed:
        notifySystemd("STATUS=Start failed");
        QCoreApplication::exit(kExitStartFailed);
        break;
    case CommandResult::Exit:
        QCoreApplication::exit(0);
        break;
    }
}

void Service::stopRequested()
{
    if (m_stopping)
        return;
    m_stopping = true;
    notifySystemd("STOPPING=1");
    int exitCode = 0;
    // The stop handler is skipped if the start never completed, and the code stays 0. A handler
    // that fails without setting a code gives 1, while one that set 5 keeps 5.
    if (m_started && onStop(exitCode) == CommandResult::Failed && exitCode == 0)
        exitCode = kExitStartFailed;
    QCoreApplication::exit(exitCode);
}

} // namespace svc

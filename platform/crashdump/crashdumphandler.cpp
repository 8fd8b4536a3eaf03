#include "crashdumphandler.h"

#include <QDir>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kPathMax = 4096;

// Everything the handler touches is prepared in advance: it may only use async-signal-safe calls.
char g_dumpFile[kPathMax];
// The folder is held open from the moment it is set: at crash time the dump is made inside
// that very folder, even if its name has since been moved or replaced by a link.
int g_dirFd = -1;
char g_dumpName[64];
std::atomic<bool> g_armed{false};
alignas(16) char g_altStack[64 * 1024];

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void writeText(int fd, const char* text)
{
    std::size_t len = std::strlen(text);
    while (len > 0) {
        const ssize_t n = ::write(fd, text, len);
        if (n <= 0)
            return;
        text += n;
        len -= std::size_t(n);
    }
}

void writeNumber(int fd, long value)
{
    char buf[24];
    char* p = buf + sizeof buf;
    *--p = '\0';
    const bool negative = value < 0;
    unsigned long v = negative ? 0UL - (unsigned long)value : (unsigned long)value;
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        *--p = '-';
    writeText(fd, p);
}

void onFatalSignal(int sig, siginfo_t* info, void*)
{
    if (g_armed.exchange(false)) {
        const int fd = ::openat(g_dirFd, g_dumpName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeText(fd, "signal: ");
            writeNumber(fd, sig);
            writeText(fd, " (");
            writeText(fd, signalName(sig));
            writeText(fd, ")\npid: ");
            writeNumber(fd, long(::getpid()));
            writeText(fd, "\naddress: ");
            writeNumber(fd, info ? long(reinterpret_cast<std::intptr_t>(info->si_addr)) : 0L);
            writeText(fd, "\nbacktrace:\n");
            void* frames[64];
            const int n = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, n, fd);
            ::close(fd);
        }
    }
    // The handler was installed with SA_RESETHAND: raising again gets the default action.
    ::raise(sig);
}

void installHandlers()
{
    // backtrace() loads libgcc on its first call, which is not safe inside a handler.
    void* warm[1];
    ::backtrace(warm, 1);

    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa{};
    sa.sa_sigaction = onFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

} // namespace

CrashDumpHandler* CrashDumpHandler::instance()
{
    static CrashDumpHandler handler;
    return &handler;
}

int CrashDumpHandler::openFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return -1;
    return ::open(QFile::encodeName(QDir(folder).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool CrashDumpHandler::useFolder(const QString& folder, int fd)
{
    static const bool installed = (installHandlers(), true);
    (void)installed;
    g_armed = false;
    if (g_dirFd >= 0) {
        ::close(g_dirFd);
        g_dirFd = -1;
    }
    m_folder = folder;
    if (fd < 0)
        return false;
    const QByteArray name = (QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".dmp")).toLatin1();
    const QByteArray file = QFile::encodeName(QDir(folder).absoluteFilePath(QString::fromLatin1(name)));
    if (std::size_t(file.size()) >= kPathMax) {
        ::close(fd);
        return false;
    }
    g_dirFd = fd;
    std::memcpy(g_dumpName, name.constData(), std::size_t(name.size()) + 1);
    std::memcpy(g_dumpFile, file.constData(), std::size_t(file.size()) + 1);
    g_armed = true;
    return true;
}

bool CrashDumpHandler::setDumpPath(const QString& folder)
{
    return useFolder(folder, openFolder(folder));
}

QString CrashDumpHandler::nextDumpFile() const
{
    return g_armed ? QFile::decodeName(g_dumpFile) : QString();
}

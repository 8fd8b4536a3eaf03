#include "correctness_check.h"


#include "append_file.h"
#include "as_user.h"

#include "service_paths.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <dlfcn.h>

namespace {
QMutex g_lock;
SelfTestFunction g_override = nullptr;

// The module stays loaded for the rest of the process once found: the engine keeps state
// that OpenSSL may refer to.
SelfTestFunction engineSelfTest(QString* error)
{
    QMutexLocker guard(&g_lock);
    if (g_override)
        return g_override;
    static QString loadedPath;
    static SelfTestFunction loaded = nullptr;
    const QString path = servicepaths::enginePath();
    if (loaded && loadedPath == path)
        return loaded;
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    auto fn = reinterpret_cast<SelfTestFunction>(::dlsym(module, "crypto_self_test_buff"));
    if (!fn) {
        *error = QStringLiteral("%1 has no crypto_self_test_buff").arg(path);
        return nullptr;
    }
    loaded = fn;
    loadedPath = path;
    return fn;
}
} // namespace

void setSelfTestFunction(SelfTestFunction fn)
{
    QMutexLocker guard(&g_lock);
    g_override = fn;
}

namespace {
int runSelfTestNow(QByteArray* report)
{
    QString error;
    const SelfTestFunction selfTest = engineSelfTest(&error);
    if (!selfTest) {
        // A check that cannot run must not pass: say why in the file the user will read.
        const QString line = QStringLiteral("Correctness check could not load the engine: %1\n").arg(error);
        qCritical().noquote() << line.trimmed();
        *report = line.toUtf8();
        return kCheckEngineUnavailable;
    }
    char* text = nullptr;
    int length = 0;
    const int result = selfTest(&text, &length);
    *report = text && length > 0 ? QByteArray(text, length) : QByteArray();
    std::free(text);
    return result;
}

// One self-test at a time in the process, its report shared by every caller that asked
// before it began. Many starts at once then cost the CPU of one run, not one run each,
// while each caller still gets a run that began after it asked. The report is the engine's
// known answers, the same for everyone, so sharing it tells no caller anything of another.
struct SharedRun {
    std::mutex lock;
    std::condition_variable done;
    bool running = false;
    quint64 begun = 0;    // runs begun so far
    quint64 finished = 0; // runs finished so far; `result` and `report` are the last one's
    int waiting = 0;
    int result = 0;
    QByteArray report;
    // The run goes at the best priority of those waiting for it: a light user's start that
    // waits on a run a busy user's worker began must not wait at that worker's priority.
    std::multiset<int> waitingNice;
    pid_t runner = 0;
    int runnerNice = 0;
};
SharedRun g_run;

pid_t threadId() { return pid_t(::syscall(SYS_gettid)); }

int niceOf(pid_t thread)
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
    return errno == 0 ? nice : 0;
}

// Under g_run.lock, while a run goes: at `nice` at least.
void hurryRun(int nice)
{
    if (g_run.running && nice < g_run.runnerNice && ::setpriority(PRIO_PROCESS, id_t(g_run.runner), nice) == 0)
        g_run.runnerNice = nice;
}
} // namespace

int runSelfTest(QByteArray* report)
{
    // Work still queued when the service stops is dropped, not run.
    if (userWorkStopped())
        return kCheckEngineUnavailable;
    std::unique_lock<std::mutex> guard(g_run.lock);
    // The first run to begin from now on is this caller's.
    const quint64 mine = g_run.begun + 1;
    const pid_t self = threadId();
    const int ownNice = niceOf(self);
    while (g_run.finished < mine) {
        if (!g_run.running) {
            g_run.running = true;
            ++g_run.begun;
            g_run.runner = self;
            g_run.runnerNice = ownNice;
            if (!g_run.waitingNice.empty())
                hurryRun(*g_run.waitingNice.begin());
            guard.unlock();
            QByteArray made;
            int result = kCheckEngineUnavailable;
            try {
                result = runSelfTestNow(&made);
            } catch (...) {
                guard.lock();
                if (g_run.runnerNice != ownNice)
                    ::setpriority(PRIO_PROCESS, id_t(self), ownNice);
                g_run.running = false;
                --g_run.begun;
                g_run.done.notify_all();
                throw;
            }
            guard.lock();
            // Back to what its worker set, which the worker counts on.
            if (g_run.runnerNice != ownNice)
                ::setpriority(PRIO_PROCESS, id_t(self), ownNice);
            g_run.running = false;
            g_run.finished = g_run.begun;
            g_run.result = result;
            g_run.report = made;
            g_run.done.notify_all();
            break;
        }
        ++g_run.waiting;
        const auto nice = g_run.waitingNice.insert(ownNice);
        hurryRun(ownNice);
        g_run.done.wait(guard);
        g_run.waitingNice.erase(nice);
        --g_run.waiting;
    }
    *report = g_run.report;
    return g_run.result;
}

int selfTestsWaiting()
{
    std::lock_guard<std::mutex> guard(g_run.lock);
    return g_run.waiting;
}

int runCorrectnessCheck(const QString& path)
{
    QFile file;
    if (!openForAppend(file, path)) {
        qCritical() << QStringLiteral("Failed to open %1 file").arg(path);
        return kCheckFileNotOpened;
    }
    QByteArray report;
    const int result = runSelfTest(&report);
    file.write(report);
    file.close();
    return result;
}

#include "correctness_check.h"


#include "append_file.h"
#include "as_user.h"
#include "no_room.h"

#include "service_paths.h"
#include "user_work.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <future>
#include <thread>
#include <utility>
#include <vector>
#include <cstdlib>
#include <mutex>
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

// The self-test runs on threads of the service's own, two runs at most at a time, each run's
// report shared by every caller that asked before it began. Many starts at once then cost the
// CPU of two runs, not one run each, while each caller still gets a run that began after it
// asked. The report is the engine's known answers, the same for everyone, so sharing it tells
// no caller anything of another. Callers wait holding no worker, and a run is no user's work:
// its time is charged to none of them.
struct SharedRun {
    struct Request {
        int nice;
        SelfTestDone done;
    };
    // Two runs may go at once: a caller who asks while one is under way waits for a run of
    // her own to end, not for that one to end first.
    static constexpr int kRunners = 2;
    struct Runner {
        pid_t thread = 0;
        bool made = false; // its thread runs
        bool running = false;
        int nice = 0; // while running
    };
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Request> pending; // asked since the last run began
    Runner runners[kRunners];
};
// Never destroyed: its threads may still wait on it as the process ends.
SharedRun& g_run = *new SharedRun;

pid_t threadId() { return pid_t(::syscall(SYS_gettid)); }

int niceOf(pid_t thread)
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(thread));
    return errno == 0 ? nice : 0;
}

void setNice(SharedRun::Runner& r, int nice)
{
    if (::setpriority(PRIO_PROCESS, id_t(r.thread), nice) == 0)
        r.nice = nice;
}

void runner(SharedRun::Runner& self)
{
    std::unique_lock<std::mutex> guard(g_run.lock);
    self.thread = threadId();
    for (;;) {
        g_run.wake.wait(guard, [] { return !g_run.pending.empty(); });
        std::vector<SharedRun::Request> batch;
        batch.swap(g_run.pending);
        // At the best priority of those waiting for it (a light user's start must not wait at a
        // busy user's priority).
        int nice = UserWork::kWorkerNice;
        for (const auto& r : batch)
            nice = std::min(nice, r.nice);
        setNice(self, nice);
        self.running = true;
        guard.unlock();
        QByteArray report;
        int result = kCheckEngineUnavailable;
        if (!userWorkStopped()) {
            try {
                result = runSelfTestNow(&report);
            } catch (...) {
                report.clear();
            }
        }
        for (auto& r : batch)
            r.done(result, report);
        batch.clear();
        guard.lock();
        self.running = false;
    }
}
} // namespace

void requestSelfTest(int nice, SelfTestDone done)
{
    // Work still queued when the service stops is dropped, not run.
    if (userWorkStopped())
        return done(kCheckEngineUnavailable, QByteArray());
    std::unique_lock<std::mutex> guard(g_run.lock);
    // Made when first needed, and made again later where the machine had no room for one.
    bool any = false;
    for (SharedRun::Runner& r : g_run.runners) {
        if (!r.made)
            r.made = noroom::startDetached([&r] { runner(r); }); // lasts as long as the process
        any = any || r.made;
    }
    if (!any) {
        guard.unlock();
        const QString line = QStringLiteral("Correctness check could not run: %1\n").arg(noroom::reason());
        qWarning().noquote() << line.trimmed();
        return done(kCheckNoRoom, line.toUtf8());
    }
    g_run.pending.push_back({nice, std::move(done)});
    // With every runner busy, the next run begins when one of them ends: they go at her
    // priority meanwhile.
    if (std::all_of(std::begin(g_run.runners), std::end(g_run.runners), [](const auto& r) { return r.running; }))
        for (SharedRun::Runner& r : g_run.runners)
            if (nice < r.nice)
                setNice(r, nice);
    g_run.wake.notify_one();
}

int runSelfTest(QByteArray* report)
{
    std::promise<std::pair<int, QByteArray>> answer;
    std::future<std::pair<int, QByteArray>> got = answer.get_future();
    requestSelfTest(niceOf(threadId()), [&answer](int result, const QByteArray& made) { answer.set_value({result, made}); });
    auto [result, made] = got.get();
    *report = made;
    return result;
}

int selfTestsWaiting()
{
    std::lock_guard<std::mutex> guard(g_run.lock);
    return int(g_run.pending.size());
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

#include "user_work.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <system_error>
#include <algorithm>
#include <condition_variable>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct UserWork::Core {
    struct Entry {
        quint64 serial = 0;
        uid_t user = 0;
        Kind kind = Kind::Answer;
        qint64 bytes = 0;
        Job job;
        std::function<void()> dropped;
        bool running = false;
        bool abandoned = false; // its ticket went while it ran, or before its result came back
    };
    struct Counts {
        int starts = 0;
        int answers = 0;
        qint64 bytes = 0;
        int& of(Kind kind) { return kind == Kind::Start ? starts : answers; }
    };

    Core(int threads, Limits l) : limits(l), maxThreads(std::max(1, threads)) {}

    // Takes a waiting entry off the books (under the lock); its job is returned, to be freed
    // outside the lock.
    Job forget(const std::shared_ptr<Entry>& e)
    {
        Counts& c = counts[e->user];
        --c.of(e->kind);
        c.bytes -= e->bytes;
        if (c.starts == 0 && c.answers == 0)
            counts.erase(e->user);
        live.erase(e->serial);
        return std::move(e->job);
    }

    // A job has ended (run, or waited and given up): its user's books and turn.
    void finish(Entry& e)
    {
        busy.erase(e.user);
        parked.erase(e.user);
        e.running = false;
        Counts& c = counts[e.user];
        --c.of(e.kind);
        c.bytes -= e.bytes;
        if (c.starts == 0 && c.answers == 0)
            counts.erase(e.user);
        // Her next job waits behind every other user's.
        if (waiting.count(e.user) != 0) {
            turns.push_back(e.user);
            wake.notify_all();
        }
    }

    const Limits limits;
    const int maxThreads;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<quint64, std::shared_ptr<Entry>> live; // waiting, running, or its result on the way
    std::map<uid_t, std::deque<std::shared_ptr<Entry>>> waiting;
    std::deque<uid_t> turns; // users with work waiting and none running, first come first
    // The workers' CPU time each user's jobs took lately (halved every kUsageHalfLife): the user
    // who used least goes first, so one who starts now and then is not queued behind users
    // who keep the workers busy.
    struct Usage {
        double ms = 0;
        std::chrono::steady_clock::time_point at;
    };
    static constexpr std::chrono::seconds kUsageHalfLife{10};
    std::map<uid_t, Usage> usage;
    qint64 usedLately(uid_t user, std::chrono::steady_clock::time_point now) const
    {
        const auto it = usage.find(user);
        if (it == usage.end())
            return 0;
        const double halves = std::chrono::duration<double>(now - it->second.at) / kUsageHalfLife;
        return qint64(it->second.ms * std::exp2(-halves));
    }
    void addUsage(uid_t user, double ms)
    {
        const auto now = std::chrono::steady_clock::now();
        const double lately = double(usedLately(user, now));
        if (lately + ms < 1)
            usage.erase(user);
        else
            usage[user] = {lately + ms, now};
    }
    // Whether `user` used less than half what the users on a worker or waiting for one used on
    // average, and has no other job waiting. A user whose job waits for an answer (a late file)
    // asks nothing of the workers meanwhile: her little use would make every steady user look
    // busy. A user who sends many jobs at once does not start now and then, however little her
    // first ones took.
    bool light(uid_t user, std::chrono::steady_clock::time_point now) const
    {
        if (const auto queue = waiting.find(user); queue != waiting.end() && queue->second.size() > 1)
            return false;
        qint64 total = 0, users = 0;
        for (uid_t u : turns) {
            total += usedLately(u, now);
            ++users;
        }
        for (uid_t u : busy)
            if (parked.count(u) == 0) {
                total += usedLately(u, now);
                ++users;
            }
        return users <= 1 || total == 0 || 2 * usedLately(user, now) * users < total;
    }
    // The next user to serve: least used lately, the first come among equals. The spare worker
    // takes only a light one, the least used of those: a user who starts now and then never
    // waits for a worker to come free, also while newcomers who sent many jobs at once have
    // used less than she has.
    std::deque<uid_t>::iterator nextTurn(bool spare)
    {
        const auto now = std::chrono::steady_clock::now();
        auto best = turns.end();
        qint64 least = 0;
        for (auto it = turns.begin(); it != turns.end(); ++it) {
            const qint64 used = usedLately(*it, now);
            if ((best == turns.end() || used < least) && (!spare || light(*it, now))) {
                least = used;
                best = it;
                if (least == 0)
                    break;
            }
        }
        return best;
    }
    std::set<uid_t> busy;    // users with a job running
    std::set<uid_t> parked;  // of those, the ones whose job waits for an answer, on no worker
    std::map<uid_t, Counts> counts;
    std::vector<std::thread> threads;
    int idle = 0;
    bool spareMade = false;
    bool stopping = false;
    // Results on their way to the queue's thread, handed over one a turn of its event loop:
    // many jobs ending at once must not hold that thread for all of their results in one go.
    // They go in the users' turns: the next is that of the user served longest ago, so that
    // one whose many jobs end together does not hold up another's one result.
    std::deque<std::pair<quint64, std::function<void()>>> results;
    std::map<uid_t, quint64> lastDelivered; // of the users with results on their way
    quint64 deliveries = 0;
    bool drainPosted = false;
    quint64 nextSerial = 1;
    QObject* home = nullptr; // on the thread that made the queue: results are handed back there
};

// The Deliver of a job that waits; the workers tell it by its type.
struct UserWork::Waiting {
    std::function<void(Resume)> start;
    void operator()() const {}
};

namespace {

// Hands the step it is given to `onResume` once, or no step when its last copy goes uncalled:
// a job that waits always ends.
UserWork::Resume resumeOnce(std::function<void(UserWork::Job)> onResume)
{
    struct Once {
        std::function<void(UserWork::Job)> onResume;
        std::atomic<bool> done{false};
        void operator()(UserWork::Job next)
        {
            if (!done.exchange(true))
                onResume(std::move(next));
        }
        ~Once()
        {
            if (!done.exchange(true))
                onResume(nullptr);
        }
    };
    auto once = std::make_shared<Once>();
    once->onResume = std::move(onResume);
    return [once](UserWork::Job next) { (*once)(std::move(next)); };
}

} // namespace

UserWork::Deliver UserWork::wait(std::function<void(Resume)> start)
{
    return Waiting{std::move(start)};
}

UserWork::Deliver UserWork::runHere(Job job)
{
    Deliver result = job ? job() : Deliver();
    while (Waiting* waiting = result.target<Waiting>()) {
        auto start = std::move(waiting->start);
        result = nullptr;
        auto next = std::make_shared<std::promise<Job>>();
        std::future<Job> step = next->get_future();
        start(resumeOnce([next](Job j) { next->set_value(std::move(j)); }));
        start = nullptr;
        Job j = step.get();
        if (!j)
            return {};
        result = j();
    }
    return result;
}

int UserWork::defaultThreads()
{
    return std::clamp(QThread::idealThreadCount(), 4, 8);
}

std::shared_ptr<UserWork> UserWork::create(int threads, Limits limits)
{
    return std::shared_ptr<UserWork>(new UserWork(threads, limits));
}

UserWork::UserWork(int threads, Limits limits) : d(std::make_unique<Core>(threads, limits))
{
    d->home = new QObject;
}

UserWork::~UserWork()
{
    std::vector<std::thread> threads;
    std::vector<Job> freed;
    std::deque<std::pair<quint64, std::function<void()>>> undelivered;
    {
        std::lock_guard guard(d->lock);
        d->stopping = true;
        undelivered = std::move(d->results);
        for (auto& [user, queue] : d->waiting)
            for (const auto& e : queue)
                freed.push_back(std::move(e->job));
        d->waiting.clear();
        d->turns.clear();
        threads = std::move(d->threads);
    }
    d->wake.notify_all();
    freed.clear();
    for (std::thread& t : threads)
        t.join();
    // Results still on their way find no queue; the object they were sent to goes once they
    // have been handed to it.
    if (d->home)
        d->home->deleteLater();
}

UserWork::Ticket::Ticket(Ticket&& other) noexcept
    : m_work(std::move(other.m_work)), m_serial(std::exchange(other.m_serial, 0))
{
}

UserWork::Ticket& UserWork::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        reset();
        m_work = std::move(other.m_work);
        m_serial = std::exchange(other.m_serial, 0);
    }
    return *this;
}

UserWork::Ticket::~Ticket()
{
    reset();
}

void UserWork::Ticket::reset()
{
    if (const quint64 serial = std::exchange(m_serial, 0))
        if (const auto work = m_work.lock())
            work->cancel(serial, false, nullptr);
    m_work.reset();
}

bool UserWork::Ticket::dropIfWaiting()
{
    bool dropped = false;
    if (m_serial)
        if (const auto work = m_work.lock())
            work->cancel(m_serial, true, &dropped);
    if (dropped) {
        m_serial = 0;
        m_work.reset();
    }
    return dropped;
}

void UserWork::cancel(quint64 serial, bool onlyWaiting, bool* dropped)
{
    Job freed;
    {
        std::lock_guard guard(d->lock);
        const auto it = d->live.find(serial);
        if (it == d->live.end())
            return;
        const std::shared_ptr<Core::Entry> e = it->second;
        if (!e->running && !e->abandoned) {
            auto queue = d->waiting.find(e->user);
            if (queue != d->waiting.end() && std::erase(queue->second, e) > 0) {
                if (queue->second.empty()) {
                    d->waiting.erase(queue);
                    std::erase(d->turns, e->user);
                }
                freed = d->forget(e);
                if (dropped)
                    *dropped = true;
                return;
            }
        }
        if (!onlyWaiting)
            e->abandoned = true;
    }
}

UserWork::Ticket UserWork::submit(uid_t user, Kind kind, qint64 bytes, Job job, std::function<void()> dropped,
                                  Refusal* why)
{
    if (why)
        *why = Refusal::None;
    Job freed; // a refused job goes after the lock
    std::lock_guard guard(d->lock);
    Core::Counts& c = d->counts[user];
    const int limit = kind == Kind::Start ? d->limits.starts : d->limits.answers;
    const Refusal refusal = d->stopping || c.of(kind) >= limit ? Refusal::Count
                            : c.bytes + bytes > d->limits.bytes ? Refusal::Bytes
                                                                : Refusal::None;
    if (refusal != Refusal::None) {
        if (c.starts == 0 && c.answers == 0)
            d->counts.erase(user);
        if (why)
            *why = refusal;
        return {};
    }
    ++c.of(kind);
    c.bytes += bytes;
    auto e = std::make_shared<Core::Entry>();
    e->serial = d->nextSerial++;
    e->user = user;
    e->kind = kind;
    e->bytes = bytes;
    e->job = std::move(job);
    e->dropped = std::move(dropped);
    d->live[e->serial] = e;
    d->waiting[user].push_back(e);
    if (d->busy.count(user) == 0 && std::find(d->turns.begin(), d->turns.end(), user) == d->turns.end())
        d->turns.push_back(user);
    if (!addWorker()) {
        // No worker to run it, and none could be started: refused now, not left waiting.
        auto queue = d->waiting.find(user);
        std::erase(queue->second, e);
        if (queue->second.empty()) {
            d->waiting.erase(queue);
            std::erase(d->turns, user);
        }
        e->dropped = nullptr;
        freed = d->forget(e);
        if (why)
            *why = Refusal::NoRoom;
        return {};
    }
    d->wake.notify_all();
    return Ticket(weak_from_this(), e->serial);
}

bool UserWork::addWorker()
{
    // One worker more than the count, for users who use the workers little (see nextTurn).
    // Where the machine has no room for a thread, the next job tries again.
    if (!d->spareMade && d->maxThreads > 1)
        d->spareMade = startWorker(true);
    // A worker that has been woken still counts as idle until it takes its turn: one more
    // whenever more users wait than idle workers could take, or the second of two jobs sent at
    // once waits for the first to end (a read that hangs until its deadline) below the count.
    if (d->idle < int(d->turns.size()) && int(d->threads.size()) < d->maxThreads + int(d->spareMade))
        startWorker(false);
    // The spare takes only light users' turns: one other worker must run.
    return int(d->threads.size()) > int(d->spareMade);
}

bool UserWork::startWorker(bool spare)
{
    try {
        d->threads.emplace_back([this, spare] {
        // Below the serving thread: a busy worker takes only what that thread leaves.
        const id_t self = id_t(::syscall(SYS_gettid));
        int nice = kWorkerNice;
        ::setpriority(PRIO_PROCESS, self, nice);
        Core& core = *d;
        std::unique_lock guard(core.lock);
        for (;;) {
            core.idle += !spare;
            core.wake.wait(guard, [&] { return core.stopping || core.nextTurn(spare) != core.turns.end(); });
            core.idle -= !spare;
            if (core.stopping)
                return;
            const auto turn = core.nextTurn(spare);
            const uid_t owner = *turn;
            // A light user's job also goes before the busy users' jobs for the CPU: on a machine
            // of few cores the workers running theirs would otherwise share it with hers.
            const int wanted = core.light(owner, std::chrono::steady_clock::now()) ? kLightNice : kWorkerNice;
            core.turns.erase(turn);
            if (wanted != nice && ::setpriority(PRIO_PROCESS, self, wanted) == 0)
                nice = wanted;

            auto queue = core.waiting.find(owner);
            const std::shared_ptr<Core::Entry> entry = queue->second.front();
            queue->second.pop_front();
            if (queue->second.empty())
                core.waiting.erase(queue);
            entry->running = true;
            core.busy.insert(owner);
            Job job = std::move(entry->job);
            guard.unlock();

            timespec cpu0 {}, cpu1 {};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
            Deliver deliver = job();
            job = nullptr; // what the job held goes now, not with its result
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
            const double ms = double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
            if (Waiting* waiting = deliver.target<Waiting>()) {
                // The job waits: its worker takes the next user's turn, and the job stays hers
                // and running until its next step comes.
                auto start = std::move(waiting->start);
                deliver = nullptr;
                // On no worker from now until its answer (which may come before start returns).
                guard.lock();
                core.parked.insert(owner);
                guard.unlock();
                start(resumeOnce([work = weak_from_this(), serial = entry->serial](Job next) {
                    if (const auto self = work.lock())
                        self->resumeJob(serial, std::move(next));
                }));
                start = nullptr;
                guard.lock();
                core.addUsage(owner, ms);
                continue;
            }

            guard.lock();
            core.addUsage(owner, ms);
            core.finish(*entry);
            if (entry->abandoned || !deliver || !core.home) {
                core.live.erase(entry->serial);
                guard.unlock();
                deliver = nullptr;
                guard.lock();
                continue;
            }
            core.results.emplace_back(entry->serial, std::move(deliver));
            if (!std::exchange(core.drainPosted, true))
                postDrain();
        }
    });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void UserWork::resumeJob(quint64 serial, Job next)
{
    Job freed; // goes after the lock
    std::lock_guard guard(d->lock);
    const auto it = d->live.find(serial);
    if (it == d->live.end()) {
        freed = std::move(next);
        return;
    }
    const std::shared_ptr<Core::Entry> e = it->second;
    if (!next || e->abandoned || d->stopping) {
        d->finish(*e);
        d->live.erase(it);
        freed = std::move(next);
        return;
    }
    // Her next step first among her jobs, in her turn among the users'.
    e->job = std::move(next);
    e->running = false;
    d->busy.erase(e->user);
    d->parked.erase(e->user);
    d->waiting[e->user].push_front(e);
    if (std::find(d->turns.begin(), d->turns.end(), e->user) == d->turns.end())
        d->turns.push_back(e->user);
    addWorker();
    d->wake.notify_all();
}

void UserWork::postDrain()
{
    QMetaObject::invokeMethod(
        d->home,
        [work = weak_from_this()] {
            if (const auto self = work.lock())
                self->deliverOne();
        },
        Qt::QueuedConnection);
}

void UserWork::deliverOne()
{
    std::function<void()> deliver;
    {
        std::lock_guard guard(d->lock);
        if (d->results.empty()) {
            d->drainPosted = false;
            return;
        }
        auto next = d->results.begin();
        quint64 oldest = 0;
        for (auto r = d->results.begin(); r != d->results.end(); ++r) {
            const auto entry = d->live.find(r->first);
            const auto last = entry == d->live.end() ? d->lastDelivered.end() : d->lastDelivered.find(entry->second->user);
            const quint64 at = last == d->lastDelivered.end() ? 0 : last->second;
            if (r == d->results.begin() || at < oldest) {
                next = r;
                oldest = at;
                if (at == 0)
                    break;
            }
        }
        auto [serial, result] = std::move(*next);
        d->results.erase(next);
        const auto it = d->live.find(serial);
        if (it != d->live.end())
            d->lastDelivered[it->second->user] = ++d->deliveries;
        if (d->results.empty())
            d->lastDelivered.clear();
        if (it != d->live.end()) {
            if (!it->second->abandoned)
                deliver = std::move(result);
            d->live.erase(it);
        }
        // The next result on a later turn, after whatever else waits on this thread.
        if (d->results.empty())
            d->drainPosted = false;
        else
            postDrain();
    }
    if (deliver)
        deliver();
}

void UserWork::dropWaiting(uid_t user)
{
    std::vector<std::pair<Job, std::function<void()>>> gone;
    {
        std::lock_guard guard(d->lock);
        const auto queue = d->waiting.find(user);
        if (queue == d->waiting.end())
            return;
        const auto entries = std::move(queue->second);
        d->waiting.erase(queue);
        std::erase(d->turns, user);
        for (const auto& e : entries) {
            Job job = d->forget(e);
            gone.emplace_back(std::move(job), std::move(e->dropped));
        }
    }
    for (auto& [job, dropped] : gone) {
        job = nullptr;
        if (dropped)
            dropped();
    }
}

int UserWork::held(uid_t user, Kind kind) const
{
    std::lock_guard guard(d->lock);
    const auto it = d->counts.find(user);
    return it == d->counts.end() ? 0 : (kind == Kind::Start ? it->second.starts : it->second.answers);
}

qint64 UserWork::heldBytes(uid_t user) const
{
    std::lock_guard guard(d->lock);
    const auto it = d->counts.find(user);
    return it == d->counts.end() ? 0 : it->second.bytes;
}

const UserWork::Limits& UserWork::limits() const
{
    return d->limits;
}

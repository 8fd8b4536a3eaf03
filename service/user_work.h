#pragma once
// The work the service does for its users off the thread that serves their links (a start's
// self-test and configuration check, checkCorrectness, the adapter tool): a few worker threads
// shared by every user, each user's work in a queue of her own, the users taken in turns (the
// one whose jobs took least of the workers' time lately first), one job of a user's at a time. The workers run at a lower priority than the serving thread, so
// heavy work of anyone's delays no one's calls.
//
// A job's result comes back on the thread that made the queue, and only while the job's
// ticket is held: whoever waits for a result owns its ticket, and when the owner goes, the
// ticket goes with it. Dropping a ticket drops a job that has not begun with everything it
// holds; a job that runs is left to end, and its result is thrown away.
//
// What one user may have waiting or running is bounded per kind of job and in the bytes the
// jobs hold (the paths and names she gave them).
//
// Waiting is not work: a job that needs an answer from outside (a reader child of the user's)
// returns UserWork::wait and lets its worker go; the answer resumes it with the job's next
// step, which queues in her turn like any job. Until the job has ended it still counts as hers
// and as running: her next job waits for it, and nobody else's does.
#include <QtGlobal>
#include <functional>
#include <memory>
#include <sys/types.h>

class UserWork : public std::enable_shared_from_this<UserWork> {
public:
    enum class Kind { Start, Answer };
    struct Limits {
        int starts;   // starts waiting for their preparation or being prepared
        int answers;  // calls answered later, waiting or running
        qint64 bytes; // what all of them hold together
    };
    static constexpr Limits kDefaultLimits{8, 4, 4 << 20};
    // Why a job was not queued (NoRoom: no worker runs, and the machine had no room to start
    // one: noroom::reason()).
    enum class Refusal { None, Count, Bytes, NoRoom };

    // Runs on a worker; what it returns runs on the queue's own thread, if the ticket is still
    // held by then.
    using Deliver = std::function<void()>;
    using Job = std::function<Deliver()>;
    // Continues a job that waits, from any thread, with its next step (an empty one ends the
    // job without a result). Called once; dropped uncalled, it ends the job so.
    using Resume = std::function<void(Job next)>;
    // Returned by a job that waits: `start` runs once its worker has let go of it, and hands
    // `resume` to whatever answers.
    static Deliver wait(std::function<void(Resume resume)> start);
    // Runs `job` and the steps it waits for on the calling thread, which waits meanwhile (tests,
    // callers outside the service); what it delivers in the end.
    static Deliver runHere(Job job);

    // Held by whoever waits for a job's result; move-only. Dropping it drops the job.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        explicit operator bool() const { return m_serial != 0; }
        // Drops the job if it has not begun; true then. A job that runs or has run is kept.
        bool dropIfWaiting();
        void reset();

    private:
        friend class UserWork;
        Ticket(std::weak_ptr<UserWork> work, quint64 serial) : m_work(std::move(work)), m_serial(serial) {}
        std::weak_ptr<UserWork> m_work;
        quint64 m_serial = 0;
    };

    // `threads` workers at most (defaultThreads() unless a test says otherwise); results come
    // back on the calling thread, which must run an event loop.
    static std::shared_ptr<UserWork> create(int threads = defaultThreads(), Limits limits = kDefaultLimits);
    ~UserWork();
    UserWork(const UserWork&) = delete;
    UserWork& operator=(const UserWork&) = delete;

    // Queues `job` of `user`, which holds `bytes` of hers. An empty ticket, with `why` set, when
    // she has as many jobs of `kind` as her limits allow or the bytes would pass hers.
    // `dropped`, if given, runs when the job is dropped unrun by dropWaiting.
    Ticket submit(uid_t user, Kind kind, qint64 bytes, Job job, std::function<void()> dropped = {},
                  Refusal* why = nullptr);
    // Drops every job of `user` that has not begun (her links have all gone): what they hold
    // is freed now, and their `dropped` run before this returns.
    void dropWaiting(uid_t user);

    // What `user` has waiting or running.
    int held(uid_t user, Kind kind) const;
    qint64 heldBytes(uid_t user) const;
    const Limits& limits() const;

    // A few workers: enough that users whose reads hang (a file on a FUSE mount that never
    // answers, until the read's deadline) cannot hold up everyone, few enough to bound what
    // the jobs running at once hold.
    static int defaultThreads();
    // How much less a worker counts for the scheduler than the serving thread (its nice value).
    static constexpr int kWorkerNice = 10;
    // A light user's job (one who used less than half the average lately of the users whose
    // jobs run on a worker or wait for one, with no other job waiting) runs at this one, still
    // below the serving thread.
    static constexpr int kLightNice = 5;

private:
    UserWork(int threads, Limits limits);
    struct Core;
    struct Waiting;
    void cancel(quint64 serial, bool onlyWaiting, bool* dropped);
    void resumeJob(quint64 serial, Job next); // a job that waited goes on
    bool addWorker();                          // under the lock; false when no worker runs
    bool startWorker(bool spare);              // under the lock; false when none could start
    void postDrain();   // under the lock
    void deliverOne(); // on the queue's thread
    std::unique_ptr<Core> d;
};

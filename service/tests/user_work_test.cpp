// The queue of users' work: results come back once, on the queue's thread, and only while
// their ticket is held; a dropped ticket frees what its waiting job holds at once; users are
// served in turns; the bounds per user hold in count and in bytes.
#include "user_work.h"

#include "fake_vpn_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using fakevpn::waitUntil;

namespace {

// A gate the jobs wait at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    void wait()
    {
        std::unique_lock g(lock);
        cv.wait(g, [&] { return open; });
    }
    void release()
    {
        std::lock_guard g(lock);
        open = true;
        cv.notify_all();
    }
};

// Opens its gates when it goes: a test that ends early does not leave the queue's end waiting
// for jobs held at them.
struct OpenOnExit {
    std::vector<Gate*> gates;
    ~OpenOnExit()
    {
        for (Gate* g : gates)
            g->release();
    }
};

} // namespace

// Jobs that end at once, often before submit has returned: every result arrives exactly once,
// on the queue's thread, and never for a ticket dropped before it came. (Results handed back
// through a continuation attached after the work had ended arrived twice with Qt 6.4, and the
// second one crashed the service.)
TEST(UserWork, EveryResultArrivesOnceAndOnlyWhileItsTicketIsHeld)
{
    testApp();
    // Room for the eight in flight and for dropped ones still running.
    const auto work = UserWork::create(4, {16, 16, 1 << 20});
    constexpr int kJobs = 100000;
    std::vector<int> arrived(kJobs, 0);
    std::vector<UserWork::Ticket> tickets(kJobs);
    std::vector<bool> dropped(kJobs, false);
    const Qt::HANDLE home = QThread::currentThreadId();
    std::atomic<bool> elsewhere{false};
    int inFlight = 0, next = 0, done = 0;
    std::function<void()> more = [&] {
        while (inFlight < 8 && next < kJobs) {
            const int i = next++;
            const uid_t user = uid_t(1000 + i % 3);
            tickets[size_t(i)] = work->submit(user, UserWork::Kind::Answer, 16, [&, i]() -> std::function<void()> {
                return [&, i] {
                    elsewhere = elsewhere || QThread::currentThreadId() != home;
                    ++arrived[size_t(i)];
                    tickets[size_t(i)] = {};
                    --inFlight;
                    ++done;
                    QMetaObject::invokeMethod(qApp, [&] { more(); }, Qt::QueuedConnection);
                };
            });
            ASSERT_TRUE(tickets[size_t(i)]) << i;
            ++inFlight;
            // Every seventh is dropped right away: waiting or already run, it never arrives.
            if (i % 7 == 0) {
                tickets[size_t(i)] = {};
                dropped[size_t(i)] = true;
                --inFlight;
                ++done;
            }
        }
    };
    QEventLoop loop;
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done == kJobs)
            loop.quit();
    });
    poll.start(10);
    more();
    loop.exec();
    ASSERT_EQ(done, kJobs);
    waitUntil([] { return false; }, 200); // anything late would come now
    int twice = 0, lost = 0, unwanted = 0;
    for (int i = 0; i < kJobs; ++i) {
        if (dropped[size_t(i)])
            unwanted += arrived[size_t(i)] != 0;
        else if (arrived[size_t(i)] != 1)
            ++(arrived[size_t(i)] == 0 ? lost : twice);
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(unwanted, 0);
    EXPECT_FALSE(elsewhere);
    for (uid_t user : {1000u, 1001u, 1002u}) {
        EXPECT_EQ(work->held(user, UserWork::Kind::Answer), 0);
        EXPECT_EQ(work->heldBytes(user), 0);
    }
}

// A dropped ticket frees what its waiting job holds at once, and the job never runs; a job
// that runs when its ticket goes runs to its end, and its result is thrown away. dropWaiting
// drops a user's waiting jobs (telling their owners) and leaves everyone else's.
TEST(UserWork, DroppedWorkIsFreedAndNeverRuns)
{
    testApp();
    const auto work = UserWork::create(1);
    Gate gate;
    std::atomic<int> ran{0};
    std::atomic<bool> running{false};
    bool blockerArrived = false;
    UserWork::Ticket blocker = work->submit(1, UserWork::Kind::Start, 0, [&]() -> std::function<void()> {
        running = true;
        gate.wait();
        ++ran;
        return [&] { blockerArrived = true; };
    });
    ASSERT_TRUE(waitUntil([&] { return running.load(); }));

    auto held = std::make_shared<QByteArray>(1 << 20, 'x');
    std::weak_ptr<QByteArray> watch = held;
    UserWork::Ticket waiting = work->submit(2, UserWork::Kind::Start, held->size(), [&, held]() -> std::function<void()> {
        ++ran;
        return {};
    });
    held.reset();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(work->heldBytes(2), 1 << 20);
    EXPECT_TRUE(waiting.dropIfWaiting());
    EXPECT_TRUE(watch.expired()) << "the dropped job still holds its bytes";
    EXPECT_EQ(work->held(2, UserWork::Kind::Start), 0);
    EXPECT_EQ(work->heldBytes(2), 0);

    // Her waiting jobs go when she does, their owners told; another user's stay.
    int told = 0;
    UserWork::Ticket hers = work->submit(3, UserWork::Kind::Answer, 10, [&]() -> std::function<void()> {
        ++ran;
        return {};
    }, [&] { ++told; });
    bool othersArrived = false;
    UserWork::Ticket others = work->submit(4, UserWork::Kind::Answer, 10, [&]() -> std::function<void()> {
        ++ran;
        return [&] { othersArrived = true; };
    });
    work->dropWaiting(3);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(work->held(3, UserWork::Kind::Answer), 0);

    // The running job is left to end; its ticket is gone, so its result is not handed back.
    EXPECT_FALSE(blocker.dropIfWaiting());
    blocker.reset();
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return othersArrived; }));
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(blockerArrived);
    EXPECT_EQ(ran.load(), 2); // the blocker and the other user's job
}

// Users' jobs sent one right after another each find a worker while fewer than the count are
// busy: a worker just woken for the first job is not idle for the second. (It was counted
// so, and the second job waited for the first to end: for a read that hangs, its deadline.)
// The race is narrow; many fresh queues give it many chances.
TEST(UserWork, JobsSentTogetherEachFindAWorkerUpToTheCount)
{
    testApp();
    constexpr int kThreads = 2, kRounds = 1000;
    int stuck = 0;
    for (int round = 0; round < kRounds && stuck == 0; ++round) {
        Gate gate;
        std::atomic<int> began{0};
        const auto work = UserWork::create(kThreads, {8, 8, 1000});
        const OpenOnExit opened{{&gate}};
        std::vector<UserWork::Ticket> tickets;
        // One more than the count: the spare worker takes one of these light users.
        for (int i = 0; i <= kThreads; ++i)
            tickets.push_back(work->submit(uid_t(100 + i), UserWork::Kind::Start, 0, [&]() -> UserWork::Deliver {
                ++began;
                gate.wait();
                return {};
            }));
        // A guard only: they begin at once, or one waits until the gate opens.
        if (!waitUntil([&] { return began == kThreads + 1; }, 20000))
            stuck = round + 1;
    }
    EXPECT_EQ(stuck, 0) << "in round " << stuck << " a job waited for a worker below the count";
}

// With one worker, a user who queued first waits behind a user who came later once her own
// job has run: users take turns, one job of each at a time.
TEST(UserWork, UsersTakeTurns)
{
    testApp();
    const auto work = UserWork::create(1, {16, 16, 1 << 20});
    Gate gate;
    std::atomic<bool> running{false};
    std::vector<int> order;
    std::vector<UserWork::Ticket> tickets;
    const auto job = [&](int tag, bool wait) {
        return [&, tag, wait]() -> std::function<void()> {
            if (wait) {
                running = true;
                gate.wait();
            }
            return [&, tag] { order.push_back(tag); };
        };
    };
    tickets.push_back(work->submit(1, UserWork::Kind::Answer, 0, job(10, true)));
    ASSERT_TRUE(waitUntil([&] { return running.load(); }));
    for (int i = 1; i <= 3; ++i)
        tickets.push_back(work->submit(1, UserWork::Kind::Answer, 0, job(10 + i, false)));
    tickets.push_back(work->submit(2, UserWork::Kind::Answer, 0, job(20, false)));
    tickets.push_back(work->submit(3, UserWork::Kind::Answer, 0, job(30, false)));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 6; }));
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30, 11, 12, 13}));
}

// A user's bounds: jobs of each kind and the bytes they hold together. A refused job is told
// why, and the room comes back when jobs end. Workers run below the serving thread.
TEST(UserWork, BoundsPerUserInCountAndBytes)
{
    testApp();
    const auto work = UserWork::create(1, {2, 3, 1000});
    Gate gate;
    std::atomic<int> niceness{-100};
    std::vector<UserWork::Ticket> tickets;
    UserWork::Refusal why = UserWork::Refusal::None;
    const auto submit = [&](uid_t user, UserWork::Kind kind, qint64 bytes) {
        UserWork::Ticket t = work->submit(user, kind, bytes, [&]() -> std::function<void()> {
            niceness = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
            gate.wait();
            return {};
        }, {}, &why);
        const bool queued = bool(t);
        tickets.push_back(std::move(t));
        return queued;
    };
    using K = UserWork::Kind;
    using R = UserWork::Refusal;
    struct Row {
        uid_t user;
        K kind;
        qint64 bytes;
        bool queued;
        R why;
    } rows[] = {
        {1, K::Start, 400, true, R::None},   {1, K::Start, 400, true, R::None},
        {1, K::Start, 0, false, R::Count},   // two starts at most
        {1, K::Answer, 300, false, R::Bytes}, // 1100 bytes would pass 1000
        {1, K::Answer, 200, true, R::None},  {1, K::Answer, 0, true, R::None},
        {1, K::Answer, 0, true, R::None},    {1, K::Answer, 0, false, R::Count}, // three answers at most
        {2, K::Start, 1000, true, R::None},  // another user's bounds are her own
        {2, K::Answer, 1, false, R::Bytes},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "uid " << r.user << ", " << (r.kind == K::Start ? "start" : "answer") << ", "
                                        << r.bytes << " bytes");
        EXPECT_EQ(submit(r.user, r.kind, r.bytes), r.queued);
        EXPECT_EQ(why, r.why);
    }
    EXPECT_EQ(work->heldBytes(1), 1000);
    gate.release();
    tickets.clear();
    ASSERT_TRUE(waitUntil([&] { return work->heldBytes(1) == 0 && work->heldBytes(2) == 0; }));
    niceness = -100; // what the jobs above saw
    EXPECT_TRUE(submit(1, K::Start, 1000));
    ASSERT_TRUE(waitUntil([&] { return niceness.load() != -100; }));
    EXPECT_EQ(niceness.load(), UserWork::kLightNice); // alone, she is a light user
}

// Beside a user who used the workers little, a busy user's job runs lower still: on a machine
// of few cores the light user's job gets the CPU first.
TEST(UserWork, ABusyUsersJobRunsBelowALightUsersJob)
{
    testApp();
    const auto work = UserWork::create(2, {8, 8, 1000});
    Gate gate;
    std::mutex lock;
    std::map<uid_t, int> niceOf;
    const auto submit = [&](uid_t user, bool burn, bool hold) {
        return work->submit(user, UserWork::Kind::Start, 0, [&, user, burn, hold]() -> std::function<void()> {
            {
                std::lock_guard g(lock);
                niceOf[user] = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
            }
            timespec t0 {}, t {};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            for (t = t0; burn && (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 < 50;)
                ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            if (hold)
                gate.wait();
            return {};
        });
    };
    // The busy user's first job takes 50 ms of CPU.
    UserWork::Ticket first = submit(1, true, false);
    ASSERT_TRUE(waitUntil([&] { return work->heldBytes(1) == 0 && work->held(1, UserWork::Kind::Start) == 0; }));
    {
        std::lock_guard g(lock);
        niceOf.clear();
    }
    UserWork::Ticket light = submit(2, false, true);
    ASSERT_TRUE(waitUntil([&] { std::lock_guard g(lock); return niceOf.count(2) == 1; }));
    UserWork::Ticket busy = submit(1, false, true);
    ASSERT_TRUE(waitUntil([&] { std::lock_guard g(lock); return niceOf.count(1) == 1; }));
    gate.release();
    std::lock_guard g(lock);
    EXPECT_EQ(niceOf[2], UserWork::kLightNice);
    EXPECT_EQ(niceOf[1], UserWork::kWorkerNice);
}

// What makes a user light is measured against the users who ask for workers: a user whose job
// waits for an answer (her late file) is on no worker, and her little use makes no steady user
// busy; a user who sends several jobs at once is not light however little she used.
TEST(UserWork, AWaitingUserMakesNoOneBusyAndABurstIsNotLight)
{
    testApp();
    std::mutex lock;
    std::vector<std::pair<uid_t, int>> seen; // (user, nice) as each job began
    const auto note = [&](uid_t user) {
        std::lock_guard g(lock);
        seen.emplace_back(user, ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))));
    };
    const auto burn = [] {
        timespec t0 {}, t {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        for (t = t0; (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 < 50;)
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    };
    const auto started = [&](size_t n) { return waitUntil([&] { std::lock_guard g(lock); return seen.size() >= n; }); };
    {
        const auto work = UserWork::create(2, {8, 8, 1000});
        // User 1 has used the workers; user 3's job waits for an answer that has not come.
        UserWork::Ticket used = work->submit(1, UserWork::Kind::Start, 0, [&]() -> UserWork::Deliver {
            burn();
            return {};
        });
        ASSERT_TRUE(waitUntil([&] { return work->held(1, UserWork::Kind::Start) == 0; }));
        UserWork::Resume held;
        std::mutex heldLock;
        UserWork::Ticket waits = work->submit(3, UserWork::Kind::Start, 0, [&]() -> UserWork::Deliver {
            return UserWork::wait([&](UserWork::Resume r) {
                std::lock_guard g(heldLock);
                held = std::move(r);
            });
        });
        ASSERT_TRUE(waitUntil([&] { std::lock_guard g(heldLock); return bool(held); }));
        UserWork::Ticket next = work->submit(1, UserWork::Kind::Start, 0, [&]() -> UserWork::Deliver {
            note(1);
            return {};
        });
        ASSERT_TRUE(started(1));
        std::lock_guard g(heldLock);
        held = nullptr; // her job ends unanswered
    }
    {
        std::lock_guard g(lock);
        EXPECT_EQ(seen.at(0), std::make_pair(uid_t(1), UserWork::kLightNice));
        seen.clear();
    }
    {
        // One worker, held by user 5 while user 2 sends three jobs at once.
        const auto work = UserWork::create(1, {8, 8, 1000});
        Gate gate;
        UserWork::Ticket holding = work->submit(5, UserWork::Kind::Start, 0, [&]() -> UserWork::Deliver {
            gate.wait();
            return {};
        });
        std::vector<UserWork::Ticket> burst;
        for (int i = 0; i < 3; ++i)
            burst.push_back(work->submit(2, UserWork::Kind::Start, 0, [&]() -> UserWork::Deliver {
                note(2);
                return {};
            }));
        gate.release();
        ASSERT_TRUE(started(3));
    }
    std::lock_guard g(lock);
    // Her first two go while others of hers wait; the last, alone, is light.
    EXPECT_EQ(seen.at(0), std::make_pair(uid_t(2), UserWork::kWorkerNice));
    EXPECT_EQ(seen.at(1), std::make_pair(uid_t(2), UserWork::kWorkerNice));
    EXPECT_EQ(seen.at(2), std::make_pair(uid_t(2), UserWork::kLightNice));
}

// The spare worker serves the least used of the light users: a newcomer who sends many jobs at
// once has used nothing yet, but is not light, and a user who starts now and then is not made
// to wait behind her while every other worker is held.
// A worker looks at the queue as soon as a job comes, so a user's first job is light until her
// next one is queued: each group of jobs here is queued while every worker is held, and the
// workers look at it only when the test lets one go.
TEST(UserWork, TheSpareWorkerTakesALightUserBesideANewcomersBurst)
{
    testApp();
    // What the jobs use outlives the queue, whose end waits for the jobs that run.
    Gate first, fourth, rest;
    std::atomic<bool> lightRan{false};
    std::mutex lock;
    std::vector<uid_t> began; // whose held job began, in order
    const auto work = UserWork::create(2, {8, 8, 1000});
    const OpenOnExit opened{{&first, &fourth, &rest}};
    const auto beganCount = [&](uid_t user) {
        std::lock_guard g(lock);
        return std::count(began.begin(), began.end(), user);
    };
    const auto burnFor = [](int ms) {
        timespec t0 {}, t {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
        for (t = t0; (t.tv_sec - t0.tv_sec) * 1000 + (t.tv_nsec - t0.tv_nsec) / 1000000 < ms;)
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    };
    const auto submit = [&](uid_t user, std::function<void()> body) {
        return work->submit(user, UserWork::Kind::Start, 0, [body]() -> UserWork::Deliver {
            body();
            return {};
        });
    };
    const auto held = [&](uid_t user, Gate& gate) {
        return submit(user, [&, user] {
            {
                std::lock_guard g(lock);
                began.push_back(user);
            }
            gate.wait();
        });
    };
    std::vector<UserWork::Ticket> tickets;
    // Users 1 and 2 have used the workers a lot, user 3 a little.
    for (const auto& [user, ms] : {std::pair{uid_t(1), 60}, std::pair{uid_t(2), 60}, std::pair{uid_t(3), 5}})
        tickets.push_back(submit(user, [&, ms = ms] { burnFor(ms); }));
    ASSERT_TRUE(waitUntil([&] { return work->held(1, UserWork::Kind::Start) + work->held(2, UserWork::Kind::Start) +
                                           work->held(3, UserWork::Kind::Start) == 0; }));
    // Three newcomers of one job each (light) hold the three workers, the spare among them,
    // while 1 and 2 queue two jobs each (not light: the spare takes neither).
    for (uid_t user : {uid_t(11), uid_t(12), uid_t(13)})
        tickets.push_back(held(user, first));
    ASSERT_TRUE(waitUntil([&] { return beganCount(11) + beganCount(12) + beganCount(13) == 3; }, 60000));
    for (uid_t user : {uid_t(1), uid_t(1), uid_t(2), uid_t(2)})
        tickets.push_back(held(user, rest));
    first.release();
    // The two others now hold 1 and 2; the spare is free, and light user 4 takes it.
    ASSERT_TRUE(waitUntil([&] { return beganCount(1) == 1 && beganCount(2) == 1; }, 60000));
    tickets.push_back(held(4, fourth));
    ASSERT_TRUE(waitUntil([&] { return beganCount(4) == 1; }, 60000)) << "light user 4 found no free worker";
    // Newcomer 7 sends three jobs at once, then 3 asks for one; the spare comes free.
    for (int i = 0; i < 3; ++i)
        tickets.push_back(held(7, rest));
    tickets.push_back(submit(3, [&] { lightRan = true; }));
    fourth.release();
    // 7's jobs stay queued behind the held workers whatever happens; the guard only bounds a
    // failing run.
    const bool ranBeside = waitUntil([&] { return lightRan.load() || beganCount(7) > 0; }, 60000) && lightRan;
    const auto sevens = beganCount(7);
    rest.release();
    EXPECT_TRUE(ranBeside) << "the light user's job waited for a held worker";
    EXPECT_EQ(sevens, 0) << "the spare took the newcomer's burst";
}

// Results that come in together are handed over one a turn of the event loop: whatever else
// waits on the serving thread (a call of another user's) goes between them, instead of behind
// all of them.
TEST(UserWork, ResultsAreHandedOverOneATurn)
{
    testApp();
    const auto work = UserWork::create(1, {64, 64, 1 << 20});
    constexpr int kJobs = 50;
    Gate gate;
    // Shared with the event posted below, which may outlive a failing test.
    const auto order = std::make_shared<std::vector<int>>();
    std::vector<UserWork::Ticket> tickets;
    for (int i = 0; i < kJobs; ++i)
        tickets.push_back(work->submit(1, UserWork::Kind::Answer, 0, [&, i]() -> std::function<void()> {
            gate.wait();
            return [order, i] { order->push_back(i); };
        }));
    gate.release();
    // Every job has ended and its result is on its way once she holds none. This thread runs
    // no events meanwhile: results handed over while it waited would not be there to come
    // together.
    QDeadlineTimer guard(60000);
    while (work->held(1, UserWork::Kind::Answer) != 0 && !guard.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(work->held(1, UserWork::Kind::Answer), 0);
    ASSERT_TRUE(order->empty());
    // An event posted after the first result comes second or so.
    while (order->empty())
        QCoreApplication::processEvents();
    const auto markerAt = std::make_shared<int>(-1);
    QMetaObject::invokeMethod(qApp, [order, markerAt] { *markerAt = int(order->size()); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return *markerAt >= 0 && order->size() == kJobs; }));
    EXPECT_LE(*markerAt, 3) << "the other event waited behind " << *markerAt << " results";
}

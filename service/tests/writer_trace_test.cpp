// A connection log's writer runs as the log's owner, and she may end it but never trace it nor
// read its memory, at no moment of its life: not between the fork and the drop of root's ids,
// not across the execve of the writer's own program (which would make a process of a file she
// may read dumpable again), not while it writes. She tries, with ptrace, on every process the
// service forks, from the moment the kernel tells of the fork until the process has gone.
#include "as_user.h"
#include "service_users.h"
#include "support/proc_events.h"

#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using svcusers::Client;
using svcusers::User;

// Tells of each process `parent` forks (its pid on `feed`, at once) and counts those that run
// another program (execve), from the kernel's process events.
class ChildEvents {
public:
    ChildEvents(pid_t parent, int feed)
        : m_parent(parent), m_feed(feed),
          // Events come in bursts of forks: room for them all.
          m_events([this](const proc_event& e) { note(e); }, 8 << 20)
    {
    }
    bool ok() const { return m_events.ok(); }
    int forks() const { return m_forks; }
    int execs() const { return m_execs; }
    bool overrun() const { return m_events.overrun(); }

private:
    // On the events' thread only.
    void note(const proc_event& event)
    {
        if (event.what == proc_event::PROC_EVENT_FORK && event.event_data.fork.parent_tgid == m_parent &&
            event.event_data.fork.child_pid == event.event_data.fork.child_tgid) {
            const pid_t child = event.event_data.fork.child_pid;
            m_children.insert(child);
            ++m_forks;
            [[maybe_unused]] const auto w = ::write(m_feed, &child, sizeof child);
        } else if (event.what == proc_event::PROC_EVENT_EXEC && m_children.count(event.event_data.exec.process_pid) != 0) {
            ++m_execs;
        } else if (event.what == proc_event::PROC_EVENT_EXIT) {
            m_children.erase(event.event_data.exit.process_pid);
        }
    }

    pid_t m_parent;
    int m_feed;
    std::set<pid_t> m_children;
    std::atomic<int> m_forks{0}, m_execs{0};
    testprocs::ProcEvents m_events; // last: its thread goes before what it writes to
};

// What the tracer saw: attaches that went through, processes it found alive (refused at least
// once) and attempts made in all.
struct Traced {
    long long attached = 0, alive = 0, attempts = 0;
};

// A process of `user`'s that attaches with ptrace, again and again, to every pid that comes on
// `feed`, from the moment it comes until the process has gone (or 10 s after `feed` closed);
// then writes what it saw on `result`. System calls only: it is forked from a process with
// threads. `others` are the test's ends of those pipes, which it must not hold.
pid_t startTracer(User user, int feed, int result, std::initializer_list<int> others)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    for (int fd : others)
        ::close(fd);
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0 ||
        ::syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        ::_exit(1);
    ::fcntl(feed, F_SETFL, O_NONBLOCK);
    constexpr int kMost = 16384;
    static pid_t live[kMost];
    static bool seen[kMost];
    int count = 0;
    bool open = true;
    Traced t;
    timespec closedAt{};
    for (;;) {
        pid_t in[256];
        const ssize_t r = ::read(feed, in, sizeof in);
        if (r == 0 && open) {
            open = false;
            ::clock_gettime(CLOCK_MONOTONIC, &closedAt);
        }
        for (ssize_t i = 0; r > 0 && i < r / ssize_t(sizeof(pid_t)) && count < kMost; ++i) {
            live[count] = in[i];
            seen[count++] = false;
        }
        if (!open) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (count == 0 || now.tv_sec - closedAt.tv_sec > 10)
                break;
        }
        if (count == 0) {
            pollfd p{feed, POLLIN, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        for (int i = 0; i < count;) {
            ++t.attempts;
            if (::ptrace(PTRACE_ATTACH, live[i], nullptr, nullptr) == 0) {
                ++t.attached;
                ::waitpid(live[i], nullptr, __WALL);
                ::ptrace(PTRACE_DETACH, live[i], nullptr, nullptr);
            } else if (errno == ESRCH) {
                live[i] = live[--count];
                seen[i] = seen[count];
                continue;
            } else if (!seen[i]) {
                seen[i] = true;
                ++t.alive;
            }
            ++i;
        }
    }
    [[maybe_unused]] const auto w = ::write(result, &t, sizeof t);
    ::_exit(0);
}

class WriterTrace : public svcusers::Fixture {};

} // namespace

TEST_F(WriterTrace, NoWriterOfHersCanBeTracedByHerOverTwoHundredStarts)
{
    const QString writer = QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath() + QStringLiteral("/orvane_log_writer");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(writer).constData(), &st), 0);
    // Runnable by her, readable by no one but root.
    EXPECT_EQ(st.st_mode & 0777, 0711u) << writer.toStdString();

    ASSERT_NO_FATAL_FAILURE(startService());
    int feed[2], result[2];
    ASSERT_EQ(::pipe2(feed, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
    const pid_t tracer = startTracer(alice, feed[0], result[1], {feed[1], result[0]});
    ASSERT_GT(tracer, 0);
    ::close(feed[0]);
    ::close(result[1]);
    Traced traced;
    int status = -1;
    {
        ChildEvents events(pid_t(service.processId()), feed[1]);
        if (!events.ok()) {
            ::close(feed[1]);
            ::waitpid(tracer, nullptr, 0);
            ::close(result[0]);
            GTEST_SKIP() << "no process events here (the proc connector)";
        }
        Client a(socket, alice, group);
        ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
        // Each start opens her log (a writer of hers) and is refused once her configuration is
        // read: a writer's whole life, again and again.
        const QString config = aliceHome + QStringLiteral("/refused.ovpn");
        {
            QFile f(config);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("client\nup /bin/sh\n");
        }
        ASSERT_EQ(::chown(QFile::encodeName(config).constData(), alice.uid, alice.gid), 0);
        // Two children a start (her log's writer, her configuration's reader), paced below the
        // readers she may have a minute, so that no start is refused before its writer runs.
        const int pause = int(60000 * 2 / kReadersPerMinute * 1.2);
        qint64 starts = 0;
        QElapsedTimer guard;
        guard.start();
        while (starts < 200 && guard.elapsed() < 400000) {
            a.send({"cycle", "10", config, aliceHome + QStringLiteral("/refused.log"), QString::number(pause)});
            const svcusers::RoundTrips cycle = svcusers::roundTrips(a.expect({"cycle"}, 90000));
            ASSERT_TRUE(cycle.ok) << a.lines().join('\n').toStdString();
            starts += cycle.count;
        }
        EXPECT_GE(starts, 200);
        // Every writer has ended once its start has, but the kernel's events of the last ones
        // may still be on their way on a loaded machine: each writer's exec comes after its
        // fork (whose pid went to the tracer), so once as many have come as there were starts,
        // the tracer has them all. The deadline only guards a failing run.
        fakevpn::waitUntil([&] { return events.execs() >= starts; }, 60000);
        ::close(feed[1]);
        ASSERT_EQ(::read(result[0], &traced, sizeof traced), ssize_t(sizeof traced));
        ::close(result[0]);
        ASSERT_EQ(::waitpid(tracer, &status, 0), tracer);
        std::cout << "[ her tracer ] " << starts << " starts: " << events.forks() << " children of the service, "
                  << events.execs() << " of them ran a program; " << traced.alive << " found alive, "
                  << traced.attempts << " attaches tried, " << traced.attached << " went through" << std::endl;
        EXPECT_FALSE(events.overrun()) << "process events were lost";
        // Her writers ran the writer's program (the execve this guards), and she tried each of
        // them while it lived.
        EXPECT_GE(events.execs(), starts);
        EXPECT_GE(traced.alive, starts);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(traced.attached, 0);
    EXPECT_EQ(service.state(), QProcess::Running);
}

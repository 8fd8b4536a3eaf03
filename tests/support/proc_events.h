#pragma once
// The kernel's process events (the proc connector, root only): a socket subscribed to them.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testprocs {

// A netlink socket that receives every process event from now on, or -1. `room` asks for a
// receive buffer of that size (events come in bursts of forks), 0 keeps the default.
inline int listenToProcEvents(int room = 0)
{
    const int s = ::socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
    if (s < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = CN_IDX_PROC;
    // A netlink header, a connector message and the operation, one after the other.
    const enum proc_cn_mcast_op op = PROC_CN_MCAST_LISTEN;
    char listen[NLMSG_LENGTH(sizeof(cn_msg) + sizeof op)] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(listen);
    header->nlmsg_len = sizeof listen;
    header->nlmsg_type = NLMSG_DONE;
    auto* message = static_cast<cn_msg*>(NLMSG_DATA(header));
    message->id = {CN_IDX_PROC, CN_VAL_PROC};
    message->len = sizeof op;
    std::memcpy(message + 1, &op, sizeof op);
    if (room > 0)
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(s, listen, sizeof listen, 0) != ssize_t(sizeof listen)) {
        ::close(s);
        return -1;
    }
    return s;
}

// A thread that hands every process event to `handle` until it goes; `ok()` is false where
// the events cannot be had. `overrun()` tells that the kernel dropped some (the socket was full).
class ProcEvents {
public:
    ProcEvents(std::function<void(const proc_event&)> handle, int room = 0) : m_handle(std::move(handle))
    {
        m_socket = listenToProcEvents(room);
        if (m_socket >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~ProcEvents()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    ProcEvents(const ProcEvents&) = delete;
    ProcEvents& operator=(const ProcEvents&) = delete;
    bool ok() const { return m_socket >= 0; }
    bool overrun() const { return m_overrun; }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1)
                continue;
            alignas(nlmsghdr) char buffer[16384];
            ssize_t n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n < 0 && errno == ENOBUFS)
                m_overrun = true;
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); n > 0 && NLMSG_OK(h, size_t(n)); h = NLMSG_NEXT(h, n))
                m_handle(*reinterpret_cast<const proc_event*>(static_cast<const cn_msg*>(NLMSG_DATA(h))->data));
        }
    }

    std::function<void(const proc_event&)> m_handle;
    int m_socket = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_overrun{false};
    std::thread m_thread;
};

// The processes of one tree, as the kernel's events tell them from now on: each process that
// `root` takes (told every fork and exec event of a process not in the tree yet) and every
// process forked from one in the tree, whatever group or session it went to. A thread is no
// process of its own.
class ProcessTree {
public:
    explicit ProcessTree(std::function<bool(const proc_event&)> root)
        : m_root(std::move(root)), m_events([this](const proc_event& e) { take(e); }, 4 << 20)
    {
    }
    bool ok() const { return m_events.ok(); }
    bool overrun() const { return m_events.overrun(); }
    std::set<pid_t> pids() const
    {
        std::lock_guard guard(m_lock);
        return m_pids;
    }

private:
    void take(const proc_event& e)
    {
        std::lock_guard guard(m_lock);
        if (e.what == proc_event::PROC_EVENT_FORK) {
            const auto& f = e.event_data.fork;
            if (f.child_tgid == f.parent_tgid)
                return; // a thread
            if (m_pids.count(f.parent_tgid) != 0 || m_root(e))
                m_pids.insert(f.child_tgid);
        } else if (e.what == proc_event::PROC_EVENT_EXEC && m_pids.count(e.event_data.exec.process_tgid) == 0 && m_root(e)) {
            m_pids.insert(e.event_data.exec.process_tgid);
        }
    }

    std::function<bool(const proc_event&)> m_root;
    mutable std::mutex m_lock;
    std::set<pid_t> m_pids;
    ProcEvents m_events; // last: its thread ends before the rest goes
};

} // namespace testprocs

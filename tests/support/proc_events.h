#pragma once
// The kernel's process events (the proc connector, root only): a socket subscribed to them.
#include <cstring>
#include <linux/cn_proc.h>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/socket.h>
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

} // namespace testprocs

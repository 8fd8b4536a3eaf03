#pragma once
// Who is at the other end of a local connection: the kernel's word, not the peer's.
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace peercred {

struct Credentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// SO_PEERCRED of a connected Unix-domain socket.
std::optional<Credentials> ofUnixSocket(int fd);

// Owner uid of the socket that holds the local end `serverPort` of the IPv4 loopback
// connection whose other end is our `clientPort`, read from a table in the format of
// /proc/net/tcp. Empty when no such connection is listed.
std::optional<uid_t> ownerOfLoopbackPeer(uint16_t serverPort, uint16_t clientPort,
                                         const std::string& table = "/proc/net/tcp");

// The owner and socket inode of that same local end.
struct LoopbackPeer {
    uid_t uid = 0;
    unsigned long inode = 0;
};
std::optional<LoopbackPeer> loopbackPeer(uint16_t serverPort, uint16_t clientPort,
                                         const std::string& table = "/proc/net/tcp");

// The socket inode of the IPv4 listener on local port `port` (loopback or any address).
std::optional<unsigned long> listenerInode(uint16_t port, const std::string& table = "/proc/net/tcp");

// Whether process `pid` holds the socket with inode `inode` among its open files.
bool processHoldsSocket(pid_t pid, unsigned long inode);

} // namespace peercred

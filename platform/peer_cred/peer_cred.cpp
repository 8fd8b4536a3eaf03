/*
 * Answers who stands behind a local connection by asking the kernel: socket credentials for Unix
 * sockets, rows of a /proc/net/tcp-style table for IPv4 loopback. The TCP lookups each hand a
 * predicate to findRow, which parses the table and stops at the first row the predicate accepts.
 * The inode they yield is what processHoldsSocket searches for among a process's descriptors, and
 * that ties a port to a pid. Nothing is cached, so an answer describes only the moment of the
 * call.
 */
#include "peer_cred/peer_cred.h"

#include <dirent.h>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <sys/socket.h>

namespace peercred {

std::optional<Credentials> ofUnixSocket(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    // getsockopt writes the size it filled back into len; any other size would mean cred is not a
    // whole record.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return Credentials{cred.pid, cred.uid, cred.gid};
}

namespace {

// "0100007F:2BAB" -> address 0x0100007F (host order of the kernel's print) and port 0x2BAB.
bool splitEndpoint(const std::string& text, unsigned long& addr, unsigned long& port)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    // stoul throws on text that does not start with a hexadecimal number and on overflow. Turning
    // that into false lets findRow skip one bad row instead of ending the search.
    try {
        addr = std::stoul(text.substr(0, colon), nullptr, 16);
        port = std::stoul(text.substr(colon + 1), nullptr, 16);
    } catch (...) {
        return false;
    }
    return true;
}

bool isLoopback(unsigned long addr)
{
    // The kernel prints the address in its own (little-endian) order: 127.x.x.x ends in 7F.
    return (addr & 0xFFu) == 0x7Fu;
}

struct TcpRow {
    unsigned long localAddr = 0, localPort = 0, remoteAddr = 0, remotePort = 0;
    std::string state;
    unsigned long uid = 0, inode = 0;
};

// Calls match on each well-formed row of a /proc/net/tcp-style table until it returns a value.
template <typename Match>
auto findRow(const std::string& table, Match match) -> decltype(match(TcpRow{}))
{
    std::ifstream in(table);
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, queues, timer, retransmits;
        unsigned long timeout = 0;
        TcpRow row;
        // Queue sizes and timer fields are each printed as one colon-joined word, so the row has
        // fewer words than the header has names. A short or non-numeric row fails the extraction
        // and is skipped.
        if (!(fields >> slot >> local >> remote >> row.state >> queues >> timer >> retransmits >> row.uid >> timeout >>
              row.inode))
            continue;
        if (!splitEndpoint(local, row.localAddr, row.localPort) || !splitEndpoint(remote, row.remoteAddr, row.remotePort))
            continue;
        if (auto found = match(row))
            return found;
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> ownerOfLoopbackPeer(uint16_t serverPort, uint16_t clientPort, const std::string& table)
{
    const auto peer = loopbackPeer(serverPort, clientPort, table);
    // Uid 0 is a real answer (root), so callers must test the optional itself and not the number
    // in it.
    return peer ? std::optional<uid_t>(peer->uid) : std::nullopt;
}

std::optional<unsigned long> listenerInode(uint16_t port, const std::string& table)
{
    return findRow(table, [port](const TcpRow& r) -> std::optional<unsigned long> {
        // State 0A is LISTEN.
        if (r.state == "0A" && r.localPort == port && (r.localAddr == 0 || isLoopback(r.localAddr)))
            return r.inode;
        return std::nullopt;
    });
}

bool processHoldsSocket(pid_t pid, unsigned long inode)
{
    // The table shows inode 0 for connections that no longer have a socket, such as those in
    // TIME_WAIT, so it can identify no holder.
    if (pid <= 0 || inode == 0)
        return false;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    // This also happens when the process has exited or its descriptors may not be listed, so false
    // can mean "could not look".
    if (!dir)
        return false;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        char target[64];
        const std::string link = folder + "/" + e->d_name;
        // readlink adds no terminator, hence the explicit length below. It fails on "." and "..",
        // which are thereby skipped. A target cut at 63 bytes cannot match by accident, as the
        // wanted text is at most 29 bytes long.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == wanted) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<LoopbackPeer> loopbackPeer(uint16_t serverPort, uint16_t clientPort, const std::string& table)
{
    // When both ends are on this machine the connection is listed twice, once from each side.
    // Requiring serverPort as the local port picks the server's row.
    return findRow(table, [=](const TcpRow& r) -> std::optional<LoopbackPeer> {
        // State 01 is ESTABLISHED: the accepted socket of the listener, not the listener itself.
        if (r.state == "01" && r.localPort == serverPort && r.remotePort == clientPort && isLoopback(r.localAddr) &&
            isLoopback(r.remoteAddr))
            return LoopbackPeer{uid_t(r.uid), r.inode};
        return std::nullopt;
    });
}

} // namespace peercred

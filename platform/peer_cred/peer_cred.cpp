#include "peer_cred/peer_cred.h"

#include <fstream>
#include <sstream>
#include <sys/socket.h>

namespace peercred {

std::optional<Credentials> ofUnixSocket(int fd)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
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

} // namespace

std::optional<uid_t> ownerOfLoopbackPeer(uint16_t serverPort, uint16_t clientPort, const std::string& table)
{
    std::ifstream in(table);
    if (!in)
        return std::nullopt;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        unsigned long la = 0, lp = 0, ra = 0, rp = 0;
        if (!splitEndpoint(local, la, lp) || !splitEndpoint(remote, ra, rp))
            continue;
        // State 01 is ESTABLISHED: the accepted socket of the listener, not the listener itself.
        if (state == "01" && lp == serverPort && rp == clientPort && isLoopback(la) && isLoopback(ra))
            return uid_t(uid);
    }
    return std::nullopt;
}

} // namespace peercred

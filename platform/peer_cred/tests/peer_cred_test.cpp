/*
 * Checks the peer lookups against a handwritten table and against real sockets of the test
 * process. The table cases go through temporary files in the kernel's format, so ports, uids and
 * inodes are fixed; the socket cases compare with what fstat, getpid and geteuid report.
 */
#include "peer_cred/peer_cred.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file outlives this call; the test that asked for it removes it.
std::string writeTable(const std::string& body)
{
    char name[] = "/tmp/peer_cred_tableXXXXXX";
    const int fd = ::mkstemp(name);
    ::close(fd);
    // findRow discards the first line unread, so without this header the first row of body would
    // be lost.
    std::ofstream(name) << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                        << body;
    return name;
}

} // namespace

TEST(PeerCred, OwnerOfTheAcceptedLoopbackSocket)
{
    // Port 0x2BAB = 11179 listening (0A) as uid 0; its accepted socket toward client port
    // 0xC350 = 50000 (01) belongs to uid 1000; a connection on another address does not count.
    const std::string table = writeTable(
        "   0: 0100007F:2BAB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:2BAB 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:C350 0100007F:2BAB 01 00000000:00000000 00:00000000 00000000     0        0 3 1\n"
        "   3: 0A00000A:2BAC 0100007F:C351 01 00000000:00000000 00:00000000 00000000  1001        0 4 1\n"
        "garbage line\n");
    EXPECT_EQ(peercred::ownerOfLoopbackPeer(0x2BAB, 0xC350, table), uid_t(1000));
    // With the ports swapped, row 2 matches: the client's own end of the same connection, owned by
    // uid 0.
    EXPECT_EQ(peercred::ownerOfLoopbackPeer(0xC350, 0x2BAB, table), uid_t(0));
    EXPECT_FALSE(peercred::ownerOfLoopbackPeer(0x2BAC, 0xC351, table)); // not loopback
    EXPECT_FALSE(peercred::ownerOfLoopbackPeer(0x2BAB, 0xC351, table));
    EXPECT_FALSE(peercred::ownerOfLoopbackPeer(1, 2, "/nonexistent/table"));
    const auto peer = peercred::loopbackPeer(0x2BAB, 0xC350, table);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->inode, 2u);
    // Rows 0 and 1 share local port 2BAB; state 0A selects inode 1, while the established row has
    // inode 2.
    EXPECT_EQ(peercred::listenerInode(0x2BAB, table), 1u);
    // Port C350 appears as a local port only in state 01, so nothing listens on it.
    EXPECT_FALSE(peercred::listenerInode(0xC350, table));
    std::remove(table.c_str());
}

TEST(PeerCred, WhichProcessHoldsASocket)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fds[0], &st), 0);
    // The inode fstat gives for a socket is the number shown in its /proc link, "socket:[inode]".
    EXPECT_TRUE(peercred::processHoldsSocket(::getpid(), st.st_ino));
    EXPECT_FALSE(peercred::processHoldsSocket(::getppid(), st.st_ino));
    ::close(fds[0]);
    // The other end is still open here, but it has an inode of its own and does not count.
    EXPECT_FALSE(peercred::processHoldsSocket(::getpid(), st.st_ino));
    ::close(fds[1]);
    EXPECT_FALSE(peercred::processHoldsSocket(0, 1));
}

TEST(PeerCred, UnixSocketPairReportsOurselves)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto cred = peercred::ofUnixSocket(fds[0]);
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->uid, ::geteuid());
    EXPECT_EQ(cred->pid, ::getpid());
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(peercred::ofUnixSocket(-1));
}

// The factory's answers and the process-wide generator across processes.
#include "rng/irng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks createRngCtx from the outside: which status an id gets, what happens to the out pointer,
// and how a created generator behaves before and after Init. The process tests then compare output
// streams, drawing through one helper that records a failure when Generate does not return SC_OK.
// The order is create, Init, Generate, Release, and a request made before Init is answered with
// SC_BAD_SEQUENCE.
struct RngCase {
    AlgId id;
    int status;
};

TEST(RngFactory, AnswersInCheckOrder)
{
    // A non-null marker tells an untouched pointer from a cleared one: the 0x08 id leaves it as it
    // was, while the refused ids in the table set it to null.
    IRNG* rng = reinterpret_cast<IRNG*>(0x1);
    EXPECT_EQ(createRngCtx(0x07000661, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createRngCtx(0x08000661, &rng), SC_NOT_PROVIDED);
    EXPECT_EQ(rng, reinterpret_cast<IRNG*>(0x1));
    const RngCase cases[] = {
        {0x07000068, SC_UNSUPPORTED}, {0x07000000, SC_UNSUPPORTED}, {0x07000066, SC_NOT_SUPPORTED},
        {0x07000067, SC_UNSUPPORTED}, {0x07000061, SC_UNKNOWN_FAMILY}, {0x07000E61, SC_UNKNOWN_FAMILY},
    };
    for (const auto& c : cases) {
        rng = reinterpret_cast<IRNG*>(0x1);
        EXPECT_EQ(createRngCtx(c.id, &rng), c.status) << std::hex << c.id;
        EXPECT_EQ(rng, nullptr) << std::hex << c.id;
    }
}

TEST(RngFactory, BlockGeneratorConstants)
{
    const struct {
        uint8_t cipher;
        uint32_t strength;
    } rows[] = {{1, 64}, {2, 192}, {3, 256}, {4, 128}, {5, 192}, {6, 256}, {7, 128}, {8, 256}, {9, 256}, {10, 512},
        {11, 512}, {12, 256}, {13, 512}};
    for (const auto& r : rows) {
        const AlgId id = 0x07FF0061u | (AlgId(r.cipher) << 8);
        IRNG* rng = nullptr;
        ASSERT_EQ(createRngCtx(id, &rng), SC_OK);
        EXPECT_EQ(rng->GetAlgId(), id);
        EXPECT_EQ(rng->GetStrength(), r.strength);
        EXPECT_EQ(rng->GetParamCount(), 7u);
        uint8_t buf[8];
        EXPECT_EQ(rng->CheckReady(), SC_BAD_SEQUENCE);
        // The state is checked before the arguments, so a null buffer gives SC_BAD_SEQUENCE here;
        // after Init a zero length gives SC_NULL_ARG.
        EXPECT_EQ(rng->Generate(nullptr, 8), SC_BAD_SEQUENCE);
        ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
        EXPECT_EQ(rng->Generate(buf, 0), SC_NULL_ARG);
        EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_OK);
        EXPECT_LE(uint8_t(rng->GenerateBit()), 1);
        EXPECT_EQ(rng->Release(), SC_OK);
    }
}

std::vector<uint8_t> draw(IRNG* rng, uint32_t n)
{
    std::vector<uint8_t> v(n);
    EXPECT_EQ(rng->Generate(v.data(), n), SC_OK);
    return v;
}

// Parent and child continue from the same copied state; the child must drop it.
TEST(RngProcesses, ForkedChildDiffersFromParent)
{
    IRNG* rng = nullptr;
    ASSERT_EQ(createRngCtx(0x07000661, &rng), SC_OK);
    ASSERT_EQ(rng->Init(nullptr, 0), SC_OK);
    draw(rng, 100); // leaves bytes in the cache that a naive child would repeat
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // gtest failures in the child would stay in its own copy of the process, so it reports by exit
    // status and leaves through _exit without running the remaining tests.
    if (pid == 0) {
        std::vector<uint8_t> v(64);
        const int rc = rng->Generate(v.data(), 64);
        ssize_t w = write(fds[1], v.data(), v.size());
        _exit(rc == SC_OK && w == 64 ? 0 : 1);
    }
    // With its own write end closed, the parent's read sees end of file if the child dies before
    // writing, instead of blocking.
    close(fds[1]);
    const auto mine = draw(rng, 64);
    std::vector<uint8_t> child(64);
    EXPECT_EQ(read(fds[0], child.data(), 64), 64);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(mine, child);
    // The parent's stream is undisturbed and keeps working.
    EXPECT_NE(draw(rng, 64), mine);
    rng->Release();
}

TEST(RngProcesses, TwoGeneratorsDiffer)
{
    IRNG* a = nullptr;
    IRNG* b = nullptr;
    ASSERT_EQ(createRngCtx(0x07000661, &a), SC_OK);
    ASSERT_EQ(createRngCtx(0x07000661, &b), SC_OK);
    ASSERT_EQ(a->Init(nullptr, 0), SC_OK);
    ASSERT_EQ(b->Init(nullptr, 0), SC_OK);
    EXPECT_NE(draw(a, 32), draw(b, 32));
    a->Release();
    b->Release();
}

} // namespace

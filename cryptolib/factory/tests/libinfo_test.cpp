/*
 * Checks the library's information strings through the public call alone. A helper turns an answer
 * into a string, and the feature tests swap in query tables that always say yes or no, so the
 * expected words do not depend on the processor. The replaced table is global state and has to be
 * reset before a test ends.
 */
#include "common/status.h"
#include "factory/libinfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string info(uint32_t type)
{
    uint8_t buf[1024];
    uint32_t len = sizeof buf;
    EXPECT_EQ(getLibraryInfo(type, buf, &len), SC_OK);
    // The answer carries no terminating NUL, so the string is built from the reported length.
    return std::string(reinterpret_cast<char*>(buf), len);
}

bool yes() { return true; }
bool no() { return false; }

} // namespace

TEST(LibraryInfo, EveryType)
{
    // The architecture is taken from the library itself, so the combined answers can be compared
    // on any processor type.
    const std::string arch = info(7);
    EXPECT_FALSE(arch.empty());
#if defined(__x86_64__)
    EXPECT_EQ(arch, "x86_64");
#endif
    struct Case { uint32_t type; std::string expected; } cases[] = {
        {1, "2.5.7.1"},
        {2, "OrvPlus"},
        {3, "Orvane Crypto Performance Primitives - Orvane Plus"},
        {4, arch + " OpenMP"},
        {5, "OrvPlus v2.5.7.1"},
        {6, "Orvane Crypto Performance Primitives - Orvane Plus v2.5.7.1"},
        {8, "Linux " + arch},
        {0, "Unknown Info"},
        {9, "Unknown Info"},
        {0xFFFFFFFF, "Unknown Info"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(info(c.type), c.expected) << "type " << c.type;
    // 50 characters of banner, 2 for " v" and 7 for the version make 59, with no terminator
    // counted.
    EXPECT_EQ(info(6).size(), 59u);
}

TEST(LibraryInfo, FeatureWordsFollowTheQueries)
{
    const std::string arch = info(7);
    LibInfoFeatureQueries all = {{yes, yes, yes, yes, yes, yes, yes}};
    setLibInfoFeatureQueriesForTesting(&all);
    EXPECT_EQ(info(4), arch + " OpenMP SSE2 AES-NI CLMul-NI RdSeed RdRand ADX SHA-NI");
    // Slots 1 and 6 say yes, so just the second and the last word appear, still in table order.
    LibInfoFeatureQueries some = {{no, yes, no, no, no, no, yes}};
    setLibInfoFeatureQueriesForTesting(&some);
    EXPECT_EQ(info(4), arch + " OpenMP AES-NI SHA-NI");
    // The library still points at the local table, which disappears when the test returns.
    setLibInfoFeatureQueriesForTesting(nullptr);
    EXPECT_EQ(info(4), arch + " OpenMP");
}

TEST(LibraryInfo, OutputSizeProtocol)
{
    uint32_t len = 0;
    EXPECT_EQ(getLibraryInfo(1, nullptr, &len), SC_NULL_ARG);
    // Even with a null buffer the needed length is reported, so a caller can ask for the size
    // first.
    EXPECT_EQ(len, 7u);
    uint8_t buf[7];
    // One byte short of the 7-character version; the exact size then succeeds, as no room for a
    // NUL is needed.
    len = 6;
    EXPECT_EQ(getLibraryInfo(1, buf, &len), SC_BAD_LENGTH);
    EXPECT_EQ(len, 7u);
    len = 7;
    EXPECT_EQ(getLibraryInfo(1, buf, &len), SC_OK);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(getLibraryInfo(1, buf, nullptr), SC_NULL_ARG);
}

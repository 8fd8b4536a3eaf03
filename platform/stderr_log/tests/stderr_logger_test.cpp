#include "stderr_log/stderr_logger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace {

std::string capture(const std::function<void(stderrlog::Logger&)>& fn)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    {
        stderrlog::Logger logger(fds[1]);
        fn(logger);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    return out;
}

} // namespace

TEST(StderrLogger, LineHasPrefixTextAndOneLineFeed)
{
    using stderrlog::Level;
    struct Case { Level level; const char* text; const char* expected; } cases[] = {
        {Level::Error, "bind failed", "[E][bind failed\n"},
        {Level::Warn, "ends in newline\n", "[W][ends in newline\n"},
        {Level::Info, "", "[I][\n"},
    };
    for (const auto& c : cases) {
        auto out = capture([&](stderrlog::Logger& l) { stderrlog::LogMessage(l, c.level, 20000) << c.text; });
        EXPECT_EQ(out, c.expected);
    }
}

TEST(StderrLogger, LongTextIsCutToCapacityEndingInLineFeed)
{
    const std::string text(30000, 'x');
    auto out = capture([&](stderrlog::Logger& l) { stderrlog::LogMessage(l, stderrlog::Level::Error, 20000) << text; });
    ASSERT_EQ(out.size(), 20000u);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.substr(0, 5), "[E][x");
}

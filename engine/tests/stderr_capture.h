#pragma once
// Captures what the code under test writes to standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace enginetest {

class StderrCapture {
public:
    StderrCapture()
    {
        fflush(stderr);
        EXPECT_EQ(pipe(m_fds), 0);
        m_saved = dup(2);
        dup2(m_fds[1], 2);
    }
    std::string finish()
    {
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        close(m_fds[1]);
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(m_fds[0], buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        close(m_fds[0]);
        return out;
    }

private:
    int m_fds[2];
    int m_saved;
};

} // namespace enginetest

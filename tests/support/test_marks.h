#pragma once
// The test command's leftover check (scripts/test_leftovers.sh) counts only what the tests made:
// each test process that makes something it must remove, or starts an X server, writes a line
// for it to the file "marks" in the folder ORVANE_TEST_MARKS names (none is written without
// it). One short write in append mode per line, so the processes' lines never mix. Without Qt,
// for the tests that have none.
#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace testmarks {

inline void mark(const std::string& line)
{
    const char* folder = std::getenv("ORVANE_TEST_MARKS");
    if (!folder || !*folder)
        return;
    const int fd = ::open((std::string(folder) + "/marks").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const std::string text = line + '\n';
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

// Namespaces, folders, mounts and cgroups named "orvt-...-<pid>" are this process's.
inline void markThisProcess()
{
    static std::atomic<pid_t> marked{0};
    const pid_t self = ::getpid(); // a child forked after the mark is a process of its own
    if (marked.exchange(self) != self)
        mark("process " + std::to_string(self));
}

} // namespace testmarks

#pragma once
// The loop of a connection log's writer: appends each record that comes on `channel` to `file`
// with one write until the service closes its end, and reports the errno of a failed write
// back (an int, once until a write succeeds again). System calls only, no allocation: it runs
// in a child between fork and exec as well as in the writer's own program.
#include <cerrno>
#include <cstddef>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

// The most one record holds.
inline constexpr std::size_t kLogPumpRecord = 64 * 1024;

inline void pumpLogRecords(int file, int channel)
{
    static char record[kLogPumpRecord];
    bool failing = false;
    for (;;) {
        const ssize_t n = ::recv(channel, record, sizeof record, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the service's end is closed: everything it sent is written
        int failed = 0;
        for (ssize_t at = 0; at < n && failed == 0;) {
            const ssize_t w = ::write(file, record + at, std::size_t(n - at));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                failed = w < 0 ? errno : EIO;
            else
                at += w;
        }
        // A full disk fails every line: the service hears of it once, until a line goes in.
        if (failed != 0 && !failing)
            ::send(channel, &failed, sizeof failed, MSG_DONTWAIT | MSG_NOSIGNAL);
        failing = failed != 0;
    }
}

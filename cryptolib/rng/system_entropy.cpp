/*
 * Fills a buffer from getrandom and, for whatever that left missing, from /dev/urandom; one
 * progress count runs through both loops, so bytes already obtained are kept.
 */
#include "rng/system_entropy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

bool systemEntropy(uint8_t* out, std::size_t len) noexcept
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = getrandom(out + done, len - done, 0);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error, such as ENOSYS on a kernel without getrandom, leads to the device file.
        break;
    }
    if (done == len)
        return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (done < len) {
        const ssize_t n = read(fd, out + done, len - done);
        if (n > 0)
            done += std::size_t(n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    close(fd);
    return done == len;
}

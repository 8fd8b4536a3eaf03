#include "as_user.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Identity {
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

std::optional<Identity> identityOf(uid_t user)
{
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(user, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    Identity id;
    id.gid = pw.pw_gid;
    int count = 64;
    id.groups.resize(size_t(count));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, id.groups.data(), &count) < 0) {
        id.groups.resize(size_t(count));
        if (::getgrouplist(pw.pw_name, pw.pw_gid, id.groups.data(), &count) < 0)
            return std::nullopt;
    }
    id.groups.resize(size_t(count));
    return id;
}

// The raw system calls change only the calling thread; glibc's wrappers would change every
// thread of the service.
bool become(uid_t user, const Identity& id)
{
    return ::syscall(SYS_setgroups, id.groups.size(), id.groups.data()) == 0 &&
           ::syscall(SYS_setresgid, id.gid, id.gid, id.gid) == 0 &&
           ::syscall(SYS_setresuid, user, user, user) == 0 && ::geteuid() == user;
}

} // namespace

bool runAsUser(uid_t user, const std::function<void()>& work, QString* error)
{
    if (::geteuid() == user) {
        work();
        return true;
    }
    const auto id = identityOf(user);
    if (!id) {
        if (error)
            *error = QStringLiteral("user %1 is not known to the system").arg(user);
        return false;
    }
    bool ran = false;
    std::thread thread([&] {
        if (!become(user, *id))
            return;
        ran = true;
        work();
    });
    thread.join();
    if (!ran && error)
        *error = QStringLiteral("cannot act as user %1").arg(user);
    return ran;
}

std::optional<QByteArray> readBounded(int fd, const QString& name, qsizetype limit, QString* error)
{
    constexpr qsizetype kPiece = 64 * 1024;
    QByteArray data;
    for (;;) {
        const qsizetype at = data.size();
        if (at > limit) {
            if (error)
                *error = limit % (1024 * 1024) == 0
                             ? QStringLiteral("%1 is larger than %2 MiB").arg(name).arg(limit / (1024 * 1024))
                             : QStringLiteral("%1 is larger than %2 KiB").arg(name).arg(limit / 1024);
            return std::nullopt;
        }
        data.resize(at + kPiece);
        const ssize_t n = ::read(fd, data.data() + at, size_t(kPiece));
        if (n < 0 && errno == EINTR) {
            data.resize(at);
            continue;
        }
        if (n < 0) {
            if (error)
                *error = QStringLiteral("%1 cannot be read").arg(name);
            return std::nullopt;
        }
        data.resize(at + n);
        if (n == 0)
            return data;
    }
}

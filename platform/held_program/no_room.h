#pragma once
// A thread or process the machine has no room for now (its pid or thread space, or a pids
// bound above the service, is used up, or memory): the call or attempt that needed it is
// refused by that cause, and the service goes on. For the service and its VPN program alike.
#include <QProcess>
#include <QString>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace noroom {

// Whether `error` (of fork, clone or pthread_create) says there is no room now.
inline bool isNoRoom(int error)
{
    return error == EAGAIN || error == ENOMEM;
}

// The VPN program's exit code when it had no room for openvpn or the keeper of its group.
inline constexpr int kExitNoRoom = 124;

// The cause as the logs and a refusal's English word it.
inline QString reason()
{
    return QStringLiteral("the machine has no room for another process now");
}

// Whether `process` failed to start because its fork found no room (Qt tells that only in its
// words, and at once: its state is back to not running).
inline bool failedForRoom(const QProcess& process)
{
    return process.error() == QProcess::FailedToStart &&
           process.errorString().contains(QLatin1String("fork failure"), Qt::CaseInsensitive);
}

// A thread running `f`, detached; false when none could be started (std::thread throws then).
template <class F>
bool startDetached(F&& f)
{
    try {
        std::thread(std::forward<F>(f)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace noroom

#pragma once
// A thread or process the machine has no room for now (its pid or thread space, or a pids
// bound above the service, is used up, or memory): the call or attempt that needed it is
// refused by that cause, and the service goes on.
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

// The cause as the logs and a refusal's English word it.
inline QString reason()
{
    return QStringLiteral("the machine has no room for another process now");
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

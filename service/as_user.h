#pragma once
// Work the root service does on a user's behalf, with that user's rights: on a thread of its
// own that takes on the user's identity (uids, gids, supplementary groups, no capabilities),
// so permission bits, procfs rules and every other check the kernel makes for that user apply.
// The identity dies with the thread; the service's other threads keep theirs.
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

// Runs `work` as `user` and waits for it. False (with `error` set) when the identity could
// not be taken, in which case `work` did not run. When the calling thread already is `user`,
// `work` runs on it.
bool runAsUser(uid_t user, const std::function<void()>& work, QString* error = nullptr);

// The largest file the service reads for a user: a configuration or a file it names.
inline constexpr qsizetype kMaxUserFile = 4 * 1024 * 1024;

// Reads the open file `fd` (a regular file) in bounded pieces; empty with `error` naming
// `name` when it holds more than `limit` bytes or cannot be read. The file's stated size is
// not trusted (sparse files, procfs).
std::optional<QByteArray> readBounded(int fd, const QString& name, qsizetype limit, QString* error);

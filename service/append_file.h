#pragma once
// Opens files and folders named by a client. The service runs as root and the client does
// not, so a name must not lead the service anywhere the client could not go itself: every
// component is walked without following symbolic links, the folder that holds the file must
// belong to the client's user and be writable by nobody else, and a file is created with the
// client's user as owner and mode 0600. An existing file must be a regular file of that user
// with a single name (a hard link to someone else's file is refused).
#include "as_user.h"

#include <QFile>
#include <QString>
#include <optional>
#include <sys/types.h>

bool openForAppend(QFile& file, const QString& path, uid_t owner);
// The same for the service's own user.
bool openForAppend(QFile& file, const QString& path);

// Reads a client's existing file under the same rules (its folder belongs to `owner` and no
// one else may write to it; the file is a regular file of `owner` with a single name), with
// `owner`'s rights and before `deadline` (by default kUserReadTime from now). Empty with
// `error` set otherwise.
std::optional<QByteArray> readClientFile(const QString& path, uid_t owner, QString* error = nullptr,
                                         ReadDeadline deadline = {});

// A file reached without symbolic links, with its owner and that of the folder holding it;
// `shared` tells whether anyone but the owner may write the file or its folder.
struct FileFacts {
    uid_t fileOwner = 0;
    uid_t folderOwner = 0;
    bool shared = true;
};
std::optional<FileFacts> inspectFile(const QString& path);

// True when `path` is a folder of `owner` reached without symbolic links and writable by no
// one else. A missing last component is created (mode 0700, owned by `owner`) when its
// parent passes the same test.
bool prepareClientFolder(const QString& path, uid_t owner);

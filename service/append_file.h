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

// `error`, when given, gets the errno of a failure (EPERM for a file or folder these rules refuse).
bool openForAppend(QFile& file, const QString& path, uid_t owner, int* error = nullptr);
// The same for the service's own user.
bool openForAppend(QFile& file, const QString& path);

// The file system refused to store data (full, over quota, read-only, a failing device, a file
// past its size limit), as opposed to a path the rules above refuse.
bool isStorageError(int error);
// The errno's symbolic name ("ENOSPC"): the client words it in the user's language.
QString errorName(int error);

// What root sees of a file reached without symbolic links (see FileFacts).
std::optional<FileFacts> inspectFile(const QString& path);

// True when `path` is a folder of `owner` reached without symbolic links and writable by no
// one else. A missing last component is created (mode 0700, owned by `owner`) when its
// parent passes the same test.
bool prepareClientFolder(const QString& path, uid_t owner);

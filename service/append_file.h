#pragma once
// Opens a file named by a client for appending. The service may run with more rights than the
// client, so the name must not lead it elsewhere: a symbolic link as the last component, or
// anything but a regular file (a FIFO, a device), is refused.
#include <QFile>
#include <QString>

bool openForAppend(QFile& file, const QString& path);

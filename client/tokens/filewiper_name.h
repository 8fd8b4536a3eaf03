#pragma once
#include "filewiper.h"

#include <QString>

// Name a wiped file takes before removal: MD5 of the path's UTF-16LE code units, its two
// big-endian 64-bit halves combined with exclusive or, as a signed decimal number.
FILEWIPER_EXPORT QString fileWipeName(const QString& path);

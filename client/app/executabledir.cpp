#include "executabledir.h"

#include <QCoreApplication>
#include <QFile>

std::string executableDir()
{
    return QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString() + "/";
}

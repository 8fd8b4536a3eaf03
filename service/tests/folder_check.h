#pragma once
// The check run on her configuration as she keeps it in a folder of her own.
#include "config_check.h"

#include <QFile>
#include <QString>

namespace foldercheck {

inline QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The check's verdict on `folder`'s client.ovpn, the files it names read from there.
inline ConfigCheck checked(const QString& folder)
{
    ConfigFiles files;
    files.read = [folder](const QByteArray& name, QString*) -> std::optional<QByteArray> {
        return readAll(folder + QLatin1Char('/') + QFile::decodeName(name));
    };
    files.judgeBytes = [](const QByteArray&) { return true; };
    files.resolveModule = [](const QString&) { return QString(); };
    return checkConfigurationText(readAll(folder + QStringLiteral("/client.ovpn")), files);
}

} // namespace foldercheck

#pragma once
// Where SoftHSM2 keeps a token of the tests' own.
#include <QDir>
#include <QFile>
#include <QString>

namespace testprocs {

// The folder SoftHSM2 made for the token `label` under `tokens`, found by its token.object;
// empty when there is none.
inline QString softhsmTokenFolder(const QString& tokens, const QString& label)
{
    for (const QString& sub : QDir(tokens).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile object(tokens + QLatin1Char('/') + sub + QStringLiteral("/token.object"));
        if (object.open(QIODevice::ReadOnly) && object.readAll().contains(label.toUtf8()))
            return object.fileName().section(QLatin1Char('/'), 0, -2);
    }
    return QString();
}

} // namespace testprocs

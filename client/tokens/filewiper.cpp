#include "filewiper.h"
#include "filewiper_name.h"

#include "file_overwrite.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <cstring>

struct FileWiper::Private {
    std::string path; // the name's bytes as given: a name in any encoding is the file itself
    WipeMode mode = AlternatingPasses;
    orvane::platform::OverwriteFile file;
};

QString fileWipeName(const QString& path)
{
    QByteArray units(path.size() * 2, '\0');
    for (qsizetype i = 0; i < path.size(); ++i)
        qToLittleEndian<quint16>(path.at(i).unicode(), units.data() + 2 * i);
    const QByteArray md5 = QCryptographicHash::hash(units, QCryptographicHash::Md5);
    const quint64 first = qFromBigEndian<quint64>(md5.constData());
    const quint64 second = qFromBigEndian<quint64>(md5.constData() + 8);
    return QString::number(static_cast<qint64>(first ^ second));
}

FileWiper::FileWiper(const char* path, WipeMode mode) : d(new Private)
{
    setFile(path);
    d->mode = mode;
}

FileWiper::FileWiper() : d(new Private) {}

FileWiper::~FileWiper() { delete d; }

void FileWiper::setFile(const char* path) { d->path = path ? std::string(path) : std::string(); }

void FileWiper::setMode(WipeMode mode) { d->mode = mode; }

bool FileWiper::start()
{
    if (d->mode < ZeroPasses || d->mode > RandomTextPasses || d->path.empty())
        return false;
    const std::string& path = d->path;
    auto& file = d->file;
    if (!file.open(path) || file.size() <= 0) {
        file.close();
        return false;
    }
    const qint64 length = file.size();
    auto* random = QRandomGenerator::global();
    auto bytePass = [&](quint8 value) {
        return file.writePass(length, [value](std::span<std::uint8_t> chunk) {
            std::fill(chunk.begin(), chunk.end(), value);
        });
    };
    bool ok = true;
    switch (d->mode) {
    case ZeroPasses:
        for (int i = 0; ok && i < 5; ++i)
            ok = bytePass(0x00);
        break;
    case RandomBytePasses:
        for (int i = 0; ok && i < 5; ++i)
            ok = bytePass(static_cast<quint8>(random->generate() & 0xff));
        break;
    case AlternatingPasses:
        for (int i = 0; ok && i < 3; ++i)
            ok = bytePass(0x00) && bytePass(0x01);
        ok = ok && bytePass(static_cast<quint8>(random->generate() % 255));
        break;
    case RandomTextPasses: {
        static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        QByteArray text(length, '\0');
        for (qint64 i = 0; i < length; ++i)
            text[i] = alphabet[random->generate() % 62];
        for (int pass = 0; ok && pass < 35; ++pass) {
            qint64 offset = 0;
            ok = file.writePass(length, [&](std::span<std::uint8_t> chunk) {
                std::memcpy(chunk.data(), text.constData() + offset, chunk.size());
                offset += static_cast<qint64>(chunk.size());
            });
        }
        break;
    }
    }
    file.close();
    // A failed pass leaves the file in place: it was not wiped, so it is not reported as gone.
    if (!ok)
        return false;
    return orvane::platform::renameAndUnlinkInFolder(path, fileWipeName(QString::fromStdString(d->path)).toStdString());
}

#pragma once
// A configuration and the file names in it are the user's bytes, in whatever encoding her
// system wrote them (a CP1251 comment, a container "ключ.p12" named on Windows). Qt decodes
// names and texts as UTF-8 and turns every other byte into U+FFFD, for good: such a file could
// neither be stored as written nor opened by its name. Here a byte that is not part of valid
// UTF-8 is kept in a QString as the lone surrogate U+DC80 + byte (as Python's surrogateescape
// does), so the QString gives back exactly the bytes it came from; valid UTF-8 reads as always.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>

#include <optional>

namespace userbytes {

// The bytes as text, every byte kept.
QString text(QByteArrayView bytes);
// The bytes `text` came from (other characters as UTF-8).
QByteArray bytes(QStringView text);
// The text as it is shown: each kept byte as U+FFFD.
QString shown(const QString& text);
// The text as it is shown where names must be told apart: each kept byte as \xHH.
QString escaped(const QString& text);

// A file the user's text names, opened by its very bytes (Qt would open another name).
bool open(QFile& file, const QString& path, QIODevice::OpenMode mode);
// Whether such a name is a regular file (links followed).
bool isFile(const QString& path);
// Its whole content, at most `maxBytes`; nothing when it cannot be read or is larger.
std::optional<QByteArray> read(const QString& path, qsizetype maxBytes);
// Whether two such names lead to the same file (both exist).
bool sameFile(const QString& a, const QString& b);
// The target a symbolic link of that name holds; nothing when the name is no link.
std::optional<QString> linkTarget(const QString& path);
// Replaces (or creates) the file of that name with `data`, all or nothing: written beside it
// under a name Qt can give, then renamed onto its bytes. A link of that name is replaced, never
// written through. False with `error`.
bool writeWhole(const QString& path, const QByteArray& data, QString* error = nullptr);
bool remove(const QString& path);

} // namespace userbytes

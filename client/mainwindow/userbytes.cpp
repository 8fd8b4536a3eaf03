/*
 * Turns a user's file names and texts from bytes to QString and back, and does file work under the
 * exact bytes of a name. text() and bytes() are the two directions; shown() and escaped() make
 * display forms, which need not lead to the file any more. The file functions take a path in the
 * form text() gives, turn it back with bytes() and hand it to POSIX calls, since QFile would
 * encode the name its own way. Nothing is shared between calls.
 */
#include "userbytes.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace userbytes {

namespace {

// OR-ed with a byte from 80 to FF it gives U+DC80 to U+DCFF. Bytes below 80 do not reach that
// step, since sequenceAt() takes each as a sequence of length 1.
constexpr char16_t kKeptByte = 0xDC00;

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0.
int sequenceAt(QByteArrayView b, qsizetype at)
{
    const auto u = [&](qsizetype i) { return uchar(b[i]); };
    const uchar c = u(at);
    if (c < 0x80)
        return 1;
    int n = 0;
    // `min` is the least value that needs this many bytes: C0 AF decodes to 2F, below 80, and is
    // refused as overlong.
    char32_t min = 0, cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (at + n > b.size())
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((u(at + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (u(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are no UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

QString text(QByteArrayView b)
{
    QString out;
    out.reserve(b.size());
    qsizetype from = 0; // the start of the valid run not yet added
    for (qsizetype at = 0; at < b.size();) {
        const int n = sequenceAt(b, at);
        if (n > 0) {
            at += n;
            continue;
        }
        out += QString::fromUtf8(b.data() + from, at - from);
        // Only this one byte is kept and the scan resumes at the next: E2 82 41 becomes U+DCE2,
        // U+DC82 and "A".
        out += QChar(char16_t(kKeptByte | uchar(b[at])));
        from = ++at;
    }
    out += QString::fromUtf8(b.data() + from, b.size() - from);
    return out;
}

QByteArray bytes(QStringView t)
{
    QByteArray out;
    out.reserve(t.size());
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        if (to > from)
            out += t.mid(from, to - from).toUtf8();
    };
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        // A low surrogate after a high one is half of a real character: U+1F480 is D83D DC80, and
        // without this test its second half would come out as the byte 80.
        const bool lone = c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !t[i - 1].isHighSurrogate());
        if (!lone)
            continue;
        flush(i);
        out += char(c & 0xFF);
        from = i + 1;
    }
    flush(t.size());
    return out;
}

QString shown(const QString& t)
{
    QString out = t;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !out[i - 1].isHighSurrogate()))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

QString escaped(const QString& t)
{
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !t[i - 1].isHighSurrogate()))
            out += QStringLiteral("\\x") + QString::number(c - 0xDC00, 16).toUpper(); // 80 to FF
        else
            out += t[i];
    }
    return out;
}

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    int flags = O_CLOEXEC;
    if (mode & QIODevice::WriteOnly)
        flags |= ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    else
        flags |= O_RDONLY;
    const int fd = ::open(bytes(path).constData(), flags, 0600);
    if (fd < 0)
        return false;
    // AutoCloseHandle passes the descriptor to `file`; when the opening fails it still belongs
    // here and is closed.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool isFile(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(bytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<QByteArray> read(const QString& path, qsizetype maxBytes)
{
    QFile f;
    if (!open(f, path, QIODevice::ReadOnly))
        return std::nullopt;
    // One byte beyond the limit is asked for, so that a larger file shows itself: with a limit of
    // 10, 11 bytes read mean refusal. An empty file gives an empty array, not nullopt.
    QByteArray data = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError || data.size() > maxBytes)
        return std::nullopt;
    return data;
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat x {}, y {};
    return ::stat(bytes(a).constData(), &x) == 0 && ::stat(bytes(b).constData(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

std::optional<QString> linkTarget(const QString& path)
{
    const QByteArray name = bytes(path);
    struct stat st {};
    if (path.isEmpty() || ::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
    return text(QByteArrayView(target.constData(), n > 0 ? n : 0));
}

bool writeWhole(const QString& path, const QByteArray& data, QString* error)
{
    const QByteArray target = bytes(path);
    // QSaveFile writes to where a link leads, even where it leads nowhere yet.
    if (QFile::encodeName(path) == target && !linkTarget(path)) {
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit())
            return true;
        if (error)
            *error = f.errorString();
        return false;
    }
    // Qt cannot name the file: its parts are written under a name it can, in the same folder.
    QTemporaryFile part(QFileInfo(shown(path)).absolutePath() + QStringLiteral("/.orvane-XXXXXX.part"));
    // The data must be on the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    const bool written = part.open() && part.write(data) == data.size() && part.flush() && ::fsync(part.handle()) == 0;
    if (written && ::rename(QFile::encodeName(part.fileName()).constData(), target.constData()) == 0) {
        // After the rename the temporary name is gone; when the rename fails, the destructor
        // removes the part file.
        part.setAutoRemove(false);
        return true;
    }
    if (error)
        *error = written ? QString::fromLocal8Bit(std::strerror(errno)) : part.errorString();
    return false;
}

bool remove(const QString& path)
{
    return ::unlink(bytes(path).constData()) == 0;
}

} // namespace userbytes

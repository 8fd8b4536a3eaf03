#pragma once
// Overwrites a secret held in a Qt string once it has been used. The stores go through a
// volatile pointer, so the compiler may not drop them; read-only literal data is left alone.
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace secret {

// How many bytes a text takes in UTF-8, counted without a copy: it may be a secret.
inline qsizetype utf8Bytes(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

inline void wipeBytes(void* data, qsizetype size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i)
        p[i] = 0;
}

// Wipes the characters when this string is their only holder (another holder still needs
// them), then empties it.
inline void wipe(QString& s)
{
    if (s.data_ptr().isMutable() && s.isDetached() && !s.isEmpty())
        wipeBytes(s.data(), s.size() * qsizetype(sizeof(QChar)));
    s.clear();
}

inline void wipe(QByteArray& b)
{
    if (b.data_ptr().isMutable() && b.isDetached() && !b.isEmpty())
        wipeBytes(b.data(), b.size());
    b.clear();
}

// Wipes the characters in the buffer every implicitly shared copy points to: for a secret
// whose every holder is done with it (the arguments of a call that has been handled).
inline void wipeShared(QString& s)
{
    if (s.data_ptr().isMutable() && !s.isEmpty())
        wipeBytes(const_cast<QChar*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
    s.clear();
}

// Wipes a string when the scope that uses it ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(QString& s) : m_s(s) {}
    ~WipeOnExit() { wipe(m_s); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    QString& m_s;
};

} // namespace secret

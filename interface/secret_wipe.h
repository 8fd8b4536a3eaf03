#pragma once
// Overwrites a secret held in a Qt string once it has been used. The characters are cleared
// in place, in the buffer every implicitly shared copy points to (the copies hold the same
// secret and are done with too); read-only literal data is left alone. The compiler may not
// drop the stores: they go through a volatile pointer.
#include <QByteArray>
#include <QString>

namespace secret {

inline void wipeBytes(void* data, qsizetype size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i)
        p[i] = 0;
}

inline void wipe(QString& s)
{
    if (s.data_ptr().isMutable() && s.size() > 0)
        wipeBytes(const_cast<QChar*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
    s.clear();
}

inline void wipe(QByteArray& b)
{
    if (b.data_ptr().isMutable() && b.size() > 0)
        wipeBytes(const_cast<char*>(b.constData()), b.size());
    b.clear();
}

} // namespace secret

#pragma once
// RFC 9579's PKCS #12 file protected by PBMAC1 (tests/vectors/pkcs12.txt), password "1234":
// no tool of Debian 12 makes one.
#include <QByteArray>
#include <QFile>

inline QByteArray pbmac1Container()
{
    QFile f(QStringLiteral(ORVANE_VECTORS_DIR "/pkcs12.txt"));
    const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const qsizetype at = text.indexOf("\npfx = ");
    return at < 0 ? QByteArray() : QByteArray::fromHex(text.mid(at + 7, text.indexOf('\n', at + 1) - at - 7));
}

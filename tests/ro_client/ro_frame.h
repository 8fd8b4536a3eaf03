#pragma once
// One packet of the Remote Objects protocol as a replica frames it: size, type, body, in
// little-endian QDataStream values. Tests write raw packets with it.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <functional>

inline QByteArray roFrame(quint16 type, const std::function<void(QDataStream&)>& body)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << qint32(0) << type;
    body(s);
    qToLittleEndian<qint32>(qint32(bytes.size() - 4), bytes.data());
    return bytes;
}

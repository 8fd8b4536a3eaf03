#pragma once
// openvpn's own names for keys on tokens, as `openvpn --show-pkcs11-ids <module>` prints them.
#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace testprocs {

// The serialized id of the (last listed) key on the token labelled `label`, or empty.
inline QString pkcs11IdOn(const QByteArray& shown, const QString& label)
{
    const QString escaped = QLatin1Char('/') + QString(label).replace(QLatin1Char(' '), QStringLiteral("\\x20")) +
                            QLatin1Char('/');
    QString keyId;
    for (auto it = QRegularExpression(QStringLiteral("Serialized id:\\s*(\\S+)")).globalMatch(QString::fromUtf8(shown));
         it.hasNext();) {
        const QString id = it.next().captured(1);
        if (id.contains(escaped))
            keyId = id;
    }
    return keyId;
}

} // namespace testprocs

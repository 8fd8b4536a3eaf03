#pragma once
// A secret's field takes what the service and the VPN program take, counted in bytes of UTF-8,
// and tells her the bytes that remain as she types, never cutting what she typed: a secret
// cut short would be refused as a wrong one.
#include "secret_bounds.h"

#include <QObject>
#include <QPointer>
#include <QStringView>

class QLabel;
class QLineEdit;

namespace secretbound {

// A word openvpn takes whole on its management interface (a key file's password, a PIN, a second
// factor, the proxy's credentials).
inline constexpr qsizetype kOpenvpnWordBytes = secretbounds::kOpenvpnWord;
// A container's password, which goes to her agent only.
inline constexpr qsizetype kContainerPasswordBytes = secretbounds::kContainerPassword;

} // namespace secretbound

// Watches `field`: lifts Qt's own cut of its length, and keeps `note` (beside it) saying how many
// bytes remain once she nears the bound, or how many are too many past it.
class SecretBound : public QObject {
    Q_OBJECT
public:
    SecretBound(QLineEdit* field, QLabel* note, qsizetype bytes);
    void setBound(qsizetype bytes);
    qsizetype bound() const { return m_bytes; }
    // Whether what she typed fits.
    bool fits() const;
    // The note for `used` bytes of a bound of `bytes`: empty while far from it.
    static QString note(qsizetype used, qsizetype bytes);

signals:
    void fitChanged(bool fits);

private:
    void update();

    QPointer<QLineEdit> m_field;
    QPointer<QLabel> m_note;
    qsizetype m_bytes;
    bool m_fits = true;
};

#pragma once
// What the service and the VPN program report, in the user's language. The service's own
// failures come as a kind and its parameters; openvpn 2.6's known error lines become
// translated messages; any other line is shown as it is, marked as the VPN program's.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class VpnMessages {
    Q_DECLARE_TR_FUNCTIONS(VpnMessages)
public:
    static QString worded(const QString& line);
    // A failure of the service's own by kind (service_reports.h); empty for a kind this client
    // does not know, whose fatalError text is then shown as it is.
    static QString reported(const QString& kind, const QStringList& args);
    // openvpn could not take the certificate out of the key container: a container that still
    // holds only a request says so.
    static bool unusableCertificate(const QString& line);
    // openvpn gave up on the private key: a refused password or PIN, or a token not inserted.
    static bool keyRefused(const QString& line);
    // openvpn's state line "time,RECONNECTING,reason,...": what the row shows while openvpn
    // tries again, with the reason in words.
    static QString retrying(const QString& stateLine);
};

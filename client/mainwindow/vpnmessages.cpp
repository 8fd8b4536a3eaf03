#include "vpnmessages.h"

namespace {

QString after(const QString& line, const QLatin1String& marker)
{
    const qsizetype at = line.indexOf(marker);
    return at < 0 ? QString() : line.mid(at + marker.size()).trimmed();
}

} // namespace

bool VpnMessages::unusableCertificate(const QString& line)
{
    return line.contains(QLatin1String("Cannot use certificate"));
}

QString VpnMessages::worded(const QString& line)
{
    const QString text = line.trimmed();
    // The service's own texts.
    if (text.startsWith(QLatin1String("The VPN server asks for credentials this client cannot supply (")))
        return tr("The VPN server asks for credentials this client cannot supply (%1)")
            .arg(text.section(QLatin1Char('('), 1).chopped(1));
    if (text.startsWith(QLatin1String("Configuration refused: ")))
        return tr("The service refused the configuration: %1").arg(after(text, QLatin1String("Configuration refused:")));
    // openvpn 2.6's lines.
    if (text.contains(QLatin1String("could not read Auth username/password/ok/string from management interface")))
        return tr("ERROR: no 2FA code entered");
    if (unusableCertificate(text))
        return tr("The key container holds no certificate openvpn can use (it may still hold only a certificate "
                  "request)");
    if (text.contains(QLatin1String("Cannot load CA certificate")) ||
        text.contains(QLatin1String("Cannot load inline certificate file")))
        return tr("The certificate chain (CA) of the configuration cannot be loaded");
    if (text.contains(QLatin1String("Cannot load certificate")))
        return tr("The certificate of the configuration cannot be loaded");
    if (text.contains(QLatin1String("Cannot load private key")) ||
        text.contains(QLatin1String("Private key password verification failed")))
        return tr("The private key of the configuration cannot be loaded (wrong password or damaged key)");
    if (text.contains(QLatin1String("PKCS#11: Cannot initialize provider")) ||
        text.contains(QLatin1String("PKCS#11: Cannot add provider")))
        return tr("The token's module cannot be loaded by the VPN program");
    if (text.contains(QLatin1String("AUTH_FAILED")))
        return tr("The VPN server refused the authentication");
    if (text.startsWith(QLatin1String("Options error:")))
        return tr("The VPN program refused the configuration: %1").arg(after(text, QLatin1String("Options error:")));
    if (text.contains(QLatin1String("All connections have been connect-retry-max")))
        return tr("The VPN server could not be reached");
    if (text == QLatin1String("Exiting due to fatal error"))
        return tr("The VPN program stopped because of an error; see the connection log");
    return tr("The VPN program reports: %1").arg(text);
}

#include "tessaly_serv.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace tserv {

namespace {

bool isAddress(const QString& text)
{
    QHostAddress a;
    return a.setAddress(text) && (a.protocol() == QAbstractSocket::IPv4Protocol ||
                                  a.protocol() == QAbstractSocket::IPv6Protocol);
}

bool isDomain(const QString& text)
{
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)(\\.[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}"
                       "[A-Za-z0-9_])?)*\\.?$"));
    return name.match(text).hasMatch();
}

void addUnique(QStringList& list, const QString& value)
{
    if (!list.contains(value))
        list << value;
}

} // namespace

bool isInterfaceName(const QString& name)
{
    // No leading dash: the name is passed as an argument to resolvectl.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.][A-Za-z0-9_.-]{0,14}$"));
    return re.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

DnsSettings dnsFromEnvironment(const QProcessEnvironment& env)
{
    DnsSettings dns;
    // Options pushed the classic way: foreign_option_N = "dhcp-option DNS 10.8.0.1".
    for (int n = 1; env.contains(QStringLiteral("foreign_option_%1").arg(n)); ++n) {
        const QStringList words =
            env.value(QStringLiteral("foreign_option_%1").arg(n)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() != 3 || words[0] != QLatin1String("dhcp-option"))
            continue;
        const QString& kind = words[1];
        const QString& value = words[2];
        if ((kind == QLatin1String("DNS") || kind == QLatin1String("DNS6")) && isAddress(value))
            addUnique(dns.servers, QHostAddress(value).toString());
        else if ((kind == QLatin1String("DOMAIN") || kind == QLatin1String("DOMAIN-SEARCH")) && isDomain(value))
            addUnique(dns.domains, value);
        else
            dns.ignored << words.join(QLatin1Char(' '));
    }
    // openvpn 2.6's --dns: dns_server_N_address_M and dns_search_domain_N.
    for (int n = 0; n < 64; ++n)
        for (int m = 1; m <= 8; ++m) {
            const QString key = QStringLiteral("dns_server_%1_address_%2").arg(n).arg(m);
            if (!env.contains(key))
                continue;
            const QString value = env.value(key);
            if (isAddress(value))
                addUnique(dns.servers, QHostAddress(value).toString());
            else
                dns.ignored << value;
        }
    for (int n = 1; env.contains(QStringLiteral("dns_search_domain_%1").arg(n)); ++n) {
        const QString value = env.value(QStringLiteral("dns_search_domain_%1").arg(n));
        if (isDomain(value))
            addUnique(dns.domains, value);
        else
            dns.ignored << value;
    }
    return dns;
}

QList<QStringList> resolvectlCommands(const QString& device, const DnsSettings& dns, bool up)
{
    if (!up)
        return {{QStringLiteral("revert"), device}};
    if (dns.servers.isEmpty())
        return {};
    // "~." routes every query to the tunnel's servers, so names do not leak outside it.
    QStringList domain{QStringLiteral("domain"), device};
    domain << dns.domains << QStringLiteral("~.");
    return {QStringList{QStringLiteral("dns"), device} + dns.servers, domain,
            {QStringLiteral("default-route"), device, QStringLiteral("true")}};
}

} // namespace tserv

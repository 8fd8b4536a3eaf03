#include "tessaly_serv.h"

#include "ovpn_syntax.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tserv {

namespace {

// A pattern of the whole text: "$" would also match before a final line end, which would then
// reach resolvectl's words and the log (\A and \z match at its very ends alone).
QRegularExpression whole(const QString& pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool isDomain(const QByteArray& text)
{
    static const QRegularExpression name = whole(
        QStringLiteral("([A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)(\\.[A-Za-z0-9_]([A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?)*\\.?"));
    return text.size() >= 1 && text.size() <= 253 && name.match(QString::fromLatin1(text)).hasMatch();
}

// A port as openvpn writes it: decimal, 1 to 65535, no leading zero.
bool isPort(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 5 || text[0] == '0')
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return text.toInt() <= 65535;
}

void addUnique(QStringList& list, const QString& value)
{
    if (!list.contains(value))
        list << value;
}

QByteArray quoted(const QByteArray& value)
{
    return '"' + escapedForLog(value) + '"';
}

const QByteArray kNotAnAddress = "not an IPv4 or IPv6 address in standard form";

// One server of openvpn's --dns settings, as its variables hold it.
struct Profile {
    int rank = 0;
    QStringList addresses; // resolvectl's words
    QByteArray dnssec, transport;
    QStringList resolveDomains;
    QByteArray unusable; // why none of it can be applied, when not empty
};

Profile profileFrom(const Environment& env, int rank, QList<QByteArray>& told)
{
    Profile p;
    p.rank = rank;
    const QByteArray prefix = "dns_server_" + QByteArray::number(rank) + '_';
    const QByteArray sni = env.value(prefix + "sni");
    if (env.contains(prefix + "sni") && !isDomain(sni))
        p.unusable = "its server name " + quoted(sni) + " is not a host name";
    p.dnssec = env.value(prefix + "dnssec");
    if (!p.dnssec.isEmpty() && p.dnssec != "yes" && p.dnssec != "no" && p.dnssec != "optional")
        p.unusable = "its DNSSEC setting " + quoted(p.dnssec) + " is not one openvpn writes";
    p.transport = env.value(prefix + "transport");
    if (p.transport == "DoH")
        p.unusable = "it asks for DNS over HTTPS, which systemd-resolved does not offer";
    else if (!p.transport.isEmpty() && p.transport != "DoT" && p.transport != "plain")
        p.unusable = "its transport " + quoted(p.transport) + " is not one openvpn writes";
    for (int m = 1; env.contains(prefix + "resolve_domain_" + QByteArray::number(m)); ++m) {
        const QByteArray domain = env.value(prefix + "resolve_domain_" + QByteArray::number(m));
        if (!isDomain(domain))
            p.unusable = "its resolve-domain " + quoted(domain) + " is not a domain name";
        else
            addUnique(p.resolveDomains, QString::fromLatin1(domain));
    }
    for (int m = 1; env.contains(prefix + "address_" + QByteArray::number(m)); ++m) {
        const QByteArray number = QByteArray::number(m);
        const QByteArray address = env.value(prefix + "address_" + number);
        const bool hasPort = env.contains(prefix + "port_" + number);
        const QByteArray port = env.value(prefix + "port_" + number);
        const QString text = addressText(address);
        const QByteArray which = "DNS server #" + QByteArray::number(rank) + " address " + number + " not applied: ";
        if (text.isEmpty()) {
            told << "WARNING: " + which + quoted(address) + ": " + kNotAnAddress;
            continue;
        }
        if (hasPort && !isPort(port)) {
            told << "WARNING: " + which + "port " + quoted(port) + " is not a port number";
            continue;
        }
        // resolvectl's form: ADDRESS[:PORT][#NAME], an IPv6 address in brackets before a port.
        QString word = text;
        if (hasPort)
            word = (text.contains(QLatin1Char(':')) ? QLatin1Char('[') + text + QLatin1Char(']') : text) + QLatin1Char(':') +
                   QString::fromLatin1(port);
        if (!sni.isEmpty())
            word += QLatin1Char('#') + QString::fromLatin1(sni);
        addUnique(p.addresses, word);
    }
    return p;
}

QByteArray shownSetting(const QByteArray& value)
{
    return value.isEmpty() ? QByteArray("unset") : value;
}

} // namespace

QByteArray escapedForLog(const QByteArray& value)
{
    QByteArray out;
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"')
            out += '\\' + QByteArray(1, c);
        else if (b >= 0x20 && b < 0x7f)
            out += c;
        else
            out += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
    }
    return out;
}

QString addressText(const QByteArray& text)
{
    // inet_pton's forms alone: four decimal parts with no leading zero for IPv4 (never the
    // C library's octal, hexadecimal or shortened forms, which read as other addresses), the
    // text of RFC 4291 section 2.2 for IPv6. Shown in the form of RFC 5952.
    if (text.isEmpty() || text.contains('\0'))
        return {};
    in_addr v4{};
    in6_addr v6{};
    char shown[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4, shown, sizeof shown));
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1)
        return QString::fromLatin1(::inet_ntop(AF_INET6, &v6, shown, sizeof shown));
    return {};
}

bool isInterfaceName(const QString& name)
{
    // No leading dash: the name is passed as an argument to resolvectl.
    static const QRegularExpression re = whole(QStringLiteral("[A-Za-z0-9_.][A-Za-z0-9_.-]{0,14}"));
    return re.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

OwnDhcpOptions ownDhcpOptions(const QByteArray& configuration)
{
    OwnDhcpOptions own;
    for (const ovpnsyntax::Item& item : ovpnsyntax::read(std::string_view(configuration.constData(), size_t(configuration.size())))) {
        if (item.kind != ovpnsyntax::Item::Kind::Option)
            continue;
        std::vector<std::string> words{item.name};
        words.insert(words.end(), item.args.begin(), item.args.end());
        // "setenv opt" before an option is openvpn's mark for one it may ignore.
        if (words.size() >= 3 && words[0] == "setenv" && words[1] == "opt")
            words.erase(words.begin(), words.begin() + 2);
        // openvpn takes one or two words after the name, each line its own variable.
        if (ovpnsyntax::optionName(words[0]) != "dhcp-option" || words.size() < 2 || words.size() > 3)
            continue;
        ++own.all;
        // The kinds openvpn replaces by its --dns settings, matched as it matches them.
        if (words[1].starts_with("DNS"))
            ++own.dns;
        else if (words[1].starts_with("DOMAIN-SEARCH"))
            ++own.searchDomains;
    }
    return own;
}

QString ownDhcpOptionsWord(const OwnDhcpOptions& own)
{
    return QStringLiteral("--own-dhcp-options=%1,%2,%3").arg(own.all).arg(own.dns).arg(own.searchDomains);
}

std::optional<OwnDhcpOptions> ownDhcpOptionsFromWord(const QByteArray& word)
{
    static const QRegularExpression re = whole(QStringLiteral("--own-dhcp-options=([0-9]{1,4}),([0-9]{1,4}),([0-9]{1,4})"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(word));
    if (!m.hasMatch())
        return std::nullopt;
    OwnDhcpOptions own{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    if (own.dns + own.searchDomains > own.all)
        return std::nullopt;
    return own;
}

Environment environmentOf(const char* const* entries)
{
    Environment env;
    for (; entries && *entries; ++entries) {
        const QByteArray entry(*entries);
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0 && !env.contains(entry.left(equals)))
            env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return env;
}

DnsSettings dnsFromEnvironment(const Environment& env, const std::optional<OwnDhcpOptions>& own)
{
    DnsSettings dns;
    // openvpn 2.6's --dns settings (hers and the server's, merged by openvpn): when they name
    // servers or search domains, openvpn has replaced every "dhcp-option DNS..." or
    // "dhcp-option DOMAIN-SEARCH" line by its own copies of them, which are read here instead.
    const bool dnsServers = env.contains("dns_server_1_address_1");
    const bool dnsSearch = env.contains("dns_search_domain_1");

    // Lines of dhcp-option, hers first, then the server's: foreign_option_N.
    int hers = -1; // unknown
    if (own)
        hers = own->all - (dnsServers ? own->dns : 0) - (dnsSearch ? own->searchDomains : 0);
    for (int n = 1; env.contains("foreign_option_" + QByteArray::number(n)); ++n) {
        const QByteArray line = env.value("foreign_option_" + QByteArray::number(n));
        const QList<QByteArray> words = line.split(' ');
        const QByteArray kind = words.value(1);
        if (words.value(0) == "dhcp-option" && ((dnsServers && kind.startsWith("DNS")) || (dnsSearch && kind.startsWith("DOMAIN-SEARCH"))))
            continue; // openvpn's copy of its --dns settings
        const QByteArray from = hers < 0    ? "DNS setting"
                                : n <= hers ? "DNS setting of this configuration"
                                            : "DNS setting from the server";
        const QByteArray notApplied = "WARNING: " + from + " not applied: " + quoted(line) + ": ";
        if (words.size() != 3 || words[0] != "dhcp-option") {
            dns.told << notApplied + "not one dhcp-option with one value";
            continue;
        }
        const QByteArray& value = words[2];
        if (kind == "DNS" || kind == "DNS6") {
            const QString address = addressText(value);
            if (address.isEmpty())
                dns.told << notApplied + kNotAnAddress;
            else if (!dnsServers)
                addUnique(dns.servers, address);
        } else if (kind == "DOMAIN" || kind == "DOMAIN-SEARCH") {
            if (isDomain(value))
                addUnique(dns.domains, QString::fromLatin1(value));
            else
                dns.told << notApplied + "not a domain name";
        } else {
            dns.told << notApplied + "systemd-resolved takes DNS, DNS6, DOMAIN and DOMAIN-SEARCH";
        }
    }

    for (int n = 1; env.contains("dns_search_domain_" + QByteArray::number(n)); ++n) {
        const QByteArray value = env.value("dns_search_domain_" + QByteArray::number(n));
        if (isDomain(value))
            addUnique(dns.domains, QString::fromLatin1(value));
        else
            dns.told << "WARNING: DNS search domain not applied: " + quoted(value) + ": not a domain name";
    }

    // The servers of --dns, best first. systemd-resolved keeps DNSSEC and DNS over TLS once
    // for the tunnel device, where openvpn sets them for each server: the first server that can
    // be applied sets them, and another joins it only when it asks for the same, so that no
    // server is used otherwise than it was sent.
    std::optional<Profile> first;
    QStringList routing;
    for (int rank = 1; env.contains("dns_server_" + QByteArray::number(rank) + "_address_1"); ++rank) {
        Profile p = profileFrom(env, rank, dns.told);
        const QByteArray which = "WARNING: DNS server #" + QByteArray::number(rank);
        if (!p.unusable.isEmpty()) {
            dns.told << which + " not applied: " + p.unusable;
            continue;
        }
        if (p.addresses.isEmpty()) {
            dns.told << which + " not applied: none of its addresses can be used";
            continue;
        }
        if (first) {
            const QByteArray other = ", DNS server #" + QByteArray::number(first->rank) + "'s ";
            QList<QByteArray> differs;
            if (p.dnssec != first->dnssec)
                differs << "its DNSSEC is " + shownSetting(p.dnssec) + other + shownSetting(first->dnssec);
            if (p.transport != first->transport)
                differs << "its transport is " + shownSetting(p.transport) + other + shownSetting(first->transport);
            if (!differs.isEmpty()) {
                dns.told << which + " not applied: " + differs.join("; ") +
                                "; systemd-resolved keeps one such setting for the whole device";
                continue;
            }
        } else {
            first = p;
        }
        for (const QString& a : p.addresses)
            addUnique(dns.servers, a);
        // "Use DNS" asks no name outside the tunnel: a server meant for some domains alone is
        // asked for every other name as well.
        if (!p.resolveDomains.isEmpty())
            dns.told << which + "'s resolve-domains not applied as a limit: it is asked for every name, not only " +
                            wordsForLog(p.resolveDomains) +
                            ", since \"Use DNS\" asks no name outside the tunnel";
        for (const QString& d : p.resolveDomains)
            addUnique(routing, d);
    }
    if (first) {
        if (first->dnssec == "yes" || first->dnssec == "no")
            dns.dnssec = QString::fromLatin1(first->dnssec);
        else if (first->dnssec == "optional")
            dns.dnssec = QStringLiteral("allow-downgrade");
        if (first->transport == "DoT")
            dns.dnsOverTls = QStringLiteral("yes");
        else if (first->transport == "plain")
            dns.dnsOverTls = QStringLiteral("no");
    }
    // Queries for every name ("~.") go to the tunnel's servers, so names do not leak outside
    // it; the search domains and the domains a server resolves are named there too.
    for (const QString& d : routing)
        if (!dns.domains.contains(d))
            dns.domains << QLatin1Char('~') + d;
    dns.domains << QStringLiteral("~.");
    if (dns.servers.isEmpty() && dns.domains.size() > 1)
        dns.told << "WARNING: DNS domains not applied: " + wordsForLog(dns.domains.mid(0, dns.domains.size() - 1)) +
                        ": no DNS server to ask for them";
    return dns;
}

QList<QStringList> resolvectlCommands(const QString& device, const DnsSettings& dns, bool up)
{
    if (!up)
        return {{QStringLiteral("revert"), device}};
    if (dns.servers.isEmpty())
        return {};
    QList<QStringList> commands{QStringList{QStringLiteral("dns"), device} + dns.servers,
                                QStringList{QStringLiteral("domain"), device} + dns.domains,
                                {QStringLiteral("default-route"), device, QStringLiteral("true")}};
    if (!dns.dnssec.isEmpty())
        commands << QStringList{QStringLiteral("dnssec"), device, dns.dnssec};
    if (!dns.dnsOverTls.isEmpty())
        commands << QStringList{QStringLiteral("dnsovertls"), device, dns.dnsOverTls};
    return commands;
}

QByteArray wordsForLog(const QStringList& words)
{
    QByteArrayList out;
    for (const QString& w : words)
        out << escapedForLog(w.toUtf8());
    return out.join(' ');
}

QByteArray appliedLine(const QString& device, const DnsSettings& dns)
{
    // Each value was checked whole; escaped all the same, as every value the log gets.
    QByteArray line = "DNS servers " + wordsForLog(dns.servers) + " applied to " + escapedForLog(device.toUtf8()) +
                      ", domains " + wordsForLog(dns.domains);
    if (!dns.dnsOverTls.isEmpty())
        line += ", DNS over TLS " + escapedForLog(dns.dnsOverTls.toUtf8());
    if (!dns.dnssec.isEmpty())
        line += ", DNSSEC " + escapedForLog(dns.dnssec.toUtf8());
    return line;
}

} // namespace tserv

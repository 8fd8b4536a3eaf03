#include "dns_option.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

QString shown(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// isspace in the C locale, which strtol and strtoul pass over first.
bool cBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// strtol(text, &end, 10) with *end == '\0' and the value in low..high (dns_server_priority_parse).
// strtol takes blanks and a sign before the digits, and an empty text as 0.
bool priorityOf(const std::string& text, long& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    size_t i = 0;
    while (i < text.size() && cBlank(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i == text.size())
        return false; // no digits: strtol's end is the text's start, which is no string end here
    long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        magnitude = std::min<long>(magnitude * 10 + (text[i] - '0'), 1000); // far outside the range: stays so
    }
    value = negative ? -magnitude : magnitude;
    return value >= -128 && value <= 127;
}

// strtoul(text, &end, 10) with no error, *end == '\0' and a value of 1..65535
// (dns_server_port_parse). strtoul negates a number after "-", which is then no port.
bool portOf(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && cBlank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    if (i == text.size())
        return false;
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = std::min<unsigned long>(value * 10 + unsigned(text[i] - '0'), 100000);
    }
    return value >= 1 && value <= 65535;
}

bool standardAddress(const std::string& text, int family)
{
    in6_addr any{};
    return text.find('\0') == std::string::npos && ::inet_pton(family, text.c_str(), &any) == 1;
}

enum class AddressFault { None, Address, Port };

// One word of "dns server N address" as dns_server_addr_parse splits it: an IPv4 address with
// an optional ":port", an IPv6 one alone or as "[address]:port". Its address must be in
// inet_pton's form: openvpn reads any other numeric form as another address and writes that
// one for the DNS command, so nothing of it would tell the form she wrote.
AddressFault addressFault(const std::string& word)
{
    const size_t first = word.find(':');
    const size_t last = word.rfind(':');
    std::string address = word;
    int family = AF_INET6;
    if (first == std::string::npos || first == last) {
        family = AF_INET;
        if (last != std::string::npos) {
            if (last == 0)
                return AddressFault::Address;
            if (!portOf(word.substr(last + 1)))
                return AddressFault::Port;
            address = word.substr(0, first);
        }
    } else if (word[0] == '[') {
        if (word[last - 1] != ']' || last - 1 == 1)
            return AddressFault::Address;
        if (!portOf(word.substr(last + 1)))
            return AddressFault::Port;
        address = word.substr(1, last - 2);
    }
    return standardAddress(address, family) ? AddressFault::None : AddressFault::Address;
}

DnsOptionReader::Refusal refusal(const QString& why, const char* kind, const QStringList& args, int line)
{
    return {why, {QString::fromLatin1(kind), args, line}};
}

} // namespace

std::optional<DnsOptionReader::Refusal> DnsOptionReader::read(const std::vector<std::string>& w, int line)
{
    const QString name = shown(w[0]);
    const auto value = [&](const std::string& word) {
        return refusal(QStringLiteral("openvpn does not take %1 there").arg(shown(word)), reports::kRefusedValue,
                       {name, shown(word)}, line);
    };
    const auto count = [&] {
        return refusal(QStringLiteral("wrong number of arguments"), reports::kRefusedArguments, {name}, line);
    };
    if (w.size() < 2)
        return count();
    if (w[1] == "search-domains")
        return w.size() >= 3 ? std::nullopt : std::optional(count());
    if (w[1] != "server")
        return value(w[1]);
    if (w.size() < 5)
        return count();
    long priority = 0;
    if (!priorityOf(w[2], priority))
        return refusal(QStringLiteral("%1 is not a dns server priority from -128 to 127").arg(shown(w[2])),
                       reports::kRefusedDnsPriority, {shown(w[2])}, line);
    // openvpn makes the server as it reads its priority, whatever follows.
    Server& server = m_servers[priority];
    if (server.firstLine == 0)
        server.firstLine = line;
    const std::optional<Refusal> refused = [&]() -> std::optional<Refusal> {
        const std::string& what = w[3];
        if (what == "address") {
            for (size_t i = 4; i < w.size(); ++i) {
                const QString word = shown(w[i]);
                switch (addressFault(w[i])) {
                case AddressFault::Port:
                    return refusal(QStringLiteral("the port of %1 is not a number from 1 to 65535").arg(word),
                                   reports::kRefusedDnsPort, {name, word}, line);
                case AddressFault::Address:
                    return refusal(QStringLiteral("%1 is not an IPv4 or IPv6 address in standard form").arg(word),
                                   reports::kRefusedAddress, {name, word}, line);
                case AddressFault::None:
                    break;
                }
                if (server.addresses == kMaxAddresses)
                    return refusal(QStringLiteral("dns server %1 has more than %2 addresses").arg(priority).arg(kMaxAddresses),
                                   reports::kRefusedDnsAddresses,
                                   {QString::number(priority), QString::number(kMaxAddresses)}, line);
                ++server.addresses;
            }
            return std::nullopt;
        }
        if (what == "resolve-domains")
            return std::nullopt;
        const bool one = what == "dnssec" || what == "transport" || what == "sni";
        if (!one)
            return value(what);
        if (w.size() != 5)
            return count();
        if (what == "dnssec" && w[4] != "yes" && w[4] != "no" && w[4] != "optional")
            return value(w[4]);
        if (what == "transport" && w[4] != "plain" && w[4] != "DoH" && w[4] != "DoT")
            return value(w[4]);
        return std::nullopt;
    }();
    if (refused)
        server.refused = true;
    return refused;
}

std::vector<DnsOptionReader::Refusal> DnsOptionReader::end() const
{
    std::vector<Refusal> out;
    for (const auto& [priority, server] : m_servers)
        if (server.addresses == 0 && !server.refused)
            out.push_back(refusal(QStringLiteral("dns server %1 has no address").arg(priority), reports::kRefusedDnsNoAddress,
                                  {QString::number(priority)}, server.firstLine));
    std::stable_sort(out.begin(), out.end(), [](const Refusal& a, const Refusal& b) { return a.report.line < b.report.line; });
    return out;
}

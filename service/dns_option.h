#pragma once
// openvpn 2.6's "dns" lines as it reads them from a configuration (options.c's "dns" branch,
// dns.c): "dns search-domains NAME...", and "dns server PRIORITY" with "address ADDR[:PORT]...",
// "resolve-domains NAME...", "dnssec yes|no|optional", "transport plain|DoH|DoT" or "sni NAME".
// openvpn stops on any other word, a missing or extra one, a priority outside -128..127, a port
// outside 1..65535, a ninth address of one server, and, once all lines are read, a server with
// no address. Every such line is refused here on her line, before openvpn would stop at Connect.
#include "service_reports.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class DnsOptionReader {
public:
    // Addresses openvpn keeps for one server (struct dns_server's addr[8]).
    static constexpr int kMaxAddresses = 8;

    struct Refusal {
        QString why; // English, for the logs
        reports::Report report;
    };

    // One "dns" line: its words as ovpn_syntax split them, the option's name first, at `line`.
    // Nothing when openvpn takes it; else why it stops on it (the first fault, as openvpn reads it).
    std::optional<Refusal> read(const std::vector<std::string>& words, int line);
    // After the last line: each server openvpn would stop on for having no address, at its first line.
    std::vector<Refusal> end() const;

private:
    struct Server {
        int addresses = 0;
        int firstLine = 0;
        bool refused = false; // a line of it was refused already: told for that alone
    };
    std::map<long, Server> m_servers;
};

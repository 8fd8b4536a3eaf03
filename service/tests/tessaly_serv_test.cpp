// What the VPN program's adapter changes between the service and openvpn.
#include "tessaly_serv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <tuple>

namespace {

const QStringList kService = {"--config", "c.ovpn", "--management", "/priv/run/m", "unix",
                              "--management-query-passwords", "--management-hold", "--auth-retry", "interact",
                              "--lport", "0", "--verb", "1"};

} // namespace

TEST(VpnProgramAdapter, CommandLine)
{
    // openvpn's management interface moves beside the service's socket; the rest passes
    // unchanged.
    tserv::Plan p = tserv::adapt(kService, false);
    EXPECT_TRUE(p.optionsError.isEmpty());
    EXPECT_EQ(p.managementSocket, QStringLiteral("/priv/run/m"));
    EXPECT_EQ(p.openvpnSocket, QStringLiteral("/priv/run/m.vpn"));
    QStringList expected = kService;
    expected.replace(3, "/priv/run/m.vpn");
    EXPECT_EQ(p.openvpnArguments, expected);

    // "nobind" in the configuration: the local port option goes.
    p = tserv::adapt(kService, true);
    EXPECT_FALSE(p.openvpnArguments.contains("--lport"));
    EXPECT_EQ(p.openvpnArguments.size(), kService.size() - 2);

    // Without a DNS helper the option cannot act here: tolerated (also inside the
    // configuration) with a warning.
    p = tserv::adapt(kService + QStringList{"--allow-pull-fqdn", "--block-outside-dns"}, false);
    EXPECT_EQ(p.openvpnArguments.mid(0, 2), (QStringList{"--ignore-unknown-option", "block-outside-dns"}));
    EXPECT_FALSE(p.openvpnArguments.contains("--block-outside-dns"));
    EXPECT_TRUE(p.openvpnArguments.contains("--allow-pull-fqdn"));
    ASSERT_EQ(p.warnings.size(), 1);
    EXPECT_TRUE(p.warnings[0].startsWith("WARNING:"));
    EXPECT_FALSE(p.openvpnArguments.contains("--up"));

    // With the helper, openvpn runs it (quoted) at tunnel up and down, after the configuration,
    // with the resolvectl root names (the system's by default), never one a variable names.
    p = tserv::adapt(kService + QStringList{"--allow-pull-fqdn", "--block-outside-dns"}, false,
                     "/opt/my \"svc\"/Tessaly_serv");
    EXPECT_TRUE(p.warnings.isEmpty());
    EXPECT_EQ(p.openvpnArguments.mid(p.openvpnArguments.size() - 6),
              (QStringList{"--script-security", "2", "--up",
                           R"("/opt/my \"svc\"/Tessaly_serv" --dns-up "/usr/bin/resolvectl" --own-dhcp-options=0,0,0)", "--down",
                           R"("/opt/my \"svc\"/Tessaly_serv" --dns-down "/usr/bin/resolvectl" --own-dhcp-options=0,0,0)"}));
    // Her dhcp-option lines go as root's count of them, never as her words.
    p = tserv::adapt(kService + QStringList{"--block-outside-dns"}, false, "/opt/Tessaly_serv", "/t/a \\b/recorder", {3, 1, 2});
    EXPECT_EQ(p.openvpnArguments.mid(p.openvpnArguments.size() - 3, 1),
              QStringList{R"("/opt/Tessaly_serv" --dns-up "/t/a \\b/recorder" --own-dhcp-options=3,1,2)"});
    // A program that would be looked up through PATH is none.
    for (const char* relative : {"resolvectl", "", "./resolvectl"})
        EXPECT_TRUE(tserv::adapt(kService + QStringList{"--block-outside-dns"}, false, "/opt/Tessaly_serv", relative)
                        .optionsError.contains("absolute path"))
            << relative;
    // Not asked for: no script at all.
    EXPECT_FALSE(tserv::adapt(kService, false, "/opt/Tessaly_serv").openvpnArguments.contains("--script-security"));

    // A requested certificate-status check is refused visibly, never dropped.
    p = tserv::adapt(kService + QStringList{"--self-ocsp-check"}, false);
    EXPECT_TRUE(p.optionsError.contains("--self-ocsp-check"));
    EXPECT_TRUE(p.openvpnArguments.isEmpty());

    // Only a Unix socket named by its full path: a loopback port could be taken by anyone.
    for (const QStringList& bad : {QStringList{"--config", "c"}, QStringList{"--management", "/priv/run/m"},
                                   QStringList{"--management", "127.0.0.1", "11195"},
                                   QStringList{"--management", "run/m", "unix"}})
        EXPECT_FALSE(tserv::adapt(bad, false).optionsError.isEmpty()) << bad.join(' ').toStdString();
}

// A command line the VPN program cannot take is told as openvpn tells one, an "Options error"
// (exit 1), with the usage line: an option openvpn does not know before anything missing.
TEST(VpnProgramAdapter, ABadCommandLineIsToldWithTheUsageLine)
{
    struct Case {
        QStringList args;
        QByteArray told;
    };
    const Case cases[] = {
        {{"--bogus"}, "Options error: ovpn Unrecognized option: --bogus\n"},
        {{"--config", "c.ovpn", "--management", "/priv/run/m", "unix", "--verb", "1", "--bogus", "x"},
         "Options error: ovpn Unrecognized option: --bogus\n"},
        {{}, "Options error: ovpn --management with the path of a Unix socket is required\n"},
        {{"--management", "/priv/run/m"}, "Options error: ovpn --management needs the path of a Unix socket and \"unix\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(QStringLiteral(ORVANE_VPN_PROGRAM), c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_EQ(p.readAllStandardOutput(), c.told + tserv::kUsage + '\n');
    }
    // What the service passes, and openvpn's options however rare, are no unknown option.
    EXPECT_TRUE(tserv::adapt(kService + QStringList{"--allow-pull-fqdn", "--redirect-gateway", "def1", "--pkcs11-id", "x"}, false)
                    .optionsError.isEmpty());
}

TEST(VpnProgramAdapter, Nobind)
{
    EXPECT_TRUE(tserv::hasNobind("client\nnobind\n"));
    EXPECT_TRUE(tserv::hasNobind("  --nobind\r\n"));
    EXPECT_TRUE(tserv::hasNobind("nobind # no local port"));
    EXPECT_FALSE(tserv::hasNobind("# nobind\n;nobind\n"));
    EXPECT_FALSE(tserv::hasNobind("nobinding\nremote nobind\n"));
}

TEST(VpnProgramAdapter, LineForms)
{
    const std::pair<const char*, const char*> management[] = {
        {">HOLD:Waiting for hold release:0", ">HOLD:ovpn Waiting for hold release:0"},
        {">PASSWORD:Need 'Private Key' password", ">PASSWORD:ovpn Need 'Private Key' password"},
        {">STATE:1,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1", ">STATE:ovpn 1,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1"},
        {">BYTECOUNT:100,200", ">BYTECOUNT:ovpn 100,200"},
        {"SUCCESS: hold release succeeded", "ovpn SUCCESS: hold release succeeded"},
        {"END", "ovpn END"},
        {">NOCOLON", "ovpn >NOCOLON"},
    };
    for (const auto& [in, out] : management)
        EXPECT_EQ(tserv::withWord(in), QByteArray(out));

    const std::pair<const char*, const char*> output[] = {
        {"Options error: --lport and --nobind don't make sense when used together",
         "Options error: ovpn --lport and --nobind don't make sense when used together"},
        {"2026-01-02 03:04:05 Options error: Unrecognized option", "Options error: ovpn Unrecognized option"},
        {"Use --help for more information.", "Use --help for more information."},
        {"2026-01-02 03:04:05 peer said: Options error: x", "2026-01-02 03:04:05 peer said: Options error: x"},
    };
    for (const auto& [in, out] : output)
        EXPECT_EQ(tserv::outputLine(in), QByteArray(out));
}

// Addresses in the standard text forms alone: inet_pton's dotted quad (decimal, no leading
// zero) and RFC 4291 section 2.2's IPv6 text, shown as RFC 5952 writes them. The C library's
// legacy IPv4 forms (inet_aton's octal, hexadecimal and shortened ones) name other addresses
// than they seem to, so they are refused, as is anything around an address.
TEST(VpnProgramAdapter, DnsAddressForms)
{
    const std::pair<const char*, const char*> good[] = {
        {"10.8.0.6", "10.8.0.6"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"192.168.100.1", "192.168.100.1"},
        {"fd00::53", "fd00::53"},
        {"FD00:0000:0000:0000:0000:0000:0000:0053", "fd00::53"}, // RFC 4291 2.2 (1): full, upper case
        {"2001:DB8:0:0:8:800:200C:417A", "2001:db8::8:800:200c:417a"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"}, // RFC 5952 4.2.3: the first longest run
        {"2001:0db8::0001", "2001:db8::1"},           // RFC 5952 4.1: leading zeros go
        {"::1", "::1"},
        {"::", "::"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"}, // RFC 5952 4.2.2: "::" never for one field
        {"::ffff:10.8.0.6", "::ffff:10.8.0.6"}, // RFC 4291 2.2 (3)
        {"::13.1.68.3", "::13.1.68.3"},
    };
    for (const auto& [in, out] : good)
        EXPECT_EQ(tserv::addressText(in), QString::fromLatin1(out)) << in;
    const char* const bad[] = {
        "010.8.0.6",   // inet_aton: octal, 8.8.0.6
        "0x0a080006",  // inet_aton: one hexadecimal number, 10.8.0.6
        "0x0a.8.0.6",  // inet_aton: a hexadecimal part
        "167772166",   // inet_aton: one decimal number
        "10.8.6",      // inet_aton: three parts, the last 16 bits
        "10.524294",   // inet_aton: two parts
        "00.8.0.6", "10.08.0.6", "10.8.0.06", "10.8.0.256", "10.8.0", "10.8.0.6.", ".10.8.0.6", "10.8..6",
        "1.2.3.4.5", " 10.8.0.6", "10.8.0.6 ", "10.8.0.6\n", "10.8.0.6:53", "+10.8.0.6", "-1.2.3.4", "１0.8.0.6",
        "::ffff:010.8.0.6", "::ffff:0x0a080006", "fd00::53%tun0", "[fd00::53]", "fd00::53/64", "fd00:::53",
        "1::2::3", "12345::", "1:2:3:4:5:6:7:8:9", "g::1", "", "localhost", "dns.example", "--help",
    };
    for (const char* in : bad)
        EXPECT_TRUE(tserv::addressText(in).isEmpty()) << in;
    // A NUL inside the value is not the end of it.
    EXPECT_TRUE(tserv::addressText(QByteArray("10.8.0.6\0.1", 11)).isEmpty());
}

TEST(VpnProgramAdapter, DnsLogValuesAreEscaped)
{
    EXPECT_EQ(tserv::escapedForLog("corp.example"), QByteArray("corp.example"));
    EXPECT_EQ(tserv::escapedForLog("a\nWARNING: b\r\t\x1b[31m\x7f"), QByteArray("a\\x0aWARNING: b\\x0d\\x09\\x1b[31m\\x7f"));
    EXPECT_EQ(tserv::escapedForLog("\"q\" \\ \xc3\xa9\xff"), QByteArray("\\\"q\\\" \\\\ \\xc3\\xa9\\xff"));
}

// Her dhcp-option lines as openvpn counts them: each it takes, behind "setenv opt" too; those
// of the kinds its --dns settings replace apart.
TEST(VpnProgramAdapter, HerOwnDhcpOptionsAreCounted)
{
    const auto count = [](const char* text) {
        const tserv::OwnDhcpOptions own = tserv::ownDhcpOptions(text);
        return std::tuple(own.all, own.dns, own.searchDomains);
    };
    EXPECT_EQ(count("client\nremote a\n"), std::tuple(0, 0, 0));
    EXPECT_EQ(count("dhcp-option DNS 10.1.1.1\n--dhcp-option DNS6 fd00::1\ndhcp-option DOMAIN a.example\n"
                    "setenv opt dhcp-option DOMAIN-SEARCH b.example\ndhcp-option WINS 10.1.1.2\n"
                    "# dhcp-option DNS 10.1.1.3\n;dhcp-option DNS 10.1.1.4\ndhcp-option DISABLE-NBT\n"),
              std::tuple(6, 2, 1));
    // Lines openvpn does not take as the option: a count of words it refuses, another name.
    EXPECT_EQ(count("dhcp-option\ndhcp-option DNS 1 2\ndhcp-options DNS 1\nsetenv DNS dhcp-option\n"), std::tuple(0, 0, 0));
    // The word root puts in the command, and only that form read back.
    EXPECT_EQ(tserv::ownDhcpOptionsWord({6, 2, 1}), QStringLiteral("--own-dhcp-options=6,2,1"));
    const std::optional<tserv::OwnDhcpOptions> back = tserv::ownDhcpOptionsFromWord("--own-dhcp-options=6,2,1");
    ASSERT_TRUE(back);
    EXPECT_EQ(std::tuple(back->all, back->dns, back->searchDomains), std::tuple(6, 2, 1));
    for (const char* word : {"--own-dhcp-options=1,2,0", "--own-dhcp-options=1,0", "--own-dhcp-options=-1,0,0",
                             "--own-dhcp-options=1,0,0 ", "tun0", "1500", ""})
        EXPECT_FALSE(tserv::ownDhcpOptionsFromWord(word)) << word;
}

namespace {

tserv::Environment environment(const std::vector<std::pair<const char*, const char*>>& vars)
{
    tserv::Environment env;
    for (const auto& [name, value] : vars)
        env.insert(name, value);
    return env;
}

} // namespace

// What reaches resolvectl from the variables openvpn sets, as openvpn 2.6.14 sets them: the
// classic dhcp-option lines (foreign_option_N, hers first) and the --dns settings (dns_*), in
// which case openvpn has replaced the lines of kinds DNS... and DOMAIN-SEARCH by copies of
// them. Exactly what was sent is applied, or it is told as not applied.
TEST(VpnProgramAdapter, DnsFromTheServer)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> env;
        std::optional<tserv::OwnDhcpOptions> own;
        QList<QStringList> commands;
        QList<QByteArray> told;
    };
    const QStringList route{"default-route", "tun0", "true"};
    const Case cases[] = {
        {"classic lines, a repeat, a gap",
         {{"foreign_option_1", "dhcp-option DNS 10.8.0.1"},
          {"foreign_option_2", "dhcp-option DOMAIN corp.example"},
          {"foreign_option_3", "dhcp-option DNS 10.8.0.1"},
          {"foreign_option_4", "dhcp-option DNS6 FD00:0::53"},
          {"foreign_option_5", "dhcp-option DOMAIN-SEARCH lab.corp.example"},
          {"foreign_option_7", "dhcp-option DNS 10.8.0.3"}},
         tserv::OwnDhcpOptions{},
         {{"dns", "tun0", "10.8.0.1", "fd00::53"}, {"domain", "tun0", "corp.example", "lab.corp.example", "~."}, route},
         {}},
        {"legacy address forms are left out, never read as other addresses",
         {{"foreign_option_1", "dhcp-option DNS 010.8.0.6"},
          {"foreign_option_2", "dhcp-option DNS 0x0a080006"},
          {"foreign_option_3", "dhcp-option DNS6 ::ffff:010.8.0.6"},
          {"foreign_option_4", "dhcp-option DNS 10.8.0.7"}},
         tserv::OwnDhcpOptions{},
         {{"dns", "tun0", "10.8.0.7"}, {"domain", "tun0", "~."}, route},
         {R"(WARNING: DNS setting from the server not applied: "dhcp-option DNS 010.8.0.6": not an IPv4 or IPv6 address in standard form)",
          R"(WARNING: DNS setting from the server not applied: "dhcp-option DNS 0x0a080006": not an IPv4 or IPv6 address in standard form)",
          R"(WARNING: DNS setting from the server not applied: "dhcp-option DNS6 ::ffff:010.8.0.6": not an IPv4 or IPv6 address in standard form)"}},
        {"her lines first, told as hers; the server's after them",
         {{"foreign_option_1", "dhcp-option DNS 010.1.1.1"},
          {"foreign_option_2", "dhcp-option WINS 10.1.1.2"},
          {"foreign_option_3", "dhcp-option DNS 010.8.0.6"},
          {"foreign_option_4", "dhcp-option DOMAIN -rf"}},
         tserv::OwnDhcpOptions{2, 1, 0},
         {},
         {R"(WARNING: DNS setting of this configuration not applied: "dhcp-option DNS 010.1.1.1": not an IPv4 or IPv6 address in standard form)",
          R"(WARNING: DNS setting of this configuration not applied: "dhcp-option WINS 10.1.1.2": systemd-resolved takes DNS, DNS6, DOMAIN and DOMAIN-SEARCH)",
          R"(WARNING: DNS setting from the server not applied: "dhcp-option DNS 010.8.0.6": not an IPv4 or IPv6 address in standard form)",
          R"(WARNING: DNS setting from the server not applied: "dhcp-option DOMAIN -rf": not a domain name)"}},
        {"without root's count a line is told as neither's; a line end or control byte is escaped",
         {{"foreign_option_1", "dhcp-option DOMAIN a\nWARNING: b"},
          {"foreign_option_2", "dhcp-option DNS 10.8.0.2;reboot"},
          {"foreign_option_3", "dhcp-option DOMAIN \x1b[2Jx\r"},
          {"foreign_option_4", "dhcp-option  DNS 10.8.0.3"}},
         std::nullopt,
         {},
         {R"(WARNING: DNS setting not applied: "dhcp-option DOMAIN a\x0aWARNING: b": not one dhcp-option with one value)",
          R"(WARNING: DNS setting not applied: "dhcp-option DNS 10.8.0.2;reboot": not an IPv4 or IPv6 address in standard form)",
          R"(WARNING: DNS setting not applied: "dhcp-option DOMAIN \x1b[2Jx\x0d": not a domain name)",
          R"(WARNING: DNS setting not applied: "dhcp-option  DNS 10.8.0.3": not one dhcp-option with one value)"}},
        {"domains without a server are told",
         {{"foreign_option_1", "dhcp-option DOMAIN corp.example"}},
         tserv::OwnDhcpOptions{},
         {},
         {"WARNING: DNS domains not applied: corp.example: no DNS server to ask for them"}},
        {"a --dns server with ports, server name, DNS over TLS, DNSSEC and its domains, as openvpn sets it",
         {{"dns_server_1_address_1", "10.8.0.1"},
          {"dns_server_1_port_1", "853"},
          {"dns_server_1_address_2", "fd00::1"},
          {"dns_server_1_port_2", "5353"},
          {"dns_server_1_address_3", "10.8.0.2"},
          {"dns_server_1_sni", "dns.corp.example"},
          {"dns_server_1_transport", "DoT"},
          {"dns_server_1_dnssec", "optional"},
          {"dns_server_1_resolve_domain_1", "corp.example"},
          {"dns_server_1_resolve_domain_2", "s.example"},
          {"dns_search_domain_1", "s.example"},
          // openvpn's copies of them, and her own line it kept
          {"foreign_option_1", "dhcp-option DOMAIN mine.example"},
          {"foreign_option_2", "dhcp-option DNS 10.8.0.1"},
          {"foreign_option_3", "dhcp-option DNS6 fd00::1"},
          {"foreign_option_4", "dhcp-option DNS 10.8.0.2"},
          {"foreign_option_5", "dhcp-option DOMAIN-SEARCH s.example"}},
         tserv::OwnDhcpOptions{2, 1, 0},
         {{"dns", "tun0", "10.8.0.1:853#dns.corp.example", "[fd00::1]:5353#dns.corp.example", "10.8.0.2#dns.corp.example"},
          {"domain", "tun0", "mine.example", "s.example", "~corp.example", "~."},
          route,
          {"dnssec", "tun0", "allow-downgrade"},
          {"dnsovertls", "tun0", "yes"}},
         {"WARNING: DNS server #1's resolve-domains not applied as a limit: it is asked for every name, not only "
          "corp.example s.example, since \"Use DNS\" asks no name outside the tunnel"}},
        {"servers that ask for the same DNSSEC and transport join; one that differs, or wants DNS over HTTPS, is told",
         {{"dns_server_1_address_1", "10.8.0.1"},
          {"dns_server_1_dnssec", "yes"},
          {"dns_server_1_transport", "plain"},
          {"dns_server_2_address_1", "10.8.0.2"},
          {"dns_server_2_transport", "DoH"},
          {"dns_server_3_address_1", "10.8.0.3"},
          {"dns_server_3_dnssec", "no"},
          {"dns_server_3_transport", "plain"},
          {"dns_server_4_address_1", "10.8.0.4"},
          {"dns_server_4_transport", "DoT"},
          {"dns_server_4_dnssec", "yes"},
          {"dns_server_4_resolve_domain_1", "corp.example"},
          {"dns_server_5_address_1", "10.8.0.5"},
          {"dns_server_5_dnssec", "yes"},
          {"dns_server_5_transport", "plain"},
          {"dns_server_5_port_1", "5353"},
          {"dns_server_5_resolve_domain_1", "lab.example"}},
         std::nullopt,
         {{"dns", "tun0", "10.8.0.1", "10.8.0.5:5353"}, {"domain", "tun0", "~lab.example", "~."}, route,
          {"dnssec", "tun0", "yes"}, {"dnsovertls", "tun0", "no"}},
         {"WARNING: DNS server #2 not applied: it asks for DNS over HTTPS, which systemd-resolved does not offer",
          "WARNING: DNS server #3 not applied: its DNSSEC is no, DNS server #1's yes; systemd-resolved keeps one such "
          "setting for the whole device",
          "WARNING: DNS server #4 not applied: its transport is DoT, DNS server #1's plain; systemd-resolved keeps one "
          "such setting for the whole device",
          "WARNING: DNS server #5's resolve-domains not applied as a limit: it is asked for every name, not only "
          "lab.example, since \"Use DNS\" asks no name outside the tunnel"}},
        {"settings that cannot be applied as sent leave their server out",
         {{"dns_server_1_address_1", "10.8.0.1"},
          {"dns_server_1_sni", "a#b"},
          {"dns_server_2_address_1", "10.8.0.2"},
          {"dns_server_2_dnssec", "maybe"},
          {"dns_server_3_address_1", "10.8.0.3"},
          {"dns_server_3_resolve_domain_1", "~."},
          {"dns_server_4_address_1", "8.9.0.1"},
          {"dns_server_4_port_1", "053"},
          {"dns_server_4_address_2", "010.9.0.2"},
          {"dns_server_4_address_3", "fd00::4"},
          {"dns_search_domain_1", "-x"}},
         std::nullopt,
         {{"dns", "tun0", "fd00::4"}, {"domain", "tun0", "~."}, route},
         {R"(WARNING: DNS search domain not applied: "-x": not a domain name)",
          R"(WARNING: DNS server #1 not applied: its server name "a#b" is not a host name)",
          R"(WARNING: DNS server #2 not applied: its DNSSEC setting "maybe" is not one openvpn writes)",
          R"(WARNING: DNS server #3 not applied: its resolve-domain "~." is not a domain name)",
          R"(WARNING: DNS server #4 address 1 not applied: port "053" is not a port number)",
          R"(WARNING: DNS server #4 address 2 not applied: "010.9.0.2": not an IPv4 or IPv6 address in standard form)"}},
        {"only DNS over HTTPS: nothing applied, told",
         {{"dns_server_1_address_1", "10.8.0.1"}, {"dns_server_1_transport", "DoH"},
          {"foreign_option_1", "dhcp-option DNS 10.8.0.1"}},
         std::nullopt,
         {},
         {"WARNING: DNS server #1 not applied: it asks for DNS over HTTPS, which systemd-resolved does not offer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tserv::DnsSettings dns = tserv::dnsFromEnvironment(environment(c.env), c.own);
        EXPECT_EQ(tserv::resolvectlCommands("tun0", dns, true), c.commands);
        EXPECT_EQ(dns.told, c.told) << QByteArrayList(dns.told).join('\n').constData();
        EXPECT_EQ(tserv::resolvectlCommands("tun0", dns, false), (QList<QStringList>{{"revert", "tun0"}}));
        for (const QByteArray& line : dns.told)
            for (const char b : line)
                EXPECT_TRUE(b >= 0x20 && b < 0x7f) << line.constData();
    }

    // No value, pushed or hers, becomes an option word of resolvectl.
    tserv::Environment hostile;
    const char* const values[] = {"-i", "--help", "-4", "--interface=lo", "-", "--", "-1.2.3.4", "-corp.example"};
    int n = 0;
    for (const char* v : values) {
        for (const char* kind : {"DNS", "DNS6", "DOMAIN", "DOMAIN-SEARCH"})
            hostile.insert("foreign_option_" + QByteArray::number(++n), QByteArray("dhcp-option ") + kind + ' ' + v);
        hostile.insert("dns_search_domain_" + QByteArray::number(n / 4), v);
    }
    hostile.insert("foreign_option_" + QByteArray::number(++n), "dhcp-option DNS 10.8.0.1");
    const tserv::DnsSettings parsed = tserv::dnsFromEnvironment(hostile, std::nullopt);
    EXPECT_EQ(parsed.servers, QStringList{"10.8.0.1"});
    EXPECT_EQ(parsed.domains, QStringList{"~."});
    tserv::Environment dnsHostile;
    for (const char* v : values)
        for (const char* name : {"dns_server_1_address_1", "dns_server_1_sni", "dns_server_1_resolve_domain_1", "dns_server_1_port_1",
                                 "dns_server_1_dnssec", "dns_server_1_transport"}) {
            dnsHostile = {{"dns_server_1_address_1", "10.8.0.1"}, {"dns_server_2_address_1", "10.8.0.2"}};
            dnsHostile.insert(name, v);
            for (const QStringList& command : tserv::resolvectlCommands("tun0", tserv::dnsFromEnvironment(dnsHostile, std::nullopt), true))
                for (const QString& word : command)
                    EXPECT_FALSE(word.startsWith(QLatin1Char('-')) || word.contains(QLatin1Char('#') + QLatin1String(v)))
                        << command.join(' ').toStdString();
        }
    for (bool up : {true, false})
        for (const QStringList& command : tserv::resolvectlCommands("tun0", parsed, up))
            for (const QString& word : command)
                EXPECT_FALSE(word.startsWith(QLatin1Char('-'))) << command.join(' ').toStdString();

    for (const char* good : {"tun0", "tun-office", "t.1"})
        EXPECT_TRUE(tserv::isInterfaceName(good)) << good;
    for (const char* bad : {"", "..", "tun0 x", "a/b", "averyveryverylongname", "-h", "--help"})
        EXPECT_FALSE(tserv::isInterfaceName(bad)) << bad;
}

// Every name and word is judged whole: a final line end (where a pattern's "$" would still
// match) leaves the value out, told escaped, and never reaches resolvectl's words or the log.
TEST(VpnProgramAdapter, DnsValuesWithAFinalLineEndAreRefusedWhole)
{
    const tserv::Environment env = environment({
        {"dns_server_1_address_1", "10.8.0.1"},
        {"dns_server_1_sni", "dns.example\n"},
        {"dns_server_2_address_1", "10.8.0.2"},
        {"dns_server_2_resolve_domain_1", "corp.example\n"},
        {"dns_server_3_address_1", "10.8.0.3"},
        {"dns_server_3_port_1", "53\n"},
        {"dns_server_3_address_2", "10.8.0.4\n"},
        {"dns_server_3_address_3", "10.8.0.5"},
        {"dns_search_domain_1", "s.example\n"},
        {"foreign_option_1", "dhcp-option DOMAIN d.example\n"},
    });
    const tserv::DnsSettings dns = tserv::dnsFromEnvironment(env, std::nullopt);
    EXPECT_EQ(tserv::resolvectlCommands("tun0", dns, true),
              (QList<QStringList>{{"dns", "tun0", "10.8.0.5"}, {"domain", "tun0", "~."}, {"default-route", "tun0", "true"}}));
    EXPECT_EQ(dns.told,
              (QList<QByteArray>{R"(WARNING: DNS setting not applied: "dhcp-option DOMAIN d.example\x0a": not a domain name)",
                                 R"(WARNING: DNS search domain not applied: "s.example\x0a": not a domain name)",
                                 R"(WARNING: DNS server #1 not applied: its server name "dns.example\x0a" is not a host name)",
                                 R"(WARNING: DNS server #2 not applied: its resolve-domain "corp.example\x0a" is not a domain name)",
                                 R"(WARNING: DNS server #3 address 1 not applied: port "53\x0a" is not a port number)",
                                 R"(WARNING: DNS server #3 address 2 not applied: "10.8.0.4\x0a": not an IPv4 or IPv6 address in standard form)"}))
        << QByteArrayList(dns.told).join('\n').constData();
    for (const char* device : {"tun0\n", "tun0\r", "\ntun0"})
        EXPECT_FALSE(tserv::isInterfaceName(QString::fromLatin1(device))) << device;
    EXPECT_FALSE(tserv::ownDhcpOptionsFromWord("--own-dhcp-options=1,1,0\n"));
    EXPECT_TRUE(tserv::ownDhcpOptionsFromWord("--own-dhcp-options=1,1,0"));
    // What the log gets of the values and of a command is escaped, whatever reaches it.
    tserv::DnsSettings shown;
    shown.servers = QStringList{"10.8.0.1", "a\nWARNING: b"};
    shown.domains = QStringList{"~.\r"};
    EXPECT_EQ(tserv::appliedLine("tun\n0", shown), QByteArray(R"(DNS servers 10.8.0.1 a\x0aWARNING: b applied to tun\x0a0, domains ~.\x0d)"));
    EXPECT_EQ(tserv::wordsForLog({"dns", "tun0", "x\ny"}), QByteArray(R"(dns tun0 x\x0ay)"));
}

// The DNS command itself, run as openvpn runs it: the program is the one its words name, never
// one a variable names or PATH finds, and it starts with no variables; of those it was given it
// reads openvpn's own alone, and no value becomes an option of the program.
TEST(VpnProgramDnsCommand, RunsTheProgramRootNamedWithNoVariables)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto script = [&](const QString& name, const QString& body) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), 0755);
        return f.fileName();
    };
    const QString calls = dir.filePath(QStringLiteral("calls"));
    const QString recorder = script(QStringLiteral("recorder"), QStringLiteral("echo \"call $*\" >> %1; /usr/bin/tr '\\0' "
                                                                               "'\\n' < /proc/$$/environ >> %1").arg(calls));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString other = script(QStringLiteral("bin/resolvectl"), QStringLiteral("echo ran >> %1").arg(dir.filePath("proof")));
    QByteArray errors, output;
    const auto run = [&](const QStringList& args, const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_VPN_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        errors = p.readAllStandardError();
        output = p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 0) << errors.constData();
        QFile f(calls);
        const QByteArray got = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        QFile::remove(calls);
        return got;
    };
    QProcessEnvironment env;
    env.insert(QStringLiteral("dev"), QStringLiteral("tun7"));
    env.insert(QStringLiteral("foreign_option_1"), QStringLiteral("dhcp-option DNS 10.8.0.1"));
    env.insert(QStringLiteral("foreign_option_2"), QStringLiteral("dhcp-option DOMAIN --help"));
    env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")));
    env.insert(QStringLiteral("ORVANE_RESOLVECTL"), other);
    EXPECT_EQ(run({"--dns-up", recorder, "-x", "1500"}, env),
              "call dns tun7 10.8.0.1\ncall domain tun7 ~.\ncall default-route tun7 true\n");
    EXPECT_EQ(run({"--dns-down", recorder, "tun7"}, env), "call revert tun7\n");
    // As root's command gives it: her lines told as hers, the server's as the server's, a line
    // end in a value escaped; the device is openvpn's first word when no variable names it.
    env.remove(QStringLiteral("dev"));
    env.insert(QStringLiteral("foreign_option_1"), QStringLiteral("dhcp-option DNS 010.8.0.6"));
    env.insert(QStringLiteral("foreign_option_2"), QStringLiteral("dhcp-option DOMAIN a\nWARNING: b"));
    env.insert(QStringLiteral("foreign_option_3"), QStringLiteral("dhcp-option DNS 10.8.0.1"));
    EXPECT_EQ(run({"--dns-up", recorder, "--own-dhcp-options=1,1,0", "tun7", "1500"}, env),
              "call dns tun7 10.8.0.1\ncall domain tun7 ~.\ncall default-route tun7 true\n");
    EXPECT_EQ(errors, "WARNING: DNS setting of this configuration not applied: \"dhcp-option DNS 010.8.0.6\": not an IPv4 "
                      "or IPv6 address in standard form\n"
                      "WARNING: DNS setting from the server not applied: \"dhcp-option DOMAIN a\\x0aWARNING: b\": not "
                      "one dhcp-option with one value\n");
    EXPECT_EQ(output, "DNS servers 10.8.0.1 applied to tun7, domains ~.\n");
    EXPECT_EQ(run({"--dns-down", recorder, "--own-dhcp-options=1,1,0", "tun7", "1500"}, env), "call revert tun7\n");
    EXPECT_TRUE(errors.isEmpty()) << errors.constData();
    // Without a path of root's, nothing runs: not what PATH would find, nor what a variable names.
    for (const QStringList& args : {QStringList{"--dns-up", "resolvectl", "tun7"}, QStringList{"--dns-up"}})
        EXPECT_EQ(run(args, env), QByteArray());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("proof"))));
}

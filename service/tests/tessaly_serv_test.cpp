// What the VPN program's adapter changes between the service and openvpn.
#include "tessaly_serv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
              (QStringList{"--script-security", "2", "--up", R"("/opt/my \"svc\"/Tessaly_serv" --dns-up "/usr/bin/resolvectl")",
                           "--down", R"("/opt/my \"svc\"/Tessaly_serv" --dns-down "/usr/bin/resolvectl")"}));
    p = tserv::adapt(kService + QStringList{"--block-outside-dns"}, false, "/opt/Tessaly_serv", "/t/a \\b/recorder");
    EXPECT_EQ(p.openvpnArguments.mid(p.openvpnArguments.size() - 3, 1),
              QStringList{R"("/opt/Tessaly_serv" --dns-up "/t/a \\b/recorder")"});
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

TEST(VpnProgramAdapter, DnsFromTheServer)
{
    QProcessEnvironment env;
    env.insert("foreign_option_1", "dhcp-option DNS 10.8.0.1");
    env.insert("foreign_option_2", "dhcp-option DOMAIN corp.example");
    env.insert("foreign_option_3", "dhcp-option DNS 10.8.0.1"); // repeated
    env.insert("foreign_option_4", "dhcp-option DNS6 fd00::53");
    env.insert("foreign_option_5", "dhcp-option DNS 10.8.0.2;reboot");
    env.insert("foreign_option_6", "dhcp-option DOMAIN -rf");
    env.insert("foreign_option_7", "dhcp-option WINS 10.8.0.9");
    env.insert("foreign_option_8", "dhcp-option DOMAIN-SEARCH lab.corp.example");
    env.insert("foreign_option_10", "dhcp-option DNS 10.8.0.3"); // after a gap: not read
    env.insert("dns_server_0_address_1", "10.9.0.1");
    env.insert("dns_server_1_address_2", "not-an-address");
    env.insert("dns_search_domain_1", "svc.example");
    const tserv::DnsSettings dns = tserv::dnsFromEnvironment(env);
    EXPECT_EQ(dns.servers, (QStringList{"10.8.0.1", "fd00::53", "10.9.0.1"}));
    EXPECT_EQ(dns.domains, (QStringList{"corp.example", "lab.corp.example", "svc.example"}));
    EXPECT_EQ(dns.ignored.size(), 4);

    EXPECT_EQ(tserv::resolvectlCommands("tun0", dns, true),
              (QList<QStringList>{{"dns", "tun0", "10.8.0.1", "fd00::53", "10.9.0.1"},
                                  {"domain", "tun0", "corp.example", "lab.corp.example", "svc.example", "~."},
                                  {"default-route", "tun0", "true"}}));
    EXPECT_EQ(tserv::resolvectlCommands("tun0", dns, false), (QList<QStringList>{{"revert", "tun0"}}));
    EXPECT_TRUE(tserv::resolvectlCommands("tun0", tserv::DnsSettings{}, true).isEmpty());

    // No value, pushed or hers, becomes an option word of resolvectl.
    QProcessEnvironment hostile;
    const char* const values[] = {"-i", "--help", "-4", "--interface=lo", "-", "--", "-1.2.3.4", "-corp.example"};
    int n = 0;
    for (const char* v : values) {
        for (const char* kind : {"DNS", "DNS6", "DOMAIN", "DOMAIN-SEARCH"})
            hostile.insert(QStringLiteral("foreign_option_%1").arg(++n), QStringLiteral("dhcp-option %1 %2").arg(kind, v));
        hostile.insert(QStringLiteral("dns_server_%1_address_1").arg(n % 64), v);
        hostile.insert(QStringLiteral("dns_search_domain_%1").arg(n / 4), v);
    }
    hostile.insert(QStringLiteral("foreign_option_%1").arg(++n), QStringLiteral("dhcp-option DNS 10.8.0.1"));
    const tserv::DnsSettings parsed = tserv::dnsFromEnvironment(hostile);
    EXPECT_EQ(parsed.servers, QStringList{"10.8.0.1"});
    EXPECT_TRUE(parsed.domains.isEmpty()) << parsed.domains.join(' ').toStdString();
    for (bool up : {true, false})
        for (const QStringList& command : tserv::resolvectlCommands("tun0", parsed, up))
            for (const QString& word : command)
                EXPECT_FALSE(word.startsWith(QLatin1Char('-'))) << command.join(' ').toStdString();

    for (const char* good : {"tun0", "tun-office", "t.1"})
        EXPECT_TRUE(tserv::isInterfaceName(good)) << good;
    for (const char* bad : {"", "..", "tun0 x", "a/b", "averyveryverylongname", "-h", "--help"})
        EXPECT_FALSE(tserv::isInterfaceName(bad)) << bad;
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
    const auto run = [&](const QStringList& args, const QProcessEnvironment& env) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVANE_VPN_PROGRAM), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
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
    // Without a path of root's, nothing runs: not what PATH would find, nor what a variable names.
    for (const QStringList& args : {QStringList{"--dns-up", "resolvectl", "tun7"}, QStringList{"--dns-up"}})
        EXPECT_EQ(run(args, env), QByteArray());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("proof"))));
}

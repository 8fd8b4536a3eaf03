#pragma once
// The Linux VPN program the service starts: Debian's openvpn behind a thin adapter. The pure
// parts (command-line adaptation, management line form) live here so they can be tested.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tserv {

// The word the service expects after ">TYPE:" and at the start of plain management lines.
inline constexpr const char* kWord = "ovpn";

struct Plan {
    QStringList openvpnArguments;
    QString managementSocket; // the Unix socket where the service expects the interface
    QString openvpnSocket;    // openvpn's own, beside it
    QStringList warnings;   // printed before openvpn starts
    QString optionsError;   // non-empty: refuse to run, with this message
    bool commandLineError = false; // the error is the command line's: told with the usage line
};

inline constexpr const char* kUsage = "Usage: Tessaly_serv --management PATH unix [openvpn's options]";

// Adapts the service's command line for openvpn. The service names its management socket
// ("--management <path> unix", in a folder only root may enter); openvpn's own listens beside
// it. `configHasNobind` tells whether the configuration says "nobind". When the service asks
// for the server's DNS (--block-outside-dns) and `dnsHelper` names this program, openvpn runs
// it at tunnel up and down ("--dns-up <resolvectl>", "--dns-down <resolvectl>", then openvpn's
// own words) to apply the pushed DNS servers with `resolvectl`, an absolute path.
inline constexpr const char* kResolvectl = "/usr/bin/resolvectl";
Plan adapt(const QStringList& arguments, bool configHasNobind, const QString& dnsHelper = QString(),
           const QString& resolvectl = QString::fromLatin1(kResolvectl));

// DNS servers and domains pushed by the server, from the environment openvpn gives its up
// script; values that are not addresses or domain names are left out (listed in `ignored`).
struct DnsSettings {
    QStringList servers;
    QStringList domains;
    QStringList ignored;
};
DnsSettings dnsFromEnvironment(const QProcessEnvironment& env);

// The resolvectl calls that apply (up) or remove (down) the settings on the tunnel device.
QList<QStringList> resolvectlCommands(const QString& device, const DnsSettings& dns, bool up);

// A network interface name as the kernel allows it.
bool isInterfaceName(const QString& name);

// Whether an openvpn configuration text holds a "nobind" directive.
bool hasNobind(const QByteArray& configuration);

// One management line of openvpn (without its line end) in the service's form.
QByteArray withWord(const QByteArray& line);

// One output line of openvpn in the service's form: the options-error line gets its word.
QByteArray outputLine(const QByteArray& line);

} // namespace tserv

#pragma once
// The Linux VPN program the service starts: Debian's openvpn behind a thin adapter. The pure
// parts (command-line adaptation, management line form) live here so they can be tested.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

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

// Her own dhcp-option lines in the configuration openvpn runs, counted as openvpn counts them:
// all, those whose kind begins "DNS", and the DOMAIN-SEARCH ones. openvpn gives hers and the
// server's alike to its up command (foreign_option_N, hers first); the DNS command learns
// which are hers from these counts, a word of root's in its command ("--own-dhcp-options=").
struct OwnDhcpOptions {
    int all = 0;
    int dns = 0;
    int searchDomains = 0;
};
OwnDhcpOptions ownDhcpOptions(const QByteArray& configuration);
QString ownDhcpOptionsWord(const OwnDhcpOptions& own);
std::optional<OwnDhcpOptions> ownDhcpOptionsFromWord(const QByteArray& word);

// Adapts the service's command line for openvpn. The service names its management socket
// ("--management <path> unix", in a folder only root may enter); openvpn's own listens beside
// it. `configHasNobind` tells whether the configuration says "nobind". When the service asks
// for the server's DNS (--block-outside-dns) and `dnsHelper` names this program, openvpn runs
// it at tunnel up and down ("--dns-up <resolvectl> <own>", "--dns-down <resolvectl> <own>",
// then openvpn's own words) to apply the pushed DNS servers with `resolvectl`, an absolute
// path; <own> is the word of `own`, the counts of her dhcp-option lines.
inline constexpr const char* kResolvectl = "/usr/bin/resolvectl";
Plan adapt(const QStringList& arguments, bool configHasNobind, const QString& dnsHelper = QString(),
           const QString& resolvectl = QString::fromLatin1(kResolvectl), const OwnDhcpOptions& own = {});

// The variables of a process, byte for byte (the first of a name, as getenv finds it).
using Environment = QHash<QByteArray, QByteArray>;
Environment environmentOf(const char* const* entries);

// What the DNS command passes to systemd-resolved, from the variables openvpn gives its up
// command: dhcp-option lines (foreign_option_N) and openvpn 2.6's --dns settings (dns_*).
// A value not in a standard form is left out and told (`told`: lines for the log, escaped),
// never read otherwise; so is a setting systemd-resolved cannot apply as it was sent.
struct DnsSettings {
    QStringList servers; // resolvectl's words: ADDRESS[:PORT][#NAME]
    QStringList domains; // search domains, then those of the tunnel's servers ("~...", "~." last)
    QString dnssec;     // resolvectl's word, or empty: the system's setting stays
    QString dnsOverTls; // likewise
    QList<QByteArray> told;
};
DnsSettings dnsFromEnvironment(const Environment& env, const std::optional<OwnDhcpOptions>& own);

// The resolvectl calls that apply (up) or remove (down) the settings on the tunnel device.
QList<QStringList> resolvectlCommands(const QString& device, const DnsSettings& dns, bool up);

// The log's line for settings applied.
QByteArray appliedLine(const QString& device, const DnsSettings& dns);

// An address in a standard text form (inet_pton's), in the form of RFC 5952; else empty.
QString addressText(const QByteArray& text);

// A value for a log line: printable ASCII as it is, a backslash and a double quote escaped,
// any other byte as \xNN, so no line end or control byte passes.
QByteArray escapedForLog(const QByteArray& value);
// The words, each escaped as above, joined by spaces: a command or a list as the log shows it.
QByteArray wordsForLog(const QStringList& words);

// A network interface name as the kernel allows it.
bool isInterfaceName(const QString& name);

// Whether an openvpn configuration text holds a "nobind" directive.
bool hasNobind(const QByteArray& configuration);

// One management line of openvpn (without its line end) in the service's form.
QByteArray withWord(const QByteArray& line);

// One output line of openvpn in the service's form: the options-error line gets its word.
QByteArray outputLine(const QByteArray& line);

} // namespace tserv

#include "tessaly_serv.h"

#include "ovpn_syntax.h"

#include <QRegularExpression>

namespace tserv {

bool hasNobind(const QByteArray& configuration)
{
    for (const ovpnsyntax::Item& item : ovpnsyntax::read(std::string_view(configuration.constData(), size_t(configuration.size()))))
        if (item.kind == ovpnsyntax::Item::Kind::Option && item.name == "nobind")
            return true;
    return false;
}

namespace {

// A word of the command openvpn runs, as its command parser reads it back.
QString commandWord(const QString& word)
{
    return QLatin1Char('"') + QString(word).replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\"")) +
           QLatin1Char('"');
}

} // namespace

Plan adapt(const QStringList& arguments, bool configHasNobind, const QString& dnsHelper, const QString& resolvectl,
           const OwnDhcpOptions& own)
{
    Plan plan;
    QStringList out;
    bool blockOutsideDns = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--management")) {
            // A Unix socket in a folder of the service's: no other local user can take it.
            if (i + 2 >= arguments.size() || arguments[i + 2] != QLatin1String("unix") ||
                !arguments[i + 1].startsWith(QLatin1Char('/'))) {
                plan.optionsError = QStringLiteral("--management needs the path of a Unix socket and \"unix\"");
                plan.commandLineError = true;
                return plan;
            }
            plan.managementSocket = arguments[i + 1];
            plan.openvpnSocket = plan.managementSocket + QStringLiteral(".vpn");
            out << a << plan.openvpnSocket << QStringLiteral("unix");
            i += 2;
        } else if (a == QLatin1String("--self-ocsp-check")) {
            // A requested certificate-status check must never turn into a silent pass.
            plan.optionsError = QStringLiteral(
                "--self-ocsp-check is not available on this system: the VPN program cannot check its own "
                "certificate's status here. Turn the option off to connect without that check.");
            return plan;
        } else if (a == QLatin1String("--block-outside-dns")) {
            blockOutsideDns = true;
        } else if (a == QLatin1String("--lport") && i + 1 < arguments.size() && arguments[i + 1] == QLatin1String("0") &&
                   configHasNobind) {
            ++i; // the configuration binds no local port at all
        } else if (a.startsWith(QLatin1String("--")) && !ovpnsyntax::openvpnOption(a.mid(2).toStdString())) {
            // openvpn starts an option at every word of two dashes: one it does not know is told
            // as that, before anything the command line lacks.
            plan.optionsError = QStringLiteral("Unrecognized option: %1").arg(a);
            plan.commandLineError = true;
            return plan;
        } else {
            out << a;
        }
    }
    if (plan.managementSocket.isEmpty()) {
        plan.optionsError = QStringLiteral("--management with the path of a Unix socket is required");
        plan.commandLineError = true;
        return plan;
    }
    if (blockOutsideDns) {
        // Also tolerated inside the configuration: the option is placed before --config.
        out.prepend(QStringLiteral("block-outside-dns"));
        out.prepend(QStringLiteral("--ignore-unknown-option"));
        if (dnsHelper.isEmpty()) {
            plan.warnings << QStringLiteral(
                "WARNING: --block-outside-dns has no effect on this system; DNS queries outside the tunnel are not "
                "blocked");
        } else {
            // The server's DNS goes to the tunnel device through systemd-resolved, by this
            // program itself (fixed, root-owned), never by a script of the configuration; the
            // program it runs is named here, in root's words, never looked up or taken from a
            // variable the command sees.
            if (!resolvectl.startsWith(QLatin1Char('/'))) {
                plan.optionsError = QStringLiteral("resolvectl must be named by an absolute path, not \"%1\"").arg(resolvectl);
                return plan;
            }
            const QString command = commandWord(dnsHelper);
            const QString tail = commandWord(resolvectl) + QLatin1Char(' ') + ownDhcpOptionsWord(own);
            out << QStringLiteral("--script-security") << QStringLiteral("2") << QStringLiteral("--up")
                << command + QStringLiteral(" --dns-up ") + tail << QStringLiteral("--down")
                << command + QStringLiteral(" --dns-down ") + tail;
        }
    }
    plan.openvpnArguments = out;
    return plan;
}

QByteArray withWord(const QByteArray& line)
{
    const QByteArray word = QByteArray(kWord) + ' ';
    if (line.startsWith('>')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            return line.left(colon + 1) + word + line.mid(colon + 1);
    }
    return word + line;
}

QByteArray outputLine(const QByteArray& line)
{
    // openvpn may put its time stamp before the text.
    static const QByteArray marker("Options error: ");
    const qsizetype at = line.indexOf(marker);
    if (at < 0)
        return line;
    static const QRegularExpression stamp(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d )?$"));
    if (!stamp.match(QString::fromLatin1(line.left(at))).hasMatch())
        return line;
    return marker + kWord + ' ' + line.mid(at + marker.size());
}

} // namespace tserv

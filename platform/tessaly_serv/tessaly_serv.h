#pragma once
// The Linux VPN program the service starts: Debian's openvpn behind a thin adapter. The pure
// parts (command-line adaptation, management line form) live here so they can be tested.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tserv {

// The word the service expects after ">TYPE:" and at the start of plain management lines.
inline constexpr const char* kWord = "ovpn";

struct Plan {
    QStringList openvpnArguments;
    QString managementHost; // where the service expects the management port
    quint16 managementPort = 0;
    QStringList warnings;   // printed before openvpn starts
    QString optionsError;   // non-empty: refuse to run, with this message
};

// Adapts the service's command line for openvpn, whose management then listens on the
// Unix socket `managementSocket`. `configHasNobind` tells whether the configuration says
// "nobind".
Plan adapt(const QStringList& arguments, const QString& managementSocket, bool configHasNobind);

// Whether an openvpn configuration text holds a "nobind" directive.
bool hasNobind(const QByteArray& configuration);

// One management line of openvpn (without its line end) in the service's form.
QByteArray withWord(const QByteArray& line);

// One output line of openvpn in the service's form: the options-error line gets its word.
QByteArray outputLine(const QByteArray& line);

} // namespace tserv

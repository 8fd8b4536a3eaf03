#pragma once
// openvpn 2.6's log lines the client reads for the reason an attempt failed (AttemptTrace). The
// service's limit of a connection's chatter never folds them as repeats, passes them from a
// bucket of their own that each start fills, and relays them also when the user's budget has
// no room to write them, so the reason of every try is decided from all of them. None is a
// line an outsider's datagrams make openvpn write.
#include <QLatin1StringView>
#include <QStringView>

namespace openvpnevidence {

inline constexpr QLatin1StringView kMarkers[] = {
    QLatin1StringView(" link remote: "), // UDPv4 link remote: [AF_INET]192.0.2.1:1194
    QLatin1StringView("TLS: Initial packet from"),
    QLatin1StringView("VERIFY "), // VERIFY OK, VERIFY ERROR, VERIFY KU ERROR, ...
    QLatin1StringView("WARNING: Your certificate has expired!"),
    QLatin1StringView("AUTH: Received control message: AUTH_FAILED"),
    QLatin1StringView("TLS Error: TLS key negotiation failed to occur within"),
    QLatin1StringView("Peer Connection Initiated with"),
    QLatin1StringView("Network is unreachable"),
    QLatin1StringView("Network unreachable"),
    QLatin1StringView("TCP: connect to "),
    QLatin1StringView("RESOLVE: Cannot resolve host address: "),
    QLatin1StringView("[ECONNREFUSED]"), // read UDPv4 [ECONNREFUSED]: Connection refused
};

// `line` as openvpn writes it (on its output, or as a management ">LOG:" line).
inline bool needed(QStringView line)
{
    for (QLatin1StringView marker : kMarkers)
        if (line.contains(marker))
            return true;
    return false;
}

} // namespace openvpnevidence

#pragma once
// Whether a tunnel carries traffic: a listener on the server's tunnel address, its socket in
// the server's namespace, answers a connection made from the client's side.
#include "fake_vpn_fixture.h"
#include "netns.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <optional>

namespace netns {

// `near` is the namespace the connection is made from; null means the calling thread's own.
inline void expectTunnelCarries(const Namespace& far, const Namespace* near, const QByteArray& text)
{
    QTcpServer listener;
    {
        Enter there(far);
        ASSERT_TRUE(there.ok());
        ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("10.202.0.1")), 7777)) << listener.errorString().toStdString();
    }
    std::optional<Enter> here;
    if (near) {
        here.emplace(*near);
        ASSERT_TRUE(here->ok());
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("10.202.0.1"), 7777);
    ASSERT_TRUE(fakevpn::waitUntil([&] { return listener.hasPendingConnections(); }, 10000));
    QTcpSocket* peer = listener.nextPendingConnection();
    socket.write(text);
    ASSERT_TRUE(fakevpn::waitUntil([&] { return peer->bytesAvailable() >= text.size(); }, 10000));
    EXPECT_EQ(peer->readAll(), text);
}

} // namespace netns

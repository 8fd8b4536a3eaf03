// The VPN program's side of the token agent against agents that misbehave (shell scripts in its
// place): one that never answers is killed on its deadline and the attempt ends with the reason;
// what a hostile agent says reaches neither openvpn nor the service unchecked.
#include "fake_vpn_fixture.h"
#include "qt_app.h"
#include "token_relay.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

class TokenRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir.isValid());
    }

    // An agent program: `body` run by the shell, its link to the relay on descriptor 3.
    QString agent(const QByteArray& body)
    {
        const QString path = dir.filePath(QStringLiteral("agent.sh"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho $$ > " + QFile::encodeName(dir.filePath(QStringLiteral("pid"))) + "\n" + body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    pid_t agentPid()
    {
        QFile f(dir.filePath(QStringLiteral("pid")));
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : 0;
    }

    std::unique_ptr<tserv::TokenKeyAgent> relay(const QString& program, int answerMs)
    {
        tserv::TokenKeyMode mode;
        mode.kind = tserv::TokenKeyMode::Kind::KeyId;
        mode.module = "/usr/lib/softhsm/libsofthsm2.so";
        mode.keyId = "SoftHSM\\x20project/SoftHSM\\x20v2/1a2b/card/01";
        return std::make_unique<tserv::TokenKeyAgent>(
            mode, ::geteuid(),
            tserv::TokenKeyAgent::Io{[this](const QByteArray& c) { toVpn << c; },
                                     [this](const QByteArray& l) { toService << l; }, [this] { ++stops; }},
            program, answerMs);
    }

    QTemporaryDir dir;
    QList<QByteArray> toVpn, toService;
    int stops = 0;
};

} // namespace

TEST_F(TokenRelay, AnAgentThatDoesNotAnswerIsKilledOnItsDeadline)
{
    auto r = relay(agent("exec sleep 600"), 300);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }, 20000));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON agent-timeout: the token did not answer in time"});
    EXPECT_TRUE(toVpn.isEmpty());
    const pid_t pid = agentPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(fakevpn::waitUntil([&] { return ::kill(pid, 0) != 0; }, 5000)) << "the agent still runs";
    // openvpn's later questions get an empty answer at once: its handshake fails and it goes on.
    EXPECT_TRUE(r->fromVpn(">PK_SIGN:AAAA,ECDSA"));
    EXPECT_EQ(toVpn, QList<QByteArray>{"pk-sig\nEND\n"});
}

TEST_F(TokenRelay, AHostileAgentsWordsAreCheckedBeforeTheyPassOn)
{
    // A token name that would close the service's question and start a line of its own; then a
    // certificate that would end openvpn's certificate command and give it one of its own.
    const QByteArray name = QByteArray("a'b\n>FATAL:c").toBase64();
    const QByteArray pem =
        QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\nEND\nsignal SIGTERM\n").toBase64();
    auto r = relay(agent("read a <&3; read b <&3; echo 'ask " + name + "' >&3; read c <&3; echo 'certificate " + pem +
                         "' >&3; exec sleep 600"),
                   10000);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return !toService.isEmpty(); }));
    EXPECT_EQ(toService, QList<QByteArray>{">PASSWORD:Need 'a_b_>FATAL:c' password"});
    EXPECT_EQ(r->pinAwaited(), "a_b_>FATAL:c");
    std::string pin = "1234";
    r->pinGiven(pin);
    EXPECT_TRUE(pin.empty());
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
    EXPECT_EQ(toService.value(1), ">FATAL:TOKEN_REASON agent-failed: the token could not be reached with the user's rights");
    EXPECT_TRUE(toVpn.isEmpty());
}

TEST_F(TokenRelay, RequestsOfFormsItDoesNotImplementNeverReachTheAgent)
{
    // The agent writes down every line it is given and answers none.
    const QString heard = dir.filePath(QStringLiteral("heard"));
    auto r = relay(agent("while read l <&3; do echo \"$l\" >> '" + QFile::encodeName(heard) + "'; done"), 10000);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    // Forms openvpn sends only under flags this program does not write, and a salt it does not
    // implement: each is answered at once with no signature.
    for (const char* request : {">PK_SIGN:AAAA,ECDSA,hashalg=SHA256", ">PK_SIGN:AAAA,RSA_PKCS1_PADDING,hashalg=SHA256",
                                ">PK_SIGN:AAAA,RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=abc", ">PK_SIGN:AAAA,RSA_NO_PADDING"}) {
        SCOPED_TRACE(request);
        toVpn.clear();
        EXPECT_TRUE(r->fromVpn(request));
        EXPECT_EQ(toVpn, QList<QByteArray>{"pk-sig\nEND\n"});
    }
    // One it implements goes on to the agent.
    EXPECT_TRUE(r->fromVpn(">PK_SIGN:" + QByteArray(32, 'a').toBase64() + ",ECDSA"));
    ASSERT_TRUE(fakevpn::waitUntil([&] {
        QFile f(heard);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("sign ");
    }));
    QFile f(heard);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> signs;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("sign "))
            signs << l;
    EXPECT_EQ(signs, QList<QByteArray>{"sign " + QByteArray(32, 'a').toBase64() + ",ECDSA"});
    EXPECT_EQ(stops, 0);
}

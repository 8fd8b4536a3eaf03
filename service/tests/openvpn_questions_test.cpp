// Debian's openvpn asks each of its management questions for real: the line it sends, passed
// on in the VPN program's form, must be recognised by the service as the event the client
// shows, with the text the user reads. The rows are openvpn's own lines; where a line holds
// something of this machine or run (a time, a port) its shape is matched.
#include "challenging_server.h"
#include "netns.h"
#include "real_openvpn.h"
#include "support/pkcs11_ids.h"
#include "support/temp_files.h"
#include "service_reports.h"
#include "secret_wipe.h"
#include "tessaly_serv.h"

#include <QLocalSocket>
#include <QMutex>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

using fakevpn::waitUntil;
using mgmt::Event;

namespace {

inline const QString kSoftHsmModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
inline const QString kTokenLabel = QStringLiteral("Orvane question card");
inline const QString kTokenPin = QStringLiteral("4321");

// What the service answers to a step's question, with its own reply texts.
enum class Reply { None, KeyPassword, TokenPin, ProxyCredentials, Confirmation, Credentials, ChallengeAnswer, Release };

struct Step {
    const char* line; // openvpn's line as a regular expression of the whole line
    Event::Kind kind;
    const char* text = nullptr;    // the event's text (a token name, a kind, a failure)
    const char* message = nullptr; // the text the user is shown with the question
    Reply reply = Reply::None;
    // The answer: a password, a PIN, "user:password", "ok"/"cancel", a challenge's response.
    const char* value = nullptr;
};

// Server: a peer-to-peer server on loopback. ChallengingServer: a server in a network namespace
// of the test's own whose management refuses a login with a dynamic challenge (CRV1) and
// records the answer; openvpn then runs in that namespace too.
// Proxy: an HTTP proxy refusing every credential with 407 "Proxy Authentication Required";
// TersProxy: the same with another reason phrase (HTTP lets a server choose its own).
enum Need { Nothing = 0, Server = 1, Token = 2, Proxy = 4, ChallengingServer = 8, TersProxy = 16 };

struct Case {
    const char* name;
    int needs;
    QStringList options; // {id}: the token key's PKCS#11 id; {absent}: one of a token not there
    std::vector<Step> steps;
};

const QString kCommon = QStringLiteral("--verb 4 --nobind --auth-retry interact --management-forget-disconnect "
                                       "--management-signal");

const Case kCases[] = {
    {"EncryptedKey", Nothing, {"--client", "--key", "client.enc.key"},
     {{"^>PASSWORD:Need 'Private Key' password$", Event::NeedPassword}}},
    {"WrongKeyPassword", Nothing, {"--client", "--key", "client.enc.key"},
     {{"^>PASSWORD:Need 'Private Key' password$", Event::NeedPassword, nullptr, nullptr, Reply::KeyPassword, "wrong"},
      {"^>PASSWORD:Verification Failed: 'Private Key'$", Event::PasswordVerificationFailed,
       "Verification Failed: 'Private Key'"},
      {"^>STATE:\\d+,RECONNECTING,private-key-password-failure,,,,,$", Event::PasswordVerificationFailed,
       "Verification Failed: 'Private Key'"}}},
    {"AuthUserPass", Nothing, {"--client", "--key", "client.key", "--auth-user-pass"},
     {{"^>PASSWORD:Need 'Auth' username/password$", Event::NeedAuth,
       "The VPN server asks for credentials this client cannot supply (Auth)"}}},
    {"StaticChallengeShown", Nothing,
     {"--client", "--key", "client.key", "--auth-user-pass", "--static-challenge", "Code from the app: 6 digits", "1"},
     {{"^>PASSWORD:Need 'Auth' username/password SC:1,Code from the app: 6 digits$", Event::Need2fa, nullptr,
       "Code from the app: 6 digits"}}},
    // A challenge whose answer is not shown as typed: openvpn says SC:0.
    {"StaticChallengeHidden", Nothing,
     {"--client", "--key", "client.key", "--auth-user-pass", "--static-challenge", "Enter the code", "0"},
     {{"^>PASSWORD:Need 'Auth' username/password SC:0,Enter the code$", Event::Need2fa, nullptr, "Enter the code"}}},
    // The proxy refuses the credentials: openvpn tells it only in its log.
    {"HttpProxyCredentials", Proxy, {"--client", "--key", "client.key", "--proto", "tcp-client"},
     {{"^>PASSWORD:Need 'HTTP Proxy' username/password$", Event::NeedProxyCredentials, nullptr, nullptr,
       Reply::ProxyCredentials, "bob:not his"},
      {"^>LOG:\\d+,\\w*,HTTP proxy returned: 'HTTP/1.0 407 Proxy Authentication Required'$",
       Event::ProxyAuthenticationFailed}}},
    // openvpn's own words for any 407, whatever the proxy calls it.
    {"HttpProxyOtherReason", Proxy | TersProxy, {"--client", "--key", "client.key", "--proto", "tcp-client"},
     {{"^>PASSWORD:Need 'HTTP Proxy' username/password$", Event::NeedProxyCredentials, nullptr, nullptr,
       Reply::ProxyCredentials, "bob:not his"},
      {"^>LOG:\\d+,\\w*,HTTP proxy returned: 'HTTP/1.1 407 Unauthorized'$", Event::Info},
      {"^>LOG:\\d+,\\w*,Proxy requires authentication$", Event::ProxyAuthenticationFailed}}},
    // pkcs11-helper asks for the PIN when the key first signs; a wrong PIN is asked for again
    // with the same line, and the right one completes the handshake.
    {"TokenPin", Server | Token, {"--tls-client", "--pkcs11-id", "{id}"},
     {{"^>PASSWORD:Need 'Orvane question card token' password$", Event::NeedPasswordToken,
       "Orvane question card token", nullptr, Reply::TokenPin, "0000"},
      {"^>PASSWORD:Need 'Orvane question card token' password$", Event::NeedPasswordToken,
       "Orvane question card token", nullptr, Reply::TokenPin, "4321"},
      {"^>STATE:\\d+,CONNECTED,SUCCESS,.*$", Event::Connected}}},
    // The key's token is not inserted: openvpn asks for it when loading the certificate; a
    // refusal ends the attempt as a key that cannot be used.
    {"TokenAbsent", Token, {"--tls-client", "--pkcs11-id", "{absent}"},
     {{"^>NEED-OK:Need 'token-insertion-request' confirmation MSG:Please insert Elsewhere card token$", Event::NeedOk,
       "token-insertion-request", "Please insert Elsewhere card token", Reply::Confirmation, "cancel"},
      {"^>STATE:\\d+,RECONNECTING,private-key-password-failure,,,,,$", Event::PasswordVerificationFailed,
       "Verification Failed: 'Private Key'"}}},
    // The server's dynamic challenge arrives as the refusal of the first login; openvpn holds,
    // asks again, and the service's answer carries the challenge's state and user name.
    {"DynamicChallenge", ChallengingServer, {"--client", "--key", "client.key", "--auth-user-pass"},
     {{"^>PASSWORD:Need 'Auth' username/password$", Event::NeedAuth, nullptr, nullptr, Reply::Credentials,
       "paris:first"},
      {"^>PASSWORD:Verification Failed: 'Auth' \\['CRV1:R,E:Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l:cGFyaXM=:Enter the "
       "PIN: from your card'\\]$",
       Event::DynamicChallenge, "Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l", "Enter the PIN: from your card"},
      {"^>HOLD:Waiting for hold release:\\d+$", Event::Ready, nullptr, nullptr, Reply::Release},
      {"^>PASSWORD:Need 'Auth' username/password$", Event::NeedAuth, nullptr, nullptr, Reply::ChallengeAnswer,
       "12 34"}}},
    {"Pkcs11IdManagement", Token, {"--tls-client", "--pkcs11-id-management"},
     {{"^>NEED-STR:Need 'pkcs11-id-request' string MSG:Please specify PKCS#11 id to use$", Event::NeedStr,
       "pkcs11-id-request", "Please specify PKCS#11 id to use"}}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The line as the service handles it: in the VPN program's form, normalised and recognised.
Event recognise(const QByteArray& line)
{
    return mgmt::parseLine(mgmt::dropLeadingWord(mgmt::lineText(tserv::withWord(line))));
}

std::optional<QString> replyOf(const Step& s, const std::optional<mgmt::DynamicChallenge>& challenge)
{
    const QString value = QString::fromUtf8(s.value ? s.value : "");
    switch (s.reply) {
    case Reply::None: return std::nullopt;
    case Reply::Credentials: return mgmt::twoFactorReply(value.section(':', 0, 0), value.section(':', 1));
    case Reply::ChallengeAnswer:
        return challenge ? mgmt::dynamicChallengeReply(*challenge, value) : std::nullopt;
    case Reply::Release: return mgmt::setupCommands().join(QString());
    case Reply::KeyPassword: return mgmt::passwordReply(value);
    case Reply::TokenPin: return mgmt::tokenPinReply(QString::fromUtf8(s.text), value);
    case Reply::ProxyCredentials: return mgmt::proxyCredentialsReply(value.section(':', 0, 0), value.section(':', 1));
    case Reply::Confirmation: return mgmt::confirmationReply(QString::fromUtf8(s.text), value == QLatin1String("ok"));
    }
    return std::nullopt;
}

// openvpn run with the service's management options, its interface read line by line.
class Session {
public:
    ~Session()
    {
        socket.abort();
        if (vpn.state() != QProcess::NotRunning) {
            vpn.kill();
            vpn.waitForFinished(3000);
        }
    }

    // `wrap` prefixes the command (for a network namespace).
    bool start(const QString& dir, const QStringList& options, const QProcessEnvironment& env,
               const QStringList& wrap = {})
    {
        const QString sock = dir + QStringLiteral("/management");
        vpn.setWorkingDirectory(dir);
        vpn.setProcessEnvironment(env);
        vpn.setProcessChannelMode(QProcess::MergedChannels);
        vpn.setStandardOutputFile(dir + QStringLiteral("/openvpn.log"));
        QStringList args = wrap;
        args << QString::fromLatin1(realvpn::kOpenvpn) << "--management" << sock << "unix" << "--management-hold"
             << "--management-query-passwords" << options;
        vpn.start(args.takeFirst(), args);
        if (!vpn.waitForStarted(5000))
            return false;
        // The socket appears once openvpn has read its options; held, it waits for us.
        const bool up = waitUntil(
            [&] {
                if (vpn.state() == QProcess::NotRunning)
                    return true;
                socket.connectToServer(sock);
                return socket.waitForConnected(100);
            },
            20000);
        if (!up || socket.state() != QLocalSocket::ConnectedState)
            return false;
        for (const QString& c : mgmt::setupCommands())
            send(c);
        return true;
    }

    void send(const QString& command)
    {
        socket.write(command.toUtf8());
        socket.flush();
    }

    // The next line matching `pattern`; the lines before it are kept in the transcript.
    std::optional<QByteArray> await(const QRegularExpression& pattern, int ms = 30000)
    {
        std::optional<QByteArray> found;
        waitUntil(
            [&] {
                while (socket.canReadLine()) {
                    QByteArray line = socket.readLine();
                    while (line.endsWith('\n') || line.endsWith('\r'))
                        line.chop(1);
                    transcript += line + '\n';
                    if (pattern.match(QString::fromUtf8(line)).hasMatch()) {
                        found = line;
                        return true;
                    }
                }
                return socket.state() != QLocalSocket::ConnectedState && !socket.bytesAvailable();
            },
            ms);
        return found;
    }

    QProcess vpn;
    QLocalSocket socket;
    QByteArray transcript;
};

// An HTTP proxy that asks for credentials and refuses every one it is given.
class RefusingProxy : public QTcpServer {
public:
    QByteArray status = "HTTP/1.0 407 Proxy Authentication Required";
    int refusals = 0;
    RefusingProxy()
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* c = nextPendingConnection()) {
                QObject::connect(c, &QTcpSocket::readyRead, c, [this, c] {
                    if (!c->peek(65536).contains("\r\n\r\n"))
                        return;
                    c->readAll();
                    ++refusals;
                    c->write(status + "\r\nProxy-Authenticate: Basic realm=\"orvane\"\r\n\r\n");
                    c->disconnectFromHost();
                });
                QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

class TokenKeys : public realvpn::Fixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(realvpn::Fixture::SetUp());
        env = QProcessEnvironment::systemEnvironment();
    }

    // A SoftHSM2 token of this test's own (its own configuration and token folder) with the
    // client's key and certificate on it under id 01, and openvpn's serialized id of that key.
    // In the system's token folder instead (`systemFolder`), with a label of this run's own:
    // where the service's VPN program looks for the tokens of a connection of root's.
    void makeToken(bool systemFolder = false)
    {
        const QString util = QStandardPaths::findExecutable(QStringLiteral("softhsm2-util"));
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("pkcs11-tool"));
        if (util.isEmpty() || tool.isEmpty() || !QFile::exists(kSoftHsmModule))
            GTEST_SKIP() << "needs SoftHSM2 (softhsm2-util, " << kSoftHsmModule.toStdString()
                         << ") and pkcs11-tool (opensc)";
        if (systemFolder) {
            env.remove(QStringLiteral("SOFTHSM2_CONF"));
            label = QStringLiteral("Orvane card %1").arg(::getpid());
        } else {
            const auto conf = testfiles::privateSoftHsmConf(QFile::encodeName(dir.path()).toStdString());
            ASSERT_FALSE(conf.empty());
            env.insert(QStringLiteral("SOFTHSM2_CONF"), QFile::decodeName(conf.c_str()));
        }
        ASSERT_EQ(tokenTool(util, {"--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin",
                                   kTokenPin}),
                  0);
        madeInSystemFolder = systemFolder;
        openssl({"pkcs8", "-topk8", "-nocrypt", "-in", path("client.key"), "-outform", "DER", "-out", path("key.der")});
        openssl({"x509", "-in", path("client.crt"), "-outform", "DER", "-out", path("cert.der")});
        for (const auto& [file, type] : {std::pair{"key.der", "privkey"}, std::pair{"cert.der", "cert"}})
            ASSERT_EQ(tokenTool(tool, {"--module", kSoftHsmModule, "--token-label", label, "--login", "--pin",
                                       kTokenPin, "--write-object", path(file), "--type", type, "--id", "01", "--label",
                                       "orvane"}),
                      0);
        QByteArray ids;
        ASSERT_EQ(tokenTool(QString::fromLatin1(realvpn::kOpenvpn), {"--show-pkcs11-ids", kSoftHsmModule}, &ids), 0);
        keyId = testprocs::pkcs11IdOn(ids, label);
        const QString escaped = QLatin1Char('/') + QString(label).replace(QLatin1Char(' '), QStringLiteral("\\x20")) +
                                QLatin1Char('/');
        ASSERT_FALSE(keyId.isEmpty()) << ids.constData();
        labelInId = escaped;
    }
    void TearDown() override
    {
        // Only this run's token goes, by its label.
        if (madeInSystemFolder)
            tokenTool(QStandardPaths::findExecutable(QStringLiteral("softhsm2-util")), {"--delete-token", "--token", label});
        realvpn::Fixture::TearDown();
    }

    int tokenTool(const QString& program, const QStringList& args, QByteArray* output = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        const bool done = p.waitForFinished(60000);
        const QByteArray out = p.readAll();
        if (output)
            *output = out;
        EXPECT_TRUE(done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            << program.toStdString() << ": " << out.constData();
        return done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QProcessEnvironment env;
    QString keyId;
    QString label = kTokenLabel;
    QString labelInId; // as the serialized id spells it
    bool madeInSystemFolder = false;
};

class OpenvpnQuestions : public TokenKeys, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TokenKeys::SetUp());
        if (GetParam().needs & Token) {
            ASSERT_NO_FATAL_FAILURE(makeToken());
        }
    }
};

class TokenPinThroughTheService : public TokenKeys {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TokenKeys::SetUp());
        if (IsSkipped())
            return;
        // The service's VPN program uses a token with the rights and environment of the
        // connection's user (root here), not the service's.
        ASSERT_NO_FATAL_FAILURE(makeToken(true));
    }
    // A loopback server, and the configuration of the key on the token to it.
    void serveTokenKey(QString& config)
    {
        const int port = realvpn::freeUdpPort();
        ASSERT_NE(port, 0);
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", QString::number(port)}));
        config = script(QStringLiteral("client.ovpn"),
                        {"dev null", QStringLiteral("remote 127.0.0.1 %1").arg(port), "tls-client", "proto udp", "ca ca.crt",
                         "pkcs11-providers " + kSoftHsmModule, QStringLiteral("pkcs11-id '%1'").arg(keyId),
                         "remote-cert-tls server", "verb 3"});
    }
};

TEST_P(OpenvpnQuestions, AreRecognisedAsTheClientShowsThem)
{
    const Case& c = GetParam();
    QStringList options = kCommon.split(QLatin1Char(' ')) +
                          QStringList{"--dev", "null", "--ca", "ca.crt", "--cert", "client.crt"};
    RefusingProxy proxy;
    int port = 1;
    if (c.needs & Server) {
        port = realvpn::freeUdpPort();
        ASSERT_NE(port, 0);
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", QString::number(port)}));
    }
    if (c.needs & Proxy) {
        if (c.needs & TersProxy)
            proxy.status = "HTTP/1.1 407 Unauthorized";
        ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
        // As the service asks for a proxy whose credentials come from the user.
        options << "--http-proxy" << "127.0.0.1" << QString::number(proxy.serverPort()) << "stdin" << "basic";
    }
    if (c.needs & Token) {
        options.removeAll(QStringLiteral("--cert"));
        options.removeAll(QStringLiteral("client.crt"));
        options << "--pkcs11-providers" << kSoftHsmModule;
    }
    for (QString o : c.options) {
        o.replace(QStringLiteral("{id}"), keyId);
        o.replace(QStringLiteral("{absent}"), QString(keyId).replace(QStringLiteral("/Orvane\\x20question\\x20card/"),
                                                                      QStringLiteral("/Elsewhere\\x20card/")));
        options << o;
    }
    std::unique_ptr<netns::Namespace> ns;
    QStringList wrap;
    crv1::ChallengeGiver giver;
    if (c.needs & ChallengingServer) {
        if (const QString why = netns::unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ns = std::make_unique<netns::Namespace>(QStringLiteral("crv"));
        ASSERT_TRUE(ns->ok());
        wrap = ns->exec();
        port = 1194;
        ASSERT_NO_FATAL_FAILURE(startServer(crv1::serverOptions(path("server.sock")) +
                                                QStringList{"--local", "127.0.0.1", "--lport", "1194"},
                                            wrap));
        ASSERT_TRUE(giver.attach(path("server.sock"))) << read(QStringLiteral("server.log")).constData();
    }
    options << "--remote" << "127.0.0.1" << QString::number(port) << "--proto"
            << ((c.needs & Proxy) ? "tcp-client" : "udp");

    Session s;
    ASSERT_TRUE(s.start(dir.path(), options, env, wrap)) << read(QStringLiteral("openvpn.log")).constData();
    std::optional<mgmt::DynamicChallenge> challenge;
    for (const Step& step : c.steps) {
        SCOPED_TRACE(step.line);
        const auto line = s.await(QRegularExpression(QString::fromUtf8(step.line)));
        ASSERT_TRUE(line) << "openvpn said:\n"
                          << s.transcript.constData() << "\nits log:\n"
                          << read(QStringLiteral("openvpn.log")).constData();
        const Event e = recognise(*line);
        EXPECT_EQ(e.kind, step.kind) << line->constData();
        if (step.text) {
            EXPECT_EQ(e.text, QString::fromUtf8(step.text));
        }
        if (step.message) {
            EXPECT_EQ(e.message, QString::fromUtf8(step.message));
        }
        if (e.kind == Event::DynamicChallenge)
            challenge = mgmt::DynamicChallenge{e.text, e.login};
        if (const auto reply = replyOf(step, challenge))
            s.send(*reply);
    }
    if (c.needs & ChallengingServer) {
        // The server got the response with the challenge's state, as openvpn's CRV1 expects.
        EXPECT_TRUE(waitUntil([&] { return !giver.answer.isEmpty(); }, 30000)) << s.transcript.constData();
        EXPECT_EQ(giver.answer, QStringLiteral("CRV1::Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l::12 34"));
    }
}

INSTANTIATE_TEST_SUITE_P(Real, OpenvpnQuestions, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// pkcs11-helper tells a refused PIN only by asking for it again. The service reports the PIN as
// refused before it asks again, so that a saved PIN is dropped (and the user asked) instead of
// being offered until the token locks; the right PIN then connects.
TEST_F(TokenPinThroughTheService, ARefusedPinIsReportedBeforeItIsAskedForAgain)
{
    QString config;
    ASSERT_NO_FATAL_FAILURE(serveTokenKey(config));
    Tessaly t;
    const qint64 id = t.create();
    t.setConfig(id, config);
    t.setLog(id, path(QStringLiteral("connection.log")));
    QStringList seen;
    QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64 who, const QString& token) {
        seen << QStringLiteral("asked ") + token;
        t.replyPasswordToken(who, token, seen.size() == 1 ? QStringLiteral("0000") : kTokenPin);
    });
    QObject::connect(&t, &Tessaly::passwordVerificationFailed, &t, [&](qint64, const QString& text) { seen << text; });
    QObject::connect(&t, &Tessaly::connected, &t, [&](qint64, const QString&) { seen << QStringLiteral("connected"); });
    QObject::connect(&t, &Tessaly::fatalError, &t, [&](qint64, const QString& text) { seen << text; });
    t.connect(id);
    EXPECT_TRUE(waitUntil([&] { return seen.contains(QStringLiteral("connected")); }, 30000))
        << seen.join('\n').toStdString() << "\nconnection log:\n" << read(QStringLiteral("connection.log")).constData();
    EXPECT_EQ(seen.join(QStringLiteral(" | ")),
              QStringLiteral("asked %1 token | Verification Failed: '%1 token' | asked %1 token | connected").arg(label));
    QSignalSpy ended(&t, &Tessaly::disconnected);
    t.disconnect(id);
    EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
}

// The VPN program asks for the PIN itself: an answer that is not for its open question (another
// id, a token's name that is not the one asked for) ends the attempt with the reason there, and
// openvpn, which asks for no PIN here, never reads it.
TEST_F(TokenPinThroughTheService, AnAnswerToNoOpenQuestionEndsTheAttemptBeforeOpenvpn)
{
    QString config;
    ASSERT_NO_FATAL_FAILURE(serveTokenKey(config));
    for (const QString& answer : {QStringLiteral("token-pin 99 \"%1\"\n").arg(kTokenPin),
                                  QStringLiteral("password 'other token' \"%1\"\n").arg(kTokenPin)}) {
        SCOPED_TRACE(answer.toStdString());
        Tessaly t;
        const qint64 id = t.create();
        t.setConfig(id, config);
        const QString log = QStringLiteral("connection%1.log").arg(answer.left(5));
        t.setLog(id, path(log));
        QStringList fatal;
        QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64 who, const QString&) {
            t.connection(who)->sendCommand(answer);
        });
        QObject::connect(&t, &Tessaly::fatalError, &t, [&](qint64, const QString& text) { fatal << text; });
        QSignalSpy ended(&t, &Tessaly::disconnected), up(&t, &Tessaly::connected);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000)) << fatal.join('\n').toStdString();
        EXPECT_EQ(fatal.value(0).section(QLatin1Char(':'), 0, 0), QStringLiteral("TOKEN_REASON pin-unasked"))
            << fatal.join('\n').toStdString();
        EXPECT_TRUE(up.isEmpty());
        // What openvpn answers a line it reads (the VPN program passes its answers on to the log).
        const QByteArray written = read(log);
        for (const char* openvpnRead : {"no password is currently needed", "unknown command", "SUCCESS: '"})
            EXPECT_FALSE(written.contains(openvpnRead)) << written.constData();
    }
}

// A proxy refusing the credentials: openvpn tells it in three log lines (the proxy's answer and
// twice its own words) and, given the credentials once, tries them again and again; the client
// hears of the refusal once.
TEST_F(TokenKeys, ARefusedProxyLoginIsToldOnceThroughTheService)
{
    RefusingProxy proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    const QString config = script(QStringLiteral("client.ovpn"),
                                  {"client", "dev null", "remote 127.0.0.1 1", "proto tcp-client", "ca ca.crt",
                                   "cert client.crt", "key client.key", "verb 3"});
    Tessaly t;
    const qint64 id = t.create();
    t.setProxy(QStringLiteral("127.0.0.1"), proxy.serverPort(), true);
    t.setConfig(id, config);
    t.setProxyUsage(id, true);
    t.setLog(id, path(QStringLiteral("connection.log")));
    t.setVerboseMode(id, QStringLiteral("4")); // as the client sets it
    QStringList seen;
    QObject::connect(&t, &Tessaly::needProxyCredentials, &t, [&](qint64 who) {
        seen << QStringLiteral("asked");
        t.replyProxyCredentials(who, QStringLiteral("bob"), QStringLiteral("not his"));
    });
    QObject::connect(&t, &Tessaly::proxyAuthenticationFailed, &t, [&](qint64, const QString&) { seen << "refused"; });
    QObject::connect(&t, &Tessaly::fatalError, &t, [&](qint64, const QString& text) { seen << text; });
    t.connect(id);
    EXPECT_TRUE(waitUntil([&] { return proxy.refusals >= 3; }, 30000))
        << seen.join('\n').toStdString() << "\nconnection log:\n" << read(QStringLiteral("connection.log")).constData();
    EXPECT_EQ(seen.join(QStringLiteral(" | ")).toStdString(), "asked | refused");
    QSignalSpy ended(&t, &Tessaly::disconnected);
    t.disconnect(id);
    EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
}

// The answers that reach openvpn's management interface: the login for its 'Auth' question (here
// a static challenge's) and the proxy's credentials. Each word of 256 bytes reaches openvpn; a
// longer one (bytes, not letters) would be refused and quoted by it, its question left open for ever, and an
// answer to no open question would be read as a command: each is told by its cause, the attempt
// ends, and openvpn reads none of it (what it answers a line it reads goes to the log).
TEST_F(TokenKeys, AnswersReachOpenvpnWholeAndOnlyForItsOpenQuestion)
{
    const QString wide = QString(128, QChar(0x457)) + QLatin1Char('x'); // 257 bytes in 129 letters
    enum class Give { Login, LoginTwice, ProxyForLogin, Proxy };
    const struct {
        const char* what;
        Give give;
        QString user;
        QString password;
        const char* told; // nullptr: it reaches openvpn
    } rows[] = {
        {"a 256-byte password", Give::Login, QStringLiteral("bob"), QString(256, QLatin1Char('p')), nullptr},
        {"a 256-byte user name", Give::Login, QString(256, QLatin1Char('u')), QStringLiteral("pw"), nullptr},
        {"a 257-byte password", Give::Login, QStringLiteral("bob"), QString(257, QLatin1Char('p')), reports::kAnswerTooLong},
        {"a 257-byte password in 129 letters", Give::Login, QStringLiteral("bob"), wide, reports::kAnswerTooLong},
        {"a 300-byte user name", Give::Login, QString(300, QLatin1Char('u')), QStringLiteral("pw"), reports::kAnswerTooLong},
        // openvpn would take it without a word and wait for a user name for ever.
        {"an empty user name", Give::Login, QString(), QStringLiteral("pw"), reports::kAnswerEmpty},
        {"the same login twice", Give::LoginTwice, QStringLiteral("bob"), QStringLiteral("pw"), reports::kAuthUnasked},
        {"the proxy's credentials for the login's question", Give::ProxyForLogin, QStringLiteral("bob"), QStringLiteral("pw"), reports::kProxyUnasked},
        {"a 256-byte proxy user name", Give::Proxy, QString(256, QLatin1Char('u')), QStringLiteral("pw"), nullptr},
        {"a 257-byte proxy user name", Give::Proxy, QString(257, QLatin1Char('u')), QStringLiteral("pw"), reports::kAnswerTooLong},
        {"a 300-byte proxy password", Give::Proxy, QStringLiteral("bob"), QString(300, QLatin1Char('p')), reports::kAnswerTooLong},
        {"an empty proxy user name", Give::Proxy, QString(), QStringLiteral("pw"), reports::kAnswerEmpty},
    };
    RefusingProxy proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    const QString login = script(QStringLiteral("login.ovpn"),
                                 {"client", "dev null", "remote 127.0.0.1 1", "proto udp", "ca ca.crt", "cert client.crt",
                                  "key client.key", "auth-user-pass", "static-challenge \"Enter the code\" 1", "verb 3"});
    const QString proxied = script(QStringLiteral("proxied.ovpn"),
                                   {"client", "dev null", "remote 127.0.0.1 1", "proto tcp-client", "ca ca.crt",
                                    "cert client.crt", "key client.key", "verb 3"});
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool viaProxy = row.give == Give::Proxy;
        Tessaly t;
        const qint64 id = t.create();
        if (viaProxy) {
            t.setProxy(QStringLiteral("127.0.0.1"), proxy.serverPort(), true);
            t.setProxyUsage(id, true);
        }
        t.setConfig(id, viaProxy ? proxied : login);
        const QString log = QStringLiteral("answers%1.log").arg(++n);
        t.setLog(id, path(log));
        QStringList told;
        QObject::connect(&t, &Tessaly::need2fa, &t, [&](qint64 who, const QString&) {
            if (row.give == Give::ProxyForLogin) {
                t.replyProxyCredentials(who, row.user, row.password);
                return;
            }
            t.reply2fa(who, row.user, row.password);
        });
        QObject::connect(&t, &Tessaly::needProxyCredentials, &t,
                         [&](qint64 who) { t.replyProxyCredentials(who, row.user, row.password); });
        QObject::connect(&t, &Tessaly::reported, &t, [&](qint64, const QString& kind, const QStringList& args) {
            told << (QStringList{kind} + args).join(QLatin1Char(' '));
        });
        QSignalSpy ended(&t, &Tessaly::disconnected);
        t.connect(id);
        const QByteArray entered = viaProxy ? "SUCCESS: 'HTTP Proxy' password entered" : "SUCCESS: 'Auth' password entered";
        if (!row.told || row.give == Give::LoginTwice) {
            EXPECT_TRUE(waitUntil([&] { return read(log).contains(entered); }, 30000)) << read(log).constData();
            if (!row.told) {
                t.disconnect(id);
                EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
                continue;
            }
            // openvpn took the first and asks nothing now.
            QString user = row.user, password = row.password; // the call wipes what it is handed
            t.reply2fa(id, user, password);
        }
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000)) << told.join('\n').toStdString();
        const QString reason = row.told == std::string_view(reports::kAnswerTooLong)
                                   ? QStringLiteral("%1 %2").arg(QString::fromLatin1(row.told)).arg(mgmt::kOpenvpnWordMost)
                                   : QString::fromLatin1(row.told);
        EXPECT_TRUE(told.contains(reason)) << told.join('\n').toStdString();
        const QByteArray written = read(log);
        // The login given once before the second reaches openvpn, and nothing else does.
        EXPECT_EQ(written.count(entered), row.give == Give::LoginTwice ? 1 : 0) << written.constData();
        for (const char* openvpnRead : {"is currently needed", "but we need", "too long", "SUCCESS: 'HTTP Proxy'"})
            EXPECT_FALSE(written.contains(openvpnRead)) << written.constData();
    }
}

namespace {

// What the service writes to its log (its Qt messages, from any of its threads) while one lives.
class ServiceLogCapture {
public:
    ServiceLogCapture() { s_previous = qInstallMessageHandler(&ServiceLogCapture::handle); }
    ~ServiceLogCapture() { qInstallMessageHandler(s_previous); }
    QString text() const
    {
        const QMutexLocker lock(&s_mutex);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            const QMutexLocker lock(&s_mutex);
            s_lines << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// An answer of `bytes` bytes of UTF-8 built of a mark no log line holds ("Qz8") and of what
// quoting must carry: quotes, backslashes, blanks, a comment sign, letters of two and four bytes.
QString oddAnswer(qsizetype bytes, bool quoting = true)
{
    const QString unit = quoting ? QStringLiteral("Qz8\"\\ '#;\u0457\U0001F600") : QStringLiteral("Qz8");
    QString a;
    while (secret::utf8Bytes(a) + secret::utf8Bytes(unit) <= bytes)
        a += unit;
    while (secret::utf8Bytes(a) < bytes)
        a += QLatin1Char('z');
    return a;
}

} // namespace

// Each secret question openvpn asks through the service, answered too long, oddly, and as a
// service of another build might send it (a word openvpn refuses and quotes, a quote left open):
// nothing of any answer reaches her connection log, the service's log or what the window is
// told, and an answer openvpn did not take ends the attempt with its reason, never a wait.
TEST_F(TokenKeys, NothingOfAnAnswerReachesALogWhateverOpenvpnSays)
{
    enum class Prompt { KeyFile, Login, Proxy };
    enum class Send { Service, Raw, RawUnclosed };
    const struct {
        Prompt prompt;
        const char* prompted;
    } prompts[] = {{Prompt::KeyFile, "a key file's password"}, {Prompt::Login, "a login"}, {Prompt::Proxy, "a proxy's"}};
    const struct {
        const char* what;
        Send send;
        qsizetype bytes;
        const char* told; // nullptr: openvpn takes it
    } answers[] = {
        {"300 bytes", Send::Service, 300, reports::kAnswerTooLong},
        {"256 odd bytes", Send::Service, 256, nullptr},
        {"300 bytes sent as another build might", Send::Raw, 300, reports::kAnswerNotTaken},
        {"an unclosed quote sent as another build might", Send::RawUnclosed, 40, reports::kAnswerNotTaken},
    };
    RefusingProxy proxy;
    ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost));
    const QStringList common{"client", "dev null", "ca ca.crt", "cert client.crt", "verb 3"};
    const QString keyFile = script(QStringLiteral("keyfile.ovpn"),
                                   common + QStringList{"remote 127.0.0.1 1", "proto udp", "key client.enc.key"});
    const QString login = script(QStringLiteral("login.ovpn"),
                                 common + QStringList{"remote 127.0.0.1 1", "proto udp", "key client.key", "auth-user-pass",
                                                      "static-challenge \"Enter the code\" 1"});
    const QString proxied = script(QStringLiteral("proxied.ovpn"),
                                   common + QStringList{"remote 127.0.0.1 1", "proto tcp-client", "key client.key"});
    int n = 0;
    for (const auto& p : prompts) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(p.prompted) + ", " + a.what);
            const QString answer = oddAnswer(a.bytes, a.send != Send::RawUnclosed);
            ServiceLogCapture serviceLog;
            QString told; // all the window is told: reports, errors, notes, the log lines it is sent
            {
                Tessaly t;
                const qint64 id = t.create();
                if (p.prompt == Prompt::Proxy) {
                    t.setProxy(QStringLiteral("127.0.0.1"), proxy.serverPort(), true);
                    t.setProxyUsage(id, true);
                }
                t.setConfig(id, p.prompt == Prompt::KeyFile ? keyFile : p.prompt == Prompt::Login ? login : proxied);
                const QString log = QStringLiteral("sweep%1.log").arg(++n);
                t.setLog(id, path(log));
                QStringList kinds;
                const QString type = p.prompt == Prompt::KeyFile ? QStringLiteral("Private Key")
                                     : p.prompt == Prompt::Login ? QStringLiteral("Auth")
                                                                 : QStringLiteral("HTTP Proxy");
                int asked = 0;
                auto give = [&](qint64 who) {
                    if (++asked > 1)
                        return; // asked again after a wrong one: the sweep has seen what it looks for
                    QString copy = answer; // the call wipes what it is handed
                    if (a.send == Send::Service) {
                        if (p.prompt == Prompt::KeyFile)
                            t.replyPassword(who, copy);
                        else if (p.prompt == Prompt::Login)
                            t.reply2fa(who, QStringLiteral("bob"), copy);
                        else
                            t.replyProxyCredentials(who, QStringLiteral("bob"), copy);
                        return;
                    }
                    const QString bob = QStringLiteral("bob");
                    QString line;
                    if (a.send == Send::RawUnclosed)
                        line = (p.prompt == Prompt::KeyFile ? QString() : QStringLiteral("username \"%1\" \"bob\"\n").arg(type)) +
                               QStringLiteral("password \"%1\" \"%2\n").arg(type, copy);
                    else
                        line = *(p.prompt == Prompt::KeyFile ? mgmt::passwordReply(copy)
                                 : p.prompt == Prompt::Login ? mgmt::twoFactorReply(bob, copy)
                                                             : mgmt::proxyCredentialsReply(bob, copy));
                    t.connection(who)->sendSecret(line);
                };
                QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64 who, const QString&) { give(who); });
                QObject::connect(&t, &Tessaly::need2fa, &t, [&](qint64 who, const QString&) { give(who); });
                QObject::connect(&t, &Tessaly::needProxyCredentials, &t, [&](qint64 who) { give(who); });
                QObject::connect(&t, &Tessaly::reported, &t, [&](qint64, const QString& kind, const QStringList& args) {
                    kinds << kind;
                    told += kind + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QLatin1Char('\n');
                });
                for (auto signal : {&Tessaly::fatalError, &Tessaly::logInfo, &Tessaly::fullLog, &Tessaly::error,
                                    &Tessaly::passwordVerificationFailed, &Tessaly::proxyAuthenticationFailed,
                                    &Tessaly::invalid2fa, &Tessaly::reconnecting})
                    QObject::connect(&t, signal, &t, [&](qint64, const QString& text) { told += text + QLatin1Char('\n'); });
                QSignalSpy ended(&t, &Tessaly::disconnected);
                t.connect(id);
                if (a.told) {
                    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000)) << told.toStdString();
                    EXPECT_TRUE(kinds.contains(QString::fromLatin1(a.told))) << told.toStdString();
                } else {
                    const QByteArray entered = "SUCCESS: '" + type.toUtf8() + "' password entered";
                    EXPECT_TRUE(waitUntil([&] { return read(log).contains(entered); }, 30000)) << read(log).constData();
                    t.disconnect(id);
                    EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
                }
                const QByteArray written = read(log);
                if (a.send == Send::Raw) { // openvpn refused it, quoting it; the log says so without it
                    EXPECT_TRUE(written.contains("is too long (256 chars max): (the word is not shown)")) << written.constData();
                }
                for (const QByteArray& mark : {QByteArray("Qz8"), QStringLiteral("\U0001F600").toUtf8()}) {
                    EXPECT_FALSE(written.contains(mark)) << written.constData();
                    EXPECT_FALSE(told.toUtf8().contains(mark)) << told.toStdString();
                    EXPECT_FALSE(serviceLog.text().toUtf8().contains(mark)) << serviceLog.text().toStdString();
                }
            }
        }
    }
}

// A dynamic challenge's response goes back in one word of openvpn's with its framing and the
// state the server sent ("CRV1::<state>::<response>"): the service tells the window the bytes
// left for it just before the question (a notice, the question's form unchanged), a response of
// that many connects, and one byte more is told by that bound and never sent.
TEST_F(TokenKeys, ADynamicChallengesResponseIsBoundedWithTheStateTheServerSent)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString state = QStringLiteral("st9-x9Qab"); // 9 bytes: "CRV1::st9-x9Qab::" leaves 239
    const qsizetype most = mgmt::kOpenvpnWordMost - 8 - state.size();
    ASSERT_EQ(most, 239);
    for (const qsizetype bytes : {most, most + 1}) {
        SCOPED_TRACE(bytes);
        netns::Namespace ns(QStringLiteral("crvs"));
        ASSERT_TRUE(ns.ok());
        netns::Enter inside(ns);
        ASSERT_TRUE(inside.ok());
        crv1::ChallengeGiver giver;
        giver.state = state;
        const QString response = QString(bytes, QLatin1Char('7'));
        giver.accepted = QStringLiteral("CRV1::") + state + QStringLiteral("::") + response;
        const QString sock = path(QStringLiteral("challenger%1.sock").arg(bytes));
        ASSERT_NO_FATAL_FAILURE(startServer(crv1::serverOptions(sock) + QStringList{"--local", "127.0.0.1", "--lport", "1194"}));
        ASSERT_TRUE(giver.attach(sock)) << read(QStringLiteral("server.log")).constData();
        const QString config = script(QStringLiteral("crv1.ovpn"),
                                      {"client", "dev null", "remote 127.0.0.1 1194", "proto udp", "ca ca.crt",
                                       "cert client.crt", "key client.key", "auth-user-pass",
                                       "static-challenge \"Code\" 1", "ifconfig-noexec", "route-noexec", "verb 3"});
        Tessaly t;
        const qint64 id = t.create();
        t.setConfig(id, config);
        t.setLog(id, path(QStringLiteral("crv1-%1.log").arg(bytes)));
        QStringList asked; // each question, after the bound told for it
        QStringList told;
        QObject::connect(&t, &Tessaly::need2fa, &t, [&](qint64 who, const QString&) {
            asked << QStringLiteral("need2fa");
            QString copy = asked.size() == 2 ? QStringLiteral("123456") : response;
            t.reply2fa(who, QStringLiteral("bob"), copy);
        });
        QObject::connect(&t, &Tessaly::reported, &t, [&](qint64, const QString& kind, const QStringList& args) {
            told << (QStringList{kind} + args).join(QLatin1Char(' '));
            if (kind == QLatin1String(reports::kAnswerBytes))
                asked << told.last();
        });
        QSignalSpy up(&t, &Tessaly::connected), ended(&t, &Tessaly::disconnected);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !up.isEmpty() || !ended.isEmpty(); }, 40000))
            << told.join('\n').toStdString() << read(QStringLiteral("crv1-%1.log").arg(bytes)).constData()
            << "\nserver:\n" << read(QStringLiteral("server.log")).constData();
        // The static challenge's answer takes the whole word, the dynamic one's what its state leaves.
        const QString bound = QString::fromLatin1(reports::kAnswerBytes) + QLatin1Char(' ');
        EXPECT_EQ(asked, (QStringList{bound + QString::number(mgmt::kOpenvpnWordMost), "need2fa",
                                      bound + QString::number(most), "need2fa"}))
            << told.join('\n').toStdString();
        EXPECT_FALSE(read(QStringLiteral("crv1-%1.log").arg(bytes)).contains(QByteArray(16, '7'))); // nothing of the response
        if (bytes == most) {
            EXPECT_FALSE(up.isEmpty()) << told.join('\n').toStdString();
            EXPECT_EQ(giver.answer, giver.accepted);
            t.disconnect(id);
            EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
        } else {
            EXPECT_TRUE(up.isEmpty());
            EXPECT_TRUE(told.contains(QStringLiteral("%1 %2").arg(QString::fromLatin1(reports::kAnswerTooLong)).arg(most)))
                << told.join('\n').toStdString();
            EXPECT_TRUE(giver.answer.isEmpty()) << giver.answer.toStdString(); // never sent
        }
        fakevpn::stopProcess(server, 3000);
    }
}

namespace {

// A server's management that lets a client in only with `name` and `password` (as openvpn's
// auth-user-pass-verify would read them), and keeps each login it was given.
class LoginGate : public crv1::ClientAuthLink {
public:
    QByteArray name, password;
    QList<QByteArray> logins; // "name password" of each

private:
    QByteArray judged(const QByteArray& client, const QByteArray& n, const QByteArray& p) override
    {
        logins << n + ' ' + p;
        return n == name && p == password ? "client-auth-nt " + client : "client-deny " + client + " \"refused\"";
    }
};

} // namespace

// A company's profile: her name and password in her auth-user-pass file (or block), a static
// challenge beside them. openvpn would ask the response on a console it has none of; through
// the service the question reaches her prompt, and the login the server gets is her name with
// "SCRV1:<her password>:<her response>" (base64 both), as openvpn builds it. A wrong response
// is refused by the server and asked again. Her name reaches the server byte for byte, in
// whatever encoding her file has it (a CP1251 one too).
TEST_F(TokenKeys, AStaticChallengeBesideHerFileIsAskedOfHerAndConnects)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString text = QStringLiteral("Код із SMS (123456)");
    const QByteArray utf8 = "олена", cp1251 = "\xEE\xEB\xE5\xED\xE0", password = "pa ss\\\"word";
    const struct {
        const char* what;
        QByteArray name;
        QStringList lines;
    } forms[] = {
        {"her file", utf8, {"auth-user-pass creds.txt"}},
        {"her block", utf8, {"<auth-user-pass>", QString::fromUtf8(utf8), QString::fromUtf8(password), "</auth-user-pass>"}},
        {"her file in CP1251", cp1251, {"auth-user-pass creds1251.txt"}},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    // Her folder and files, as an ordinary user has them: the service reads them as her.
    constexpr uid_t kUser = 65534;
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkdir(home));
    ASSERT_NO_FATAL_FAILURE(copyAsHers(home, kUser, {"ca.crt", "client.crt", "client.key"}));
    const auto hers = [&](const QString& name, const QByteArray& bytes) {
        QFile f(home + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(f.fileName()).constData(), kUser, kUser), 0);
    };
    hers(QStringLiteral("creds.txt"), utf8 + "\r\n" + password + "\n"); // a line end as Windows writes it, which openvpn drops
    hers(QStringLiteral("creds1251.txt"), cp1251 + "\r\n" + password + "\r\n");
    ASSERT_NO_FATAL_FAILURE(makeHers(home, kUser));
    int n = 0;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        const QByteArray& name = form.name;
        netns::Namespace ns(QStringLiteral("scrv%1").arg(++n));
        ASSERT_TRUE(ns.ok());
        netns::Enter inside(ns);
        ASSERT_TRUE(inside.ok());
        LoginGate gate;
        gate.name = name;
        gate.password = "SCRV1:" + password.toBase64() + ':' + QByteArray("604217").toBase64();
        const QString sock = path(QStringLiteral("gate%1.sock").arg(n));
        ASSERT_NO_FATAL_FAILURE(startServer(crv1::serverOptions(sock) + QStringList{"--local", "127.0.0.1", "--lport", "1194"}));
        ASSERT_TRUE(gate.attach(sock)) << read(QStringLiteral("server.log")).constData();
        const QString config = home + QStringLiteral("/scrv%1.ovpn").arg(n);
        ASSERT_NO_FATAL_FAILURE(hers(QStringLiteral("scrv%1.ovpn").arg(n),
                                     (QStringList{"client", "dev null", "remote 127.0.0.1 1194", "proto udp", "ca ca.crt",
                                                  "cert client.crt", "key client.key"} +
                                      form.lines +
                                      QStringList{"static-challenge \"" + text + "\" 1", "ifconfig-noexec", "route-noexec", "verb 3", ""})
                                         .join(QLatin1Char('\n'))
                                         .toUtf8()));
        const QString log = QStringLiteral("home/scrv%1.log").arg(n);
        Tessaly t(std::make_shared<ConnectionRegistry>(), kUser);
        const qint64 id = t.create();
        t.setConfig(id, config);
        t.setLog(id, path(log));
        QStringList asked, told, fatal;
        QObject::connect(&t, &Tessaly::need2fa, &t, [&](qint64 who, const QString& challenge) {
            asked << challenge;
            QString code = asked.size() == 1 ? QStringLiteral("000000") : QStringLiteral("604217");
            t.reply2fa(who, QStringLiteral("bluefinch"), code);
        });
        QObject::connect(&t, &Tessaly::reported, &t, [&](qint64, const QString& kind, const QStringList& args) {
            told << (QStringList{kind} + args).join(QLatin1Char(' '));
        });
        QObject::connect(&t, &Tessaly::fatalError, &t, [&](qint64, const QString& e) { fatal << e; });
        QSignalSpy up(&t, &Tessaly::connected), ended(&t, &Tessaly::disconnected);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !up.isEmpty() || !ended.isEmpty(); }, 60000))
            << told.join('\n').toStdString() << fatal.join('\n').toStdString() << read(log).constData()
            << "\nserver:\n" << read(QStringLiteral("server.log")).constData();
        EXPECT_FALSE(up.isEmpty()) << fatal.join('\n').toStdString() << read(log).constData();
        // Asked of her twice in her words, her field bounded by what her password leaves of the word.
        EXPECT_EQ(asked, (QStringList{text, text}));
        EXPECT_TRUE(told.contains(QStringLiteral("%1 %2").arg(QString::fromLatin1(reports::kAnswerBytes)).arg(secretbounds::staticChallengeResponse(password.size()))))
            << told.join('\n').toStdString();
        EXPECT_EQ(gate.logins, (QList<QByteArray>{name + " SCRV1:" + password.toBase64() + ':' + QByteArray("000000").toBase64(),
                                                  name + ' ' + gate.password}));
        const QByteArray written = read(log);
        for (const QByteArray& secret : {password, password.toBase64(), QByteArray("604217")})
            EXPECT_FALSE(written.contains(secret)) << written.constData();
        EXPECT_FALSE(written.contains("tty")) << written.constData();
        t.disconnect(id);
        EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 10000));
        fakevpn::stopProcess(server, 3000);
    }
}

// The VPN program holds the same line where openvpn reads: a login or the proxy's credentials
// that pass the service (as a service of another build might send them) go on only while openvpn
// asks for them; any other ends the attempt with its reason, and openvpn never reads it.
TEST_F(TokenKeys, TheVpnProgramPassesALoginOnlyForOpenvpnsOpenQuestion)
{
    const QString login = script(QStringLiteral("login.ovpn"),
                                 {"client", "dev null", "remote 127.0.0.1 1", "proto udp", "ca ca.crt", "cert client.crt",
                                  "key client.key", "auth-user-pass", "static-challenge \"Enter the code\" 1", "verb 3"});
    const QString pair = QStringLiteral("username \"%1\" \"bob\"\npassword \"%1\" \"pw\"\n");
    const struct {
        const char* what;
        QString sent;
        int entered; // how often openvpn may have taken a login (the stop may come before it says so)
        const char* told;
    } rows[] = {
        {"the proxy's credentials for the login's question", pair.arg(QStringLiteral("HTTP Proxy")), 0, "proxy-unasked"},
        {"the same login twice", pair.arg(QStringLiteral("Auth")).repeated(2), 1, "auth-unasked"},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Tessaly t;
        const qint64 id = t.create();
        t.setConfig(id, login);
        const QString log = QStringLiteral("relayed%1.log").arg(++n);
        t.setLog(id, path(log));
        QStringList fatal;
        QObject::connect(&t, &Tessaly::need2fa, &t,
                         [&](qint64 who, const QString&) { t.connection(who)->sendCommand(row.sent); });
        QObject::connect(&t, &Tessaly::fatalError, &t, [&](qint64, const QString& text) { fatal << text; });
        QSignalSpy ended(&t, &Tessaly::disconnected);
        t.connect(id);
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000)) << fatal.join('\n').toStdString();
        EXPECT_EQ(fatal.value(0).section(QLatin1Char(':'), 0, 0), QStringLiteral("TOKEN_REASON ") + row.told)
            << fatal.join('\n').toStdString();
        const QByteArray written = read(log);
        EXPECT_LE(written.count("SUCCESS: 'Auth' password entered"), row.entered) << written.constData();
        for (const char* openvpnRead : {"is currently needed", "but we need", "SUCCESS: 'HTTP Proxy'"})
            EXPECT_FALSE(written.contains(openvpnRead)) << written.constData();
    }
}

// The key's token is absent: the VPN program's token agent says so at once, naming it, and the
// attempt ends (openvpn's own token layer would ask to insert it, again and again).
TEST_F(TokenPinThroughTheService, AnAbsentTokenEndsTheAttemptWithItsName)
{
    const QString absent = QString(keyId).replace(labelInId, QStringLiteral("/Elsewhere\\x20card/"));
    const QString config = script(QStringLiteral("client.ovpn"),
                                  {"dev null", "remote 127.0.0.1 1", "tls-client", "proto udp", "ca ca.crt",
                                   "pkcs11-providers " + kSoftHsmModule, QStringLiteral("pkcs11-id '%1'").arg(absent),
                                   "verb 3"});
    Tessaly t;
    const qint64 id = t.create();
    t.setConfig(id, config);
    t.setLog(id, path(QStringLiteral("connection.log")));
    t.setVerboseMode(id, QStringLiteral("4"));
    QStringList seen;
    QObject::connect(&t, &Tessaly::needConfirmation, &t, [&](qint64 who, const QString& kind, const QString& message) {
        seen << kind + QLatin1Char(' ') + message;
        t.replyConfirmation(who, kind, false);
    });
    QObject::connect(&t, &Tessaly::needPassword, &t, [&](qint64, const QString& token) { seen << "asked " + token; });
    QObject::connect(&t, &Tessaly::fatalError, &t, [&](qint64, const QString& text) { seen << text; });
    QSignalSpy ended(&t, &Tessaly::disconnected);
    t.connect(id);
    EXPECT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000))
        << seen.join('\n').toStdString() << "\nconnection log:\n" << read(QStringLiteral("connection.log")).constData();
    EXPECT_EQ(seen, QStringList{"TOKEN_REASON token-absent Elsewhere%20card: the token \"Elsewhere card\" that the "
                                "configuration names is not present"});
}

// The VPN program's side of the token agent against agents that misbehave (shell scripts in its
// place, or the real agent's link taken from it): one that never answers is killed on its
// deadline and the attempt ends with the reason; what a hostile agent says reaches neither
// openvpn nor the service unchecked. The agent runs from root's descriptor of its program.
#include "fake_vpn_fixture.h"
#include "pids_group.h"
#include "qt_app.h"
#include "service_users.h"
#include "support/proc_events.h"
#include "support/pid_namespace.h"
#include "support/processes.h"
#include "support/scratch_cgroup.h"
#include "token_relay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

class TokenRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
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

    std::unique_ptr<tserv::TokenKeyAgent> relay(const QString& program, int answerMs, uid_t user = ::geteuid(),
                                                const QByteArray& module = "/usr/lib/softhsm/libsofthsm2.so")
    {
        tserv::TokenKeyMode mode;
        mode.kind = tserv::TokenKeyMode::Kind::KeyId;
        mode.module = module;
        mode.keyId = "SoftHSM\\x20project/SoftHSM\\x20v2/1a2b/card/01";
        return std::make_unique<tserv::TokenKeyAgent>(
            mode, user,
            tserv::TokenKeyAgent::Io{[this](const QByteArray& c) { toVpn << c; },
                                     [this](const QByteArray& l) { toService << l; }, [this] { ++stops; }},
            program, answerMs);
    }

    QByteArray slurp(const char* name) const { return slurpAbsolute(dir.filePath(QString::fromLatin1(name))); }
    static QByteArray slurpAbsolute(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A CA and a certificate it issued, made by the openssl tool; each as openssl prints it.
    void makeCertificates()
    {
        const auto openssl = [this](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("openssl"), args);
            ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAll().constData();
        };
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"};
        ASSERT_NO_FATAL_FAILURE(openssl(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "ca.key", "-out", "ca.pem",
                                                                                      "-subj", "/CN=relay CA", "-days", "2"}));
        ASSERT_NO_FATAL_FAILURE(openssl(QStringList{"req"} + ec + QStringList{"-keyout", "key.pem", "-out", "req.pem", "-subj",
                                                                             "/CN=relay"}));
        ASSERT_NO_FATAL_FAILURE(openssl({"x509", "-req", "-in", "req.pem", "-CA", "ca.pem", "-CAkey", "ca.key",
                                         "-CAcreateserial", "-out", "cert.pem", "-days", "2"}));
        // What the openssl tool prints of each, the form openvpn's management takes.
        ASSERT_NO_FATAL_FAILURE(openssl({"x509", "-in", "cert.pem", "-out", "canonical.pem"}));
        ASSERT_NO_FATAL_FAILURE(openssl({"x509", "-in", "ca.pem", "-out", "canonical-ca.pem"}));
        cert = slurp("cert.pem");
        ca = slurp("ca.pem");
        canonical = slurp("canonical.pem");
        canonicalCa = slurp("canonical-ca.pem");
        ASSERT_TRUE(cert.startsWith("-----BEGIN CERTIFICATE-----") && !canonicalCa.isEmpty());
    }
    static QByteArray certificateLine(const QByteArray& pem)
    {
        return "echo 'certificate " + pem.toBase64() + "' >&3";
    }
    static QByteArray certificateCommand(const QByteArray& pem) { return "certificate\n" + pem + "END\n"; }
    static QByteArray signatureCommand(const QByteArray& signature)
    {
        QByteArray out = "pk-sig\n";
        const QByteArray text = signature.toBase64();
        for (qsizetype at = 0; at < text.size(); at += 64)
            out += text.mid(at, 64) + '\n';
        return out + "END\n";
    }

    // The processes running as `uid` that this test started (the agent's, under the holder this
    // one started, among them); `pids` empty when there are none. Only its own: another account
    // of the machine (outside a chroot, say) may hold the same uid. The test is its processes'
    // subreaper, so one that leaves its parent stays below it.
    static QList<pid_t> processesOf(uid_t uid)
    {
        QList<pid_t> pids;
        for (const qint64 pid : testprocs::descendants(::getpid())) {
            const QByteArray status = slurpAbsolute(QStringLiteral("/proc/%1/status").arg(pid));
            const qsizetype uids = status.indexOf("\nUid:\t");
            if (uids >= 0 && status.mid(uids + 6, status.indexOf('\t', uids + 6) - uids - 6).toUInt() == uid)
                pids << pid_t(pid);
        }
        return pids;
    }
    // The agent this one started, as `uid`; 0 when there is none.
    static pid_t childOfUser(uid_t uid)
    {
        const auto parentOf = [](pid_t pid) {
            const QByteArray status = slurpAbsolute(QStringLiteral("/proc/%1/status").arg(pid));
            const qsizetype ppid = status.indexOf("\nPPid:\t");
            return ppid < 0 ? 0 : pid_t(status.mid(ppid + 7, status.indexOf('\n', ppid + 1) - ppid - 7).trimmed().toInt());
        };
        for (const pid_t pid : processesOf(uid))
            if (parentOf(parentOf(pid)) == ::getpid())
                return pid;
        return 0;
    }

    static inline const QByteArray outOfTurn =
        ">FATAL:TOKEN_REASON agent-out-of-turn: the token's agent said what was not asked of it, or not in its form";
    static inline const QByteArray tooLong =
        ">FATAL:TOKEN_REASON agent-line-too-long: the token's agent said more in one line than the VPN program takes";
    static QByteArray foreign(const QByteArray& code)
    {
        return ">FATAL:TOKEN_REASON agent-foreign-reason " + code + ": the token's agent gave a reason that is not its own: \"" +
               code + '"';
    }

    QTemporaryDir dir;
    QList<QByteArray> toVpn, toService;
    int stops = 0;
    QByteArray cert, ca, canonical, canonicalCa;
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

// An agent that says what it was not asked, or not in its form: the attempt ends with the reason,
// and openvpn gets nothing of it. What it may say passes only as this program writes it anew: a
// certificate and its chain as the openssl tool writes them, whatever the agent's line ends.
TEST_F(TokenRelay, AHostileAgentsWordsNeverReachOpenvpnAsTheySaidThem)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificates());
    const QByteArray key = slurp("key.pem");
    // The certificate and as many copies of its CA as openvpn takes.
    QByteArray longestChain = canonical;
    while (longestChain.size() + canonicalCa.size() <= tserv::kOpenvpnCertificateMost)
        longestChain += canonicalCa;
    QByteArray crlf = cert + ca;
    crlf.replace("\n", "\r\n");
    QByteArray inBody = cert;
    inBody.insert(inBody.indexOf('\n', 28) + 1, "END\nstatus\n");
    const QByteArray out = "-----END CERTIFICATE-----\n";
    const struct {
        const char* what;
        QByteArray says; // after reading the link's first two lines (the key, the certificate asked)
        bool signs;      // openvpn asks for a signature once the certificate is given
        QList<QByteArray> toVpn;
        QList<QByteArray> toService;
    } rows[] = {
        {"management lines after the certificate's end", certificateLine(cert + "END\nstatus\npid\nversion\nexit\n"),
         false, {}, {outOfTurn}},
        {"management lines inside its body", certificateLine(inBody), false, {}, {outOfTurn}},
        {"a private key beside the certificate", certificateLine(cert + key), false, {}, {outOfTurn}},
        {"a certificate block holding no certificate", certificateLine("-----BEGIN CERTIFICATE-----\nc3RhdHVz\n" + out),
         false, {}, {outOfTurn}},
        {"a certificate that is no base64", "echo 'certificate status' >&3", false, {}, {outOfTurn}},
        {"two PIN questions for one question",
         "echo 'ask " + QByteArray("card token").toBase64() + "' >&3; echo 'ask " + QByteArray("work token").toBase64() + "' >&3",
         false, {}, {">TOKEN-PIN:1:card token", outOfTurn}},
        {"a PIN question for a signature",
         certificateLine(cert) + "; read s <&3; echo 'ask " + QByteArray("card token").toBase64() + "' >&3", true,
         {certificateCommand(canonical), "pk-sig\nEND\n"}, {outOfTurn}},
        {"a signature for the certificate", "echo 'signature AAAA' >&3", false, {}, {outOfTurn}},
        {"a signature that is no base64", certificateLine(cert) + "; read s <&3; echo 'signature A#A=' >&3", true,
         {certificateCommand(canonical), "pk-sig\nEND\n"}, {outOfTurn}},
        {"a line of no form", "echo 'status' >&3", false, {}, {outOfTurn}},
        {"an answer no one asked for", certificateLine(cert) + "; echo 'signature AAAA' >&3", false,
         {certificateCommand(canonical)}, {outOfTurn}},
        {"a line longer than any answer", "head -c 2000000 /dev/zero | tr '\\0' A >&3", false, {}, {tooLong}},
        {"an ended line one byte over the bound", "{ head -c 65537 /dev/zero | tr '\\0' A; echo; } >&3", false, {}, {tooLong}},
        // openvpn's own limits on what it takes (manage.c): 10000 bytes of certificates, 2048
        // characters of a signature's base64; one byte more would be cut off by it.
        {"a chain longer than openvpn takes", certificateLine(longestChain + canonicalCa),
         false, {}, {">FATAL:TOKEN_REASON certificate-too-long 10000: the token's certificate and its chain are longer "
                     "than openvpn takes"}},
        {"the longest chain openvpn takes", certificateLine(longestChain), false, {certificateCommand(longestChain)}, {}},
        {"a signature longer than openvpn takes",
         certificateLine(cert) + "; read s <&3; echo 'signature " + QByteArray(1537, 'S').toBase64() + "' >&3", true,
         {certificateCommand(canonical), "pk-sig\nEND\n"},
         {">FATAL:TOKEN_REASON signature-too-long 2048: the token's signature is longer than openvpn takes"}},
        {"the longest signature openvpn takes",
         certificateLine(cert) + "; read s <&3; echo 'signature " + QByteArray(1536, 'S').toBase64() + "' >&3", true,
         {certificateCommand(canonical), signatureCommand(QByteArray(1536, 'S'))}, {}},
        // A reason passes only from the agent's own list.
        {"a reason of the VPN program's own", "echo 'fail agent-timeout' >&3", false, {}, {foreign("agent-timeout")}},
        {"a reason of the VPN program's own with arguments", "echo 'fail agent-failed YQ==' >&3", false, {},
         {foreign("agent-failed")}},
        {"a reason no one has", "echo 'fail wrong-password' >&3", false, {}, {foreign("wrong-password")}},
        {"a reason the VPN program gives about a container", "echo 'fail key-file-agent-timeout' >&3", false, {},
         {foreign("key-file-agent-timeout")}},
        {"a reason of its own", "echo 'fail no-token' >&3", false, {}, {">FATAL:TOKEN_REASON no-token: no token is present"}},
        {"the certificate and its chain with CRLF line ends", certificateLine(crlf), false,
         {certificateCommand(canonical + canonicalCa)}, {}},
        {"a signature in lines of its own length",
         certificateLine(cert) + "; read s <&3; echo 'signature " + QByteArray(100, 'S').toBase64() + "' >&3", true,
         {certificateCommand(canonical), signatureCommand(QByteArray(100, 'S'))}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        toVpn.clear();
        toService.clear();
        stops = 0;
        auto r = relay(agent("read a <&3; read b <&3; " + row.says + "; exec sleep 600"), 10000);
        EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
        const qsizetype certified = row.toVpn.isEmpty() ? 0 : 1;
        ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0 || toVpn.size() >= certified; }));
        if (row.signs && stops == 0) {
            EXPECT_TRUE(r->fromVpn(">PK_SIGN:" + QByteArray(32, 'a').toBase64() + ",ECDSA"));
        }
        const bool ends = !row.toService.isEmpty() && row.toService.last().startsWith(">FATAL:");
        if (!fakevpn::waitUntil([&] { return ends ? stops > 0 : toVpn.size() >= row.toVpn.size(); })) {
            ADD_FAILURE() << "to openvpn: " << toVpn.join('|').constData() << "\nto the service: "
                          << toService.join('\n').constData();
            continue;
        }
        // Whatever else it says meanwhile comes too late.
        QThread::msleep(50);
        QCoreApplication::processEvents();
        EXPECT_EQ(toVpn, row.toVpn);
        EXPECT_EQ(toService, row.toService);
        EXPECT_EQ(stops, ends ? 1 : 0);
    }
}

// A PIN question names a token of the configuration, "<label> token", the label as PKCS#11 keeps
// it: any other name (openvpn's own questions, another token, what no token label can be) ends
// the attempt with its own reason, and neither the service nor openvpn is asked anything.
TEST_F(TokenRelay, APinQuestionNamesOnlyATokenOfTheConfiguration)
{
    const struct {
        const char* what;
        QByteArray name;
        QString shown; // in the reason
    } rows[] = {
        {"openvpn's question for credentials", "Auth", QStringLiteral("Auth")},
        {"openvpn's question for the key's password", "Private Key", QStringLiteral("Private Key")},
        {"openvpn's question for the proxy", "HTTP Proxy", QStringLiteral("HTTP Proxy")},
        {"another token", "work token", QStringLiteral("work token")},
        {"the configuration's token with its padding", "card  token", QStringLiteral("card  token")},
        {"a label longer than PKCS#11 keeps", QByteArray(33, 'c') + " token", QString(33, QLatin1Char('c')) + " token"},
        {"a line break in it", "card\nstatus token", QStringLiteral("card_status token")},
        {"no UTF-8", "card\xff token", QString::fromUtf8("card\xff token")},
        {"the word alone", "token", QStringLiteral("token")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        toVpn.clear();
        toService.clear();
        stops = 0;
        auto r = relay(agent("read a <&3; read b <&3; echo 'ask " + row.name.toBase64() + "' >&3; exec sleep 600"), 10000);
        EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
        ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
        const tserv::TokenReason reason{"agent-ask-foreign", QStringList{row.shown}};
        EXPECT_EQ(toService, QList<QByteArray>{">FATAL:" + reason.line()});
        EXPECT_TRUE(toVpn.isEmpty());
        EXPECT_EQ(r->pinQuestion(), 0u);
    }
    // The configuration's token, as its label is: asked with an id of its own.
    toService.clear();
    auto r = relay(agent("read a <&3; read b <&3; echo 'ask " + QByteArray("card token").toBase64() + "' >&3; exec sleep 600"),
                   10000);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return !toService.isEmpty(); }));
    EXPECT_EQ(toService, QList<QByteArray>{">TOKEN-PIN:1:card token"});
    EXPECT_EQ(r->pinQuestion(), 1u);
    r->pinUnasked(); // an answer to no open question
    const tserv::TokenReason unasked{"pin-unasked", {}};
    EXPECT_EQ(toService.last(), ">FATAL:" + unasked.line());
    EXPECT_EQ(r->pinQuestion(), 0u);
    EXPECT_TRUE(toVpn.isEmpty());
}

// The real agent, run from root's descriptor of a copy of the VPN program in a folder its user
// cannot enter, as that user and undumpable; its own link taken from it (pidfd_getfd) and made to
// say what a hostile program would: openvpn gets none of it, and the agent is ended.
TEST_F(TokenRelay, TheRealAgentsLinkTakenOverGetsNothingToOpenvpn)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificates());
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "needs the user nobody";
    const QString program = dir.filePath(QStringLiteral("closed/Tessaly_serv"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("closed"))));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("closed"))).constData(), 0700), 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_VPN_PROGRAM), program));
    // The module the agent loads is a FIFO no one writes: it waits there, asked for the
    // certificate, and says nothing of its own.
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QByteArray module = QFile::encodeName(open.filePath(QStringLiteral("module.so")));
    ASSERT_EQ(::mkfifo(module.constData(), 0666), 0);
    ASSERT_EQ(::chmod(module.constData(), 0666), 0);

    auto r = relay(program, 10000, nobody->pw_uid, module);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    pid_t agentPid = 0;
    ASSERT_TRUE(fakevpn::waitUntil([&] {
        agentPid = childOfUser(nobody->pw_uid);
        return agentPid > 0 || stops > 0;
    })) << toService.join('\n').constData();
    ASSERT_GT(agentPid, 0) << toService.join('\n').constData();
    // Undumpable: the kernel gives its /proc files to root.
    ASSERT_TRUE(fakevpn::waitUntil([&] { return slurpAbsolute(QStringLiteral("/proc/%1/cmdline").arg(agentPid)).contains("--token-agent"); }));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/proc/%1/status").arg(agentPid)).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the agent can be traced by its user";

    const int pidfd = int(::syscall(SYS_pidfd_open, agentPid, 0));
    ASSERT_GE(pidfd, 0) << std::strerror(errno);
    const int link = int(::syscall(SYS_pidfd_getfd, pidfd, tserv::kTokenAgentDescriptor, 0));
    ::close(pidfd);
    ASSERT_GE(link, 0) << std::strerror(errno);
    const QByteArray hostile = "certificate " + QByteArray(cert + "END\nstatus\npid\nversion\nexit\n").toBase64() + "\n";
    EXPECT_EQ(::send(link, hostile.constData(), size_t(hostile.size()), MSG_NOSIGNAL), ssize_t(hostile.size()));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
    ::close(link);
    EXPECT_TRUE(toVpn.isEmpty()) << toVpn.join('|').constData();
    EXPECT_EQ(toService, QList<QByteArray>{outOfTurn});
    EXPECT_TRUE(fakevpn::waitUntil([&] { return ::kill(agentPid, 0) != 0; }, 5000)) << "the agent still runs";
}

// From a folder its user cannot enter, the agent answers as the agent: here, that the module
// cannot be loaded (not that it could not be started).
TEST_F(TokenRelay, AnAgentRunsWhereverTheProgramLies)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "needs the user nobody";
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("closed"))));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("closed"))).constData(), 0700), 0);
    const QString program = dir.filePath(QStringLiteral("closed/Tessaly_serv"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_VPN_PROGRAM), program));
    auto r = relay(program, 10000, nobody->pw_uid, "/nonexistent/module.so");
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON module-unloadable %2Fnonexistent%2Fmodule.so: the PKCS#11 "
                                           "module \"/nonexistent/module.so\" cannot be loaded"});
}

TEST_F(TokenRelay, RequestsOfFormsItDoesNotImplementNeverReachTheAgent)
{
    // The agent writes down every line it is given and answers none.
    const QString heard = dir.filePath(QStringLiteral("heard"));
    auto r = relay(agent("while read l <&3; do echo \"$l\" >> '" + QFile::encodeName(heard) + "'; done"), 10000);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    // Forms openvpn sends only under flags this program does not write, and a salt it does not
    // implement: each is answered at once with no signature.
    // And an EdDSA message longer than a line to the agent takes (no handshake signs one).
    const QByteArray longest = ">PK_SIGN:" + QByteArray(49152, 'm').toBase64() + ",ED25519,data=message";
    for (const QByteArray& request : {QByteArray(">PK_SIGN:AAAA,ECDSA,hashalg=SHA256"),
                                      QByteArray(">PK_SIGN:AAAA,RSA_PKCS1_PADDING,hashalg=SHA256"),
                                      QByteArray(">PK_SIGN:AAAA,RSA_PKCS1_PSS_PADDING,hashalg=SHA256,saltlen=abc"),
                                      QByteArray(">PK_SIGN:AAAA,RSA_NO_PADDING"), longest}) {
        SCOPED_TRACE(request.left(80).constData());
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

// openvpn 2.6 ends no ">PK_SIGN:" request that fills its message buffer (measured with 2.6.14:
// 10 239 characters and no line end, or 10 238 and "\r" alone): such a request is a line once
// it has all come, cut or whole; shorter ones and other lines end where openvpn ends them.
TEST(TokenManagementLines, ARequestThatFillsOpenvpnsBufferIsALineWithoutItsEnd)
{
    const QByteArray prefix = ">PK_SIGN:";
    const QByteArray cut = prefix + QByteArray(10239 - prefix.size(), 'A');
    const QByteArray whole = prefix + QByteArray(10238 - prefix.size() - 6, 'A') + ",ECDSA";
    const QByteArray shorter = prefix + QByteArray(10237 - prefix.size() - 6, 'A') + ",ECDSA";
    const QByteArray log = ">LOG:" + QByteArray(20000, 'x');
    const struct {
        const char* what;
        QByteArray input;
        QList<QByteArray> lines;
        QByteArray left;
    } rows[] = {
        {"cut", cut, {cut}, {}},
        {"cut, half come", cut.left(6000), {}, cut.left(6000)},
        {"whole with \\r alone", whole + '\r', {whole}, {}},
        {"shorter, with its line end", shorter + "\r\n>STATE:x\r\n", {shorter, ">STATE:x"}, {}},
        {"shorter, its line end to come", shorter, {}, shorter},
        {"another line as long", log.left(10239), {}, log.left(10239)},
        {"after a whole line", ">INFO:x\r\n" + cut, {">INFO:x", cut}, {}},
    };
    for (const auto& r : rows) {
        QByteArray pending = r.input;
        EXPECT_EQ(tserv::takeManagementLines(pending), r.lines) << r.what;
        EXPECT_EQ(pending, r.left) << r.what;
    }
}

// openvpn 2.6 writes no management line longer than 10 239 characters: a TLS 1.2 handshake an
// Ed25519 key signs whole, with a server that names many authorities, reaches this program cut
// there, its algorithm lost. Told as that, once, and the attempt ends (the next try would be
// cut the same); a request just as long that is whole is signed.
TEST_F(TokenRelay, ARequestOpenvpnCutIsToldAsCutAndEndsTheAttempt)
{
    const QString heard = dir.filePath(QStringLiteral("heard"));
    auto r = relay(agent("while read l <&3; do echo \"$l\" >> '" + QFile::encodeName(heard) + "'; done"), 10000);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    const QByteArray prefix = ">PK_SIGN:";
    const QByteArray algorithm = ",ED25519,data=message";
    // Whole at the longest: the base64 of a message, then its algorithm, 10 239 characters in all.
    const qsizetype room = (10239 - prefix.size() - algorithm.size()) / 4 * 3;
    const QByteArray whole = prefix + QByteArray(room, 'm').toBase64() + algorithm;
    ASSERT_LE(whole.size(), 10239);
    EXPECT_TRUE(r->fromVpn(whole));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return slurpAbsolute(heard).contains("sign "); }));
    EXPECT_EQ(stops, 0);
    r.reset();
    toVpn.clear();
    r = relay(agent("while read l <&3; do :; done"), 10000);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    const QByteArray cut = (prefix + QByteArray(12000, 'm').toBase64() + algorithm).left(10239);
    EXPECT_TRUE(r->fromVpn(cut));
    EXPECT_EQ(toVpn, QList<QByteArray>{"pk-sig\nEND\n"});
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON sign-request-cut 10239: openvpn cut its request for a "
                                           "signature at 10239 characters, the most it writes in one line: a TLS 1.2 "
                                           "handshake with this key signs all its messages, and the server's list of "
                                           "certificate authorities makes them longer"});
}

// Her agent as a hostile user makes it: its module leaves processes of hers behind, one of them
// outside the agent's session. When the attempt ends none of hers is left.
TEST_F(TokenRelay, NothingHerAgentStartsOutlivesHerAttempt)
{
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-agentfork"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QString module = open.filePath(QStringLiteral("forking.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_FORKING_MODULE), module));
    ASSERT_EQ(::chmod(QFile::encodeName(module).constData(), 0755), 0);
    auto r = relay(QStringLiteral(ORVANE_VPN_PROGRAM), 10000, her->uid, QFile::encodeName(module));
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    // The module holds the agent until the process it leaves has left the session; then the
    // agent tells it cannot use the module.
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; })) << toService.join('\n').constData();
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON module-unloadable " +
                                           QFile::encodeName(module).toPercentEncoding() + ": the PKCS#11 module \"" +
                                           QFile::encodeName(module) + "\" cannot be loaded"});
    EXPECT_TRUE(toVpn.isEmpty());
    // Ended and reaped by the time the attempt has ended.
    EXPECT_EQ(processesOf(her->uid), QList<pid_t>{});
}

// Her agent's process sleeps on her own FUSE mount, where no signal reaches it, and has started one
// of its own: when the attempt ends the whole tree is killed at once, the sleeper dies as its read
// is answered, and the attempt's end waits for it no longer than the holder's bound. Counted by
// pid: the processes the attempt started (the holder and what descends from it).
TEST_F(TokenRelay, HerAgentsWholeTreeEndsWhileOneOfItSleepsOnHerOwnMount)
{
#ifndef ORVANE_SILENT_FUSE
    GTEST_SKIP() << "built without libfuse3 (libfuse3-dev)";
#else
    struct stat fusermount {};
    if (!QFile::exists(QStringLiteral("/dev/fuse")) || ::stat("/usr/bin/fusermount3", &fusermount) != 0 ||
        (fusermount.st_mode & S_ISUID) == 0)
        GTEST_SKIP() << "needs /dev/fuse and a setuid fusermount3 (package fuse3)";
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-agentfuse"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QString module = open.filePath(QStringLiteral("fuse.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_FUSE_MODULE), module));
    ASSERT_EQ(::chmod(QFile::encodeName(module).constData(), 0755), 0);
    const QString mount = open.filePath(QStringLiteral("fuse"));
    ASSERT_TRUE(QDir().mkpath(mount));
    ASSERT_EQ(::chown(QFile::encodeName(mount).constData(), her->uid, her->gid), 0);
    // Her own mount, run by her, whose reads answer after 3 s: longer than a signal's round.
    constexpr int kReadMs = 3000;
    QProcess fuse;
    fuse.setProcessChannelMode(QProcess::MergedChannels);
    svcusers::startAs(fuse, QStringLiteral(ORVANE_SILENT_FUSE),
                      {mount, QString::number(her->uid), QStringLiteral("late"), QString::number(kReadMs)}, *her, {});
    const auto unmount = qScopeGuard([&] {
        fuse.terminate();
        if (!fuse.waitForFinished(5000))
            fuse.kill();
        fuse.waitForFinished(2000);
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mount});
    });
    const auto mounted = [&] {
        return slurpAbsolute(QStringLiteral("/proc/self/mountinfo")).contains(" " + QFile::encodeName(mount) + " ");
    };
    if (!fakevpn::waitUntil([&] { return mounted() || fuse.state() == QProcess::NotRunning; }) || !mounted())
        GTEST_SKIP() << "cannot mount a FUSE file system as a user here: " << fuse.readAll().constData();

    const pid_t self = ::getpid(), mountsProgram = pid_t(fuse.processId());
    std::atomic<bool> armed{false};
    testprocs::ProcessTree attempt([&](const proc_event& e) {
        return armed && e.what == proc_event::PROC_EVENT_FORK && e.event_data.fork.parent_tgid == self &&
               e.event_data.fork.child_tgid != mountsProgram;
    });
    if (!attempt.ok())
        GTEST_SKIP() << "needs the kernel's process events (root)";
    auto r = relay(QStringLiteral(ORVANE_VPN_PROGRAM), 10000, her->uid, QFile::encodeName(module));
    armed = true;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }, 30000)) << toService.join('\n').constData();
    const qint64 ended = clock.elapsed();
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON module-unloadable " +
                                           QFile::encodeName(module).toPercentEncoding() + ": the PKCS#11 module \"" +
                                           QFile::encodeName(module) + "\" cannot be loaded"});
    // The holder, her agent, its process on the mount and that one's own.
    const std::set<pid_t> started = attempt.pids();
    EXPECT_GE(started.size(), 4u);

    for (const pid_t pid : started)
        EXPECT_FALSE(testprocs::runsOn(pid)) << "process " << pid << " of the attempt still runs:\n"
                                               << slurpAbsolute(QStringLiteral("/proc/%1/status").arg(pid)).left(400).constData();
    EXPECT_FALSE(attempt.overrun());
    // Within the bound from the read's start (which the agent's start precedes).
    EXPECT_LT(ended, kReadMs + heldprogram::kHolderEndMs) << ended << " ms";
    EXPECT_TRUE(mounted()) << "her mount is hers to keep";
#endif
}

// The limits the agent runs with are the kernel's initial ones, not those of the program that
// starts it.
TEST_F(TokenRelay, HerAgentRunsWithTheSystemsInitialLimits)
{
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-agentlim"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QByteArray module = QFile::encodeName(open.filePath(QStringLiteral("module.so")));
    ASSERT_EQ(::mkfifo(module.constData(), 0666), 0); // the agent waits on it
    ASSERT_EQ(::chmod(module.constData(), 0666), 0);
    rlimit files {}, stack {}, processes {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &processes), 0);
    // Processes: no more than this program's own soft limit, soft and hard alike.
    const rlimit fewerProcesses{3000, processes.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &fewerProcesses), 0);
    // Other than hers: fewer descriptors at first and more at most, a smaller stack.
    ASSERT_GT(files.rlim_max, 4096u);
    const rlimit otherFiles{512, files.rlim_max}, lessStack{1 << 20, stack.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &otherFiles), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_STACK, &lessStack), 0);
    auto r = relay(QStringLiteral(ORVANE_VPN_PROGRAM), 10000, her->uid, module);
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::setrlimit(RLIMIT_STACK, &stack);
    ::setrlimit(RLIMIT_NPROC, &processes);
    pid_t agentPid = 0;
    ASSERT_TRUE(fakevpn::waitUntil([&] {
        agentPid = childOfUser(her->uid);
        return (agentPid > 0 && slurpAbsolute(QStringLiteral("/proc/%1/cmdline").arg(agentPid)).contains("--token-agent")) ||
               stops > 0;
    })) << toService.join('\n').constData();
    ASSERT_GT(agentPid, 0) << toService.join('\n').constData();
    // As the kernel shows them (its soft and hard columns).
    const QByteArray limits = slurpAbsolute(QStringLiteral("/proc/%1/limits").arg(agentPid));
    const auto limit = [&](const QByteArray& name) {
        const qsizetype at = limits.indexOf(name);
        return at < 0 ? QByteArray() : limits.mid(at + name.size(), limits.indexOf('\n', at) - at - name.size()).simplified();
    };
    EXPECT_EQ(limit("Max open files"), "1024 4096 files");
    if (!heldprogram::handedTree().folder.empty()) {
        EXPECT_EQ(limit("Max processes"), "3000 3000 processes");
    } else { // her tasks and the bound, when fewer
        const QList<QByteArray> nproc = limit("Max processes").split(' ');
        EXPECT_LE(nproc.value(0).toULongLong(), 3000u);
        EXPECT_EQ(nproc.value(0), nproc.value(1));
    }
    EXPECT_EQ(limit("Max stack size"),
              QByteArray("8388608 ") + (stack.rlim_max == RLIM_INFINITY ? "unlimited" : QByteArray::number(quint64(stack.rlim_max))) +
                  " bytes"); // the kernel's hard limit is unlimited
    // Undumpable, from the built program itself (mode 0711): the kernel gives its /proc files to
    // root.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QStringLiteral("/proc/%1/status").arg(agentPid)).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the agent can be traced by its user";
    r.reset();
    EXPECT_EQ(processesOf(her->uid), QList<pid_t>{});
}

// Where no pids cgroup can be had, her agent's RLIMIT_NPROC is her total: her module forking
// sleepers until the kernel refuses one ends told that bound when her agent then does not answer,
// and another attempt of hers while they hold it is refused at once; one whose module forks 50,
// far below it, and answers nothing is told as a time-out. The same again as pid 1 of a pid
// namespace (ORVT_NPROC_INSIDE) while 20 tasks of hers run outside it, which the kernel counts
// against her RLIMIT_NPROC and its /proc does not show.
TEST_F(TokenRelay, WithoutACgroupHerForksRefusedAtHerTotalAreToldByThatBound)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a user of the test's";
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-nproc"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    const char* inside = "ORVT_NPROC_INSIDE";
    if (!qEnvironmentVariableIsSet(inside)) {
        // Hers, outside the namespace.
        std::vector<std::unique_ptr<QProcess>> hers;
        const auto outside = qScopeGuard([&] {
            for (auto& p : hers) {
                p->kill();
                p->waitForFinished(5000);
            }
        });
        for (int i = 0; i < 20; ++i) {
            auto p = std::make_unique<QProcess>();
            const uid_t uid = her->uid;
            const gid_t gid = her->gid;
            p->setChildProcessModifier([uid, gid] {
                if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
                    ::_exit(1);
            });
            p->start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
            ASSERT_TRUE(p->waitForStarted());
            hers.push_back(std::move(p));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(inside), QStringLiteral("1"));
        const testprocs::CaseRun run = testprocs::runCaseInPidNamespace(env, 150000);
        ASSERT_TRUE(run.ended) << run.output.constData();
        EXPECT_TRUE(run.passed()) << run.output.constData();
    } else {
        ASSERT_EQ(::getpid(), 1);
    }
    // The numbers alone, as a service without a tree of cgroups hands them on.
    heldprogram::Tree numbers;
    numbers.bounds = {1000, 120, 100};
    ASSERT_EQ(::setenv(heldprogram::kTreeVariable, numbers.encode().c_str(), 1), 0);
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    struct Attempt {
        QList<QByteArray> toService;
        int stops = 0;
        std::unique_ptr<tserv::TokenKeyAgent> relay;
    };
    const auto start = [&](Attempt& a, const char* module, int answerMs) {
        const QString path = open.filePath(QString::fromLatin1(module));
        ASSERT_TRUE(QFile::exists(path) || QFile::copy(QStringLiteral(ORVANE_HOSTILE_MODULE), path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        tserv::TokenKeyMode mode;
        mode.kind = tserv::TokenKeyMode::Kind::KeyId;
        mode.module = QFile::encodeName(path);
        mode.keyId = "SoftHSM\\x20project/SoftHSM\\x20v2/1a2b/card/01";
        a.relay = std::make_unique<tserv::TokenKeyAgent>(
            mode, her->uid,
            tserv::TokenKeyAgent::Io{[](const QByteArray&) {}, [&a](const QByteArray& l) { a.toService << l; }, [&a] { ++a.stops; }},
            QStringLiteral(ORVANE_VPN_PROGRAM), answerMs);
        EXPECT_TRUE(a.relay->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    };
    const std::string bound = ">FATAL:TOKEN_REASON agent-user-bound 120: the user's attempts together met the bound of 120 "
                              "processes one user's attempts may run at once";
    const auto told = [](const Attempt& a) { return a.toService.join('\n').toStdString(); };
    const auto ended = qScopeGuard([&] { EXPECT_TRUE(fakevpn::waitUntil([&] { return processesOf(her->uid).isEmpty(); })); });

    // Her tasks, threads counted, as the kernel counts them against her RLIMIT_NPROC.
    const auto tasks = [&] {
        int n = 0;
        for (const pid_t p : processesOf(her->uid)) {
            const QByteArray status = slurpAbsolute(QStringLiteral("/proc/%1/status").arg(p));
            const qsizetype at = status.indexOf("\nThreads:");
            n += at < 0 ? 1 : status.mid(at + 9, status.indexOf('\n', at + 1) - at - 9).trimmed().toInt();
        }
        return n;
    };

    Attempt sleepers;
    ASSERT_NO_FATAL_FAILURE(start(sleepers, "m-sleepers.so", 10000));
    // Her agent and its sleepers hold her total: the kernel refuses the next fork.
    ASSERT_TRUE(fakevpn::waitUntil([&] { return tasks() >= 118 || sleepers.stops > 0; }))
        << tasks() << " tasks of hers; " << sleepers.toService.join('\n').constData();
    ASSERT_EQ(sleepers.stops, 0) << sleepers.toService.join('\n').constData();
    Attempt another;
    ASSERT_NO_FATAL_FAILURE(start(another, "m-fifty.so", 10000));
    EXPECT_EQ(another.stops, 1);
    EXPECT_EQ(told(another), bound);
    ASSERT_TRUE(fakevpn::waitUntil([&] { return sleepers.stops > 0; }, 20000));
    EXPECT_EQ(told(sleepers), bound);
    sleepers.relay.reset();
    another.relay.reset();
    ASSERT_TRUE(fakevpn::waitUntil([&] { return processesOf(her->uid).isEmpty(); }));

    // Far below her bound, an agent that does not answer is one that did not answer.
    Attempt fifty;
    ASSERT_NO_FATAL_FAILURE(start(fifty, "m-fifty.so", 4000));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return fifty.stops > 0; }, 20000));
    EXPECT_EQ(told(fifty), ">FATAL:TOKEN_REASON agent-timeout: the token did not answer in time");
}

// Where the machine has no room for her agent's processes (this process's pids cgroup held at
// the tasks it has: the holder is not forked; or at one more: the holder is, her half is not),
// the attempt ends told so, not that the token could not be used with her rights; with room
// again an agent starts.
TEST_F(TokenRelay, AnAgentTheMachineHasNoRoomForIsToldSo)
{
    testpids::PidsGroup pids;
    if (!pids.ok())
        GTEST_SKIP() << pids.why().toStdString();
    ASSERT_TRUE(pids.join(::getpid()));
    for (const int room : {0, 1}) {
        SCOPED_TRACE(room);
        toService.clear();
        stops = 0;
        auto r = relay(QStringLiteral(ORVANE_VPN_PROGRAM), 10000, ::geteuid(), "/nonexistent/module.so");
        ASSERT_TRUE(pids.setMax(QByteArray::number(pids.current() + room)));
        r->fromVpn(">NEED-CERTIFICATE:pkcs11-id");
        ASSERT_TRUE(pids.setMax("max"));
        ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
        EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON agent-no-room: the token's agent could not be started: "
                                               "the machine has no room for another process now"});
        EXPECT_TRUE(toVpn.isEmpty());
    }
    // With room, the agent runs (and finds no such module).
    toService.clear();
    stops = 0;
    auto r = relay(QStringLiteral(ORVANE_VPN_PROGRAM), 10000, ::geteuid(), "/nonexistent/module.so");
    r->fromVpn(">NEED-CERTIFICATE:pkcs11-id");
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
    ASSERT_EQ(toService.size(), 1);
    EXPECT_FALSE(toService[0].contains("agent-no-room")) << toService[0].constData();
}

// Her agent's holder, root's, killed as an OOM kill would: her agent dies with it, and the
// attempt ends at once told that the service's side ended it, not that her rights failed; her
// agent itself killed is still her agent's failure.
TEST_F(TokenRelay, AHolderKilledIsToldAsTheServicesSideNotHerRights)
{
    const auto holderOf = [] {
        for (const qint64 pid : testprocs::descendants(::getpid()))
            if (slurpAbsolute(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == heldprogram::kHolderName)
                return pid_t(pid);
        return pid_t(0);
    };
    const struct {
        const char* killed;
        QByteArray told;
    } cases[] = {
        {"holder", ">FATAL:TOKEN_REASON agent-holder-ended 9: the VPN program's process that holds the token's agent was "
                   "killed (signal 9), and the agent with it: the service's side ended the attempt, not the user's rights"},
        {"agent", ">FATAL:TOKEN_REASON agent-failed: the token could not be reached with the user's rights"},
    };
    for (const auto& [killed, told] : cases) {
        SCOPED_TRACE(killed);
        toService.clear();
        toVpn.clear();
        stops = 0;
        QFile::remove(dir.filePath(QStringLiteral("pid")));
        auto r = relay(agent("exec sleep 60"), 30000);
        ASSERT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
        pid_t holder = 0;
        ASSERT_TRUE(fakevpn::waitUntil([&] { return (holder = holderOf()) > 0 && agentPid() > 0; }));
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(std::strcmp(killed, "holder") == 0 ? holder : agentPid(), SIGKILL), 0);
        ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }, 20000));
        EXPECT_LT(clock.elapsed(), 5000) << "told on the agent's deadline, not at its end";
        EXPECT_EQ(toService, QList<QByteArray>{told});
        r.reset();
        EXPECT_TRUE(fakevpn::waitUntil([&] { return holderOf() == 0; }));
    }
}

// A copy of the VPN program she may read would start her agent open to her: it is not started,
// and she is told why.
TEST_F(TokenRelay, NoAgentStartsFromAProgramHerUserMayRead)
{
    const auto her = svcusers::ensureUser(QStringLiteral("orvt-agentread"));
    ASSERT_TRUE(her) << "cannot make the test's user";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0); // her rights reach the file alone
    for (const mode_t mode : {mode_t(0755), mode_t(0704), mode_t(0744)}) {
        SCOPED_TRACE(mode);
        const QString program = dir.filePath(QStringLiteral("Tessaly_serv"));
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_VPN_PROGRAM), program));
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), mode), 0);
        // Readable to her through her group (0744 with the file in her group).
        ASSERT_EQ(::chown(QFile::encodeName(program).constData(), 0, mode == 0744 ? her->gid : 0), 0);
        toService.clear();
        stops = 0;
        auto r = relay(program, 10000, her->uid, "/nonexistent/module.so");
        EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
        ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
        const QByteArray path = QFile::encodeName(program);
        EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON agent-program-readable " + path.toPercentEncoding() +
                                               ": the VPN program \"" + path +
                                               "\" may be read by the connection's user: it must be installed "
                                               "unreadable to her"});
        EXPECT_TRUE(toVpn.isEmpty());
        EXPECT_EQ(processesOf(her->uid), QList<pid_t>{});
    }
    // The program unreadable to her, but our engine beside it hers to write: her agent would
    // load what she put there. Not started either.
    const QString program = dir.filePath(QStringLiteral("Tessaly_serv"));
    const QString engine = dir.filePath(QStringLiteral("orvane_engine.so"));
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0711), 0);
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_ENGINE_MODULE), engine));
    ASSERT_EQ(::chown(QFile::encodeName(engine).constData(), her->uid, her->gid), 0);
    toService.clear();
    stops = 0;
    auto r = relay(program, 10000, her->uid, "/nonexistent/module.so");
    EXPECT_TRUE(r->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }));
    const QByteArray path = QFile::encodeName(engine);
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON agent-engine-writable " + path.toPercentEncoding() +
                                           ": our engine \"" + path +
                                           "\" may be written by the connection's user: it must be installed unwritable "
                                           "to her"});
    EXPECT_EQ(processesOf(her->uid), QList<pid_t>{});
}

// A configuration's own container: her agent has it whole and tries it without a password
// first, as openvpn did, while openvpn holds; she is asked only when that fails, a wrong answer
// is told and asked again, and once it opens openvpn's hold ends with the certificate and its
// chain written anew into the files it reads, never a password; the agent's reason ends the
// attempt, told as the container's.
TEST_F(TokenRelay, AContainerIsOpenedByHerAgentAndOpenvpnHasOnlyItsCertificate)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificates());
    tserv::TokenKeyMode mode;
    mode.kind = tserv::TokenKeyMode::Kind::Container;
    // In pieces of lines the agent reads, more than its socket holds at once.
    mode.container = QByteArray(600 * 1024, 'x');
    int run = 0;
    const auto relayFor = [&](const QString& program, int answerMs = 20000) {
        mode.certFile = dir.filePath(QStringLiteral("cert-%1.pem").arg(++run));
        mode.chainFile = mode.containerCa ? dir.filePath(QStringLiteral("ca-%1.pem").arg(run)) : QString();
        for (const QString& f : {mode.certFile, mode.chainFile}) {
            QFile made(f);
            EXPECT_TRUE(f.isEmpty() || made.open(QIODevice::WriteOnly));
        }
        return std::make_unique<tserv::TokenKeyAgent>(
            mode, ::geteuid(),
            tserv::TokenKeyAgent::Io{[this](const QByteArray& c) { toVpn << c; },
                                     [this](const QByteArray& l) { toService << l; }, [this] { ++stops; }},
            program, answerMs);
    };
    const auto files = [&] {
        return QList<QByteArray>{slurpAbsolute(mode.certFile),
                                 mode.chainFile.isEmpty() ? QByteArray() : slurpAbsolute(mode.chainFile)};
    };
    // Answers the first `wrong` password lines with "wrong-password", the next with `then`, a
    // certificate question with `certificates`; keeps what it was told.
    const QByteArray told = QFile::encodeName(dir.filePath(QStringLiteral("told")));
    const auto scripted = [&](int wrong, const char* then, const QByteArray& certificates) {
        return agent("while read -r line <&3; do echo \"$line\" >> " + told +
                     "; case \"$line\" in password*) if [ $(grep -c ^password " + told + ") -le " +
                     QByteArray::number(wrong) + " ]; then echo wrong-password >&3; else echo " + then +
                     " >&3; fi;; certificate) " + certificateLine(certificates) + ";; esac; done");
    };
    const QByteArray question = ">PASSWORD:Need 'Private Key' password";
    const QByteArray failed = ">PASSWORD:Verification Failed: 'Private Key'";
    const QByteArray hold = ">HOLD:Waiting for hold release:0";

    // Without a password it opens: she is asked nothing, and the service's release, kept back
    // until then, goes to openvpn once the files are written.
    auto open = relayFor(scripted(0, "opened", cert + ca));
    EXPECT_FALSE(open->fromVpn(hold));
    EXPECT_TRUE(open->keepsHoldRelease());
    ASSERT_TRUE(fakevpn::waitUntil([&] { return !toVpn.isEmpty(); }, 20000));
    EXPECT_EQ(toVpn, QList<QByteArray>{"hold release\n"});
    EXPECT_EQ(files(), (QList<QByteArray>{canonical + canonicalCa, QByteArray()}));
    EXPECT_TRUE(toService.isEmpty());
    EXPECT_FALSE(open->passwordAwaited());
    EXPECT_FALSE(open->keepsHoldRelease());
    // The agent had the container whole, in lines it reads, before the empty password.
    const QList<QByteArray> lines = slurp("told").split('\n');
    QByteArray container;
    qsizetype at = 0;
    for (; at < lines.size() && lines[at].startsWith("container "); ++at) {
        container += QByteArray::fromBase64(lines[at].mid(10));
        EXPECT_LT(lines[at].size(), 64 * 1024);
    }
    EXPECT_EQ(container, mode.container);
    EXPECT_EQ(lines.mid(at), (QList<QByteArray>{"password", "certificate", ""}));
    open.reset();

    // Asked, answered wrongly, asked again; the right one opens it. A chain longer than openvpn
    // takes over its management link (40 000 bytes) is written whole.
    QByteArray longChain;
    while (longChain.size() < 40000)
        longChain += canonicalCa;
    toVpn.clear();
    QFile::remove(dir.filePath(QStringLiteral("told")));
    auto r = relayFor(scripted(2, "opened", cert + longChain));
    EXPECT_FALSE(r->fromVpn(hold));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return r->passwordAwaited(); }, 20000));
    EXPECT_TRUE(r->keepsHoldRelease());
    EXPECT_EQ(toService, QList<QByteArray>{question});
    std::string wrong = "nope";
    r->passwordGiven(wrong);
    EXPECT_TRUE(wrong.empty());
    ASSERT_TRUE(fakevpn::waitUntil([&] { return toService.size() == 3; }, 20000));
    EXPECT_EQ(toService, (QList<QByteArray>{question, failed, question}));
    ASSERT_TRUE(r->passwordAwaited());
    std::string right = "se\"cr\\et pw";
    r->passwordGiven(right);
    ASSERT_TRUE(fakevpn::waitUntil([&] { return !toVpn.isEmpty(); }, 20000));
    EXPECT_EQ(toVpn, QList<QByteArray>{"hold release\n"});
    EXPECT_EQ(files(), (QList<QByteArray>{canonical + longChain, QByteArray()}));
    EXPECT_EQ(stops, 0);
    QList<QByteArray> passwords;
    for (const QByteArray& l : slurp("told").split('\n'))
        if (l.startsWith("password"))
            passwords << l;
    EXPECT_EQ(passwords, (QList<QByteArray>{"password", "password bm9wZQ==", "password c2UiY3JcZXQgcHc="}));
    // openvpn holds again (its restart): it reads the same files, she is not asked.
    toVpn.clear();
    EXPECT_FALSE(r->fromVpn(hold));
    EXPECT_FALSE(r->keepsHoldRelease());
    EXPECT_EQ(toService.size(), 3);
    r.reset();

    // Her password decrypted a part into what the agent cannot read: told as the password or the
    // container, asked again, and the next one opens it.
    toVpn.clear();
    toService.clear();
    QFile::remove(dir.filePath(QStringLiteral("told")));
    auto unsure = relayFor(agent("while read -r line <&3; do echo \"$line\" >> " + told +
                                 "; case \"$line\" in password) echo wrong-password >&3;; password*) if [ $(grep -c "
                                 "'^password ' " + told + ") -le 1 ]; then echo wrong-or-damaged >&3; else echo opened >&3; "
                                 "fi;; certificate) " + certificateLine(cert + ca) + ";; esac; done"));
    EXPECT_FALSE(unsure->fromVpn(hold));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return unsure->passwordAwaited(); }, 20000));
    std::string first = "first";
    unsure->passwordGiven(first);
    ASSERT_TRUE(fakevpn::waitUntil([&] { return toService.size() == 3; }, 20000));
    EXPECT_EQ(toService, (QList<QByteArray>{question, QByteArray(">PASSWORD:") + reports::kKeyPasswordOrDamaged, question}));
    std::string second = "second";
    unsure->passwordGiven(second);
    // Her certificate and chain are written anew (the files held the longer chain before).
    EXPECT_TRUE(fakevpn::waitUntil([&] { return files() == QList<QByteArray>{canonical + canonicalCa, QByteArray()}; }, 20000));
    EXPECT_EQ(toService.size(), 3);
    unsure.reset();

    // A configuration naming no CA with a container holding none: told at once, openvpn's hold
    // never ends.
    toVpn.clear();
    toService.clear();
    QFile::remove(dir.filePath(QStringLiteral("told")));
    mode.containerCa = true;
    // With a CA of its own, that is openvpn's CA as well.
    auto ownCa = relayFor(scripted(0, "opened", cert + ca));
    EXPECT_FALSE(ownCa->fromVpn(hold));
    EXPECT_TRUE(ownCa->keepsHoldRelease());
    ASSERT_TRUE(fakevpn::waitUntil([&] { return !toVpn.isEmpty(); }, 20000));
    EXPECT_EQ(files(), (QList<QByteArray>{canonical + canonicalCa, canonicalCa}));
    ownCa.reset();
    toVpn.clear();
    QFile::remove(dir.filePath(QStringLiteral("told")));
    auto noCa = relayFor(scripted(0, "opened", cert));
    EXPECT_FALSE(noCa->fromVpn(hold));
    EXPECT_TRUE(noCa->keepsHoldRelease());
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }, 20000));
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON key-file-no-ca: the configuration names no CA (ca, capath or "
                                           "peer-fingerprint) and its key container holds no CA certificate"});
    EXPECT_TRUE(toVpn.isEmpty());
    EXPECT_EQ(files(), (QList<QByteArray>{QByteArray(), QByteArray()}));
    mode.containerCa = false;
    noCa.reset();

    // The agent's reason (a count beyond the bound, found before any password) ends the
    // attempt; openvpn has nothing.
    toVpn.clear();
    toService.clear();
    stops = 0;
    QFile::remove(dir.filePath(QStringLiteral("told")));
    auto beyond = relayFor(scripted(0, "fail key-file-iterations MjE0NzQ4MzY0Nw== MTAwMDAwMDA=", cert));
    EXPECT_FALSE(beyond->fromVpn(hold));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }, 20000));
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON key-file-iterations 2147483647 10000000: the key container "
                                           "of the configuration asks for 2147483647 iterations to derive its keys, more "
                                           "than the 10000000 this system allows"});
    EXPECT_TRUE(toVpn.isEmpty());
    EXPECT_FALSE(beyond->passwordAwaited());

    // An agent that never answers: told as the container's, not a token's.
    toService.clear();
    stops = 0;
    auto silent = relayFor(agent("exec sleep 600"), 300);
    EXPECT_FALSE(silent->fromVpn(hold));
    ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0; }, 20000));
    EXPECT_EQ(toService, QList<QByteArray>{">FATAL:TOKEN_REASON key-file-agent-timeout: opening the key container of the "
                                           "configuration did not end in time"});
    EXPECT_TRUE(toVpn.isEmpty());
}

// What the VPN program writes for openvpn from her agent's certificates is bounded as openvpn's
// peers bound what they take: at most kChainCertificatesMost certificates and kChainBytesMost bytes
// of DER, each bound told by its own reason, the token's container's or the configuration's, with
// nothing written; a line longer than the agent may say is told as too long, whichever container.
TEST_F(TokenRelay, HerContainersChainIsBoundedAsOpenvpnsPeersTakeIt)
{
    ASSERT_NO_FATAL_FAILURE(makeCertificates());
    // A CA of 3 000 bytes of DER and more, as the openssl tool makes one with a long comment.
    QProcess big;
    big.setWorkingDirectory(dir.path());
    big.setProcessChannelMode(QProcess::MergedChannels);
    big.start(QStringLiteral("openssl"),
              {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "big.key",
               "-out", "big.pem", "-subj", "/CN=big CA", "-days", "2", "-addext",
               "nsComment=" + QString(3000, QLatin1Char('c'))});
    ASSERT_TRUE(big.waitForFinished(30000) && big.exitCode() == 0) << big.readAll().constData();
    const QByteArray bigCa = slurp("big.pem");
    const auto copies = [](const QByteArray& pem, int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += pem;
        return out;
    };
    const auto derOf = [](const QByteArray& pem) {
        return QByteArray::fromBase64(QByteArray(pem).replace("-----BEGIN CERTIFICATE-----", "").replace("-----END CERTIFICATE-----", ""))
            .size();
    };
    const qsizetype bigDer = derOf(bigCa);
    ASSERT_GT(bigDer, 3000);
    const int overBytes = int(tserv::kChainBytesMost / bigDer) + 1; // her certificate besides
    ASSERT_LT(overBytes, tserv::kChainCertificatesMost);
    // Her certificate and the rest of the bound's certificates, in DER bytes within the bound.
    const QByteArray most = canonical + copies(canonicalCa, int(tserv::kChainCertificatesMost) - 1);
    ASSERT_LE(derOf(most), tserv::kChainBytesMost);

    const struct {
        const char* what;
        QByteArray line; // her agent's answer to the certificate question
        const char* ownReason;   // the configuration's container
        const char* tokenReason; // the token's
    } rows[] = {
        {"5 000 certificates", "certificate " + (canonical + copies(canonicalCa, 4999)).toBase64(),
         "key-file-chain-count 102: the key container of the configuration holds more than 102 certificates, more than "
         "a chain openvpn's peers verify",
         "container-chain-count 102: the key container on the token holds more than 102 certificates, more than a chain "
         "openvpn's peers verify"},
        {"one certificate over the count", "certificate " + (most + canonicalCa).toBase64(), "key-file-chain-count 102",
         "container-chain-count 102"},
        {"a few certificates over the bytes", "certificate " + (canonical + copies(bigCa, overBytes)).toBase64(),
         "key-file-chain-size 102400: the certificates of the key container of the configuration take more than 102400 "
         "bytes, more than openvpn's peers take",
         "container-chain-size 102400: the certificates of the key container on the token take more than 102400 bytes, "
         "more than openvpn's peers take"},
        {"a line over the agent's bound", "certificate " + QByteArray(tserv::kCertificateLineMost + 1, 'A'),
         "agent-line-too-long: the token's agent said more in one line than the VPN program takes",
         "agent-line-too-long: the token's agent said more in one line than the VPN program takes"},
        {"the most certificates", "certificate " + most.toBase64(), nullptr, nullptr},
    };
    const QString answer = dir.filePath(QStringLiteral("answer"));
    int run = 0;
    for (const auto kind : {tserv::TokenKeyMode::Kind::Container, tserv::TokenKeyMode::Kind::Storage}) {
        for (const auto& row : rows) {
            const bool own = kind == tserv::TokenKeyMode::Kind::Container;
            SCOPED_TRACE(std::string(row.what) + (own ? " (the configuration's)" : " (the token's)"));
            {
                QFile f(answer);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(row.line + '\n');
            }
            tserv::TokenKeyMode mode;
            mode.kind = kind;
            mode.module = "/usr/lib/softhsm/libsofthsm2.so";
            mode.container = own ? QByteArray(1024, 'x') : QByteArray();
            mode.certFile = dir.filePath(QStringLiteral("cert-%1.pem").arg(++run));
            QFile made(mode.certFile);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            made.close();
            toVpn.clear();
            toService.clear();
            stops = 0;
            auto r = std::make_unique<tserv::TokenKeyAgent>(
                mode, ::geteuid(),
                tserv::TokenKeyAgent::Io{[this](const QByteArray& c) { toVpn << c; },
                                         [this](const QByteArray& l) { toService << l; }, [this] { ++stops; }},
                agent("while read -r line <&3; do case \"$line\" in password*) echo opened >&3;; certificate) cat " +
                      QFile::encodeName(answer) + " >&3;; esac; done"),
                20000);
            EXPECT_FALSE(r->fromVpn(">HOLD:Waiting for hold release:0"));
            EXPECT_TRUE(r->keepsHoldRelease());
            ASSERT_TRUE(fakevpn::waitUntil([&] { return stops > 0 || !toVpn.isEmpty(); }, 30000));
            const char* reason = own ? row.ownReason : row.tokenReason;
            if (!reason) {
                EXPECT_EQ(toVpn, QList<QByteArray>{"hold release\n"});
                EXPECT_EQ(slurpAbsolute(mode.certFile), most);
                EXPECT_TRUE(toService.isEmpty());
                continue;
            }
            EXPECT_EQ(toService.size(), 1);
            EXPECT_TRUE(!toService.isEmpty() && toService[0].startsWith(">FATAL:TOKEN_REASON " + QByteArray(reason)))
                << toService.join('\n').constData();
            EXPECT_TRUE(toVpn.isEmpty());
            EXPECT_EQ(QFileInfo(mode.certFile).size(), 0);
            EXPECT_EQ(stops, 1);
        }
    }
}

// Where pids are few (a pid namespace whose pid_max is 4 000): one user's module's 20
// fork-and-exit loops leave no pile of zombies (the holder reaps each of hers as it ends);
// another's attempt, forking sleepers until refused, meets its bound and ends with that cause.
// Then attempts that each fork sleepers until refused, 22 of one user's, 9 of each of two users,
// 5 of each of four users, hold no more than each user's total and the service's together, each
// ends told which bound it met, and an attempt of a user not among them that forks 50 sleepers
// gets all 50. Root starts a process every second throughout, and nothing of theirs is left,
// cgroups included. The test runs itself again as pid 1 of a pid namespace of its own
// (ORVT_FEW_PIDS names the uids).
TEST_F(TokenRelay, WherePidsAreFewHerProcessesAreReapedAndBoundedPerAttemptAndPerUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: users and a pid namespace";
    const char* inner = "ORVT_FEW_PIDS";
    if (!qEnvironmentVariableIsSet(inner)) {
        QStringList uids;
        for (const auto& user : {svcusers::ensureUser(QStringLiteral("orvt-fewpids")), svcusers::ensureUser(QStringLiteral("orvt-fewother")),
                                 svcusers::ensureUser(QStringLiteral("orvt-fewthird")), svcusers::ensureUser(QStringLiteral("orvt-fewfourth")),
                                 svcusers::ensureUser(QStringLiteral("orvt-fewfifth"))}) {
            ASSERT_TRUE(user) << "cannot make the test's users";
            uids << QString::number(user->uid);
        }
        // Once in a pids cgroup where one can be had, and once under the fallback.
        for (const bool fallback : {false, true}) {
            SCOPED_TRACE(fallback ? "the fallback" : "a pids cgroup");
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(inner), uids.join(QLatin1Char(':')));
            if (fallback)
                env.insert(QStringLiteral("ORVT_FEW_PIDS_NO_CGROUP"), QStringLiteral("1"));
            const testprocs::CaseRun inside = testprocs::runCaseInPidNamespace(env, 150000);
            const QByteArray& out = inside.output;
            ASSERT_TRUE(inside.ended) << "the namespace's run did not end: " << out.constData();
            if (inside.skipped())
                GTEST_SKIP() << out.constData();
            EXPECT_TRUE(inside.passed()) << out.constData();
            for (const char* note : {"most of hers", "the fallback"})
                if (const qsizetype at = out.indexOf(note); at >= 0)
                    std::fprintf(stderr, "%s\n", out.mid(at, out.indexOf('\n', at) - at).constData());
        }
        return;
    }
    ASSERT_EQ(::getpid(), 1);
    {
        QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
        if (!pidMax.open(QIODevice::WriteOnly) || pidMax.write("4000") != 4 || !pidMax.flush())
            GTEST_SKIP() << "this kernel gives a pid namespace no pid_max of its own (Linux 6.14 and later do)";
    }
    const QStringList uids = qEnvironmentVariable(inner).split(QLatin1Char(':'));
    ASSERT_EQ(uids.size(), 5);
    std::vector<uid_t> users;
    for (const QString& u : uids)
        users.push_back(uid_t(u.toUInt()));
    const uid_t uid = users[0], otherUid = users[1];
    // The attempts' tree in a pids cgroup of the test's own, set up as the service sets its up
    // (its leaf, and the attempts beside it) and handed on the same way; without one, the
    // fallback.
    const bool noCgroup = qEnvironmentVariableIsSet("ORVT_FEW_PIDS_NO_CGROUP");
    testcgroup::Scratch scratch(noCgroup ? std::string() : testcgroup::Scratch::pidsParent());
    std::string why = noCgroup ? "the test asked for it" : "no pids cgroup can be made here";
    heldprogram::Tree tree;
    if (!scratch.folder.empty() && testcgroup::put(scratch.folder + "/cgroup.procs", std::to_string(::getpid())) == 0)
        tree = heldprogram::setUpTree(why);
    const bool cgroup = !tree.folder.empty();
    if (!cgroup) {
        std::fprintf(stderr, "the fallback: %s\n", why.c_str());
        tree.bounds = heldprogram::boundsFor(4000);
    }
    ASSERT_EQ(::setenv(heldprogram::kTreeVariable, tree.encode().c_str(), 1), 0);
    // Decided from the namespace's pid_max: a quarter for all attempts, an eighth of that hers.
    ASSERT_EQ(tree.bounds.service, 1000);
    const long long total = tree.bounds.user;
    ASSERT_EQ(total, 125);
    // One attempt's: her total less the reserve of root's programs for it.
    ASSERT_EQ(tree.bounds.attempt, 125 - heldprogram::kRootTasksPerAttempt);
    const QByteArray processBound = ">FATAL:TOKEN_REASON agent-process-bound 113: ";
    QTemporaryDir open;
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const auto moduleNamed = [&](const char* name) {
        const QString path = open.filePath(QString::fromLatin1(name));
        if (QFile::exists(path))
            return QFile::encodeName(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(ORVANE_HOSTILE_MODULE), path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        return QFile::encodeName(path);
    };
    // Under the fallback an attempt at her total ends on its deadline: a short one, so that the
    // groups' attempts end well within the run.
    const int answerMs = cgroup ? 25000 : 8000;
    struct Attempt {
        QList<QByteArray> toService;
        int stops = 0;
        std::unique_ptr<tserv::TokenKeyAgent> relay;
    };
    const auto start = [&](Attempt& a, uid_t whose, const QByteArray& module) {
        tserv::TokenKeyMode mode;
        mode.kind = tserv::TokenKeyMode::Kind::KeyId;
        mode.module = module;
        mode.keyId = "SoftHSM\\x20project/SoftHSM\\x20v2/1a2b/card/01";
        a.relay = std::make_unique<tserv::TokenKeyAgent>(
            mode, whose,
            tserv::TokenKeyAgent::Io{[](const QByteArray&) {}, [&a](const QByteArray& l) { a.toService << l; }, [&a] { ++a.stops; }},
            QStringLiteral(ORVANE_VPN_PROGRAM), answerMs);
        EXPECT_TRUE(a.relay->fromVpn(">NEED-CERTIFICATE:pkcs11-id"));
    };
    testprocs::RootTicker root;
    // A user's processes in this namespace, and how many of them are zombies.
    const auto processesOf = [](uid_t whose, int* zombies) {
        int all = 0;
        *zombies = 0;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            name.toInt(&number);
            struct stat st {};
            if (!number || ::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) != 0 || st.st_uid != whose)
                continue;
            ++all;
            const QByteArray stat = slurpAbsolute(QStringLiteral("/proc/%1/stat").arg(name));
            const qsizetype close = stat.lastIndexOf(')');
            if (close > 0 && stat.mid(close + 2, 1) == "Z")
                ++*zombies;
        }
        return all;
    };
    const auto everyEnded = [](const std::vector<Attempt>& attempts) {
        return std::all_of(attempts.begin(), attempts.end(), [](const Attempt& a) { return a.stops > 0; });
    };
    QElapsedTimer clock;
    clock.start();

    // The other user's loops beside her sleepers, one attempt each.
    std::vector<Attempt> first(2);
    Attempt &loops = first[0], &sleepers = first[1];
    start(loops, otherUid, moduleNamed("m-loops.so"));
    start(sleepers, uid, moduleNamed("m-sleepers.so"));
    int mostZombies = 0, mostHers = 0, zombies = 0;
    while (!everyEnded(first) && clock.elapsed() < 40000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        mostHers = std::max(mostHers, processesOf(uid, &zombies));
        mostZombies = std::max(mostZombies, processesOf(otherUid, &zombies) > 0 ? zombies : 0);
        QThread::msleep(20);
    }
    ASSERT_EQ(loops.stops, 1) << loops.toService.join('\n').constData();
    ASSERT_EQ(sleepers.stops, 1) << sleepers.toService.join('\n').constData();
    // The loops' attempt ends as its module does; on a machine too busy to run its holder as often
    // as her 20 loops fork, their live processes may meet their bound of 113 too, but not her
    // zombies (below).
    EXPECT_EQ(loops.toService.size(), 1);
    EXPECT_TRUE(loops.toService.value(0).startsWith(">FATAL:TOKEN_REASON module-unloadable ") ||
                loops.toService.value(0).startsWith(processBound))
        << loops.toService.join('\n').constData();
    // The sleepers' attempt meets its bound, and is told so; without a pids cgroup, her forks
    // are refused at her RLIMIT_NPROC, her total.
    EXPECT_EQ(sleepers.toService.join('\n').toStdString(),
              cgroup ? processBound.toStdString() + "the token's agent and what it started met the bound of 113 processes an "
                                                    "attempt may run at once"
                     : ">FATAL:TOKEN_REASON agent-user-bound 125: the user's attempts together met the bound of 125 "
                       "processes one user's attempts may run at once");
    // Unreaped, they would fill the bound within a moment (its module would then meet it).
    EXPECT_LT(mostZombies, total - 20) << "the loops' zombies piled up";
    first.clear();

    // Attempts that fork sleepers until refused, of one user, two and four at once, and beside
    // them a user's attempt that forks 50.
    struct Phase {
        const char* name;
        int users, attempts; // of the first `users` users, `attempts` each
    };
    for (const Phase& phase : {Phase{"one user's 22", 1, 22}, Phase{"two users' 9 each", 2, 9}, Phase{"four users' 5 each", 4, 5}}) {
        SCOPED_TRACE(phase.name);
        std::vector<Attempt> many(size_t(phase.users * phase.attempts));
        for (size_t i = 0; i < many.size(); ++i)
            start(many[i], users[i % size_t(phase.users)], moduleNamed("m-sleepers.so"));
        std::vector<Attempt> fifty(1);
        const uid_t fiftyUid = users[4];
        start(fifty[0], fiftyUid, moduleNamed("m-fifty.so"));
        std::vector<int> most(size_t(phase.users), 0);
        int mostFifty = 0, mostAll = 0;
        QElapsedTimer phaseClock;
        phaseClock.start();
        while ((!everyEnded(many) || mostFifty < 51) && fifty[0].stops == 0 && phaseClock.elapsed() < 40000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            int all = 0;
            for (int u = 0; u < phase.users; ++u) {
                const int n = processesOf(users[size_t(u)], &zombies);
                most[size_t(u)] = std::max(most[size_t(u)], n);
                all += n;
            }
            mostAll = std::max(mostAll, all);
            mostFifty = std::max(mostFifty, processesOf(fiftyUid, &zombies));
            QThread::msleep(20);
        }
        mostHers = std::max(mostHers, most[0]);
        // Its agent, its 50 and nothing refused. Under the fallback the others' attempts run on to
        // their deadline, and its module, which never answers, may meet its own by then.
        EXPECT_EQ(mostFifty, 51);
        if (cgroup || fifty[0].stops != 0) {
            EXPECT_EQ(fifty[0].toService.join('\n').toStdString(),
                      cgroup ? "" : ">FATAL:TOKEN_REASON agent-timeout: the token did not answer in time");
        }
        for (const Attempt& a : many) {
            EXPECT_EQ(a.stops, 1);
            const QByteArray told = a.toService.join('\n');
            // Each ends at a bound and says which; without cgroups, her total.
            if (cgroup) {
                EXPECT_TRUE(told.startsWith(processBound) ||
                            told.startsWith(">FATAL:TOKEN_REASON agent-user-bound 125: ") ||
                            told.startsWith(">FATAL:TOKEN_REASON agent-service-bound 1000: "))
                    << told.constData();
            } else {
                EXPECT_TRUE(told.startsWith(">FATAL:TOKEN_REASON agent-user-bound 125: ")) << told.constData();
            }
        }
        for (int u = 0; u < phase.users; ++u)
            EXPECT_LE(most[size_t(u)], total + 8) << "user " << u << "'s attempts together passed her total";
        EXPECT_LE(mostAll, tree.bounds.service + 8) << "the attempts together passed the service's total";
        many.clear();
        fifty.clear();
    }
    const qint64 seconds = clock.elapsed() / 1000;
    EXPECT_EQ(root.refused(), 0) << "root could not start a process";
    EXPECT_GE(root.started(), int(seconds)) << "root's processes were held up";
    for (const uid_t u : users)
        EXPECT_EQ(processesOf(u, &zombies), 0) << "processes of " << u << " outlived their attempts";
    if (cgroup) {
        QStringList left = QDir(QString::fromStdString(tree.folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, QStringList{}) << "the attempts' cgroups were left";
    }
    std::fprintf(stderr, "most of hers %d, most zombies %d, root started %d in %lld s\n", mostHers, mostZombies, root.started(),
                 (long long)seconds);
}

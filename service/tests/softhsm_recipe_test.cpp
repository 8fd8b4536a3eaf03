// The README's SoftHSM2 recipe ("## Tokens") followed as written by an ordinary user in the
// groups it names: a token in the system's token folder, the user's key and certificate put on
// it with pkcs11-tool, its id from `openvpn --show-pkcs11-ids`, and the real service carrying
// a tunnel with that key to a server in another network namespace. The service's VPN program
// uses the token with the user's own rights: another user's token beside it in the same folder,
// readable only by its owner, is neither reached nor logged into. The tokens are this test's
// own (their labels) and are deleted at the end; no other token is touched.
#include "container_forms.h"
#include "container_iterations.h"
#include "hostile_home.h"
#include "service_users.h"
#include "support/pid_namespace.h"
#include "support/softhsm_tokens.h"
#include "tunnel_traffic.h"

#include "token_agent.h"
#include "token_relay.h"

#include <QElapsedTimer>
#include <functional>

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <atomic>
#include <functional>
#include <map>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

using fakevpn::waitUntil;
using svcusers::Client;
using svcusers::User;

namespace {

// As the README gives them.
const QString kModule = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QString kSystemTokens = QStringLiteral("/var/lib/softhsm/tokens");
const QString kUserPin = QStringLiteral("12345678");
const QString kSoPin = QStringLiteral("87654321");
// Held by a case from before its tokens are made until they are gone, by every checkout's.
const char* const kSystemTokensLock = "/tmp/orvt-softhsm-system-tokens.lock";

struct Ran {
    int code = -1;
    QByteArray output;
};

// Runs `program` as `user` with the groups a new login gives them and a plain environment
// (no SOFTHSM2_CONF unless `softhsmConf` names one: the system's configuration), in `home`.
Ran runAs(const User& user, const QString& home, const QString& program, const QStringList& args,
          const QString& softhsmConf = QString())
{
    const struct passwd* pw = ::getpwuid(user.uid);
    std::vector<gid_t> groups(256);
    int count = int(groups.size());
    if (!pw || ::getgrouplist(pw->pw_name, user.gid, groups.data(), &count) < 0)
        return {};
    groups.resize(size_t(count));
    QProcess p;
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    env.insert(QStringLiteral("HOME"), home);
    if (!softhsmConf.isEmpty())
        env.insert(QStringLiteral("SOFTHSM2_CONF"), softhsmConf);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setChildProcessModifier([user, groups] {
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
            ::setresuid(user.uid, user.uid, user.uid) != 0)
            ::_exit(97);
    });
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.code = p.exitCode();
    }
    r.output = p.readAll();
    return r;
}

// The files left in `folder` and their owners' uids: a file of another's there (root's, of a
// program that opened the token with SoftHSM2's system configuration) is what a user's deletion
// of her token fails on.
QString ownersOf(const QString& folder)
{
    QString out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        out += QStringLiteral("\n  %1 (uid %2)").arg(f.fileName()).arg(f.ownerId());
    return out.isEmpty() ? out : QStringLiteral("\nleft in ") + folder + QLatin1Char(':') + out;
}

// What a token's files hold, to tell that no one wrote them (SoftHSM2 keeps no count of failed
// logins: a login that was tried would show only as a PIN asked for).
QStringList snapshot(const QString& folder)
{
    QStringList out;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(f.filePath());
        const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        out << f.fileName() + QLatin1Char(' ') +
                   QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    }
    return out;
}

// The refusals of `id`'s start the service told as too many connections starting.
qsizetype startRefusals(Client& c, const QString& id)
{
    return c.lines().filter(QStringLiteral("signal\tfatalError\t%1\tToo many connections starting: ").arg(id)).size();
}

// A new connection of `c`'s on `config`, its log `log`, started; a start the service refuses
// while others are still being prepared is tried again `pauseMs` later. A later call's answer
// tells that the start was taken (or that its refusal is in). Its id, and the refusals it met.
void startTaken(Client& c, const QString& config, const QString& log, int pauseMs, QString& id, qsizetype& refused)
{
    c.send({"create"});
    id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    c.send({"setConfig", id, config});
    c.send({"setLog", id, log});
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 300) << "her start was never taken";
        refused = startRefusals(c, id);
        c.send({"connect", id});
        c.send({"create"});
        const QString probe = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"uninitialize", probe});
        if (startRefusals(c, id) == refused)
            return;
        QThread::msleep(pauseMs);
    }
}

} // namespace

class SoftHsmRecipe : public svcusers::Fixture {
protected:
    // Set in the run of a case again in a pid namespace of its own: its users, tokens, server
    // and network namespace are those its first run made, and its own folder is open to them.
    static inline const char* const kInsideRun = "ORVT_FEW_PIDS_SERVICE";

    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(kInsideRun)) {
            testApp();
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            return;
        }
        ASSERT_NO_FATAL_FAILURE(svcusers::Fixture::SetUp());
        if (IsSkipped())
            return;
        for (const char* tool : {"softhsm2-util", "pkcs11-tool"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool << " (softhsm2, opensc)";
        if (!QFileInfo(kModule).isSymLink() || !QFileInfo::exists(kModule))
            GTEST_SKIP() << "needs the SoftHSM2 module at " << kModule.toStdString() << " (a link, as Debian installs it)";
        if (!::getgrnam("softhsm") || !QFileInfo(kSystemTokens).isDir())
            GTEST_SKIP() << "needs SoftHSM2's group softhsm and its token folder " << kSystemTokens.toStdString();
        // The test users are the machine's, and storage mode looks into every token of theirs:
        // one case at a time on the machine, not only within one ctest run (RESOURCE_LOCK).
        systemTokensLock = testleftovers::lockFile(kSystemTokensLock, LOCK_EX);
        ASSERT_GE(systemTokensLock, 0) << "cannot lock " << kSystemTokensLock;
        auto u = svcusers::ensureUser(QStringLiteral("orvt-tokens"), {QStringLiteral("softhsm")});
        ASSERT_TRUE(u) << "cannot make the test's token user";
        user = *u;
        userHome = home(QStringLiteral("tokens"), user);
        auto other = svcusers::ensureUser(QStringLiteral("orvt-tokbob"), {QStringLiteral("softhsm")});
        ASSERT_TRUE(other) << "cannot make the test's second token user";
        otherUser = *other;
        otherHome = home(QStringLiteral("tokbob"), otherUser);
        label = QStringLiteral("orvt%1x%2").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16,
                                                                 QLatin1Char('0'));
    }
    void TearDown() override
    {
        if (qEnvironmentVariableIsSet(kInsideRun)) {
            fakevpn::stopProcess(service);
            return;
        }
        // Exactly this test's token goes, by its label: first as the user, as the README's
        // reader would; what that leaves (a folder the user could not empty) by root.
        for (const auto& [owner, ownerHome, name, made] : madeTokens) {
            const Ran del = runAs(owner, ownerHome, QStringLiteral("softhsm2-util"), {"--delete-token", "--token", name});
            EXPECT_EQ(del.code, 0) << "the user cannot delete their own token " << name.toStdString() << ": "
                                   << del.output.constData() << ownersOf(made).toStdString();
            if (const QString left = testprocs::softhsmTokenFolder(tokens, name); !left.isEmpty())
                QDir(left).removeRecursively();
            // Also once its label is gone with its token.object (a file another process made there
            // kept her from removing the folder).
            if (!made.isEmpty() && QFileInfo(made).isDir())
                QDir(made).removeRecursively();
            EXPECT_TRUE(testprocs::softhsmTokenFolder(tokens, name).isEmpty());
        }
        svcusers::Fixture::TearDown();
        // Removed by its holder (a case waiting on it takes the one made anew): nothing stays in /tmp.
        if (systemTokensLock >= 0) {
            ::unlink(kSystemTokensLock);
            ::close(systemTokensLock);
        }
    }

    // A real server in `far` (wired to the test's namespace) and the user's configuration
    // `file` of it, with the key lines `keyLines`.
    void serveTunnel(netns::Namespace& far, const QString& file, const QString& keyLines)
    {
        ASSERT_TRUE(netns::wire(*ns, far));
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "tun", "--ifconfig", "10.202.0.1", "10.202.0.2", "--local",
                                             "10.201.0.2", "--lport", "1194"},
                                            far.exec()));
        ASSERT_NO_FATAL_FAILURE(writeHers(file, "dev tun\nifconfig 10.202.0.2 10.202.0.1\nremote 10.201.0.2 1194\ntls-client\n"
                                                "proto udp\nca ca.crt\nremote-cert-tls server\nverb 3\n" +
                                                    keyLines.toUtf8()));
    }

    // Her file `file` in her home, with `text`, hers.
    void writeHers(const QString& file, const QByteArray& text)
    {
        QFile f(userHome + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        ASSERT_EQ(::chown(QFile::encodeName(f.fileName()).constData(), user.uid, user.gid), 0);
    }

    // Everything `pid` reads from now on, written to `trace` by `strace` (attached on return).
    void traceReads(QProcess& strace, qint64 pid, const QString& trace)
    {
        strace.setProcessChannelMode(QProcess::MergedChannels);
        strace.start(QStringLiteral("strace"), {"-qq", "-s", "65536", "-e", "trace=read,recvfrom,recvmsg", "-o", trace,
                                                 "-p", QString::number(pid)});
        ASSERT_TRUE(strace.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            return status.open(QIODevice::ReadOnly) && !status.readAll().contains("TracerPid:\t0\n");
        })) << "strace did not attach";
    }

    // Her configuration in storage mode (`storage.ovpn`, `extra` lines before the storage line)
    // and the CA it names, in her home; its path.
    QString writeStorageConfiguration(const QByteArray& extra = {}, const QByteArray& storageLine = "P12storage #")
    {
        QFile config(userHome + QStringLiteral("/storage.ovpn"));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("dev null\nremote 127.0.0.1 1194\ntls-client\nproto udp\nca ca.crt\nremote-cert-tls server\nverb 3\n" +
                     extra + storageLine + "\npkcs11-id-management\npkcs11-providers " + kModule.toUtf8() + "\n");
        config.close();
        EXPECT_EQ(::chown(QFile::encodeName(config.fileName()).constData(), user.uid, user.gid), 0);
        give(path("ca.crt"), userHome, user);
        return config.fileName();
    }

    // A connection of the user's to `config`, through a client that answers the token's PIN.
    QString tokenConnection(Client& c, const QString& config)
    {
        if (c.expect({"ready"}).isEmpty())
            return {};
        c.send({"pin", kUserPin});
        c.send({"create"});
        const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
        c.send({"setConfig", id, config});
        c.send({"setLog", id, userHome + QStringLiteral("/connection.log")});
        return id;
    }

    // Her token, the server, her configuration in storage mode (`storageLine`) and the service;
    // `client` a client of hers and `id` its connection to that configuration, not yet connected.
    void startStorageConnection(std::unique_ptr<Client>& client, QString& id,
                                const QByteArray& storageLine = "P12storage #")
    {
        ASSERT_FALSE(makeToken(user, userHome, label).isEmpty());
        ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
        const QString config = writeStorageConfiguration({}, storageLine);
        ASSERT_FALSE(HasFailure());
        qunsetenv("SOFTHSM2_CONF");
        ASSERT_NO_FATAL_FAILURE(startService());
        client = std::make_unique<Client>(socket, user, group);
        id = tokenConnection(*client, config);
        ASSERT_FALSE(id.isEmpty()) << client->lines().join('\n').toStdString();
    }

    // Connects `id` and waits until it is up; `asked` gets the PIN questions asked meanwhile.
    void connectAndAwait(Client& c, const QString& id, QStringList& asked)
    {
        const qsizetype before = c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size();
        c.send({"connect", id});
        const QString up = c.expect({"signal", "connected", id}, 60000);
        ASSERT_FALSE(up.isEmpty()) << c.lines().join('\n').toStdString() << "\n"
                                   << read(QStringLiteral("tokens/connection.log")).constData() << "\nserver:\n"
                                   << read(QStringLiteral("server.log")).constData();
        asked = c.lines().filter(QStringLiteral("signal\tneedPassword\t")).mid(before);
    }

    // Connects, with the PIN asked `prompts` times, for this token by its label (as openvpn's
    // own token layer asks); `text` crosses the tunnel; disconnects.
    void connectCarryAndEnd(Client& c, const QString& id, const netns::Namespace& far, const QByteArray& text,
                            int prompts = 1)
    {
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
        EXPECT_EQ(asked, QStringList(prompts, QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)));
        ASSERT_NO_FATAL_FAILURE(netns::expectTunnelCarries(far, ns.get(), text));
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
    }

    // A token of `owner`'s in the system's token folder, as the recipe makes it: SoftHSM2 makes
    // its folder its owner's alone.
    QString makeToken(const User& owner, const QString& ownerHome, const QString& name)
    {
        const Ran init = runAs(owner, ownerHome, QStringLiteral("softhsm2-util"),
                               {"--init-token", "--free", "--label", name, "--so-pin", kSoPin, "--pin", kUserPin});
        if (init.code != 0) {
            ADD_FAILURE() << init.output.constData();
            return {};
        }
        const QString folder = testprocs::softhsmTokenFolder(kSystemTokens, name);
        madeTokens.push_back({owner, ownerHome, name, folder});
        EXPECT_FALSE(folder.isEmpty()) << "the token is not in the system's token folder";
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, owner.uid);
        EXPECT_EQ(st.st_mode & 077, 0u) << "the token's folder is open to others: " << std::oct << st.st_mode;
        return folder;
    }

    // The script `name` in this folder: `body` after what the writers of objects begin with,
    // PKCS#11 through the module argv[1] (structures A of attributes, ok() to end on an error)
    // and a session `h` on the token labelled argv[2], logged in with the user PIN argv[3].
    void writeLoggedInScript(const QString& name, const char* body)
    {
        static const char loggedIn[] = R"(import ctypes, sys
m = ctypes.CDLL(sys.argv[1]); U = ctypes.c_ulong
class A(ctypes.Structure): _fields_ = [("type", U), ("p", ctypes.c_void_p), ("n", U)]
def ok(rv):
    if rv: sys.exit("PKCS#11 error 0x%x" % rv)
ok(m.C_Initialize(None)); n = U(0); ok(m.C_GetSlotList(1, None, ctypes.byref(n))); slots = (U * n.value)()
ok(m.C_GetSlotList(1, slots, ctypes.byref(n))); info = ctypes.create_string_buffer(4096); slot = None
for s in slots:
    ok(m.C_GetTokenInfo(U(s), info))
    if info.raw[:32].rstrip(b" ") == sys.argv[2].encode(): slot = s
h = U(0); ok(m.C_OpenSession(U(slot), U(6), None, None, ctypes.byref(h)))
pin = sys.argv[3].encode(); ok(m.C_Login(h, U(1), pin, U(len(pin))))
)";
        QFile w(path(name));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(loggedIn);
        w.write(body);
        w.close();
    }

    // The key `name` ("client", "rsa": in this folder, issued by the server's CA) and its
    // certificate onto the token under id 01, with pkcs11-tool as its owner.
    void putKey(const User& owner, const QString& ownerHome, const QString& token, const QString& name)
    {
        openssl({"pkcs8", "-topk8", "-nocrypt", "-in", path(name + ".key"), "-outform", "DER", "-out", path("key.der")});
        openssl({"x509", "-in", path(name + ".crt"), "-outform", "DER", "-out", path("cert.der")});
        for (const QString f : {"key.der", "cert.der"})
            ASSERT_NO_FATAL_FAILURE(give(path(f), ownerHome, owner));
        for (const auto& [file, type] : {std::pair{"key.der", "privkey"}, std::pair{"cert.der", "cert"}}) {
            const Ran w = runAs(owner, ownerHome, QStringLiteral("pkcs11-tool"),
                                {"--module", kModule, "--token-label", token, "--login", "--pin", kUserPin,
                                 "--write-object", QString::fromLatin1(file), "--type", QString::fromLatin1(type), "--id",
                                 "01", "--label", "vpn"});
            ASSERT_EQ(w.code, 0) << w.output.constData();
        }
        QFile::remove(path("key.der"));
        QFile::remove(ownerHome + QStringLiteral("/key.der"));
    }

        // An EdDSA key `name` (in this folder, Ed25519 or Ed448) and its certificate onto the token
    // under id 01 as its owner: pkcs11-tool writes no such key, so the key goes through the
    // module itself, as a CKK_EC_EDWARDS object on its curve (RFC 8410's OID) holding its private
    // bytes.
    void putEdwardsKey(const User& owner, const QString& ownerHome, const QString& token, const QString& name, bool ed448)
    {
        openssl({"x509", "-in", path(name + ".crt"), "-outform", "DER", "-out", path("cert.der")});
        openssl({"pkey", "-in", path(name + ".key"), "-outform", "DER", "-out", path("key.der")});
        static const char writer[] = R"(size = int(sys.argv[5]); der = open(sys.argv[4], "rb").read(); value = der[-size:]  # PKCS#8 ends with the key
def buf(b): return ctypes.create_string_buffer(b, len(b))
cls = U(3); kind = U(0x40); t = ctypes.c_ubyte(1)
keep = [buf(bytes.fromhex("06032b6571" if size == 57 else "06032b6570")), buf(value), buf(b"\x01"), buf(b"vpn")]
attrs = (A * 8)(A(0, ctypes.addressof(cls), 8), A(0x100, ctypes.addressof(kind), 8), A(1, ctypes.addressof(t), 1),
                A(2, ctypes.addressof(t), 1), A(0x180, ctypes.addressof(keep[0]), 5), A(0x11, ctypes.addressof(keep[1]), size),
                A(0x102, ctypes.addressof(keep[2]), 1), A(3, ctypes.addressof(keep[3]), 3))
o = U(0); ok(m.C_CreateObject(h, attrs, U(8), ctypes.byref(o))); m.C_Finalize(None)
)";
        ASSERT_NO_FATAL_FAILURE(writeLoggedInScript(QStringLiteral("write_edwards.py"), writer));
        for (const QString f : {"write_edwards.py", "key.der", "cert.der"})
            ASSERT_NO_FATAL_FAILURE(give(path(f), ownerHome, owner));
        const Ran key = runAs(owner, ownerHome, QStringLiteral("/usr/bin/python3"),
                              {"write_edwards.py", kModule, token, kUserPin, "key.der", ed448 ? "57" : "32"});
        ASSERT_EQ(key.code, 0) << key.output.constData();
        const Ran cert = runAs(owner, ownerHome, QStringLiteral("pkcs11-tool"),
                               {"--module", kModule, "--token-label", token, "--login", "--pin", kUserPin, "--write-object",
                                "cert.der", "--type", "cert", "--id", "01", "--label", "vpn"});
        ASSERT_EQ(cert.code, 0) << cert.output.constData();
        QFile::remove(path("key.der"));
        QFile::remove(ownerHome + QStringLiteral("/key.der"));
    }

// The serialized id of the key on the token labelled `token` (any bytes), as the owner's own
    // openvpn prints it, found by the label it escapes.
    QString keyIdOn(const User& owner, const QString& ownerHome, const QString& token)
    {
        const Ran ids = runAs(owner, ownerHome, QString::fromLatin1(realvpn::kOpenvpn), {"--show-pkcs11-ids", kModule});
        EXPECT_EQ(ids.code, 0) << ids.output.constData();
        const QRegularExpression serialized(QStringLiteral("Serialized id:\\s*(\\S+)"));
        for (auto it = serialized.globalMatch(QString::fromUtf8(ids.output)); it.hasNext();) {
            const QString id = it.next().captured(1);
            const auto parsed = tserv::parseSerializedId(id.toUtf8());
            if (parsed && parsed->label == token.toUtf8())
                return id;
        }
        ADD_FAILURE() << "no key on " << token.toStdString() << ":\n" << ids.output.constData();
        return {};
    }

    // openvpn's pid among the service's programs, once it runs.
    qint64 openvpnOfService()
    {
        qint64 found = 0;
        waitUntil([&] {
            for (qint64 pid : realvpn::descendants(service.processId()))
                if (testprocs::sameFile(QStringLiteral("/proc/%1/exe").arg(pid), QString::fromLatin1(realvpn::kOpenvpn)))
                    found = pid;
            return found != 0;
        });
        return found;
    }

    // The token's one key container: `key` and its certificate with the CA in a container the
    // PIN opens, a private data object as the client writes it.
    // `options` go to openssl's export; `change` passes its bytes on their way to the token.
    void putContainer(const User& owner, const QString& ownerHome, const QString& token, const QString& key,
                      const QStringList& options = {}, const std::function<void(QByteArray&)>& change = {})
    {
        QFile::remove(path("storage.p12"));
        openssl(QStringList{"pkcs12", "-export", "-inkey", path(key + ".key"), "-in", path(key + ".crt"), "-certfile",
                            path("ca.crt"), "-passout", "pass:" + kUserPin, "-out", path("storage.p12")} +
                options);
        if (change) {
            QFile f(path("storage.p12"));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            change(bytes);
            ASSERT_TRUE(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
        }
        ASSERT_NO_FATAL_FAILURE(give(path("storage.p12"), ownerHome, owner));
        const QStringList onToken = {"--module", kModule, "--token-label", token, "--login", "--pin", kUserPin};
        runAs(owner, ownerHome, QStringLiteral("pkcs11-tool"),
              onToken + QStringList{"--delete-object", "--type", "data", "--label", "key_container"});
        const Ran put = runAs(owner, ownerHome, QStringLiteral("pkcs11-tool"),
                              onToken + QStringList{"--write-object", "storage.p12", "--type", "data", "--label",
                                                    "key_container", "--application-label", "ccx509", "--private"});
        ASSERT_EQ(put.code, 0) << put.output.constData();
        QFile::remove(ownerHome + QStringLiteral("/storage.p12"));
    }

    // The token's one key container, the DER `der` whole, written through the module as her
    // client writes it (pkcs11-tool 0.23 cuts a data object at 5 000 bytes).
    void putContainerDer(const User& owner, const QString& ownerHome, const QString& token, const QByteArray& der)
    {
        static const char writer[] = R"(value = open(sys.argv[4], "rb").read(); t = ctypes.c_ubyte(1); cls = U(0)
keep = [cls, t, b"key_container", b"ccx509", value]
attrs = (A * 6)(A(0, ctypes.addressof(cls), 8), A(1, ctypes.addressof(t), 1), A(2, ctypes.addressof(t), 1),
                A(3, ctypes.cast(ctypes.c_char_p(keep[2]), ctypes.c_void_p), 13),
                A(0x10, ctypes.cast(ctypes.c_char_p(keep[3]), ctypes.c_void_p), 6),
                A(0x11, ctypes.cast(ctypes.c_char_p(value), ctypes.c_void_p), len(value)))
o = U(0); ok(m.C_CreateObject(h, attrs, U(6), ctypes.byref(o))); m.C_Finalize(None)
)";
        ASSERT_NO_FATAL_FAILURE(writeLoggedInScript(QStringLiteral("write_container.py"), writer));
        QFile d(path(QStringLiteral("storage.p12")));
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        ASSERT_EQ(d.write(der), der.size());
        d.close();
        for (const QString f : {"write_container.py", "storage.p12"})
            ASSERT_NO_FATAL_FAILURE(give(path(f), ownerHome, owner));
        const QStringList onToken = {"--module", kModule, "--token-label", token, "--login", "--pin", kUserPin};
        runAs(owner, ownerHome, QStringLiteral("pkcs11-tool"),
              onToken + QStringList{"--delete-object", "--type", "data", "--label", "key_container"});
        const Ran put = runAs(owner, ownerHome, QStringLiteral("/usr/bin/python3"),
                              {"write_container.py", kModule, token, kUserPin, "storage.p12"});
        ASSERT_EQ(put.code, 0) << put.output.constData();
        QFile::remove(ownerHome + QStringLiteral("/storage.p12"));
    }

    // The attempt ends with the VPN program's reason; the tokens whose PIN was asked meanwhile.
    QStringList refusedWith(Client& c, const QString& id, const QString& reasonStart)
    {
        const qsizetype asked = c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size();
        c.send({"connect", id});
        const QString refused = c.expect({"signal", "fatalError", id}, 60000);
        EXPECT_TRUE(refused.startsWith(QStringLiteral("signal\tfatalError\t%1\t%2").arg(id, reasonStart)))
            << refused.toStdString() << "\n" << c.lines().join('\n').toStdString();
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
        QStringList tokensAsked;
        for (const QString& l : c.lines().filter(QStringLiteral("signal\tneedPassword\t")).mid(asked))
            tokensAsked << l.section(QLatin1Char('\t'), 3);
        return tokensAsked;
    }

    User user, otherUser;
    QString userHome, otherHome, label;
    struct MadeToken {
        User owner;
        QString home, label, folder;
    };
    std::vector<MadeToken> madeTokens;
    QString tokens = kSystemTokens; // the token folder of the system's SoftHSM2 configuration
    int systemTokensLock = -1;

    // The first run of a case where pids are few: four users (kFewUsers) whose profile `theirs`
    // asks a key on a token through p11-kit's proxy, which loads their module `theirModule`, and
    // hers, by her key on her token through `herProviders`, beside her module `herModule`; then
    // the case again as pid 1 of a pid namespace of its own, in the test's network namespace
    // (kInsideRun names the scratch cgroup), within `ms`. Its lines that begin with `shown` are
    // printed; nothing of theirs is left, cgroups included.
    void runWherePidsAreFew(const QString& theirs, const QString& theirModule, const QString& herProviders,
                            const QString& herModule, int ms, const QByteArray& shown);
    static inline const QStringList kFewUsers = {"orvt-fewpids", "orvt-fewother", "orvt-fewthird", "orvt-fewfourth"};
    // The namespace's run of such a case, as pid 1 with pid_max set to 4 000 (skipped where the
    // kernel gives a pid namespace none of its own): the bounds the service decides there (a
    // quarter for all attempts, an eighth of that each user's), the four users' accounts and hers
    // (orvt-tokens), each with her home; the fixture's clients join the service's group.
    struct FewPids {
        heldprogram::Bounds bounds;
        std::vector<std::pair<User, QString>> few;
        std::pair<User, QString> honest;
    };
    void enterFewPids(FewPids& out);
};

TEST_F(SoftHsmRecipe, AnOrdinaryUsersTokenKeyCarriesATunnelThroughTheService)
{
    // The recipe, as the user (in group softhsm, SOFTHSM2_CONF unset); another user's token
    // with a key of the same id beside it.
    // (Neither label holds the other: a token's folder is found by its label.)
    const QString otherLabel = QString(label).replace(0, 4, QStringLiteral("orvb"));
    const QString folder = makeToken(user, userHome, label);
    const QString otherFolder = makeToken(otherUser, otherHome, otherLabel);
    ASSERT_FALSE(folder.isEmpty() || otherFolder.isEmpty());
    ASSERT_NO_FATAL_FAILURE(putKey(user, userHome, label, QStringLiteral("client")));
    ASSERT_NO_FATAL_FAILURE(putKey(otherUser, otherHome, otherLabel, QStringLiteral("client")));
    const QString keyId = keyIdOn(user, userHome, label);
    const QString otherKeyId = keyIdOn(otherUser, otherHome, otherLabel);
    ASSERT_FALSE(keyId.isEmpty() || otherKeyId.isEmpty());
    const QStringList untouched = snapshot(otherFolder);
    ASSERT_FALSE(untouched.isEmpty());

    netns::Namespace far(QStringLiteral("hsm"));
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    ASSERT_NO_FATAL_FAILURE(serveTunnel(far, QStringLiteral("client.ovpn"),
                                        QStringLiteral("pkcs11-providers %1\npkcs11-id '%2'\n").arg(kModule, keyId)));
    const QString config = userHome + QStringLiteral("/client.ovpn");
    // Her configuration naming the other user's token: as her own openvpn would, she does not
    // reach it.
    {
        QFile mine(config), theirs(userHome + QStringLiteral("/theirs.ovpn"));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && theirs.open(QIODevice::WriteOnly));
        theirs.write(mine.readAll().replace(keyId.toUtf8(), otherKeyId.toUtf8()));
        theirs.close();
        ASSERT_EQ(::chown(QFile::encodeName(theirs.fileName()).constData(), user.uid, user.gid), 0);
    }

    // The service runs as installed: its own environment names no token folder.
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, config);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(connectCarryAndEnd(c, id, far, "signed on the token"));

    c.send({"setConfig", id, userHome + QStringLiteral("/theirs.ovpn")});
    EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON token-absent %1: ").arg(otherLabel)), QStringList())
        << "a PIN was asked for a token she cannot reach";

    // Her hand-written configuration that leaves the key's id to her client, whose answer names
    // the other user's token: the same.
    {
        QFile asks(userHome + QStringLiteral("/asks.ovpn")), mine(config);
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly) && asks.open(QIODevice::WriteOnly));
        asks.write(mine.readAll().replace("pkcs11-id '" + keyId.toUtf8() + "'", "pkcs11-id-management"));
        asks.close();
        ASSERT_EQ(::chown(QFile::encodeName(asks.fileName()).constData(), user.uid, user.gid), 0);
    }
    c.send({"setConfig", id, userHome + QStringLiteral("/asks.ovpn")});
    const qsizetype asked = c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size();
    c.send({"connect", id});
    ASSERT_FALSE(c.expect({"signal", "needText", id, "pkcs11-id-request"}, 60000).isEmpty())
        << c.lines().join('\n').toStdString();
    c.send({"replyText", id, "pkcs11-id-request", otherKeyId});
    const QString refused = c.expect({"signal", "fatalError", id}, 60000);
    EXPECT_TRUE(refused.contains(QStringLiteral("TOKEN_REASON token-absent %1: ").arg(otherLabel))) << refused.toStdString();
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty());
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size(), asked);

    // The token was used with her rights: she still owns every file of it; the other user's
    // token was not written.
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot))
        EXPECT_EQ(f.ownerId(), user.uid) << f.filePath().toStdString() << " belongs to " << f.owner().toStdString();
    EXPECT_EQ(snapshot(otherFolder).join('\n').toStdString(), untouched.join('\n').toStdString());
}

// A key in the token's own storage (the key kind "[Passive PKCS#11-compatible]"): a PKCS#12
// container made by the openssl tool, protected by the token's PIN and put on the token as a
// private data object with pkcs11-tool, and the configuration's key lines as the client writes
// them. The real service's VPN program takes the key off the token with the PIN the client
// gives and signs for openvpn: a tunnel to a real server carries traffic. Only her own tokens in
// the system's folder count: another user's token holding a container is not reached, a signing
// token of hers beside the container's is asked for its PIN and passed over, and two tokens of
// hers holding a container are both named.
TEST_F(SoftHsmRecipe, AKeyInTheTokensOwnStorageCarriesATunnelThroughTheService)
{
    const QString signing = label + QStringLiteral("s"), storage = label + QStringLiteral("c"),
                  theirs = label + QStringLiteral("b");
    const QString signingFolder = makeToken(user, userHome, signing);
    const QString otherFolder = makeToken(otherUser, otherHome, theirs);
    ASSERT_FALSE(signingFolder.isEmpty() || otherFolder.isEmpty());
    // The key kinds openvpn signs with differently: ECDSA, RSA (PSS under TLS 1.3) and EdDSA
    // (over the message).
    for (const QString kind : {"rsa", "ed25519"}) {
        openssl({"req", "-newkey", kind == QLatin1String("rsa") ? QStringLiteral("rsa:2048") : kind, "-nodes", "-keyout",
                 path(kind + ".key"), "-out", path(kind + ".csr"), "-subj", "/CN=" + kind + "-client"});
        openssl({"x509", "-req", "-in", path(kind + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-out", path(kind + ".crt"), "-days", "2", "-extfile", path("client.ext")});
    }
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    ASSERT_NO_FATAL_FAILURE(putKey(user, userHome, signing, QStringLiteral("rsa")));
    ASSERT_NO_FATAL_FAILURE(putContainer(otherUser, otherHome, theirs, QStringLiteral("client")));
    const QStringList untouched = snapshot(otherFolder);
    ASSERT_FALSE(untouched.isEmpty());

    netns::Namespace far(QStringLiteral("p12s"));
    // The key lines as the client's key options write them for this key kind.
    ASSERT_NO_FATAL_FAILURE(serveTunnel(far, QStringLiteral("storage.ovpn"),
                                        QStringLiteral("P12storage #\npkcs11-id-management \npkcs11-providers \"%1\"\n")
                                            .arg(kModule)));
    const QString config = userHome + QStringLiteral("/storage.ovpn");

    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, config);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    // Her one token holds no container (the other user's does): said once, naming hers, and
    // the attempt ends (retrying cannot mend it). The PIN was asked first, for hers alone: the
    // container is private to the token's user.
    EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON no-container %1: ").arg(signing)),
              QStringList{signing + QStringLiteral(" token")});
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 1) << c.lines().join('\n').toStdString();

    // A second token of hers with the container: that one is used. A wrong PIN first: the token
    // refuses it, the refusal is told, the PIN is asked again.
    ASSERT_FALSE(makeToken(user, userHome, storage).isEmpty());
    c.send({"pin", QStringLiteral("87650000"), kUserPin});
    ASSERT_FALSE(c.expect({"pin", "done"}).isEmpty());
    for (const QString key : {"client", "rsa", "ed25519"}) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, storage, key));
        const bool wrongFirst = key == QLatin1String("client");
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
        QStringList prompts;
        for (const QString& l : asked)
            prompts << l.section(QLatin1Char('\t'), 3);
        prompts.removeDuplicates();
        prompts.sort();
        QStringList both{signing + QStringLiteral(" token"), storage + QStringLiteral(" token")};
        both.sort();
        EXPECT_EQ(prompts, both);
        EXPECT_EQ(asked.size(), wrongFirst ? 3 : 2);
        ASSERT_NO_FATAL_FAILURE(netns::expectTunnelCarries(far, ns.get(), "signed with the key from the token's storage"));
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
        EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tpasswordVerificationFailed\t")).size(), 1);
        // The server took the container's certificate.
        const QByteArray subject = "CN=" + key.toUtf8() + (key == QLatin1String("client") ? "" : "-client");
        EXPECT_TRUE(read(QStringLiteral("server.log")).contains(subject)) << read(QStringLiteral("server.log")).constData();
    }

    // A container on both of her tokens: both are named, none is used.
    ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, signing, QStringLiteral("client")));
    c.send({"pin", kUserPin});
    ASSERT_FALSE(c.expect({"pin", "done"}).isEmpty());
    const QString refused = QStringLiteral("TOKEN_REASON several-containers ");
    refusedWith(c, id, refused);
    const QString last = c.lines().filter(QStringLiteral("signal\tfatalError\t")).value(1);
    for (const QString& t : {signing, storage})
        EXPECT_TRUE(last.section(QLatin1String(": "), 0, 0).split(QLatin1Char(' ')).contains(t)) << last.toStdString();
    EXPECT_FALSE(last.contains(theirs)) << last.toStdString();

    // The other user's token was not written, and neither the PIN nor the key reached a log.
    EXPECT_EQ(snapshot(otherFolder).join('\n').toStdString(), untouched.join('\n').toStdString());
    const QByteArray connectionLog = read(QStringLiteral("tokens/connection.log"));
    for (const QByteArray& log : {connectionLog, read(QStringLiteral("service.out"))}) {
        EXPECT_FALSE(log.contains(kUserPin.toUtf8())) << log.constData();
        EXPECT_FALSE(log.contains("PRIVATE KEY")) << log.constData();
    }
}

// Containers in the token's storage as openssl exports them, the PIN their password: the older
// exports (RC2-40, 3DES), one without a MAC, the GOST 28147 one made through our engine and ones
// followed by a line break or zeros each connect through the real service; a damaged one is told
// as damaged, a DSTU 4145 key as a kind openvpn signs with none of, once, and no PIN is asked
// again.
TEST_F(SoftHsmRecipe, EveryContainerOpensslExportsConnectsFromTheTokensStorageOrIsToldByItsCause)
{
    std::unique_ptr<Client> hers;
    QString id;
    ASSERT_NO_FATAL_FAILURE(startStorageConnection(hers, id));
    Client& c = *hers;

    // The openssl tool reaches our engine as the README says.
    qputenv("OPENSSL_ENGINES", QFile::encodeName(QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath()));
    const auto engineGone = qScopeGuard([] { qunsetenv("OPENSSL_ENGINES"); });
    const struct {
        const char* name;
        QStringList options;
        std::function<void(QByteArray&)> change = {};
    } connecting[] = {
        {"legacy", {"-legacy"}},
        {"3des", {"-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1"}},
        {"nomac", {"-nomac"}},
        {"gost", {"-engine", "orvane_engine", "-keypbe", "dstu28147-cfb", "-certpbe", "dstu28147-cfb"}},
        // Followed by a line break, and by the zeros of a padded copy.
        {"newline", {}, [](QByteArray& b) { b += '\n'; }},
        {"zeros", {}, [](QByteArray& b) { b += QByteArray(16, '\0'); }},
    };
    for (const auto& row : connecting) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("client"), row.options, row.change));
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
        EXPECT_EQ(asked, QStringList{QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)});
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
    }
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tpasswordVerificationFailed\t")).size(), 0);

    ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("client"), {},
                                         [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x01); }));
    const QStringList asked = refusedWith(c, id, QStringLiteral("TOKEN_REASON container-"));
    EXPECT_EQ(asked, QStringList{label + QStringLiteral(" token")});
    const QString fatal = c.lines().filter(QStringLiteral("signal\tfatalError\t")).value(0);
    EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON container-damaged ")) ||
                fatal.contains(QStringLiteral("TOKEN_REASON container-not-pkcs12 ")))
        << fatal.toStdString();
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 1);

    // A DSTU 4145 key, which her agent reads through our engine but openvpn signs with none of:
    // told as that, as for a configuration's file, before openvpn is given any certificate.
    openssl({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out",
             path("dstu.key")});
    openssl({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311", "-subj", "/CN=dstu",
             "-days", "2", "-out", path("dstu.crt")});
    ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("dstu"), {"-engine", "orvane_engine"}));
    EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON container-key-kind %1 dstu4145le: ").arg(label)),
              QStringList{label + QStringLiteral(" token")});
    // Told once: openvpn's own last word on the certificate it waited for is not a second cause.
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 2);
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tpasswordVerificationFailed\t")).size(), 0);
}

// The token's container with iteration counts no exporter writes, in the MAC or in the parts'
// key derivation: each attempt ends with its cause at once after the PIN, well within the
// deadline of the agent's question, told as a configuration's own container is. One the openssl
// tool writes with -iter 2048 connects.
TEST_F(SoftHsmRecipe, ContainerIterationCountsBeyondWhatExportersWriteAreToldAtOnce)
{
    std::unique_ptr<Client> hers;
    QString id;
    ASSERT_NO_FATAL_FAILURE(startStorageConnection(hers, id, "P12storage"));
    Client& c = *hers;

    ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("client"), {"-iter", "2048"}));
    QStringList asked;
    ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
    EXPECT_EQ(asked, QStringList{QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)});
    c.send({"disconnect", id});
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();

    const struct {
        const char* what;
        QStringList options;
        std::optional<long long> mac, keys;
        const char* count;
    } rows[] = {
        {"MAC 2^31-1", {}, 2147483647, {}, "2147483647"},
        {"PBKDF2 2*10^8", {}, {}, 200'000'000, "200000000"},
        {"PKCS#12 scheme 2^31-1, MAC 2*10^8", {"-legacy"}, 200'000'000, 2147483647, "2147483647"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("client"), r.options, [&](QByteArray& der) {
                                                 der = testcontainers::withIterations(der, r.mac, r.keys, kUserPin.toUtf8());
                                             }));
        const qsizetype fatalBefore = c.lines().filter(QStringLiteral("signal\tfatalError\t")).size();
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON container-iterations ")),
                  QStringList{label + QStringLiteral(" token")});
        EXPECT_LT(took.elapsed(), tserv::TokenKeyAgent::kAgentAnswerMs);
        const QStringList fatal = c.lines().filter(QStringLiteral("signal\tfatalError\t")).mid(fatalBefore);
        ASSERT_EQ(fatal.size(), 1);
        EXPECT_TRUE(fatal[0].contains(
            QStringLiteral("TOKEN_REASON container-iterations %1 %2 10000000: ").arg(label, QLatin1String(r.count))))
            << fatal[0].toStdString();
    }
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tpasswordVerificationFailed\t")).size(), 0);
}

// An Ed25519 key in her token's storage under TLS 1.2 signs the handshake's messages whole; a
// server that names many certificate authorities makes openvpn's request for it longer than
// openvpn writes (it cuts it at 10 239 characters, its algorithm lost): told as that, once,
// with no PIN asked again.
TEST_F(SoftHsmRecipe, AnEd25519RequestOpenvpnCutIsToldAsCut)
{
    openssl({"genpkey", "-algorithm", "ED25519", "-out", path("ed.key")});
    openssl({"req", "-new", "-key", path("ed.key"), "-subj", "/CN=ed", "-out", path("ed.csr")});
    openssl({"x509", "-req", "-in", path("ed.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"), "-CAcreateserial",
             "-days", "2", "-out", path("ed.crt")});
    ASSERT_FALSE(makeToken(user, userHome, label).isEmpty());
    ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("ed")));
    // 150 more authorities the server names in its certificate request.
    QFile ca(path("ca.crt"));
    ASSERT_TRUE(ca.open(QIODevice::Append));
    for (int i = 0; i < 150; ++i) {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 path("other.key"), "-subj", QStringLiteral("/CN=Another certificate authority %1/O=Its organisation %1").arg(i),
                 "-days", "2", "-out", path("other.crt")});
        QFile other(path("other.crt"));
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        ca.write(other.readAll());
    }
    ca.close();
    ASSERT_NO_FATAL_FAILURE(
        startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194", "--tls-version-max", "1.2"}, ns->exec()));
    const QString config = writeStorageConfiguration("tls-version-max 1.2\n");
    ASSERT_FALSE(HasFailure());
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, config);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON sign-request-cut 10239: ")), QStringList{label + QStringLiteral(" token")});
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 1);
}

// The service run from a build she cannot enter (a checkout in root's home, mode 0700): her
// token agent loads our engine from the descriptor the VPN program hands it, not by a path her
// rights would have to reach, and a GOST 28147 container on her token connects.
TEST_F(SoftHsmRecipe, AGostContainerOnHerTokenConnectsFromABuildSheCannotEnter)
{
    const QString closed = path(QStringLiteral("root"));
    const QString built = closed + QStringLiteral("/orvanevpn/build/svc");
    ASSERT_TRUE(QDir().mkpath(built));
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
    const QString from = QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).absolutePath();
    for (const QString& name : {QStringLiteral("OrvaneVPNSvc"), QStringLiteral("orvane_log_writer"),
                               QStringLiteral("orvane_engine.so"), QStringLiteral("Tessaly_serv")}) {
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + name, built + QLatin1Char('/') + name)) << name.toStdString();
        // As the build leaves them: the programs she runs unreadable to her, the engine readable.
        const mode_t mode = name == QLatin1String("orvane_engine.so") ? 0644 : name == QLatin1String("OrvaneVPNSvc") ? 0755 : 0711;
        ASSERT_EQ(::chmod(QFile::encodeName(built + QLatin1Char('/') + name).constData(), mode), 0);
    }
    QFile::remove(path(QStringLiteral("OrvaneVPNSvc")));
    ASSERT_TRUE(QFile::link(built + QStringLiteral("/OrvaneVPNSvc"), path(QStringLiteral("OrvaneVPNSvc"))));
    // She cannot reach the engine by its path.
    const Ran reach = runAs(user, userHome, QStringLiteral("test"), {"-r", built + QStringLiteral("/orvane_engine.so")});
    ASSERT_NE(reach.code, 0);

    ASSERT_FALSE(makeToken(user, userHome, label).isEmpty());
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    const QString config = writeStorageConfiguration();
    ASSERT_FALSE(HasFailure());
    qputenv("OPENSSL_ENGINES", QFile::encodeName(QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath()));
    const auto engineGone = qScopeGuard([] { qunsetenv("OPENSSL_ENGINES"); });
    ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, QStringLiteral("client"),
                                         {"-engine", "orvane_engine", "-keypbe", "dstu28147-cfb", "-certpbe", "dstu28147-cfb"}));
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, config);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    QStringList asked;
    ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
    EXPECT_EQ(asked, QStringList{QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)})
        << asked.join(QLatin1Char('\n')).toStdString() << "\n" << c.lines().join(QLatin1Char('\n')).toStdString();
    c.send({"disconnect", id});
    EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
}

// Tokens labelled as PKCS#11 lets a label be (a run of blanks, a tab, Cyrillic, all 32 bytes
// used): each is named to her as it names itself, asked for its PIN once, and connects through
// the service to a real server. Her PIN goes to the VPN program, never to root's openvpn: what
// openvpn reads on its management socket from her answer on (strace) holds the certificate and
// the signatures written anew for it, and no password line.
TEST_F(SoftHsmRecipe, TokensLabelledInAnyBytesConnectAndTheirPinNeverReachesOpenvpn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "needs strace";
    const QString filler = QString(32 - label.size(), QLatin1Char('W'));
    const QStringList labels = {label + QStringLiteral("  key"), label + QStringLiteral("\tkey"),
                                QString::fromUtf8("ключ ") + label, label + filler};
    ASSERT_EQ(labels.last().toUtf8().size(), 32);
    netns::Namespace far(QStringLiteral("lbl"));
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    ASSERT_NO_FATAL_FAILURE(serveTunnel(far, QStringLiteral("base.ovpn"), QString()));
    QFile base(userHome + QStringLiteral("/base.ovpn"));
    ASSERT_TRUE(base.open(QIODevice::ReadOnly));
    const QByteArray baseText = base.readAll();
    QStringList configs;
    for (const QString& name : labels) {
        ASSERT_FALSE(makeToken(user, userHome, name).isEmpty()) << name.toStdString();
        ASSERT_NO_FATAL_FAILURE(putKey(user, userHome, name, QStringLiteral("client")));
        const QString keyId = keyIdOn(user, userHome, name);
        ASSERT_FALSE(keyId.isEmpty());
        const QString file = QStringLiteral("token%1.ovpn").arg(configs.size());
        ASSERT_NO_FATAL_FAILURE(
            writeHers(file, baseText + QStringLiteral("pkcs11-providers %1\npkcs11-id '%2'\n").arg(kModule, keyId).toUtf8()));
        configs << userHome + QLatin1Char('/') + file;
    }

    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    c.send({"create"});
    const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
    c.send({"setLog", id, userHome + QStringLiteral("/connection.log")});
    for (qsizetype i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].toStdString());
        c.send({"setConfig", id, configs[i]});
        const qsizetype before = c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size();
        c.send({"connect", id});
        const QString asked = c.expect({"signal", "needPassword", id}, 60000);
        ASSERT_EQ(asked, QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, labels[i]))
            << c.lines().join('\n').toStdString();
        // Everything root's openvpn reads from here on.
        const qint64 vpn = openvpnOfService();
        ASSERT_GT(vpn, 0);
        const QString trace = path(QStringLiteral("openvpn%1.trace").arg(i));
        QProcess strace;
        ASSERT_NO_FATAL_FAILURE(traceReads(strace, vpn, trace));
        c.send({"answerPin", id, kUserPin});
        ASSERT_FALSE(c.expect({"answerPin", "sent"}).isEmpty());
        const QString up = c.expect({"signal", "connected", id}, 60000);
        ASSERT_FALSE(up.isEmpty()) << c.lines().join('\n').toStdString() << "\n"
                                   << read(QStringLiteral("tokens/connection.log")).constData();
        EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tneedPassword\t")).size(), before + 1) << "asked once";
        ASSERT_NO_FATAL_FAILURE(netns::expectTunnelCarries(far, ns.get(), "signed on the token " + labels[i].toUtf8()));
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
        strace.waitForFinished(10000);
        const QByteArray reads = read(QStringLiteral("openvpn%1.trace").arg(i));
        EXPECT_TRUE(reads.contains("certificate\\n-----BEGIN CERTIFICATE-----")) << "the trace misses what openvpn read";
        EXPECT_TRUE(reads.contains("pk-sig\\n")) << reads.left(4000).constData();
        for (const QByteArray& never : {QByteArray("password "), QByteArray("token-pin"), kUserPin.toUtf8()})
            EXPECT_FALSE(reads.contains(never)) << never.constData();
    }
    EXPECT_FALSE(read(QStringLiteral("tokens/connection.log")).contains(kUserPin.toUtf8()));
}

// Answers to no open question, as clients give them: a token's PIN through the key-password slot
// (as an earlier client answers), a PIN before any question, the same PIN twice. Each is told by
// its cause, the attempt ends, and root's openvpn reads no password line and no PIN (strace of
// all it reads from the question on).
TEST_F(SoftHsmRecipe, AnAnswerToNoOpenQuestionIsToldAndNeverReachesOpenvpn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "needs strace";
    ASSERT_FALSE(makeToken(user, userHome, label).isEmpty());
    ASSERT_NO_FATAL_FAILURE(putKey(user, userHome, label, QStringLiteral("client")));
    const QString keyId = keyIdOn(user, userHome, label);
    ASSERT_FALSE(keyId.isEmpty());
    ASSERT_NO_FATAL_FAILURE(writeHers(QStringLiteral("token.ovpn"),
                                      QStringLiteral("dev null\nremote 127.0.0.1 1194\ntls-client\nproto udp\nca ca.crt\n"
                                                     "remote-cert-tls server\nverb 3\npkcs11-providers %1\npkcs11-id '%2'\n")
                                          .arg(kModule, keyId)
                                          .toUtf8()));
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    ASSERT_FALSE(c.expect({"ready"}).isEmpty());
    c.send({"create"});
    const QString id = c.expect({"create"}).section(QLatin1Char('\t'), 1);
    c.send({"setConfig", id, userHome + QStringLiteral("/token.ovpn")});
    c.send({"setLog", id, userHome + QStringLiteral("/connection.log")});
    const QString token = label + QStringLiteral(" token");

    enum class Given { KeyPasswordSlot, BeforeAnyQuestion, Twice };
    const struct {
        const char* what;
        Given given;
        const char* told;
    } rows[] = {{"a PIN through the key-password slot", Given::KeyPasswordSlot, "password-unasked"},
                {"a PIN before any question", Given::BeforeAnyQuestion, "pin-unasked"},
                {"the same PIN twice", Given::Twice, "pin-unasked"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const qsizetype fatalBefore = c.lines().filter(QStringLiteral("signal\tfatalError\t%1\t").arg(id)).size();
        c.send({"connect", id});
        QProcess strace;
        const QString trace = path(QStringLiteral("answers%1.trace").arg(int(row.given)));
        if (row.given == Given::BeforeAnyQuestion) {
            c.send({"replyPin", id, token, kUserPin});
        } else {
            ASSERT_EQ(c.expect({"signal", "needPassword", id}, 60000), QStringLiteral("signal\tneedPassword\t%1\t%2").arg(id, token))
                << c.lines().join('\n').toStdString();
            const qint64 vpn = openvpnOfService();
            ASSERT_GT(vpn, 0);
            ASSERT_NO_FATAL_FAILURE(traceReads(strace, vpn, trace));
            if (row.given == Given::KeyPasswordSlot) {
                c.send({"replyPassword", id, kUserPin});
            } else {
                c.send({"replyPin", id, token, kUserPin});
                c.send({"replyPin", id, token, kUserPin});
            }
        }
        const QString told = c.expect({"signal", "reported", id, QString::fromLatin1(row.told)}, 30000);
        EXPECT_FALSE(told.isEmpty()) << c.lines().join('\n').toStdString();
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}, 30000).isEmpty()) << c.lines().join('\n').toStdString();
        EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t%1\t").arg(id)).size(), fatalBefore + 1)
            << c.lines().join('\n').toStdString();
        if (strace.state() != QProcess::NotRunning) {
            strace.waitForFinished(10000);
            const QByteArray reads = read(QFileInfo(trace).fileName());
            // The stop the service sent after the answer came through the same input.
            EXPECT_TRUE(reads.contains("signal SIGTERM")) << "the trace misses what openvpn read";
            for (const QByteArray& never : {QByteArray("password "), QByteArray("token-pin"), kUserPin.toUtf8()})
                EXPECT_FALSE(reads.contains(never)) << never.constData();
        }
    }
    EXPECT_FALSE(read(QStringLiteral("tokens/connection.log")).contains(kUserPin.toUtf8()));
}

// The token's container as users have them: a chain longer than openvpn takes over its
// management link (12 000 and 40 000 bytes of PEM) connects, its certificates written anew as
// files for openvpn, and so do key bags nested 16, 17 and 25 safeContentsBags down, with a MAC
// or without; a container of another cause than her PIN is told at once by it, after the one
// PIN question: derivations beyond the bounds wherever they sit (inside the encrypted safe, 1 to
// 25 safeContentsBags down, scrypt beyond its memory or work), those damaged though without the
// PIN they show an encryption or a safe type no one has, and an Ed448 key.
TEST_F(SoftHsmRecipe, ContainersAsUsersHaveThemConnectOrAreToldAtOnceByTheirCause)
{
    std::unique_ptr<Client> hers;
    QString id;
    ASSERT_NO_FATAL_FAILURE(startStorageConnection(hers, id, "P12storage"));
    Client& c = *hers;
    const auto derOf = [&](const QString& file) {
        QFile f(path(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    for (const qsizetype bytes : {12000, 40000}) {
        const QString name = QStringLiteral("tchain%1").arg(bytes);
        SCOPED_TRACE(name.toStdString());
        ASSERT_GE(testcontainers::issueLongChain([this](const QStringList& a) { openssl(a); },
                                                 [this](const QString& n) { return path(n); }, name, bytes),
                  bytes);
        openssl({"pkcs12", "-export", "-in", path(name + ".crt"), "-inkey", path(name + ".key"), "-certfile",
                 path(name + "-chain.pem"), "-passout", "pass:" + kUserPin, "-out", path(name + ".p12")});
        const QByteArray der = derOf(name + ".p12");
        ASSERT_GT(der.size(), 5000);
        ASSERT_NO_FATAL_FAILURE(putContainerDer(user, userHome, label, der));
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
        EXPECT_EQ(asked, QStringList{QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)});
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
    }
    const QByteArray server = read(QStringLiteral("server.log"));
    for (const char* subject : {"CN=tchain12000", "CN=tchain40000"})
        EXPECT_TRUE(server.contains(subject)) << subject;

    testcontainers::KeyAndCertificate client;
    ASSERT_TRUE(testcontainers::readPem(derOf(QStringLiteral("client.key")), derOf(QStringLiteral("client.crt")), client));
    // Key bags nested as deep as OpenSSL's reader goes connect, under her PIN with a MAC or
    // without one.
    {
        using testcontainers::KeyPlace;
        const QByteArray pin = kUserPin.toUtf8();
        const struct {
            const char* what;
            QByteArray der;
        } nested[] = {
            {"nested 16", testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2048, 16)},
            {"nested 17", testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2048, 17)},
            {"nested 25", testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2048, 25)},
            {"nested 17 without a MAC", testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2048, 17, false)},
        };
        for (const auto& n : nested) {
            SCOPED_TRACE(n.what);
            ASSERT_FALSE(n.der.isEmpty());
            ASSERT_NO_FATAL_FAILURE(putContainerDer(user, userHome, label, n.der));
            QStringList asked;
            ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
            EXPECT_EQ(asked, QStringList{QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label)});
            c.send({"disconnect", id});
            EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
        }
    }
    openssl({"req", "-newkey", "ed448", "-nodes", "-keyout", path("ed448.key"), "-out", path("ed448.csr"), "-subj", "/CN=ed448"});
    openssl({"x509", "-req", "-in", path("ed448.csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"), "-CAcreateserial",
             "-out", path("ed448.crt"), "-days", "2", "-extfile", path("client.ext")});
    const QByteArray pin = kUserPin.toUtf8();
    using testcontainers::KeyPlace;
    const struct {
        const char* what;
        QString key; // the export's, when `der` is empty
        QByteArray der;
        std::function<void(QByteArray&)> change;
        QString reason;
    } rows[] = {
        {"key inside the encrypted safe at 2^31-1", {}, testcontainers::nestedKeyContainer(client, pin, KeyPlace::EncryptedSafe, 2147483647),
         {}, QStringLiteral("container-iterations %1 2147483647 10000000").arg(label)},
        {"key in a safeContentsBag at 2^31-1", {}, testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2147483647),
         {}, QStringLiteral("container-iterations %1 2147483647 10000000").arg(label)},
        {"key 16 safeContentsBags down at 2^31-1", {},
         testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2147483647, 16), {},
         QStringLiteral("container-iterations %1 2147483647 10000000").arg(label)},
        {"key 17 safeContentsBags down at 2^31-1", {},
         testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2147483647, 17), {},
         QStringLiteral("container-iterations %1 2147483647 10000000").arg(label)},
        {"key 25 safeContentsBags down at 2^31-1", {},
         testcontainers::nestedKeyContainer(client, pin, KeyPlace::SafeContentsBag, 2147483647, 25), {},
         QStringLiteral("container-iterations %1 2147483647 10000000").arg(label)},
        {"an encrypted safe's type naming nothing, the MAC failing", {},
         testcontainers::damagedContainer("unknown-encrypted-safe-type"), {}, QStringLiteral("container-damaged %1").arg(label)},
        {"a plain safe's type naming nothing, the MAC failing", {},
         testcontainers::damagedContainer("unknown-data-safe-type"), {}, QStringLiteral("container-damaged %1").arg(label)},
        {"scrypt N 2^20", {}, testcontainers::scryptContainer(client, pin, 1u << 20, 8, 1), {},
         QStringLiteral("container-scrypt %1 1048576 8 1").arg(label)},
        {"scrypt p 1024", {}, testcontainers::scryptContainer(client, pin, 16384, 8, 1024), {},
         QStringLiteral("container-scrypt %1 16384 8 1024").arg(label)},
        {"an unknown cipher, the MAC failing", QStringLiteral("client"), {},
         [](QByteArray& b) { b = testcontainers::withUnknownCipher(b); }, QStringLiteral("container-damaged %1").arg(label)},
        {"Ed448", QStringLiteral("ed448"), {}, {}, QStringLiteral("container-key-kind-openvpn %1 ED448").arg(label)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.key.isEmpty()) {
            ASSERT_FALSE(r.der.isEmpty());
            ASSERT_NO_FATAL_FAILURE(putContainerDer(user, userHome, label, r.der));
        } else {
            ASSERT_NO_FATAL_FAILURE(putContainer(user, userHome, label, r.key, {}, r.change));
        }
        const qsizetype fatalBefore = c.lines().filter(QStringLiteral("signal\tfatalError\t")).size();
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON %1: ").arg(r.reason)),
                  QStringList{label + QStringLiteral(" token")});
        const qint64 ms = took.elapsed();
        std::printf("%s: told in %lld ms\n", r.what, static_cast<long long>(ms));
        // A guard well below her agent's deadline (30 s): told at once, not by a time-out.
        EXPECT_LT(ms, 10000);
        EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), fatalBefore + 1);
    }
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tpasswordVerificationFailed\t")).size(), 0);

    // Her configuration naming no CA: openvpn trusts no certificate of the token's container,
    // and it is told so before any PIN is asked.
    QFile noCa(userHome + QStringLiteral("/storage-no-ca.ovpn"));
    ASSERT_TRUE(noCa.open(QIODevice::WriteOnly));
    noCa.write("dev null\nremote 127.0.0.1 1194\ntls-client\nproto udp\nremote-cert-tls server\nverb 3\nP12storage #\n"
               "pkcs11-id-management\npkcs11-providers " + kModule.toUtf8() + "\n");
    noCa.close();
    ASSERT_EQ(::chown(QFile::encodeName(noCa.fileName()).constData(), user.uid, user.gid), 0);
    c.send({"create"});
    const QString noCaId = c.expect({"create"}).section(QLatin1Char('\t'), 1);
    c.send({"setConfig", noCaId, noCa.fileName()});
    c.send({"setLog", noCaId, userHome + QStringLiteral("/no-ca.log")});
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(refusedWith(c, noCaId, QStringLiteral("TOKEN_REASON container-no-ca: ")), QStringList());
    EXPECT_LT(took.elapsed(), 10000);
}

// EdDSA keys by their pkcs11-id: an Ed25519 key on her token connects, her agent signing the
// message openvpn sends with the token's EdDSA; an Ed448 key, which openvpn does not use, is
// told at once by its kind after the one PIN question, as a container's is, not by her agent's
// deadline.
TEST_F(SoftHsmRecipe, EdwardsKeysByTheirPkcs11IdConnectOrAreToldAtOnceByTheirKind)
{
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    QStringList configs;
    for (const QString kind : {"ed25519", "ed448"}) {
        openssl({"req", "-newkey", kind, "-nodes", "-keyout", path(kind + ".key"), "-out", path(kind + ".csr"), "-subj",
                 "/CN=" + kind + "-token"});
        openssl({"x509", "-req", "-in", path(kind + ".csr"), "-CA", path("ca.crt"), "-CAkey", path("ca.key"),
                 "-CAcreateserial", "-out", path(kind + ".crt"), "-days", "2", "-extfile", path("client.ext")});
        const QString token = label + kind.right(3);
        ASSERT_FALSE(makeToken(user, userHome, token).isEmpty());
        ASSERT_NO_FATAL_FAILURE(putEdwardsKey(user, userHome, token, kind, kind == QLatin1String("ed448")));
        const QString keyId = keyIdOn(user, userHome, token);
        ASSERT_FALSE(keyId.isEmpty());
        ASSERT_NO_FATAL_FAILURE(
            writeHers(kind + ".ovpn", "dev null\nremote 127.0.0.1 1194\ntls-client\nproto udp\nca ca.crt\nremote-cert-tls server\n"
                                      "verb 3\npkcs11-providers " + kModule.toUtf8() + "\npkcs11-id '" + keyId.toUtf8() + "'\n"));
        configs << userHome + QLatin1Char('/') + kind + ".ovpn";
    }
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, configs[0]);
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    {
        QStringList asked;
        ASSERT_NO_FATAL_FAILURE(connectAndAwait(c, id, asked));
        EXPECT_EQ(asked, QStringList{QStringLiteral("signal\tneedPassword\t%1\t%2 token").arg(id, label + "519")});
        c.send({"disconnect", id});
        EXPECT_FALSE(c.expect({"signal", "disconnected", id}).isEmpty()) << c.lines().join('\n').toStdString();
        EXPECT_TRUE(read(QStringLiteral("server.log")).contains("CN=ed25519-token"));
    }
    c.send({"setConfig", id, configs[1]});
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON key-kind-openvpn %1 ED448: ").arg(label + "448")),
              QStringList{label + QStringLiteral("448 token")});
    const qint64 ms = took.elapsed();
    std::printf("Ed448 by its pkcs11-id: told in %lld ms\n", static_cast<long long>(ms));
    // A guard well below her agent's deadline (30 s): told at once, not by a time-out.
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 1);
}

// A DSTU 4145 certificate by its pkcs11-id: openvpn cannot decode its key, nor so load the
// certificate. Told by its kind at once after the one PIN question, as a container's is, before
// openvpn is given it. The kind is the certificate's (the key beside it is any the token holds).
TEST_F(SoftHsmRecipe, ADstuCertificateByItsPkcs11IdIsToldByItsKindAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(give(path("ca.crt"), userHome, user));
    qputenv("OPENSSL_ENGINES", QFile::encodeName(QFileInfo(QStringLiteral(ORVANE_ENGINE_MODULE)).absolutePath()));
    const auto engineGone = qScopeGuard([] { qunsetenv("OPENSSL_ENGINES"); });
    openssl({"genpkey", "-engine", "orvane_engine", "-algorithm", "dstu4145le", "-pkeyopt", "curve:uacurve257", "-out",
             path("dstu.key")});
    openssl({"req", "-engine", "orvane_engine", "-new", "-x509", "-key", path("dstu.key"), "-dstu34311", "-subj",
             "/CN=dstu-token", "-days", "2", "-out", path("dstu-token.crt")});
    ASSERT_TRUE(QFile::copy(path("client.key"), path("dstu-token.key")));
    const QString token = label + QStringLiteral("dstu");
    ASSERT_FALSE(makeToken(user, userHome, token).isEmpty());
    ASSERT_NO_FATAL_FAILURE(putKey(user, userHome, token, QStringLiteral("dstu-token")));
    const QString keyId = keyIdOn(user, userHome, token);
    ASSERT_FALSE(keyId.isEmpty());
    ASSERT_NO_FATAL_FAILURE(writeHers("dstu.ovpn", "dev null\nremote 127.0.0.1 1194\ntls-client\nproto udp\nca ca.crt\n"
                                                   "remote-cert-tls server\nverb 3\npkcs11-providers " +
                                                       kModule.toUtf8() + "\npkcs11-id '" + keyId.toUtf8() + "'\n"));
    qunsetenv("SOFTHSM2_CONF");
    ASSERT_NO_FATAL_FAILURE(startService());
    Client c(socket, user, group);
    const QString id = tokenConnection(c, userHome + QStringLiteral("/dstu.ovpn"));
    ASSERT_FALSE(id.isEmpty()) << c.lines().join('\n').toStdString();
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(refusedWith(c, id, QStringLiteral("TOKEN_REASON key-kind-openvpn %1 dstu4145le: ").arg(token)),
              QStringList{token + QStringLiteral(" token")});
    const qint64 ms = took.elapsed();
    std::printf("DSTU 4145 by its pkcs11-id: told in %lld ms\n", static_cast<long long>(ms));
    // A guard well below her agent's deadline (30 s): told at once, not by a time-out.
    EXPECT_LT(ms, 10000);
    // Told once: openvpn's own last word on the certificate it waited for is not a second cause.
    EXPECT_EQ(c.lines().filter(QStringLiteral("signal\tfatalError\t")).size(), 1);
}

void SoftHsmRecipe::runWherePidsAreFew(const QString& theirs, const QString& theirModule, const QString& herProviders,
                                       const QString& herModule, int ms, const QByteArray& shown)
{
    const QString proxy = svcusers::kP11KitProxy;
    if (!QFile::exists(proxy))
        GTEST_SKIP() << "needs p11-kit's proxy module (p11-kit)";
    testcgroup::Scratch scratch(testcgroup::Scratch::pidsParent());
    if (scratch.folder.empty())
        GTEST_SKIP() << "no pids cgroup can be had here";
    QStringList homes;
    const auto removeHomes = qScopeGuard([&] {
        for (const QString& h : homes)
            QDir(h).removeRecursively();
    });
    script(theirs, {"client", "dev null", "remote 127.0.0.1 1194", "proto udp", "ca ca.crt", "pkcs11-providers " + proxy,
                    "pkcs11-id 'her/token/1/card/01'", "verb 3"});
    for (const QString& name : kFewUsers) {
        const auto u = svcusers::ensureUser(name);
        ASSERT_TRUE(u) << "cannot make the test's users";
        homes << svcusers::hostileHome(*u, theirModule, {path(theirs), path("ca.crt")});
    }
    // Hers: her key on her token in the system's folder.
    ASSERT_FALSE(makeToken(user, userHome, label).isEmpty());
    ASSERT_NO_FATAL_FAILURE(putKey(user, userHome, label, QStringLiteral("client")));
    const QString keyId = keyIdOn(user, userHome, label);
    ASSERT_FALSE(keyId.isEmpty());
    script(QStringLiteral("honest.ovpn"), {"dev null", "remote 127.0.0.1 1194", "tls-client", "proto udp", "ca ca.crt",
                                           "remote-cert-tls server", "verb 3", "pkcs11-providers " + herProviders,
                                           QStringLiteral("pkcs11-id '%1'").arg(keyId)});
    homes << svcusers::hostileHome(user, herModule, {path("honest.ovpn"), path("ca.crt")});
    ASSERT_NO_FATAL_FAILURE(startServer({"--dev", "null", "--local", "127.0.0.1", "--lport", "1194"}, ns->exec()));
    qunsetenv("SOFTHSM2_CONF"); // the service's environment names no token folder, as installed

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kInsideRun), QString::fromStdString(scratch.folder));
    env.remove(QStringLiteral("ORVANE_TEST_MARKS")); // what it makes it removes; none is named by this run's pid
    testprocs::CaseRun inside;
    {
        netns::Enter in(*ns); // this thread's alone: the run, and the service in it, reach the server
        ASSERT_TRUE(in.ok());
        inside = testprocs::runCaseInPidNamespace(env, ms);
    }
    const QByteArray& out = inside.output;
    ASSERT_TRUE(inside.ended) << "the namespace's run did not end: " << out.constData();
    if (inside.skipped())
        GTEST_SKIP() << out.constData();
    EXPECT_TRUE(inside.passed()) << out.constData();
    for (qsizetype at = out.indexOf(shown); at >= 0; at = out.indexOf(shown, at + 1))
        std::fprintf(stderr, "%s\n", out.mid(at, out.indexOf('\n', at) - at).constData());
    EXPECT_EQ(QDir(QString::fromStdString(scratch.folder + "/attempts")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{});
}

void SoftHsmRecipe::enterFewPids(FewPids& out)
{
    ASSERT_EQ(::getpid(), 1);
    {
        QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
        if (!pidMax.open(QIODevice::WriteOnly) || pidMax.write("4000") != 4 || !pidMax.flush())
            GTEST_SKIP() << "this kernel gives a pid namespace no pid_max of its own (Linux 6.14 and later do)";
    }
    out.bounds = heldprogram::boundsFor(heldprogram::machineTasks(heldprogram::locate()));
    ASSERT_EQ(out.bounds.service, 1000);
    ASSERT_EQ(out.bounds.user, 125);
    const auto account = [](const QString& name) {
        const struct passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
        return pw ? std::optional(std::pair{User{pw->pw_uid, pw->pw_gid}, QString::fromLocal8Bit(pw->pw_dir)}) : std::nullopt;
    };
    for (const QString& name : kFewUsers) {
        const auto a = account(name);
        ASSERT_TRUE(a) << name.toStdString();
        out.few.push_back(*a);
    }
    const auto honest = account(QStringLiteral("orvt-tokens"));
    const struct group* members = ::getgrnam(svcusers::kGroup);
    ASSERT_TRUE(honest && members);
    out.honest = *honest;
    group = members->gr_gid;
}

// Where pids are few (a pid namespace whose pid_max is 4 000), through the real service alone in a
// pids cgroup of the test's: one user's 22 attempts whose module forks 240 sleepers each, her
// client leaving 2.5 s after it started them (the attempts outlive it); then two users' 9 each;
// then four users' 5 each. Throughout, root starts a process every second and is never refused;
// each user's attempts together hold no more than her total and all of them no more than the
// service's; what her client was told before it left names the bound met; the service answers
// after each group. Beside each group, another user's attempt whose module forks 50 sleepers
// gets all 50 and connects with her key on her token. Nothing of theirs is left, cgroups
// included. The test runs itself again as pid 1 of a pid namespace of its own, in the test's
// network namespace (kInsideRun names the scratch cgroup).
TEST_F(SoftHsmRecipe, WherePidsAreFewAttemptsThroughTheServiceLeaveRootItsRoomAndAnotherUserConnects)
{
    if (!qEnvironmentVariableIsSet(kInsideRun)) {
        // Theirs forks 240 sleepers; hers, through p11-kit's proxy too, 50 beside SoftHSM2.
        runWherePidsAreFew(QStringLiteral("hostile.ovpn"), QStringLiteral("her-240.so"), svcusers::kP11KitProxy,
                           QStringLiteral("her-fifty-on.so"), 170000, "group of ");
        return;
    }
    FewPids inside;
    ASSERT_NO_FATAL_FAILURE(enterFewPids(inside));
    if (IsSkipped())
        return;
    const heldprogram::Bounds& bounds = inside.bounds;
    const std::vector<std::pair<User, QString>>& few = inside.few;
    const std::pair<User, QString>* honest = &inside.honest;

    testprocs::RootTicker root;

    const std::string scratch = qEnvironmentVariable(kInsideRun).toStdString();
    const QString attempts = QString::fromStdString(scratch + "/attempts");
    // Its own copies: the service's leftovers are judged by their run's pid, and this one's are
    // not those of a service outside.
    ASSERT_NO_FATAL_FAILURE(copyServicePrograms());
    ASSERT_TRUE(startServiceIn(scratch)) << read(QStringLiteral("service.out")).constData();
    EXPECT_TRUE(read(QStringLiteral("service.out")).contains("Users' attempts are bounded in " + attempts.toUtf8() + ": "))
        << read(QStringLiteral("service.out")).constData();

    // A user's processes in this namespace; with `inAttempts`, only those in the attempts' cgroups.
    const auto processesOf = [](uid_t whose, bool inAttempts) {
        int n = 0;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            struct stat st {};
            bool number = false;
            name.toLongLong(&number);
            if (!number || ::stat(QFile::encodeName(QStringLiteral("/proc/") + name).constData(), &st) != 0 || st.st_uid != whose)
                continue;
            QFile cgroups(QStringLiteral("/proc/%1/cgroup").arg(name));
            if (!inAttempts || (cgroups.open(QIODevice::ReadOnly) && cgroups.readAll().contains("/attempts/user-")))
                ++n;
        }
        return n;
    };
    // The most each user had in the attempts' cgroups at once, and all of theirs together.
    std::vector<uid_t> watched;
    for (const auto& [u, home] : few)
        watched.push_back(u.uid);
    watched.push_back(honest->first.uid);
    std::vector<std::atomic<int>> most(watched.size());
    std::atomic<int> mostAll{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            int all = 0;
            for (size_t i = 0; i < watched.size(); ++i) {
                const int n = processesOf(watched[i], true);
                most[i] = std::max(most[i].load(), n);
                all += n;
            }
            mostAll = std::max(mostAll.load(), all);
            QThread::msleep(10);
        }
    });
    const auto stopSampling = qScopeGuard([&] {
        sampling = false;
        sampler.join();
    });
    const auto leftOf = [&](uid_t whose) {
        return processesOf(whose, false) + int(QFileInfo::exists(attempts + QStringLiteral("/user-%1").arg(whose)));
    };

    struct Group {
        const char* name;
        int users, attempts; // of the first `users` users, `attempts` each
    };
    for (const Group& g : {Group{"one user's 22", 1, 22}, Group{"two users' 9 each", 2, 9}, Group{"four users' 5 each", 4, 5}}) {
        SCOPED_TRACE(g.name);
        for (auto& m : most)
            m = 0;
        mostAll = 0;
        Client hers(socket, honest->first, group);
        ASSERT_FALSE(hers.expect({"ready"}).isEmpty());
        hers.send({"pin", kUserPin});
        hers.send({"create"});
        const QString herId = hers.expect({"create"}).section(QLatin1Char('\t'), 1);
        ASSERT_FALSE(herId.isEmpty()) << hers.lines().join('\n').toStdString();
        hers.send({"setConfig", herId, honest->second + QStringLiteral("/honest.ovpn")});
        hers.send({"setLog", herId, honest->second + QStringLiteral("/connection.log")});
        hers.send({"connect", herId});
        std::vector<std::unique_ptr<Client>> clients;
        for (int u = 0; u < g.users; ++u) {
            clients.push_back(std::make_unique<Client>(socket, few[size_t(u)].first, group));
            ASSERT_FALSE(clients.back()->expect({"ready"}).isEmpty());
        }
        // Each started on hostile.ovpn, tried again while 8 of hers are still being prepared.
        std::vector<std::tuple<Client*, QString, qsizetype>> started; // and the refusals it met
        for (int i = 0; i < g.attempts; ++i)
            for (int u = 0; u < g.users; ++u) {
                Client& c = *clients[size_t(u)];
                const QString home = few[size_t(u)].second;
                QString id;
                qsizetype refused = 0;
                ASSERT_NO_FATAL_FAILURE(startTaken(c, home + QStringLiteral("/hostile.ovpn"),
                                                   home + QStringLiteral("/connection-%1.log").arg(i), 50, id, refused));
                started.emplace_back(&c, id, refused);
            }
        // Her clients leave; by then each of her starts was taken, and what they were told names
        // the bound each attempt met.
        QElapsedTimer since;
        since.start();
        waitUntil([&] { return since.elapsed() >= 2500; }, 5000);
        for (const auto& [c, id, refused] : started)
            EXPECT_EQ(startRefusals(*c, id), refused) << "a start was refused after a later call was answered";
        int told = 0;
        for (const auto& c : clients)
            for (const QString& fatal : c->lines().filter(QStringLiteral("signal\tfatalError\t"))) {
                if (fatal.contains(QLatin1String("\tToo many connections starting: ")))
                    continue;
                ++told;
                EXPECT_TRUE(fatal.contains(QStringLiteral("TOKEN_REASON agent-process-bound %1: ").arg(bounds.attempt)) ||
                            fatal.contains(QStringLiteral("TOKEN_REASON agent-user-bound %1: ").arg(bounds.user)) ||
                            fatal.contains(QStringLiteral("TOKEN_REASON agent-service-bound %1: ").arg(bounds.service)))
                    << fatal.toStdString();
            }
        std::fprintf(stderr, "group of %s: %d of their starts tried again, %d told a bound before their clients left\n", g.name,
                     int(std::accumulate(started.begin(), started.end(), qsizetype(0),
                                         [](qsizetype n, const auto& s) { return n + std::get<2>(s); })),
                     told);
        clients.clear();
        // Her token's connection comes up beside them with all its module started.
        EXPECT_FALSE(hers.expect({"signal", "connected", herId}, 60000).isEmpty())
            << hers.lines().join('\n').toStdString() << "\n" << read(QStringLiteral("service.out")).constData();
        // Every one of theirs ends at a bound, clients gone, and leaves nothing.
        EXPECT_TRUE(waitUntil([&] {
            for (int u = 0; u < g.users; ++u)
                if (leftOf(few[size_t(u)].first.uid) != 0)
                    return false;
            return true;
        }, 60000)) << "left: " << leftOf(few[0].first.uid) << " of the first user's";
        EXPECT_EQ(most.back().load(), 51) << "her agent and its 50";
        // A scan of /proc is no snapshot: one that ends and one that starts meanwhile may both
        // be counted.
        for (int u = 0; u < g.users; ++u)
            EXPECT_LE(most[size_t(u)].load(), bounds.user + 8) << "user " << u << "'s attempts together passed her total";
        EXPECT_LE(mostAll.load(), bounds.service + 8) << "the attempts together passed the service's total";
        std::fprintf(stderr, "group of %s: most of the first user's %d, of all %d, of hers %d; root started %d\n", g.name,
                     most[0].load(), mostAll.load(), most.back().load(), root.started());
        hers.send({"disconnect", herId});
        EXPECT_FALSE(hers.expect({"signal", "disconnected", herId}).isEmpty()) << hers.lines().join('\n').toStdString();
        // The service answers on.
        ASSERT_EQ(service.state(), QProcess::Running) << read(QStringLiteral("service.out")).constData();
        Client again(socket, few[0].first, group);
        EXPECT_FALSE(again.expect({"ready"}).isEmpty());
        again.send({"create"});
        EXPECT_FALSE(again.expect({"create"}).isEmpty());
    }
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
    for (const auto& [u, home] : few)
        EXPECT_TRUE(waitUntil([&] { return leftOf(u.uid) == 0; }, 10000)) << "processes of " << u.uid << " outlived their attempts";
    EXPECT_TRUE(waitUntil([&] { return leftOf(honest->first.uid) == 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }, 5000))
        << QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(' ').toStdString();
    EXPECT_EQ(root.refused(), 0) << "root could not start a process";
    std::fprintf(stderr, "root started %d\n", root.started());
}

// Where pids are few (pid_max 4 000), through the real service alone in a pids cgroup of the
// test's: four users' 160 idle attempts (her agent and one process of its module each, her
// client still there), tried 40 each at once. Once their starts are all told or running, every
// task of theirs in the namespace is counted: hers in the attempts' cgroups, and root's
// programs for each attempt (the VPN program, the keeper, openvpn, the holder) and her log
// writer, outside them. Root's for her attempts are within what their folders reserve, hers and
// those together within her total, all of them within the service's. Root starts a process
// every second and is never refused, and another user's attempt beside them connects with her
// key on her token.
TEST_F(SoftHsmRecipe, WherePidsAreFewIdleAttemptsAreCountedWithRootsProgramsForThemAndLeaveRootItsRoom)
{
    if (!qEnvironmentVariableIsSet(kInsideRun)) {
        // Theirs forks one sleeper; hers is SoftHSM2's alone.
        runWherePidsAreFew(QStringLiteral("idle.ovpn"), QStringLiteral("her-one.so"), kModule, QStringLiteral("unused.so"),
                           120000, "counted: ");
        return;
    }
    FewPids inside;
    ASSERT_NO_FATAL_FAILURE(enterFewPids(inside));
    if (IsSkipped())
        return;
    const heldprogram::Bounds& bounds = inside.bounds;
    const std::vector<std::pair<User, QString>>& few = inside.few;
    const auto& [honest, honestHome] = inside.honest;

    testprocs::RootTicker root;
    QElapsedTimer clock;
    clock.start();
    const std::string scratch = qEnvironmentVariable(kInsideRun).toStdString();
    const QString attempts = QString::fromStdString(scratch + "/attempts");
    ASSERT_NO_FATAL_FAILURE(copyServicePrograms());
    ASSERT_TRUE(startServiceIn(scratch)) << read(QStringLiteral("service.out")).constData();
    const pid_t servicePid = pid_t(service.processId());

    // Attempt folders now, of each user and all.
    const auto foldersOf = [&](uid_t whose) {
        return int(QDir(attempts + QStringLiteral("/user-%1").arg(whose))
                       .entryList({QStringLiteral("attempt-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                       .size());
    };

    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& [u, home] : few) {
        clients.push_back(std::make_unique<Client>(socket, u, group));
        ASSERT_FALSE(clients.back()->expect({"ready"}).isEmpty());
    }
    constexpr int kEach = 40;
    for (int i = 0; i < kEach; ++i)
        for (size_t u = 0; u < few.size(); ++u) {
            QString id;
            qsizetype refused = 0;
            ASSERT_NO_FATAL_FAILURE(startTaken(*clients[u], few[u].second + QStringLiteral("/idle.ovpn"),
                                               few[u].second + QStringLiteral("/connection-%1.log").arg(i), 20, id, refused));
        }
    const qint64 triedMs = clock.elapsed();
    // Each start told its end or running: every attempt's fatalError (a bound, her total) or an
    // attempt folder with her agent and its one process in it.
    const auto told = [&](size_t u) {
        int n = 0;
        for (const QString& f : clients[u]->lines().filter(QStringLiteral("signal\tfatalError\t"))) {
            if (f.contains(QLatin1String("\tToo many connections starting: ")))
                continue;
            ++n;
            // Idle attempts end only by her total, never as her rights.
            EXPECT_TRUE(f.contains(QStringLiteral("TOKEN_REASON agent-user-bound %1: ").arg(bounds.user))) << f.toStdString();
        }
        return n;
    };
    const auto settled = [&] {
        for (size_t u = 0; u < few.size(); ++u)
            if (told(u) + foldersOf(few[u].first.uid) != kEach)
                return false;
        return true;
    };
    ASSERT_TRUE(waitUntil(settled, 20000)) << "their starts were neither told nor running";

    // Every task in the namespace: whose, its threads, its parent, and whether it is in an
    // attempt's cgroup (then the user's it is in).
    struct Task {
        pid_t parent = 0;
        uid_t uid = 0;
        int threads = 0;
        uid_t inAttempt = uid_t(-1);
        QByteArray name;
    };
    struct Count {
        int hers = 0, root = 0, rootMost = 0, folders = 0, writers = 0;
    };
    const auto count = [&](std::map<uid_t, Count>& byUser, int& unplaced) {
        std::map<pid_t, Task> tasks;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const pid_t pid = pid_t(name.toInt(&number));
            if (!number)
                continue;
            QFile statusFile(QStringLiteral("/proc/%1/status").arg(pid)), cgroupFile(QStringLiteral("/proc/%1/cgroup").arg(pid));
            const QByteArray status = statusFile.open(QIODevice::ReadOnly) ? statusFile.readAll() : QByteArray();
            const QByteArray cgroup = cgroupFile.open(QIODevice::ReadOnly) ? cgroupFile.readAll() : QByteArray();
            Task t;
            for (const QByteArray& line : status.split('\n')) {
                if (line.startsWith("Name:\t"))
                    t.name = line.mid(6);
                else if (line.startsWith("PPid:\t"))
                    t.parent = pid_t(line.mid(6).toInt());
                else if (line.startsWith("Uid:\t"))
                    t.uid = uid_t(line.mid(5).split('\t').value(0).toUInt());
                else if (line.startsWith("Threads:\t"))
                    t.threads = line.mid(9).toInt();
            }
            if (const qsizetype at = cgroup.indexOf("/attempts/user-"); at >= 0)
                t.inAttempt = uid_t(cgroup.mid(at + 15, cgroup.indexOf('/', at + 15) - at - 15).toUInt());
            if (t.threads > 0)
                tasks[pid] = t;
        }
        // Each child of the service's and all below it: an attempt's programs (root's outside
        // her cgroup, hers in it), or her log writer.
        std::map<pid_t, std::vector<pid_t>> children;
        for (const auto& [pid, t] : tasks)
            children[t.parent].push_back(pid);
        unplaced = 0;
        for (const pid_t top : children[servicePid]) {
            int rootSide = 0;
            uid_t whose = tasks[top].uid != 0 ? tasks[top].uid : uid_t(-1);
            std::vector<pid_t> todo{top};
            while (!todo.empty()) {
                const pid_t p = todo.back();
                todo.pop_back();
                const Task& t = tasks[p];
                if (t.inAttempt != uid_t(-1)) {
                    byUser[t.inAttempt].hers += t.threads;
                    whose = t.inAttempt;
                } else {
                    rootSide += t.threads;
                }
                for (const pid_t c : children[p])
                    todo.push_back(c);
            }
            if (whose == uid_t(-1)) {
                unplaced += rootSide;
                continue;
            }
            Count& c = byUser[whose];
            c.root += rootSide;
            if (tasks[top].uid != 0)
                ++c.writers;
            else
                c.rootMost = std::max(c.rootMost, rootSide);
        }
        for (auto& [u, c] : byUser)
            c.folders = foldersOf(u);
    };
    // Counted until two counts a moment apart agree (a count taken while a start or an end is
    // under way may see a program whose folder is not there yet, or no longer).
    std::map<uid_t, Count> byUser;
    int unplaced = 0;
    for (int tries = 0; tries < 20; ++tries) {
        std::map<uid_t, Count> a, b;
        int ua = 0, ub = 0;
        count(a, ua);
        QThread::msleep(200);
        count(b, ub);
        byUser = b;
        unplaced = ub;
        const auto same = [&] {
            for (const auto& [u, c] : b)
                if (a[u].hers != c.hers || a[u].root != c.root || a[u].folders != c.folders)
                    return false;
            return ua == ub && a.size() == b.size();
        };
        if (same())
            break;
    }
    const qint64 countedMs = clock.elapsed();
    int all = unplaced, live = 0;
    for (size_t i = 0; i < few.size(); ++i) {
        const User& u = few[i].first;
        const Count& c = byUser[u.uid];
        SCOPED_TRACE(u.uid);
        std::fprintf(stderr, "counted: user %u: %d attempts running, %d told; %d tasks of hers in them, %d of root's programs "
                             "for them (at most %d for one, %d log writers)\n",
                     unsigned(u.uid), c.folders, told(i), c.hers, c.root, c.rootMost, c.writers);
        // Her agent and its process in each.
        EXPECT_EQ(c.hers, 2 * c.folders);
        EXPECT_GT(c.folders, 0);
        // Root's programs for her attempts are within what their folders reserve.
        EXPECT_LE(c.root, bounds.reserve * c.folders) << "root's programs for her attempts passed their reserve";
        EXPECT_LE(c.hers + c.root, bounds.user) << "her attempts passed her total";
        all += c.hers + c.root;
        live += c.folders;
    }
    QFile serviceStatus(QStringLiteral("/proc/%1/status").arg(servicePid));
    const QByteArray serviceText = serviceStatus.open(QIODevice::ReadOnly) ? serviceStatus.readAll() : QByteArray();
    const qsizetype threadsAt = serviceText.indexOf("\nThreads:\t");
    std::fprintf(stderr, "counted: %d tasks for %d running attempts of 160 (%d of no attempt's), the service's own threads %s, "
                         "tried in %lld ms, counted at %lld ms\n",
                 all, live, unplaced,
                 threadsAt < 0 ? "?" : serviceText.mid(threadsAt + 10, serviceText.indexOf('\n', threadsAt + 1) - threadsAt - 10).constData(),
                 static_cast<long long>(triedMs), static_cast<long long>(countedMs));
    EXPECT_EQ(unplaced, 0) << "programs of the service's that are no running attempt's";
    EXPECT_LE(all, bounds.service) << "the attempts passed the service's total";
    // Counted while they were all still running (her agent's deadline is 30 s).
    EXPECT_LT(countedMs - triedMs, 20000);

    // Another user's attempt beside them connects with her key on her token.
    {
        Client hers(socket, honest, group);
        ASSERT_FALSE(hers.expect({"ready"}).isEmpty());
        hers.send({"pin", kUserPin});
        hers.send({"create"});
        const QString herId = hers.expect({"create"}).section(QLatin1Char('\t'), 1);
        hers.send({"setConfig", herId, honestHome + QStringLiteral("/honest.ovpn")});
        hers.send({"setLog", herId, honestHome + QStringLiteral("/connection.log")});
        hers.send({"connect", herId});
        EXPECT_FALSE(hers.expect({"signal", "connected", herId}, 30000).isEmpty())
            << hers.lines().join('\n').toStdString() << "\n" << read(QStringLiteral("service.out")).constData();
        hers.send({"disconnect", herId});
        EXPECT_FALSE(hers.expect({"signal", "disconnected", herId}).isEmpty());
    }
    clients.clear();
    service.terminate();
    EXPECT_TRUE(service.waitForFinished(15000));
    EXPECT_TRUE(waitUntil([&] { return QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); }, 10000))
        << QDir(attempts).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(' ').toStdString();
    root.stop();
    EXPECT_EQ(root.refused(), 0) << "root could not start a process";
    EXPECT_GE(root.started(), int(clock.elapsed() / 1000) - 2) << "root's processes were held up";
}

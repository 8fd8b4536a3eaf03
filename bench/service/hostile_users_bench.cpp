// Another user's calls and starts beside hostile users, timed on two service programs at the
// same time: one that the hostile users load and one that nobody else uses. Whatever else the
// machine does meanwhile it does to both, so the ratios of her figures on the two are what is
// measured, printed with the machine's load beside them:
//   - twelve users each storing a configuration and a log on 80 ids of hers, round after round
//     (more ids than the connections one user may have);
//   - six users whose `ca` lies on a FUSE mount that answers a read after 9.5 s and six whose
//     configurations name `ca` 20 000 times, each keeping 8 starts going.
// Bob's round trips' p50 and Alice's starts' p99 beside them stay within 3 times the quiet
// ones. The starts are another user's than the calls: Bob's round trip (disconnectAll) would
// end his own start where it stands, timing the call again instead of the start.
// ORVANE_HOSTILE_SECONDS sets how long they are timed in each (40 s unless set).
#include "service_users.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;
using svcusers::RoundTrips;
using svcusers::User;

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

class HostileUsers : public svcusers::Fixture {
protected:
    void TearDown() override
    {
        loaders.clear();
        if (fuse.state() != QProcess::NotRunning) {
            fuse.kill();
            fuse.waitForFinished(5000);
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), fuseAt});
        }
        fakevpn::stopProcess(quiet);
        svcusers::Fixture::TearDown();
    }

    // A second service program in the same namespace, on a socket and with a log of its own.
    void startQuiet()
    {
        quietSocket = path(QStringLiteral("quiet/tessaly.sock"));
        QDir().mkpath(path(QStringLiteral("quiet-log")));
        quiet.setProcessChannelMode(QProcess::MergedChannels);
        quiet.setStandardOutputFile(path(QStringLiteral("quiet.out")));
        QStringList args = ns->exec();
        args << program
             << QStringList{"--backend", "standard", "--socket", quietSocket, "--group", svcusers::kGroup, "--log-dir",
                            path(QStringLiteral("quiet-log"))};
        quiet.start(args.takeFirst(), args);
        ASSERT_TRUE(quiet.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(quietSocket); }, 15000)) << read(QStringLiteral("quiet.out")).constData();
    }

    // A configuration of `user`'s in `folder` with `text`, and the file named `name` beside it.
    QString write(const QString& folder, const QString& name, const QByteArray& text, User user)
    {
        const QString file = folder + QLatin1Char('/') + name;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(text), text.size());
        f.close();
        EXPECT_EQ(::chown(QFile::encodeName(file).constData(), user.uid, user.gid), 0);
        return file;
    }

    // A client of the user called `name` on the loaded service, ready.
    Client& loader(const QString& name, User user)
    {
        loaders.push_back(std::make_unique<Client>(socket, user, group));
        EXPECT_FALSE(loaders.back()->expect({"ready"}).isEmpty()) << name.toStdString();
        return *loaders.back();
    }

    struct Figures {
        RoundTrips calls, starts;
    };
    // Bob's round trips and Alice's starts (each refused once read, after the self-test) on
    // both services at once for `seconds`: the loaded one's first. Her pause between starts
    // keeps her within her readers of a minute (a start's log and configuration are two).
    std::pair<Figures, Figures> callsAndStartsOnBoth(int seconds)
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (const QString* at : {&socket, &quietSocket})
            for (const User* u : {&bob, &alice}) {
                clients.push_back(std::make_unique<Client>(*at, *u, group));
                EXPECT_FALSE(clients.back()->expect({"ready"}).isEmpty());
            }
        const QString config = write(aliceHome, QStringLiteral("refused.ovpn"), "client\nup /bin/sh\n", alice);
        const QString secs = QString::number(seconds);
        for (int s = 0; s < 2; ++s) {
            clients[std::size_t(2 * s)]->send({"roundtrips", secs});
            clients[std::size_t(2 * s + 1)]->send({"cycle", secs, config, aliceHome + QStringLiteral("/refused%1.log").arg(s), "450"});
        }
        std::pair<Figures, Figures> out;
        for (int s = 0; s < 2; ++s) {
            Figures& f = s == 0 ? out.first : out.second;
            f.calls = svcusers::roundTrips(clients[std::size_t(2 * s)]->expect({"roundtrips"}, (seconds + 60) * 1000));
            f.starts = svcusers::roundTrips(clients[std::size_t(2 * s + 1)]->expect({"cycle"}, (seconds + 60) * 1000));
            EXPECT_TRUE(f.calls.ok && f.starts.ok) << clients[std::size_t(2 * s)]->lines().join('\n').toStdString()
                                                   << clients[std::size_t(2 * s + 1)]->lines().join('\n').toStdString();
        }
        return out;
    }

    // Prints the figures and holds the ratios to 3.
    void judge(const std::string& what, const std::pair<Figures, Figures>& f, double loadBefore)
    {
        const auto& [loaded, calm] = f;
        const double calls = calm.calls.p50 > 0 ? double(loaded.calls.p50) / double(calm.calls.p50) : 0;
        const double starts = calm.starts.p99 > 0 ? double(loaded.starts.p99) / double(calm.starts.p99) : 0;
        std::cout << "[ " << what << " ] load " << loadBefore << " -> " << loadAverage() << " on "
                  << QThread::idealThreadCount() << " cores\n  her calls beside them: " << loaded.calls.figures
                  << "\n  her calls quiet:        " << calm.calls.figures
                  << "\n  her starts beside them: " << loaded.starts.figures
                  << "\n  her starts quiet:       " << calm.starts.figures << "\n  calls p50 x" << calls
                  << ", starts p99 x" << starts << std::endl;
        EXPECT_GE(loaded.starts.count, 5) << loaded.starts.figures;
        EXPECT_GE(calm.starts.count, 5) << calm.starts.figures;
        EXPECT_LE(calls, 3.0) << what;
        EXPECT_LE(starts, 3.0) << what;
    }

    int seconds() const
    {
        const int s = qEnvironmentVariableIntValue("ORVANE_HOSTILE_SECONDS");
        return s > 0 ? s : 40;
    }

    QProcess quiet, fuse;
    QString quietSocket, fuseAt;
    std::vector<std::unique_ptr<Client>> loaders;
};

} // namespace

TEST_F(HostileUsers, SettingsOnManyIdsSlowNoOtherUser)
{
    constexpr int kUsers = 12;
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_NO_FATAL_FAILURE(startQuiet());
    const int measured = seconds();
    for (int i = 0; i < kUsers; ++i) {
        const QString name = QStringLiteral("orvt-hc%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const auto user = svcusers::ensureUser(name);
        ASSERT_TRUE(user) << "cannot make the user " << name.toStdString();
        loader(name, *user).send({"settings", "80", QString::number(measured + 8)});
    }
    waitUntil([] { return false; }, 3000); // all of them at work
    const double load = loadAverage();
    const auto figures = callsAndStartsOnBoth(measured);
    for (auto& l : loaders)
        EXPECT_FALSE(l->expect({"settings"}, 60000).endsWith(QLatin1String("timeout"))) << l->lines().join('\n').toStdString();
    judge("beside 12 users storing settings on 80 ids each", figures, load);
    EXPECT_EQ(service.state(), QProcess::Running);
}

TEST_F(HostileUsers, LateFilesAndRepeatedNamesSlowNoOtherUser)
{
#ifndef ORVANE_SILENT_FUSE
    GTEST_SKIP() << "built without libfuse3 (libfuse3-dev)";
#else
    if (!QFile::exists(QStringLiteral("/dev/fuse")))
        GTEST_SKIP() << "needs /dev/fuse";
    constexpr int kUsers = 6, kStartsEach = 8;
    // One mount serves every user her own files (uid "any"), each read answered after 9.5 s.
    fuseAt = path(QStringLiteral("late"));
    QDir().mkpath(fuseAt);
    ::chmod(QFile::encodeName(fuseAt).constData(), 0755);
    fuse.setProcessChannelMode(QProcess::MergedChannels);
    fuse.start(QStringLiteral(ORVANE_SILENT_FUSE), {fuseAt, QStringLiteral("any"), QStringLiteral("late"), QStringLiteral("9500")});
    ASSERT_TRUE(fuse.waitForStarted());
    if (!svcusers::waitMounted(fuse, fuseAt))
        GTEST_SKIP() << "cannot mount a FUSE file system here: " << fuse.readAll().constData();
    ASSERT_NO_FATAL_FAILURE(startService());
    ASSERT_NO_FATAL_FAILURE(startQuiet());
    const int measured = seconds();

    QByteArray repeated = "client\nremote 127.0.0.1 9\n";
    for (int i = 0; i < 20000; ++i)
        repeated += "ca ca.crt\n";
    repeated += "up /bin/sh\n"; // refused once every name is read
    const QByteArray certificate = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    for (int i = 0; i < 2 * kUsers; ++i) {
        const bool late = i < kUsers;
        const QString name = QStringLiteral("orvt-h%1%2").arg(late ? "f" : "n").arg(i % kUsers + 1, 2, 10, QLatin1Char('0'));
        const auto user = svcusers::ensureUser(name);
        ASSERT_TRUE(user) << "cannot make the user " << name.toStdString();
        const QString folder = home(name, *user);
        QString config;
        if (late) {
            config = write(folder, QStringLiteral("late.ovpn"),
                           "client\nremote 127.0.0.1 9\nca " + QFile::encodeName(fuseAt) + "/stuck.crt\n", *user);
        } else {
            config = write(folder, QStringLiteral("repeated.ovpn"), repeated, *user);
            write(folder, QStringLiteral("ca.crt"), certificate, *user);
        }
        for (int k = 0; k < kStartsEach; ++k)
            loader(name, *user).send({"cycle", QString::number(measured + 15), config, folder + QStringLiteral("/load%1.log").arg(k)});
    }
    waitUntil([] { return false; }, 5000); // every start of theirs under way, the late reads waiting
    const double load = loadAverage();
    const auto figures = callsAndStartsOnBoth(measured);
    judge("beside 6 users' late ca files and 6 users' 20 000 ca names, 8 starts each", figures, load);
    EXPECT_EQ(service.state(), QProcess::Running);
    loaders.clear();
#endif
}

#include "vpn_service.h"

#include "management_interface.h"

#include "append_file.h"
#include "as_user.h"
#include "crashdumphandler.h"
#include "leftovers.h"
#include "ro_local/ro_local.h"
#include "service_log.h"
#include "service_paths.h"
#include "tap_driver.h"
#include "tessaly.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRemoteObjectHost>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// How long the service's end waits for the attempts it stops to end and be told.
constexpr int kStopWaitMs = 5000;
} // namespace

OrvaneVpnService::OrvaneVpnService(int& argc, char** argv) : svc::Service(argc, argv)
{
    const QStringList extra = extraArguments();
    setUsage(QStringLiteral(
        "Usage: OrvaneVPNSvc [--backend systemd|standard] [--terminal] [--socket PATH] [--group NAME] [--log-dir DIR]"));
    for (int i = 0; i < extra.size(); ++i) {
        QString* value = extra[i] == QLatin1String("--socket")    ? &m_socketPath
                         : extra[i] == QLatin1String("--group")   ? &m_groupName
                         : extra[i] == QLatin1String("--log-dir") ? &m_logFolder
                                                                  : nullptr;
        if (!value) {
            refuseCommandLine(QStringLiteral("Unknown argument \"%1\"").arg(extra[i]));
            break;
        }
        // An empty word names no path or group.
        if (i + 1 >= extra.size() || extra[i + 1].isEmpty()) {
            refuseCommandLine(QStringLiteral("%1 needs a value").arg(extra[i]));
            break;
        }
        *value = extra[++i];
    }
}

OrvaneVpnService::~OrvaneVpnService()
{
    // The hosts go first, then the controllers with every connection they still hold.
    m_server.reset();
    for (auto& [uid, view] : m_views)
        view.host.reset();
    m_views.clear();
    // Removed connections do not wait for their programs; the service's end does.
    ManagementInterface::endRemovedPrograms();
}

QRemoteObjectHostBase* OrvaneVpnService::hostFor(uid_t uid)
{
    auto it = m_views.find(uid);
    if (it != m_views.end() && it->second.host)
        return it->second.host.get();
    if (it == m_views.end()) {
        UserView view;
        view.controller = std::make_unique<Tessaly>(m_registry, uid, m_work);
        view.controller->setAnswersLater(true);
        view.controller->setCrashPathHandler([](const QString& path, uid_t caller) {
            // A dump of the service holds every user's secrets in transit: it stays in the
            // service's own folder unless root names another folder of root's.
            if (caller != 0) {
                qWarning().noquote() << QStringLiteral("Crash dumps of the service stay in %1; uid %2 asked for %3")
                                            .arg(CrashDumpHandler::instance()->dumpPath())
                                            .arg(caller)
                                            .arg(path);
                return;
            }
            // The name may lead onto a user's mount that never answers: a child of root's walks
            // it and this thread never waits for it. Only a folder on a path no one but root
            // may change, on no FUSE file system, is opened here, and only that very folder kept.
            prepareRootFolder(path, std::chrono::steady_clock::now() + kUserReadTime,
                              [path](std::optional<FolderIdentity> folder, const QString& said) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), [path, folder, said] {
                    QString why = said;
                    int fd = -1;
                    if (folder) {
                        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                        struct stat st {};
                        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != folder->device || st.st_ino != folder->inode)) {
                            ::close(fd);
                            fd = -1;
                            why = QStringLiteral("it changed while it was looked at");
                        }
                    }
                    // A folder that cannot be used leaves the one in use as it is.
                    if (fd < 0 || !CrashDumpHandler::instance()->useFolder(path, fd))
                        qWarning().noquote() << QStringLiteral("Crash-dump folder refused: %1%2")
                                                    .arg(path, why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
                    else
                        qInfo().noquote() << QStringLiteral("Crash dumps of the service go to %1").arg(path);
                }, Qt::QueuedConnection);
            });
        });
        it = m_views.emplace(uid, std::move(view)).first;
    }
    // The controller (and the user's connections) outlive the host: a host is made anew when
    // the user comes back after all their links had closed.
    auto host = std::make_unique<QRemoteObjectHost>();
    if (!host->setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":tessaly-%1").arg(uid)),
                          QRemoteObjectHost::AllowExternalRegistration))
        return nullptr;
    if (!host->enableRemoting(it->second.controller.get())) {
        qCritical("Failed to set host url for remoteobject");
        return nullptr;
    }
    it->second.host = std::move(host);
    it->second.controller->userBack();
    return it->second.host.get();
}

void OrvaneVpnService::dropIdleHost(uid_t uid)
{
    // What Qt keeps of every closed link lives as long as the host: a host without open links
    // goes, and the devices it held with it.
    if (!m_server || m_server->openLinks(uid) > 0)
        return;
    const auto it = m_views.find(uid);
    if (it == m_views.end() || !it->second.host)
        return;
    it->second.host->disableRemoting(it->second.controller.get());
    it->second.host.reset();
    m_server->releaseClosed(uid);
    // No one is left to hear what her queued starts and checks would tell.
    it->second.controller->dropQueuedWork();
    it->second.controller->forgetIdleConnections();
}

void OrvaneVpnService::prepareLogging(const QString& programFolder)
{
    // A service started beside another (a test's, a second run's) logs into a folder of its own.
    setServiceLogFolder(m_logFolder.isEmpty() ? programFolder : QFileInfo(m_logFolder).absoluteFilePath());
    qInstallMessageHandler(ServiceLogHandler);
}

bool OrvaneVpnService::admits(uid_t uid) const
{
    if (uid == 0 || uid == ::geteuid())
        return true;
    if (!m_haveGroup)
        return false;
    // Membership as the user database says, supplementary groups included.
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int count = 64;
    std::vector<gid_t> groups(count);
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(count);
    for (gid_t g : groups)
        if (g == m_gid)
            return true;
    return false;
}

bool OrvaneVpnService::prepareSocketFolder(const QString& folder)
{
    // Only a folder the service makes is given its group and mode. One that stands there already
    // (the system's, such as /run; one systemd or a script made; one an earlier run made) is used
    // as it stands, the socket's own mode and group admitting whom they may: none of it changes.
    const QByteArray path = QFile::encodeName(folder);
    const bool made = ::mkdir(path.constData(), 0700) == 0;
    if (!made && errno != EEXIST) {
        qCritical().noquote() << QStringLiteral("Cannot create the socket folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    QString refused;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        refused = QStringLiteral("it cannot be opened as a folder: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    else if (st.st_uid != ::geteuid())
        refused = QStringLiteral("it belongs to uid %1, not to the service's user").arg(st.st_uid);
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refused = QStringLiteral("others may write in it (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (!refused.isEmpty()) {
        qCritical().noquote() << QStringLiteral("The socket folder %1 is not a folder of the service's own: %2").arg(folder, refused);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ready = true;
    if (made) {
        // Made closed, then opened to the group (whatever the umask): members enter it, no one else.
        ready = (!m_haveGroup || ::fchown(fd, ::geteuid(), m_gid) == 0) && ::fchmod(fd, 0750) == 0;
        if (!ready)
            qCritical().noquote() << QStringLiteral("Cannot give the socket folder %1 its group and mode: %2")
                                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    } else if (m_haveGroup && (st.st_mode & S_IXOTH) == 0 && (st.st_gid != m_gid || (st.st_mode & S_IXGRP) == 0)) {
        qWarning().noquote() << QStringLiteral("The socket folder %1 (mode %2, group %3) is used as it stands: members of "
                                               "the group %4 cannot enter it")
                                    .arg(folder)
                                    .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                                    .arg(st.st_gid)
                                    .arg(m_groupName);
    }
    ::close(fd);
    return ready;
}

svc::CommandResult OrvaneVpnService::onStart()
{
    // A name from the working folder is that folder's (Qt would take it as one in the temporary folder).
    if (!m_socketPath.startsWith(QLatin1Char('/')))
        m_socketPath = QDir::currentPath() + QLatin1Char('/') + m_socketPath;
    // Whoever else may change a folder of the socket's path could put the service's socket (and
    // the folder it makes) where she likes: nothing is looked for or made there.
    QString refused;
    m_socketFolder = servicepaths::socketFolder(m_socketPath, &refused);
    if (m_socketFolder.isEmpty()) {
        qCritical().noquote() << refused;
        return svc::CommandResult::Failed;
    }
    if (const struct group* g = ::getgrnam(m_groupName.toLocal8Bit().constData())) {
        m_gid = g->gr_gid;
        m_haveGroup = true;
    } else {
        qWarning().noquote() << QStringLiteral("Group %1 does not exist: only root can use the service").arg(m_groupName);
    }

    {
        // A service already answering on the socket keeps it.
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500)) {
            // The host's own line alone would not say why: the socket is named, and who holds it.
            qCritical().noquote() << QStringLiteral("A service already answers on the socket %1: this one does not start "
                                                    "beside it (stop that one first)")
                                         .arg(m_socketPath);
            qCritical("Failed to set host url fro remoteobject");
            return svc::CommandResult::Failed;
        }
    }
    // VPN programs of a run that crashed would hold tunnels no one owns.
    if (const int left = leftovers::endLeftovers(servicepaths::vpnProgramPath()))
        qWarning().noquote() << QStringLiteral("Ended %1 VPN program(s) a previous run left behind").arg(left);
    leftovers::prepareAttemptTree();
    // Adapters made for users as a run ended, whose ids never reached them, are removed before
    // that run's notes go; this run notes its own.
    TapDriver::instance()->setJournal(servicepaths::privateDir());
    if (const int removed = TapDriver::reconcile(TapDriver::instance()->tool()))
        qWarning().noquote() << QStringLiteral("Removed %1 adapter(s) whose ids never reached their users").arg(removed);
    // Checked configurations a killed run left behind hold users' keys.
    servicepaths::clearPrivateDir();
    if (const QString dumps = servicepaths::crashDir(); dumps.isEmpty() || !CrashDumpHandler::instance()->setDumpPath(dumps))
        qWarning("No folder for crash dumps: a crash writes none");
    // A writer program its users may read would be theirs to trace once it is run (execve makes
    // it dumpable): then the writer children write themselves, untraceable as they were forked.
    const QString writer = servicepaths::programDir() + QStringLiteral("/orvane_log_writer");
    struct stat writerStat {};
    if (::stat(QFile::encodeName(writer).constData(), &writerStat) == 0 && (writerStat.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        qWarning().noquote() << QStringLiteral("%1 is readable by others (mode %2, install it with 0711): logs are "
                                               "written without it")
                                    .arg(writer)
                                    .arg(writerStat.st_mode & 07777, 4, 8, QLatin1Char('0'));
        setLogWriterProgram(QString());
    } else {
        setLogWriterProgram(writer);
    }
    // Likewise the VPN program, which runs her token agent: it refuses to start one from a file
    // she may read, and each such attempt ends with that reason.
    struct stat vpnStat {};
    if (::stat(QFile::encodeName(servicepaths::vpnProgramPath()).constData(), &vpnStat) == 0 &&
        (vpnStat.st_mode & (S_IRGRP | S_IROTH)) != 0)
        qWarning().noquote() << QStringLiteral("%1 is readable by others (mode %2, install it with 0711): no key on a "
                                               "token is used through it")
                                    .arg(servicepaths::vpnProgramPath())
                                    .arg(vpnStat.st_mode & 07777, 4, 8, QLatin1Char('0'));
    m_registry = std::make_shared<ConnectionRegistry>();
    m_registry->unguessable = true; // a user learns no other user's ids
    m_work = UserWork::create();
    m_server = std::make_unique<rolocal::LocalHostServer>(
        [this](const peercred::Credentials& peer) { return hostFor(peer.uid); },
        [this](uid_t uid, gid_t) { return admits(uid); });
    // Calls reach the controllers only with the arguments their slots take.
    m_server->checkPackets(rolocal::interfaceOf(TessalyInterfaceSource::staticMetaObject, QStringLiteral("TessalyInterface")));
    m_server->setLinksPerUser(kLinksPerUser);
    // `disconnectAll` answers once the caller's connections have ended, and the calls that take
    // time once their work has run on the caller's queue, without holding up anyone's calls
    // meanwhile.
    const QMetaObject& iface = TessalyInterfaceSource::staticMetaObject;
    const int disconnectAll = rolocal::slotIndex(iface, "disconnectAll");
    m_server->setReplyGate(
        [this, disconnectAll](uid_t uid, int method, rolocal::ReplyRelease release, QObject* link) {
            const auto it = m_views.find(uid);
            if (it == m_views.end())
                return false;
            Tessaly& controller = *it->second.controller;
            if (method == disconnectAll)
                return controller.holdUntilStopped([release] { release(QVariant()); }, link);
            return controller.holdReply([release](const QVariant& result) { return release(result); }, link);
        },
        {disconnectAll, rolocal::slotIndex(iface, "checkCorrectness"), rolocal::slotIndex(iface, "installTapAdapter"),
         rolocal::slotIndex(iface, "removeTapAdapter")});
    // Not from inside the socket's own signal: the host is dropped once that has returned.
    QObject::connect(m_server.get(), &rolocal::LocalHostServer::lastLinkClosed, this,
                     [this](uid_t uid) { dropIdleHost(uid); }, Qt::QueuedConnection);
    // Lines a user's calls cause are rate-limited per user.
    setServiceLogAttribution(rolocal::currentLinkUser);
    if (!prepareSocketFolder(m_socketFolder)) {
        qCritical("Failed to set host url fro remoteobject");
        return svc::CommandResult::Failed;
    }
    // The socket is made with the group's id, so a member never finds it without group access
    // (a later chown left a moment in which members were refused).
    const gid_t ownGid = ::getegid();
    if (m_haveGroup && ::setegid(m_gid) != 0)
        qWarning().noquote() << QStringLiteral("Cannot take the group id %1 for the socket").arg(m_gid);
    const bool listening = m_server->listen(m_socketPath, m_haveGroup);
    if (m_haveGroup && ::getegid() != ownGid && ::setegid(ownGid) != 0) {
        qCritical("Cannot return to the service's own group id");
        return svc::CommandResult::Failed;
    }
    if (!listening) {
        qCritical("Failed to set host url fro remoteobject");
        qCritical().noquote() << QStringLiteral("%1: %2").arg(m_socketPath, m_server->errorString());
        return svc::CommandResult::Failed;
    }
    if (m_haveGroup)
        ::chown(QFile::encodeName(m_socketPath).constData(), ::geteuid(), m_gid);

    qInfo().noquote() << QStringLiteral("Serving on %1").arg(m_socketPath);
    serviceLogStarted();
    return svc::CommandResult::Completed;
}

svc::CommandResult OrvaneVpnService::onStop(int& exitCode)
{
    (void)exitCode;
    // Reads hanging on a user's file end now, and the users' queued work is dropped: the
    // service's end waits for nothing of theirs.
    stopUserWork();
    // Every running attempt is stopped here and its end told to her client before the links
    // close: each start hears its end once, also when the service ends it. Its VPN program is
    // killed a second after it is asked to end; the wait is bounded all the same.
    for (auto& [uid, view] : m_views)
        if (view.controller)
            view.controller->disconnectAll();
    const auto running = [this] {
        for (const auto& [uid, view] : m_views)
            if (view.controller && view.controller->anyRunning())
                return true;
        return false;
    };
    QDeadlineTimer deadline(kStopWaitMs);
    while (running() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents(); // the ends' signals reach the links
    for (auto& [uid, view] : m_views)
        if (view.host)
            view.host->disableRemoting(view.controller.get());
    if (m_server)
        m_server->closeAll(); // clients lose the source at once; the socket file goes too
    return svc::CommandResult::Completed;
}

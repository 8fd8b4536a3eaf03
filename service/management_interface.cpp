#include "management_interface.h"

#include "append_file.h"
#include "as_user.h"
#include "config_check.h"
#include "correctness_check.h"
#include "leftovers.h"
#include "management_protocol.h"
#include "no_room.h"
#include "ovpn_syntax.h"
#include "peer_cred/peer_cred.h"
#include "secret_wipe.h"
#include "service_log.h"
#include "service_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A Unix socket's path must fit sockaddr_un.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un{}.sun_path) - 8; // room for the program's ".vpn"

const QString kOptionsError = QStringLiteral("Options error: ");
// dns_options_verify's line for a server without an address, which it tells with no prefix.
const QString kDnsServerUnaddressed = QStringLiteral("ERROR: dns server ");

// The option an openvpn line names ("--dns server -1: ...", "dns server 1 does not ...", and
// the route options' own "route parameter ...", "client-nat: bad network: ..."), empty when it
// names none.
QString pushedOption(const QString& words)
{
    static const QRegularExpression named(QStringLiteral("(?:^|\\s)--([a-z][a-z0-9-]*)"));
    if (const QRegularExpressionMatch m = named.match(words); m.hasMatch())
        return m.captured(1);
    if (words.startsWith(kDnsServerUnaddressed))
        return QStringLiteral("dns");
    static const QRegularExpression leading(QStringLiteral("^([a-z][a-z0-9-]*):? "));
    if (const QRegularExpressionMatch m = leading.match(words);
        m.hasMatch() && ovpnsyntax::openvpnOption(m.captured(1).toStdString()))
        return m.captured(1);
    return QString();
}

const QString kNoClientAuth = QStringLiteral(
    "No client-side authentication method is specified. You must use either --cert/--key, --pkcs12, or "
    "--auth-user-pass");
} // namespace

ManagementInterface::ManagementInterface(QObject* parent)
    : QObject(parent), logOwner(::geteuid()), configOwner(::geteuid()), process(std::make_shared<QProcess>()),
      socket(std::make_shared<QLocalSocket>())
{
    ++s_made;
    ++s_alive;
    QObject::connect(socket.get(), &QLocalSocket::connected, this, &ManagementInterface::socketConnected);
    QObject::connect(socket.get(), &QLocalSocket::disconnected, this, &ManagementInterface::socketDisconnected);
    QObject::connect(socket.get(), &QLocalSocket::readyRead, this, &ManagementInterface::readyRead);
    QObject::connect(socket.get(), &QLocalSocket::errorOccurred, this, &ManagementInterface::socketError);
    m_attemptTimer.setSingleShot(true);
    m_killTimer.setSingleShot(true);
    m_endTimer.setSingleShot(true);
    QObject::connect(&m_endTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Ending && process->state() != QProcess::NotRunning)
            process->kill();
    });
    // Whatever ends a run with a word to the client: a run that ends without one is explained.
    const auto told = [this] { m_endTold = true; };
    QObject::connect(this, &ManagementInterface::fatalErrorOccured, this, told);
    QObject::connect(this, &ManagementInterface::errorOccured, this, told);
    QObject::connect(this, &ManagementInterface::noClientSideAuthSpecified, this, told);
    QObject::connect(this, &ManagementInterface::correctnessCheckFailed, this, told);
    QObject::connect(this, &ManagementInterface::errorPinLocked, this, told);
    QObject::connect(this, &ManagementInterface::errorBadCertificate, this, told);
    QObject::connect(this, &ManagementInterface::tryingToConnectWithCSR, this, told);
    QObject::connect(this, &ManagementInterface::errorConnectedWithError, this, told);
    QObject::connect(&m_killTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Stopping && process->state() != QProcess::NotRunning) {
            qWarning("VPN program of connection %lld did not end in time: killed", id);
            process->kill();
        }
    });
    QObject::connect(&m_attemptTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Connecting)
            connectAttemptFailed();
    });
    QObject::connect(process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        qCritical().noquote() << "Error occurred during run server subprocess: " + process->errorString();
    });
    QObject::connect(process.get(), &QProcess::started, this, [] {});
    // The run's mark lets a later start find VPN programs this run left behind.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(leftovers::kRunVariable), QString::fromLatin1(leftovers::runMark()));
    process->setProcessEnvironment(environment);
    // The VPN program ends with the service, even when the service is killed. It inherits the
    // write end of the attempt's pipe.
    const pid_t service = ::getpid();
    process->setChildProcessModifier([this, service] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != service) // the service died before the signal was asked for
            ::_exit(1);
        if (m_attemptWrite >= 0 && ::fcntl(m_attemptWrite, F_SETFD, 0) != 0)
            ::_exit(1);
    });
    m_attemptGuard.setSingleShot(true);
    QObject::connect(&m_attemptGuard, &QTimer::timeout, this, [this] {
        qWarning("Connection %lld: a process of its attempt still runs; its end is told all the same", id);
        attemptGone();
    });
    QObject::connect(process.get(), &QProcess::finished, this, &ManagementInterface::processFinished);
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, this,
                     &ManagementInterface::readProcessAllOutput);
    QObject::connect(process.get(), &QProcess::readyReadStandardError, this,
                     &ManagementInterface::readProcessAllOutput);
}

ManagementInterface::~ManagementInterface()
{
    --s_alive;
    closeAttemptPipe();
    process->disconnect(this);
    socket->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        // Give the VPN program its orderly exit (routes, exit notice), kill it a second later,
        // and free it once it has ended: the controller does not wait for it.
        const std::shared_ptr<QProcess> running = process;
        auto& ending = endingPrograms();
        std::erase_if(ending, [](const std::weak_ptr<QProcess>& p) { return p.expired(); });
        ending.push_back(running);
        auto* reaper = new QObject;
        QObject::connect(running.get(), &QProcess::finished, reaper,
                         [reaper, running, folder = m_runFolder] { reaper->deleteLater(); });
        QTimer::singleShot(1000, reaper, [running] { running->kill(); });
        running->terminate();
    }
    closeLog();
    if (m_checkedUsed)
        *m_checkedUsed -= m_checkedSize;
}

ManagementInterface::CheckedCopy::~CheckedCopy()
{
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

std::shared_ptr<ManagementInterface::CheckedCopy> ManagementInterface::writeCheckedCopy(const QByteArray& text)
{
    const QString folder = servicepaths::privateDir();
    if (folder.isEmpty())
        return nullptr;
    QByteArray name = QFile::encodeName(
        folder + QStringLiteral("/tessaly-config-%1-XXXXXX.ovpn")
                     .arg(QString::fromLatin1(leftovers::runMark()).replace(QLatin1Char(':'), QLatin1Char('_'))));
    const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC); // mode 0600
    if (fd < 0)
        return nullptr;
    auto copy = std::make_shared<CheckedCopy>();
    copy->path = QFile::decodeName(name);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool closed = ::close(fd) == 0;
    return done == text.size() && closed ? copy : nullptr;
}

bool ManagementInterface::writeKept(const QString& folder, const std::vector<ConfigCheck::Kept>& kept)
{
    for (const ConfigCheck::Kept& k : kept) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + k.name);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        qsizetype done = 0;
        while (done < k.bytes.size()) {
            const ssize_t n = ::write(fd, k.bytes.constData() + done, size_t(k.bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        if (::close(fd) != 0 || done != k.bytes.size())
            return false;
    }
    return true;
}

void ManagementInterface::dropCheckedConfig()
{
    m_checkedConfig.reset();
    if (m_checkedUsed)
        *m_checkedUsed -= m_checkedSize;
    m_checkedSize = 0;
}

std::atomic<quint64> ManagementInterface::s_made{0};
std::atomic<quint64> ManagementInterface::s_alive{0};

std::vector<std::weak_ptr<QProcess>>& ManagementInterface::endingPrograms()
{
    static std::vector<std::weak_ptr<QProcess>> programs;
    return programs;
}

void ManagementInterface::endRemovedPrograms()
{
    for (const auto& weak : std::exchange(endingPrograms(), {})) {
        const auto program = weak.lock();
        if (!program || program->state() == QProcess::NotRunning)
            continue;
        if (!program->waitForFinished(1000)) {
            program->kill();
            program->waitForFinished(1000);
        }
    }
    // The logs' writers write the last lines of the closed logs meanwhile; a stop leaves them a
    // second in all, then kills them.
    endLogWriters(std::chrono::milliseconds(1500));
}

// ---- settings -------------------------------------------------------------------------------

bool ManagementInterface::verbosityAccepted(const QString& mode, qint64 id)
{
    if (mode != QLatin1String("4") && mode != QLatin1String("6")) {
        qWarning().noquote() << QStringLiteral("Refused verbosity \"%1\" for connection %2").arg(mode).arg(id);
        return false;
    }
    return true;
}

bool ManagementInterface::setVerboseMode(const QString& mode)
{
    if (!verbosityAccepted(mode, id))
        return false;
    m_verbosity = mode;
    return true;
}

void ManagementInterface::setProxy(const QString& h, int p, bool needsAuth)
{
    proxyHost = h;
    proxyPort = p;
    proxyNeedsAuth = needsAuth;
}

void ManagementInterface::disableProxy()
{
    proxyHost.clear();
    proxyPort = 0;
}

void ManagementInterface::setProxyUsage(bool allowed)
{
    proxyAllowed = allowed;
}

void ManagementInterface::setRedirectGateway(bool redirect)
{
    redirectGateway = redirect;
}

void ManagementInterface::setDNSUsage(bool use)
{
    dnsUsage = use;
}

void ManagementInterface::setConnectBudget(int waits, int waitMs)
{
    m_connectWaits = waits;
    m_connectWaitMs = waitMs;
}

QStringList ManagementInterface::arguments() const
{
    QStringList args{QStringLiteral("--config"),
                     runConfiguration(),
                     QStringLiteral("--management"),
                     managementSocket(),
                     QStringLiteral("unix"),
                     QStringLiteral("--management-query-passwords"),
                     QStringLiteral("--management-query-remote"),
                     QStringLiteral("--management-hold"),
                     QStringLiteral("--management-signal"),
                     QStringLiteral("--management-forget-disconnect"),
                     QStringLiteral("--auth-retry"),
                     QStringLiteral("interact"),
                     QStringLiteral("--lport"),
                     QStringLiteral("0"),
                     QStringLiteral("--verb"),
                     m_verbosity};
    if (selfOCSPCheck)
        args << QStringLiteral("--self-ocsp-check");
    if (proxyAllowed && !proxyHost.isEmpty())
        args << QStringLiteral("--http-proxy") << proxyHost << QString::number(proxyPort) << QStringLiteral("stdin")
             << (proxyNeedsAuth ? QStringLiteral("basic") : QStringLiteral("none"));
    if (dnsUsage)
        args << QStringLiteral("--allow-pull-fqdn") << QStringLiteral("--block-outside-dns");
    if (redirectGateway)
        args << QStringLiteral("--redirect-gateway") << QStringLiteral("def1");
    return args;
}

QString ManagementInterface::managementSocket() const
{
    return m_socketPath;
}

QString ManagementInterface::runConfiguration() const
{
    return m_checkedConfig ? m_checkedConfig->path : configPath;
}

// ---- commands -------------------------------------------------------------------------------

void ManagementInterface::sendCommand(const QString& command)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(command.toUtf8());
    socket->flush();
}

void ManagementInterface::sendSecret(const QString& command)
{
    QByteArray bytes = command.toUtf8();
    sendSecret(bytes);
    secret::wipe(bytes);
}

void ManagementInterface::sendSecret(const QByteArray& bytes)
{
    if (socket->state() == QLocalSocket::ConnectedState) {
        // Each of its lines has a reply of openvpn's, which may quote the answer (see maskReply).
        // The command's words that say so are ASCII.
        if (mgmt::openvpnReplies(QByteArrayView(bytes), m_containerKey))
            m_answerReplies += int(bytes.count('\n'));
        // Straight to the kernel when nothing is queued before it, so the socket's own buffer
        // (freed, not wiped) never holds the secret; only a rest the kernel did not take goes
        // through it.
        qsizetype sent = 0;
        if (socket->bytesToWrite() == 0) {
            const ssize_t n = ::send(int(socket->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            sent = n > 0 ? qsizetype(n) : 0;
        }
        if (sent < bytes.size()) {
            socket->write(bytes.constData() + sent, bytes.size() - sent);
            socket->flush();
        }
    }
}

void ManagementInterface::sendCommands(const QStringList& commands)
{
    if (socket->state() != QLocalSocket::ConnectedState)
        return;
    for (const QString& c : commands)
        socket->write(c.toUtf8());
    socket->flush();
}

void ManagementInterface::quit()
{
    sendCommand(QStringLiteral("quit\n"));
}

// ---- start and stop -------------------------------------------------------------------------

void ManagementInterface::refusedForRoom(const QString& what)
{
    const QString error = QStringLiteral("%1: %2").arg(what, noroom::reason());
    qWarning().noquote() << QStringLiteral("uid %1: connection %2: %3").arg(configOwner).arg(id).arg(error);
    emit reported(QString::fromLatin1(reports::kNoRoom), {});
    emit fatalErrorOccured(error);
}

bool ManagementInterface::endedForRoom() const
{
    // The VPN program says so by its exit code: it could not start openvpn or the keeper of its
    // process group.
    return process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::NormalExit &&
           process->exitCode() == noroom::kExitNoRoom;
}

void ManagementInterface::endStart()
{
    closeLog();
    if (process->state() == QProcess::NotRunning)
        m_runFolder.reset();
    m_phase = Phase::Idle;
}

void ManagementInterface::startServer()
{
    if (m_phase == Phase::Stopping) {
        m_startAfterStop = true;
        return;
    }
    // A second connect on a running connection (a double click, or a call that arrives inside
    // one of the waits below) must neither disturb it nor report it as ended.
    if (m_phase != Phase::Idle || process->state() != QProcess::NotRunning) {
        qWarning("Connection %lld is already running; connect ignored", id);
        return;
    }
    m_endOfStartTold = false; // this start's end is told once, whoever ends it
    m_named.clear();
    m_entries.clear();
    m_entryTried = -1;
    m_entryLoaded.clear();
    m_outputEcho = {};
    m_managementEcho = {};
    reportConnectErrors = true;
    if (!queuePreparation())
        return;
    m_phase = Phase::Starting;
    ++m_startGeneration;
    if (socket->state() != QLocalSocket::UnconnectedState) {
        // A leftover of the previous run: its end must not read as the end of this start.
        const QSignalBlocker quiet(socket.get());
        socket->abort();
    }
    closeLog();
    m_logLimit->newAttempt();
    m_stdoutPending.clear();
    m_stderrPending.clear();
    m_lastLines.clear();
    m_endTold = false;
    m_logFailureTold = false;
    m_holds = 0;
    m_holdWaiting = false;
    m_insertionRefused = false;
    m_pulling = false;
    m_pushedTold.clear();
    m_pushedCause.clear();
    m_pushedRestarts = 0;
    m_pinSentFor.clear();
    m_pinQuestion.reset();
    m_keyPasswordAsked = false;
    m_keyPasswordWasAsked = false;
    m_authAsked = false;
    m_proxyAsked = false;
    m_proxyFailureTold = false;
    m_answerReplies = 0;
}

bool ManagementInterface::queuePreparation()
{
    // The self-test and the reading and checking of the configuration take time: they run off
    // the thread that serves every client's calls, on the queue the owner's work waits in.
    if (!m_work)
        m_work = UserWork::create();
    const QString log = logPath, config = configPath;
    const uid_t owners[] = {logOwner, configOwner};
    const qint64 bytes = (log.size() + config.size()) * qsizetype(sizeof(QChar));
    UserWork::Refusal why = UserWork::Refusal::None;
    m_preparation = m_work->submit(
        configOwner, UserWork::Kind::Start, bytes,
        [this, log, config, owners]() -> UserWork::Deliver {
            // The checked text carries the user's keys: wiped once used, or dropped unused.
            std::shared_ptr<Preparation> p(new Preparation, [](Preparation* done) {
                secret::wipe(done->check.text);
                delete done;
            });
            // What the preparation logs counts against its user's share of the service log.
            const ServiceLogUser user(owners[1]);
            // On the serving thread, only while this start still waits for it.
            const auto deliver = [this, p]() -> UserWork::Deliver {
                return [this, p] {
                    m_preparation.reset();
                    if (m_phase == Phase::Starting)
                        continueStart(*p);
                };
            };
            if (userWorkStopped())
                return deliver();
            // The self-test and the opening of the log go at once, and neither holds a worker:
            // the self-test is the service's shared run (its report goes to the log once that is
            // open, within the user's budget), and the log is opened by a child of its owner's,
            // which stays as its writer (the serving thread only sends it lines). The
            // configuration's reads wait holding no worker either.
            // The self-test goes at this worker's priority (a light user's is better) at least.
            errno = 0;
            const int ownNice = ::getpriority(PRIO_PROCESS, 0);
            const int nice = errno == 0 ? ownNice : UserWork::kWorkerNice;
            const ReadDeadline deadline = std::chrono::steady_clock::now() + kUserReadTime;
            const auto check = [=]() -> UserWork::Deliver {
                // A log the file system refuses (a full disk, say) stops the start no more
                // than the check; a log named where it may not be written ends it.
                if ((!p->log && !isStorageError(p->logError)) || p->selfTest != 0 || userWorkStopped())
                    return deliver();
                return checkConfigurationJob(config, owners[1], [=](ConfigCheck check) {
                    const ServiceLogUser user(owners[1]);
                    p->check = std::move(check);
                    // Written here too: a configuration may take megabytes, and the serving
                    // thread only hands the file to the VPN program.
                    if (p->check.error.isEmpty() && !p->check.trusted) {
                        p->checkedSize = p->check.text.size();
                        for (const ConfigCheck::Kept& k : p->check.kept)
                            p->checkedSize += k.bytes.size();
                        p->copy = writeCheckedCopy(p->check.text);
                        secret::wipe(p->check.text);
                    }
                    return deliver();
                })();
            };
            return UserWork::wait([=](UserWork::Resume resume) {
                // The second of the two answers goes on; the counter orders their writes to `p`
                // before the check reads them.
                const auto left = std::make_shared<std::atomic<int>>(2);
                const auto answered = [=] {
                    if (left->fetch_sub(1) == 1)
                        resume(check);
                };
                requestSelfTest(nice, [=](int result, const QByteArray& report) {
                    p->selfTest = result;
                    p->report = report;
                    answered();
                });
                openLogWriterAsUser(owners[0], log, deadline, [=](LogWriterEnd writer, int error, const QString& why) {
                    p->log = std::move(writer);
                    p->logError = error;
                    p->logWhy = why;
                    answered();
                });
            });
        },
        [this] {
            m_preparation.reset();
            qInfo("Start of connection %lld dropped: its user has gone", id);
            endStart();
            tellEnd();
        },
        &why);
    if (m_preparation)
        return true;
    if (why == UserWork::Refusal::NoRoom) {
        refusedForRoom(QStringLiteral("Cannot prepare the connection"));
        tellEnd();
        return false;
    }
    // Her queue is full: this start ends before it began, with its reason, as a start beyond her
    // running connections does (no call of hers is left waiting for its end).
    const UserWork::Limits& limits = m_work->limits();
    const bool names = why == UserWork::Refusal::Bytes;
    const QString bound = QString::number(names ? limits.bytes >> 10 : qint64(limits.starts));
    const QString error =
        names ? QStringLiteral("Too many connections starting: their files' names would pass %1 KiB together").arg(bound)
              : QStringLiteral("Too many connections starting: %1 at most at a time").arg(bound);
    qWarning().noquote() << QStringLiteral("uid %1: connect of %2 refused: %3").arg(configOwner).arg(id).arg(error);
    emit reported(QString::fromLatin1(names ? reports::kStartingNamesTooLong : reports::kTooManyStarting), {bound});
    emit fatalErrorOccured(error);
    tellEnd();
    return false;
}

void ManagementInterface::continueStart(Preparation& prepared)
{
    const quint64 generation = m_startGeneration;
    const int selfTest = prepared.selfTest;
    // What the rest of the start logs (a refused configuration, say) counts as its user's.
    const ServiceLogUser user(configOwner);
    // The log was opened by its owner's writer (a path a user named is never looked at here).
    const int logError = prepared.logError;
    if (prepared.log) {
        m_log = std::make_unique<LogWriter>(std::move(prepared.log), [this](int error) { logNotWritten(error); });
    } else if (logError == kNoRoomError) {
        // Not the log's fault: its writer could not be started.
        refusedForRoom(QStringLiteral("Can not write to log file ") + logPath);
        endStart();
        tellEnd();
        return;
    } else if (logError == kReadQuotaError) {
        // Not the log's fault: her files were read too often of late, and the start ends.
        emit reported(reports::kReadQuota, {logPath, QString::number(kReadersPerMinute)});
        emit fatalErrorOccured(readQuotaRefusal(logPath));
        endStart();
        tellEnd();
        return;
    } else if (!isStorageError(logError)) {
        // A log named where the service may not write it for its user (not a folder of her
        // own, say) is a wrong setting: the start ends, and nothing is written elsewhere.
        emit reported(reports::kLogRefused, {logPath, errorName(logError)});
        emit fatalErrorOccured(QStringLiteral("Can not write to log file ") + logPath +
                               (prepared.logWhy.isEmpty() ? QString() : QStringLiteral(": ") + prepared.logWhy));
        endStart();
        tellEnd();
        return;
    } else {
        // A full disk, say: the tunnel matters more than its log. It starts without one, and
        // the user is told.
        logNotWritten(logError);
    }
    if (!prepared.report.isEmpty())
        writeLog(QString::fromUtf8(prepared.report).trimmed());

    if (selfTest == kCheckNoRoom) {
        refusedForRoom(QStringLiteral("Correctness check could not run"));
        endStart();
        tellEnd();
        return;
    }
    if (selfTest != 0) {
        emit fatalErrorOccured(QStringLiteral("Correctness check failed. Exit code: %1. Connect to support").arg(selfTest));
        endStart();
        tellEnd();
        return;
    }
    // The management sockets go in a folder of this run's own inside the service's root-only
    // folder: no other local user can take the name first or connect to it.
    const QString privateFolder = servicepaths::privateDir();
    m_runFolder = privateFolder.isEmpty()
                      ? nullptr
                      : std::make_shared<QTemporaryDir>(
                            privateFolder + QStringLiteral("/tessaly-run-%1-XXXXXX")
                                                .arg(QString::fromLatin1(leftovers::runMark()).replace(QLatin1Char(':'), QLatin1Char('_'))));
    m_socketPath = m_runFolder && m_runFolder->isValid() ? m_runFolder->filePath(QStringLiteral("m")) : QString();
    if (m_socketPath.isEmpty() || QFile::encodeName(m_socketPath).size() > kMaxSocketPath) {
        m_runFolder.reset();
        emit reported(reports::kManagementSocketFailed, {});
        emit fatalErrorOccured(QStringLiteral("Cannot prepare the management socket for the VPN program"));
        endStart();
        tellEnd();
        return;
    }

    // A checked configuration names no file (they are inline): its program starts in the run's
    // folder, not in a folder of the user's that might never answer as it is entered.
    process->setWorkingDirectory(prepared.check.trusted || !m_runFolder ? QFileInfo(configPath).absolutePath()
                                                                         : m_runFolder->path());
    const QString program = servicepaths::vpnProgramPath();
    if (!QFileInfo::exists(program)) {
        emit errorOccured(QStringLiteral("File does not exist:") + program);
        endStart();
        tellEnd();
        return;
    }
    dropCheckedConfig();
    const ConfigCheck& check = prepared.check;
    if (check.error.isEmpty() && !check.trusted && m_checkedUsed && *m_checkedUsed + prepared.checkedSize > m_checkedLimit) {
        const QString limit = m_checkedLimit >= (1 << 20) ? QStringLiteral("%1 MiB").arg(m_checkedLimit >> 20)
                                                          : QStringLiteral("%1 KiB").arg(m_checkedLimit >> 10);
        const QString error = QStringLiteral("The configurations of this user's connections would hold more than %1 "
                                             "together: end a connection first")
                                  .arg(limit);
        writeLog(error);
        qWarning().noquote() << QStringLiteral("Connection %1: %2").arg(id).arg(error);
        emit fatalErrorOccured(error);
        endStart();
        tellEnd();
        return;
    }
    // A container's password goes to her agent, a key file's to openvpn: each at its bound. Root's
    // own configuration runs unread, as it stands, and openvpn reads the key it names.
    m_containerKey = check.keyReader == ovpnsyntax::KeyReader::Agent;
    m_keyPasswordMost = mgmt::keyPasswordMost(check.keyReader);
    m_staticLogin = check.staticLogin;
    if (check.error.isEmpty() && !check.trusted) {
        // Lives as long as the VPN program may read it again (a restart), and goes when the
        // program has ended.
        m_checkedConfig = prepared.copy;
        if (!m_checkedConfig) {
            emit reported(reports::kConfigurationNotWritten, {});
            emit fatalErrorOccured(QStringLiteral("Cannot prepare the configuration for the VPN program"));
            endStart();
            tellEnd();
            return;
        }
        m_checkedSize = prepared.checkedSize;
        m_named = check.named;
        m_entries = check.entries;
        m_entriesShuffled = check.randomOrder;
        m_entryLoaded.assign(m_entries.size(), false);
        if (m_checkedUsed)
            *m_checkedUsed += m_checkedSize;
    }
    if (!check.error.isEmpty()) {
        writeLog(check.error);
        qCritical().noquote() << check.error;
        // Her line as the check found it: the client names it as the service decided.
        if (check.report.line > 0)
            emit reported(QString::fromLatin1(reports::kRefusalLine), {QString::number(check.report.line)});
        emit reported(check.report.kind, check.report.args);
        emit fatalErrorOccured(check.error);
        endStart();
        tellEnd();
        return;
    }
    // Her files too large to be put inline, in the run's folder that openvpn starts in.
    if (!check.trusted && !check.kept.empty() && !writeKept(m_runFolder->path(), check.kept)) {
        emit reported(reports::kConfigurationNotWritten, {});
        emit fatalErrorOccured(QStringLiteral("Cannot prepare the configuration for the VPN program"));
        endStart();
        tellEnd();
        return;
    }
    process->setArguments(arguments());
    process->setProgram(program);
    // A key on a token is used with the rights of the connection's user: the VPN program's
    // token agent runs as her.
    QProcessEnvironment environment = process->processEnvironment();
    environment.insert(QStringLiteral("ORVANE_TOKEN_USER"), QString::number(configOwner));
    closeAttemptPipe();
    m_attemptGuard.stop();
    m_afterAttempt = nullptr; // an earlier attempt's end waits for nothing now (none waits while one runs)
    int attempt[2];
    if (::pipe2(attempt, O_CLOEXEC) == 0) {
        m_attemptRead = attempt[0];
        m_attemptWrite = attempt[1];
        environment.insert(QStringLiteral("ORVANE_ATTEMPT_FD"), QString::number(m_attemptWrite));
        auto* notice = new QSocketNotifier(m_attemptRead, QSocketNotifier::Read);
        m_attemptNotice.reset(notice);
        // Only the end of the write end's last holder makes it readable: nothing writes to it.
        QObject::connect(notice, &QSocketNotifier::activated, this, [this] {
            char byte;
            if (::read(m_attemptRead, &byte, 1) != 0 && (errno == EAGAIN || errno == EINTR))
                return;
            closeAttemptPipe();
            if (m_afterAttempt)
                attemptGone();
        });
    } else {
        environment.remove(QStringLiteral("ORVANE_ATTEMPT_FD"));
    }
    process->setProcessEnvironment(environment);
    process->start(QIODevice::ReadWrite);
    if (m_attemptWrite >= 0)
        ::close(std::exchange(m_attemptWrite, -1));
    if (!process->waitForStarted(30000)) { // fork and exec: no wait on the program itself
        if (noroom::failedForRoom(*process)) {
            refusedForRoom(QStringLiteral("The VPN program could not be started"));
            endStart();
            tellEnd();
            return;
        }
        endStart();
        return;
    }
    // The VPN program needs a moment to open its port: the attempts begin at once and are
    // repeated after short pauses (a refused connect on loopback fails at once). The waits
    // from here on run on timers, so calls of other clients are served meanwhile.
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_startGeneration && m_phase == Phase::Starting)
            connectToManagement();
    });
}

void ManagementInterface::connectToManagement()
{
    m_phase = Phase::Connecting;
    // The whole budget is spent on attempts: on loopback a refused connect fails at once, and a
    // VPN program that is slow to open its port must not be reported unreachable.
    m_connectElapsed.start();
    m_lastConnectError.clear();
    attemptConnect();
}

void ManagementInterface::attemptConnect()
{
    const qint64 remaining = qint64(m_connectWaits) * m_connectWaitMs - m_connectElapsed.elapsed();
    if (remaining <= 0 || process->state() == QProcess::NotRunning) {
        finishConnect(false);
        return;
    }
    socket->connectToServer(m_socketPath, QIODevice::ReadWrite);
    m_attemptTimer.start(int(qMin<qint64>(remaining, m_connectWaitMs)));
}

void ManagementInterface::connectAttemptFailed()
{
    // A refused or timed-out attempt: the next one after a pause, while the budget lasts.
    m_attemptTimer.stop();
    m_lastConnectError = socket->errorString();
    {
        const QSignalBlocker quiet(socket.get());
        socket->abort();
    }
    // Short pauses while the program is starting (its port opens within a fraction of a
    // second), 100 ms pauses after that: a slow program is not polled hard.
    const quint64 generation = m_startGeneration;
    const int pause = m_connectElapsed.elapsed() < kQuickRetriesMs ? kQuickRetryPauseMs : kSlowRetryPauseMs;
    QTimer::singleShot(pause, this, [this, generation] {
        if (generation == m_startGeneration && m_phase == Phase::Connecting)
            attemptConnect();
    });
}

void ManagementInterface::finishConnect(bool isConnected)
{
    m_attemptTimer.stop();
    if (isConnected && !managementPeerTrusted()) {
        // Someone else holds the socket: never show them a password prompt's answer.
        {
            const QSignalBlocker quiet(socket.get());
            socket->abort();
        }
        process->kill();
        process->waitForFinished(1000);
        qCritical("The management socket of connection %lld is held by a program other than its own", id);
        emit reported(reports::kManagementSocketTaken, {});
        emit fatalErrorOccured(QStringLiteral("The management socket is held by another program"));
        endStart();
        tellEnd();
        return;
    }
    if (isConnected) {
        m_phase = Phase::Managed;
        if (socket->bytesAvailable() > 0)
            readyRead();
        return;
    }

    const QString error = m_lastConnectError.isEmpty() ? socket->errorString() : m_lastConnectError;
    {
        const QSignalBlocker quiet(socket.get());
        socket->abort();
    }
    if (process->state() == QProcess::NotRunning) {
        // Not its socket's fault: it ended before it could open it, and its exit and last lines
        // tell why, as for a run that ends by itself, once what the attempt started has ended.
        m_phase = Phase::Ending;
        if (!m_afterAttempt)
            endRun();
        return;
    }
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    endStart();
    if (reportConnectErrors) {
        qCritical().noquote() << "Error: " + error;
        emit fatalErrorOccured(error);
    }
    tellEnd();
}

bool ManagementInterface::managementPeerTrusted() const
{
    // Only the VPN program this connection started may answer: the kernel names the process
    // that listens on the socket.
    const auto peer = peercred::ofUnixSocket(int(socket->socketDescriptor()));
    return peer && peer->uid == ::geteuid() && peer->pid == pid_t(process->processId());
}

void ManagementInterface::stopServer()
{
    ++m_startGeneration; // a start in progress gives up
    m_preparation.reset(); // and its preparation, with what it holds, unless it runs already
    m_startAfterStop = false;
    if (m_phase == Phase::Stopping)
        return; // the end of the program is reported once
    if (m_phase == Phase::Connecting) {
        m_attemptTimer.stop();
        const QSignalBlocker quiet(socket.get());
        socket->abort();
    }
    if (process->state() == QProcess::NotRunning) {
        if (m_afterAttempt) {
            m_phase = Phase::Stopping; // told once what the attempt started has ended
            return;
        }
        endStop();
        return;
    }
    m_phase = Phase::Stopping;
    if (socket->state() == QLocalSocket::ConnectedState)
        sendCommand(QStringLiteral("signal SIGTERM\n"));
    else
        process->terminate();
    m_killTimer.start(1000);
}

void ManagementInterface::endStop()
{
    m_killTimer.stop();
    if (socket->state() != QLocalSocket::UnconnectedState) {
        const QSignalBlocker quiet(socket.get());
        socket->abort();
    }
    closeLog();
    m_phase = Phase::Idle;
    tellEnd();
    if (m_startAfterStop && m_phase == Phase::Idle) {
        m_startAfterStop = false;
        startServer();
    }
}

void ManagementInterface::tellEnd()
{
    // Every path that ends an attempt comes here (the check, openvpn's refusal, the server, a
    // stop, the program's own end): a second path that meets the same end tells nothing.
    if (std::exchange(m_endOfStartTold, true))
        return;
    emit disconnected(QString());
}

void ManagementInterface::restartServer()
{
    stopServer();
    startServer();
}

// ---- notifications --------------------------------------------------------------------------

void ManagementInterface::socketConnected()
{
    if (m_phase == Phase::Connecting)
        finishConnect(true);
}

void ManagementInterface::socketDisconnected()
{
    if (m_phase == Phase::Stopping || m_phase == Phase::Ending)
        return; // reported when the program has ended
    if (m_phase == Phase::Managed && socket->bytesAvailable() > 0)
        handleLine(socket->readAll()); // a last line without its line feed
    if (m_phase == Phase::Managed)
        for (const QString& f : m_managementEcho.end())
            takeLine(f, f);
    if (m_phase == Phase::Managed) {
        // The program ends by itself: its last lines and exit code tell why, once it has ended.
        m_phase = Phase::Ending;
        if (process->state() != QProcess::NotRunning)
            m_endTimer.start(3000);
        else if (!m_afterAttempt) // else told once what the attempt started has ended
            endRun();
        return;
    }
    closeLog();
    tellEnd();
}

QString ManagementInterface::endReason() const
{
    // openvpn's fatal line comes just before "Exiting due to fatal error"; otherwise its last line.
    qsizetype at = m_lastLines.size() - 1;
    for (qsizetype i = m_lastLines.size() - 1; i > 0; --i)
        if (m_lastLines[i].contains(QLatin1String("Exiting due to fatal error"))) {
            at = i - 1;
            break;
        }
    if (at < 0)
        return {};
    return withoutTime(m_lastLines[at]);
}

QString ManagementInterface::withoutTime(const QString& line)
{
    return line.mid(timePrefix(line));
}

qsizetype ManagementInterface::timePrefix(const QString& line)
{
    // Every time field openvpn puts before a line, whatever her verb and time options: its date
    // and time ("2026-12-30 16:03:26 ", or "Wed Dec 30 16:03:26 2026 " as openvpn before 2.5
    // wrote it), with the microseconds it adds from verb 4 on (" us=858453"), the seconds and
    // flags of its machine-readable form ("1798646145.858453 1 "), or the time and flags of a log
    // line on the management link (">LOG:1798646145,N,"). None with --suppress-timestamps.
    static const QRegularExpression stamp(QStringLiteral(
        "^(?:(?:\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d|[A-Z][a-z]{2} [A-Z][a-z]{2} [ \\d]\\d "
        "\\d\\d:\\d\\d:\\d\\d \\d{4})(?: us=\\d+)? |\\d+\\.\\d{6} [0-9a-f]+ |>LOG:\\d*,[A-Z]*,)"));
    const QRegularExpressionMatch m = stamp.match(line);
    return m.hasMatch() ? m.capturedLength() : 0;
}

bool ManagementInterface::herKeyNotLoaded()
{
    // openvpn restarts for a key it cannot load also when it asked for no password: her key file
    // is damaged, and every restart would fail alike. The attempt ends, told by her file.
    const ConfigCheck::Named* key = nullptr;
    for (const ConfigCheck::Named& n : m_named)
        if (n.option == QLatin1String("key"))
            key = &n;
    if (!key)
        return false;
    const QString line = QStringLiteral("Cannot load private key file");
    emit reported(reports::kFileNotLoaded, {key->option, key->file, QString::number(key->line), line});
    emit fatalErrorOccured(line);
    stopServer();
    return true;
}

void ManagementInterface::remoteTried(const QString& remote)
{
    // openvpn waits for the answer before it goes on; it is asked again for each try.
    sendCommand(QStringLiteral("remote ACCEPT\n"));
    if (m_entries.empty())
        return;
    // "host,port,proto": the host as she wrote it may hold a comma, the rest does not.
    const qsizetype protoAt = remote.lastIndexOf(QLatin1Char(','));
    const qsizetype portAt = protoAt > 0 ? remote.lastIndexOf(QLatin1Char(','), protoAt - 1) : -1;
    if (portAt < 0)
        return;
    const QString host = remote.left(portAt);
    const QString port = remote.mid(portAt + 1, protoAt - portAt - 1);
    const bool tcp = remote.mid(protoAt + 1).startsWith(QLatin1String("tcp"));
    // openvpn asks again only once it went on from the entry it tried: that one loaded its files.
    if (m_entryTried >= 0)
        m_entryLoaded[size_t(m_entryTried)] = true;
    // It goes on to the next entry (after those it skips), or to the next address of the same
    // one: the first of its remote from there on that has not loaded its files yet is the one
    // whose load can fail (her files are inline, the same at every try), else the one tried.
    const int n = int(m_entries.size());
    int found = -1;
    for (int step = 1; step <= n; ++step) {
        const int i = (m_entryTried + step + n) % n;
        const ConfigCheck::Entry& e = m_entries[size_t(i)];
        if (e.host != host || e.port != port || e.tcp != tcp)
            continue;
        if (!m_entryLoaded[size_t(i)]) {
            found = i;
            break;
        }
        if (found < 0)
            found = i;
    }
    // Not one of hers as read here (her remote-random order aside, a name the service did not
    // foresee): the entry openvpn tries in order, unless it shuffled them.
    if (found < 0 && !m_entriesShuffled)
        found = (m_entryTried + 1) % n;
    m_entryTried = found;
}

QStringList ManagementInterface::KeyEcho::fold(const QString& line)
{
    // verify_fix_key2 names an inline key by its text: "Key #1 in '", the key's lines, then
    // "' is bad.  Try making a new key with --genkey." ending its last line. Her lines in between
    // may look like anything (a note "> see ticket 4711", a date): only openvpn's end closes the
    // echo. A key longer than openvpn's message buffer is cut and has no end; openvpn stops
    // right after it (the message is fatal), so what follows is dropped whole up to the end of
    // the stream (see end()).
    static const QRegularExpression echoed(QStringLiteral("Key #\\d+ in '"));
    static const QLatin1String tail("' is bad.  Try making a new key with --genkey.");
    if (open) {
        if (!line.endsWith(tail)) {
            // openvpn's last line after a cut echo, kept for the end (it has no key in it).
            exiting = withoutTime(line) == QLatin1String("Exiting due to fatal error") ? line : QString();
            return {};
        }
        open = false;
        exiting.clear();
        return {std::exchange(head, QString()) + QStringLiteral("[[INLINE]]") + tail};
    }
    const QRegularExpressionMatch m = echoed.match(line);
    if (!m.hasMatch() || line.endsWith(tail))
        return {line};
    open = true;
    head = line.left(m.capturedEnd());
    return {};
}

QStringList ManagementInterface::KeyEcho::end()
{
    if (!std::exchange(open, false))
        return {};
    QStringList out{std::exchange(head, QString()) + QStringLiteral("[[INLINE]]'")};
    if (!exiting.isEmpty())
        out << std::exchange(exiting, QString());
    return out;
}

void ManagementInterface::tellHerFile(const QString& fatal)
{
    // Her line of these options that openvpn used: for the files a <connection> block may hold,
    // the last of the block it tried; openvpn takes the top's last only where the block holds
    // none of tls-auth, tls-crypt and tls-crypt-v2. Any other file is one of her top lines.
    static const QStringList perEntry = {QStringLiteral("tls-auth"), QStringLiteral("tls-crypt"),
                                         QStringLiteral("tls-crypt-v2")};
    const bool ownKey = std::any_of(m_named.begin(), m_named.end(), [this](const ConfigCheck::Named& n) {
        return m_entryTried >= 0 && n.entry == m_entryTried && perEntry.contains(n.option);
    });
    const auto last = [&](std::initializer_list<const char*> options) -> const ConfigCheck::Named* {
        const auto of = [&](int entry) -> const ConfigCheck::Named* {
            for (auto it = m_named.rbegin(); it != m_named.rend(); ++it) {
                const bool replaced = entry < 0 && ownKey && perEntry.contains(it->option);
                for (const char* o : options)
                    if (it->entry == entry && it->option == QLatin1String(o) && !replaced)
                        return &*it;
            }
            return nullptr;
        };
        const ConfigCheck::Named* inEntry = m_entryTried >= 0 ? of(m_entryTried) : nullptr;
        return inEntry ? inEntry : of(-1);
    };
    const QString text = withoutTime(fatal);
    // A cause of her key container, from her agent: the file and line it concerns go first.
    if (text.startsWith(QLatin1String("TOKEN_REASON key-file-"))) {
        if (const ConfigCheck::Named* n = last({"pkcs12"}))
            emit reported(reports::kContainerFile, {n->option, n->file, QString::number(n->line)});
        return;
    }
    // openvpn 2.6.14's fatal lines for a file of hers it cannot load (its ssl_openssl.c and
    // crypto.c), the service putting her files inline.
    static const struct {
        const char* openvpn;
        std::initializer_list<const char*> options;
    } rows[] = {
        {"Cannot load CA certificate file", {"ca"}},
        {"Cannot load inline certificate file", {"cert"}},
        {"Cannot load certificate file", {"cert"}},
        {"Error reading extra certificate", {"extra-certs"}},
        {"Insufficient key material or header text not found", {"tls-auth", "tls-crypt", "secret"}},
        {"Footer text not found", {"tls-auth", "tls-crypt", "secret"}},
        {"Non-Hex", {"tls-auth", "tls-crypt", "secret"}},
        {"Key #", {"tls-crypt", "secret"}}, // a cipher key of zeros: "Key #1 in '...' is bad"
        {"ERROR: invalid tls-crypt-v2 client key format", {"tls-crypt-v2"}},
        {"ERROR: not enough data in tls-crypt-v2 client key", {"tls-crypt-v2"}},
        {"Private key does not match the certificate", {"key"}},
        {"Error reading inline PKCS#12 file", {"pkcs12"}},
        {"Error reading PKCS#12 file", {"pkcs12"}},
    };
    const ConfigCheck::Named* named = nullptr;
    for (const auto& r : rows)
        if (text.startsWith(QLatin1String(r.openvpn))) {
            named = last(r.options);
            break;
        }
    // A key it cannot load without having asked for its password is damaged: openvpn then ends
    // on "Error: private key password verification failed", its reason on the line before.
    // "File '[[INLINE]]' does not have OpenVPN Static Key format. ...": a static key of one key.
    if (!named && text.contains(QLatin1String("does not have OpenVPN Static Key format")))
        named = last({"tls-auth", "tls-crypt", "secret"});
    if (!named && !m_keyPasswordWasAsked && text.contains(QLatin1String("private key password verification failed")))
        for (const QString& l : std::as_const(m_lastLines))
            if (withoutTime(l).startsWith(QLatin1String("Cannot load private key file")))
                named = last({"key"});
    if (named)
        emit reported(reports::kFileNotLoaded, {named->option, named->file, QString::number(named->line), text});
}

void ManagementInterface::endRun()
{
    m_endTimer.stop();
    if (!m_endTold) {
        const QString line = endReason();
        const bool crashed = process->exitStatus() != QProcess::NormalExit;
        const QString code = crashed ? QStringLiteral("crash") : QString::number(process->exitCode());
        if (endedForRoom()) {
            refusedForRoom(QStringLiteral("The VPN program could not start openvpn"));
        } else {
            qCritical().noquote() << QStringLiteral("The VPN program of connection %1 ended by itself (exit %2): %3")
                                         .arg(id)
                                         .arg(code, line);
            if (crashed)
                emit reported(reports::kProgramCrashed, {});
            else if (line.isEmpty())
                emit reported(reports::kProgramEnded, {code});
            else
                tellHerFile(line);
            emit fatalErrorOccured(line.isEmpty() ? QStringLiteral("The VPN program ended (exit %1)").arg(code) : line);
        }
    }
    closeLog();
    m_runFolder.reset();
    m_phase = Phase::Idle;
    tellEnd();
}

void ManagementInterface::socketError(QLocalSocket::LocalSocketError error)
{
    if (m_phase == Phase::Connecting) {
        connectAttemptFailed(); // retried; the outcome is reported once
        return;
    }
    if (error == QLocalSocket::ConnectionRefusedError)
        qCritical("The connection was refused by the peer");
    else if (error == QLocalSocket::ServerNotFoundError)
        qCritical("The management socket was not found");
}

void ManagementInterface::readyRead()
{
    // Nothing is read before the peer was checked; only complete lines are handled, the rest
    // stays buffered until its line feed arrives.
    while (m_phase == Phase::Managed && socket->canReadLine())
        handleLine(socket->readLine());
}

void ManagementInterface::setWriteBudget(std::shared_ptr<UserWriteBudget> budget)
{
    m_logLimit->setBudget(std::move(budget));
}

void ManagementInterface::writeLog(const QString& line)
{
    if (!m_log)
        return;
    const ConnectionLogLimit::Outcome out = m_logLimit->admitNotice(line);
    for (const QString& note : out.notes)
        appendToLog(note);
    if (out.pass)
        appendToLog(out.line);
}

void ManagementInterface::appendToLog(const QString& line)
{
    if (!m_log)
        return;
    // A full disk or a failing device (the writer tells, see continueStart): the user learns
    // that the log misses lines, and the lines after it are written again once the disk takes
    // them. A line dropped because the writer was behind was charged all the same.
    m_log->append(line.toUtf8());
}

void ManagementInterface::closeLog()
{
    if (!m_log)
        return;
    for (const QString& note : m_logLimit->finish())
        appendToLog(note);
    m_log.reset();
}

void ManagementInterface::logNotWritten(int error)
{
    if (std::exchange(m_logFailureTold, true))
        return;
    // Her writer's word, whatever it says, is a line of hers: it costs her share of the log.
    const ServiceLogUser user(configOwner);
    qCritical().noquote() << QStringLiteral("Connection %1 cannot write to its log file %2: %3")
                                 .arg(id)
                                 .arg(logPath, qt_error_string(error));
    // A notice: the connection goes on.
    emit reported(reports::kLogNotWritten, {logPath, errorName(error)});
}

bool ManagementInterface::logChatter(const QString& line, bool written)
{
    // Without a log (a full disk), or for a line relayed but not written, the limit still holds
    // what is relayed, and nothing of the budget is spent.
    const ConnectionLogLimit::Outcome out = m_logLimit->admit(line, written && m_log);
    for (const QString& note : out.notes)
        appendToLog(note);
    if (out.pass && out.written && written)
        appendToLog(out.line);
    return out.pass;
}

void ManagementInterface::handleLine(const QByteArray& raw)
{
    QString line = mgmt::lineText(raw);
    if (line.isEmpty())
        return;
    QString text = mgmt::dropLeadingWord(line);
    // Before the lines are taken for replies: the key's lines are no reply of openvpn's.
    const QStringList folded = m_managementEcho.fold(text);
    if (folded.size() == 1 && folded.front() == text) {
        takeLine(std::move(line), std::move(text));
        return;
    }
    secret::wipe(line);
    secret::wipe(text);
    for (const QString& f : folded)
        takeLine(f, f);
}

void ManagementInterface::takeLine(QString line, QString text)
{
    if (!text.startsWith(QLatin1Char('>')) && !maskReply(line, text))
        return;
    const mgmt::Event event = mgmt::parseLine(text);
    // The notifications the connection runs on are always written; the program's log lines,
    // echoes and replies only within the limit, and one that is dropped is not relayed either.
    const bool chatter = !text.startsWith(QLatin1Char('>')) || text.startsWith(QLatin1String(">LOG:")) ||
                         text.startsWith(QLatin1String(">ECHO:")) || text.startsWith(QLatin1String(">INFO:"));
    // openvpn writes each of its log lines to its output as well, which the log takes (also
    // before the link and after it): the copy on the link is read, not written a second time.
    // Byte counts come every second of a tunnel's life and are the window's, not the log's.
    const bool written = !text.startsWith(QLatin1String(">LOG:")) && event.kind != mgmt::Event::BytesCount;
    if (chatter && (event.kind == mgmt::Event::Info || event.kind == mgmt::Event::None)) {
        if (!logChatter(line, written))
            return;
    } else if (written) {
        writeLog(line);
    }
    dispatch(event);
}

void ManagementInterface::releaseHoldLater(int seconds)
{
    // openvpn holds before each new attempt of a start and says how long it would wait on its
    // own (its connect-retry back-off): released at once, a server that does not answer would
    // be tried again in a hot loop. The settings the first hold's commands turned on last for
    // the whole run; "log on all" again would repeat the whole log history into the log.
    const quint64 generation = m_startGeneration;
    const int hold = m_holds;
    m_holdWaiting = true;
    auto release = [self = QPointer<ManagementInterface>(this), generation, hold] {
        // Once per hold: the user's "try now" may have released it already.
        if (self && self->m_startGeneration == generation && self->m_holds == hold && self->m_phase == Phase::Managed &&
            std::exchange(self->m_holdWaiting, false))
            self->sendCommand(QStringLiteral("hold release\n"));
    };
    if (seconds <= 0) {
        release();
        return;
    }
    // The client shows when the next try comes, and may ask for it sooner.
    const int wait = qMin(seconds, kMaxHoldSeconds);
    emit reported(reports::kHoldWait, {QString::number(wait)});
    if (m_holdWait)
        m_holdWait(seconds, release);
    else // precise: a coarse timer may end a long wait early; a stop in the meantime makes it a no-op
        QTimer::singleShot(std::chrono::seconds(wait), Qt::PreciseTimer, this, release);
}

bool ManagementInterface::releaseHoldNow()
{
    if (m_phase != Phase::Managed || !std::exchange(m_holdWaiting, false))
        return false;
    sendCommand(QStringLiteral("hold release\n"));
    return true;
}

std::optional<QString> ManagementInterface::tokenPinAnswer(const QString& token, const QString& pin)
{
    // Only the open question is answered, and by its id where the VPN program gave one: a token
    // name the answer carries is compared, never passed on.
    std::optional<PinQuestion> open = std::exchange(m_pinQuestion, std::nullopt);
    if (!open || open->token != token || m_phase != Phase::Managed) {
        qWarning("Connection %lld: a token PIN came that no open question asks for; it is not sent", id);
        refuseAnswer(reports::kPinUnasked, {token},
                      QStringLiteral("A PIN was given for the token \"%1\", which no open question asks for").arg(token));
        return std::nullopt;
    }
    if (!wordsFit({mgmt::wordBytes(pin)}))
        return std::nullopt;
    auto reply = open->id > 0 ? mgmt::tokenPinIdReply(open->id, pin) : mgmt::tokenPinReply(open->token, pin);
    if (!reply) {
        qWarning("Connection %lld: token PIN reply refused (line break or quote in a value)", id);
        m_pinQuestion = std::move(open); // still open: a PIN the protocol carries may follow
        return std::nullopt;
    }
    m_pinSentFor = open->token;
    return reply;
}

std::optional<QString> ManagementInterface::keyPasswordAnswer(const QString& password)
{
    if (!std::exchange(m_keyPasswordAsked, false) || m_phase != Phase::Managed) {
        qWarning("Connection %lld: a key password came that no open question asks for; it is not sent", id);
        refuseAnswer(reports::kPasswordUnasked, {},
                      QStringLiteral("A key password was given, which no open question asks for"));
        return std::nullopt;
    }
    if (!wordsFit({mgmt::wordBytes(password)}, m_keyPasswordMost, m_containerKey))
        return std::nullopt;
    auto reply = mgmt::passwordReply(password);
    if (!reply) {
        qWarning("Connection %lld: password reply refused (line break or quote in a value)", id);
        m_keyPasswordAsked = true; // still open: a password the protocol carries may follow
    }
    return reply;
}

std::optional<QByteArray> ManagementInterface::authAnswer(const QString& login, const QString& password)
{
    if (!std::exchange(m_authAsked, false) || m_phase != Phase::Managed) {
        qWarning("Connection %lld: a login came that no open question asks for; it is not sent", id);
        refuseAnswer(reports::kAuthUnasked, {},
                     QStringLiteral("A login for the server was given, which no open question asks for"));
        return std::nullopt;
    }
    // After a dynamic challenge the answer goes with the challenge's state and user name.
    const std::optional<mgmt::DynamicChallenge> challenge = std::exchange(m_challenge, std::nullopt);
    // A static challenge's response goes with her name and password from her file.
    if (!challenge && m_staticLogin) {
        if (!wordsFit({mgmt::wordBytes(password)}, secretbounds::staticChallengeResponse(m_staticLogin->password.size())))
            return std::nullopt;
        auto reply = mgmt::staticChallengeReply(m_staticLogin->name, m_staticLogin->password, password);
        if (!reply) {
            qWarning("Connection %lld: second-factor reply refused (line break or quote in a value)", id);
            m_authAsked = true;
        }
        return reply;
    }
    if (!answerGiven(challenge ? challenge->login : login))
        return std::nullopt;
    // A challenge's response is told at the bound left once its framing and state are counted.
    if (challenge ? !wordsFit({mgmt::wordBytes(challenge->login)}) ||
                        !wordsFit({mgmt::wordBytes(password)}, mgmt::dynamicChallengeResponseMost(*challenge))
                  : !wordsFit({mgmt::wordBytes(login), mgmt::wordBytes(password)}))
        return std::nullopt;
    auto reply = challenge ? mgmt::dynamicChallengeReply(*challenge, password) : mgmt::twoFactorReply(login, password);
    if (!reply) {
        qWarning("Connection %lld: second-factor reply refused (line break or quote in a value)", id);
        m_authAsked = true; // still open: an answer the protocol carries may follow
        m_challenge = challenge;
        return std::nullopt;
    }
    QByteArray bytes = reply->toUtf8();
    secret::wipe(*reply);
    return bytes;
}

std::optional<QString> ManagementInterface::proxyAnswer(const QString& user, const QString& password)
{
    if (!std::exchange(m_proxyAsked, false) || m_phase != Phase::Managed) {
        qWarning("Connection %lld: proxy credentials came that no open question asks for; they are not sent", id);
        refuseAnswer(reports::kProxyUnasked, {},
                     QStringLiteral("Credentials for the proxy were given, which no open question asks for"));
        return std::nullopt;
    }
    if (!answerGiven(user) || !wordsFit({mgmt::wordBytes(user), mgmt::wordBytes(password)}))
        return std::nullopt;
    auto reply = mgmt::proxyCredentialsReply(user, password);
    if (!reply) {
        qWarning("Connection %lld: proxy reply refused (line break or quote in a value)", id);
        m_proxyAsked = true;
    }
    return reply;
}

void ManagementInterface::askSecondFactor(const QString& challenge, qsizetype answerBytes)
{
    // The bound goes ahead of the question as a notice, so that the question's form stays the one
    // clients of every build link to.
    emit reported(QString::fromLatin1(reports::kAnswerBytes), {QString::number(answerBytes)});
    emit need2faChallenge(challenge);
    emit need2fa(this);
}

bool ManagementInterface::wordsFit(std::initializer_list<qsizetype> bytes, qsizetype most, bool agentReads)
{
    for (const qsizetype b : bytes) {
        if (b > most) {
            // openvpn would refuse it, quote it and leave its question open for ever: she is
            // told at once, and it is never sent.
            // Her container's password is read by her agent, not by openvpn: told so.
            qWarning("Connection %lld: an answer longer than its reader takes; it is not sent", id);
            if (agentReads)
                refuseAnswer(reports::kContainerPasswordTooLong, {QString::number(most)},
                             QStringLiteral("A key container's password is longer than the %1 bytes her agent reads").arg(most));
            else
                refuseAnswer(reports::kAnswerTooLong, {QString::number(most)},
                             QStringLiteral("An answer is longer than the %1 bytes OpenVPN takes").arg(most));
            return false;
        }
    }
    return true;
}

std::optional<QString> ManagementInterface::textAnswer(const QString& kind, const QString& text)
{
    if (!answerGiven(text) || !wordsFit({mgmt::wordBytes(text)}))
        return std::nullopt;
    return mgmt::textReply(kind, text);
}

bool ManagementInterface::answerGiven(const QString& word)
{
    if (!word.isEmpty())
        return true;
    // openvpn takes an empty user name or text without a word and goes on waiting for one.
    qWarning("Connection %lld: an empty user name or text; it is not sent", id);
    refuseAnswer(reports::kAnswerEmpty, {}, QStringLiteral("An empty user name or text cannot answer OpenVPN's question"));
    return false;
}

bool ManagementInterface::maskReply(QString& line, QString& text)
{
    // openvpn answers each command in turn; a reply while an answer's is awaited is taken as
    // its reply, and whatever it may quote of the answer is masked before any log has it.
    const bool answered = m_answerReplies > 0;
    if (answered)
        --m_answerReplies;
    const QString shown = mgmt::replyShown(text, answered);
    if (shown != text) {
        QString masked = line.left(line.size() - text.size()) + shown;
        secret::wipe(line);
        secret::wipe(text);
        line = std::move(masked);
        text = shown;
    }
    if (!answered || !mgmt::replyRefusesAnswer(text))
        return true;
    // Its question stays open and openvpn would wait for ever: she is told why it stops.
    writeLog(line);
    qWarning("Connection %lld: the VPN program did not take an answer", id);
    refuseAnswer(reports::kAnswerNotTaken, {text},
                 QStringLiteral("The VPN program did not take the answer: %1").arg(text));
    return false;
}

void ManagementInterface::refuseAnswer(const char* kind, const QStringList& args, const QString& error)
{
    // An attempt that starts or runs is told why it stops; one that ends already tells its own.
    if (m_phase == Phase::Idle || m_phase == Phase::Stopping || m_phase == Phase::Ending)
        return;
    emit reported(QString::fromLatin1(kind), args);
    emit fatalErrorOccured(error);
    stopServer();
}

void ManagementInterface::noteConfirmation(const QString& kind, bool ok)
{
    if (kind == QLatin1String("token-insertion-request") && !ok)
        m_insertionRefused = true;
}

void ManagementInterface::dispatch(const mgmt::Event& e)
{
    using K = mgmt::Event;
    switch (e.kind) {
    case K::None: break;
    case K::PinLocked: emit errorPinLocked(); break;
    case K::PasswordVerificationFailed:
        if (m_insertionRefused) {
            // openvpn, told to ask again after a key it could not use, would hold and ask for the
            // token once more; the user said to stop. The attempt ends in openvpn's own words for
            // a key it gave up on, and the hold that follows is not released.
            emit fatalErrorOccured(QStringLiteral("Error: private key password verification failed"));
            break;
        }
        if (!m_keyPasswordWasAsked && m_phase == Phase::Managed && herKeyNotLoaded())
            break;
        if (!m_passwordFailureTold)
            emit passwordVerificationFailed(e.text);
        m_passwordFailureTold = true;
        break;
    case K::ProxyAuthenticationFailed:
        if (!std::exchange(m_proxyFailureTold, true))
            emit proxyAuthenticationFailed(e.text);
        break;
    case K::Ready:
        if (m_insertionRefused)
            break;
        if (m_holds++ == 0)
            emit ready(this); // the controller's set-up commands release it
        else
            releaseHoldLater(int(e.number));
        break;
    case K::Invalid2fa: emit invalid2fa(e.text); break;
    case K::NeedPassword:
        m_passwordFailureTold = false;
        m_keyPasswordAsked = true;
        m_keyPasswordWasAsked = true;
        // Her field is held to what the key's reader takes, told ahead as a second factor's is.
        emit reported(QString::fromLatin1(reports::kAnswerBytes), {QString::number(m_keyPasswordMost)});
        emit needPassword(this);
        break;
    case K::Need2fa:
        m_challenge.reset(); // a static challenge's answer is the plain one
        m_authAsked = true;
        // Beside her password from her file, the response takes what the word leaves.
        askSecondFactor(e.message, m_staticLogin ? secretbounds::staticChallengeResponse(m_staticLogin->password.size())
                                                 : mgmt::kOpenvpnWordMost);
        break;
    case K::NeedPasswordToken:
        // pkcs11-helper tells a refused PIN only by asking for it again: the refusal is told
        // first, so that a saved PIN is not offered again until the token locks.
        if (std::exchange(m_pinSentFor, QString()) == e.text && !e.text.isEmpty())
            emit passwordVerificationFailed(QStringLiteral("Verification Failed: '%1'").arg(e.text));
        m_pinQuestion = PinQuestion{e.number, e.text};
        emit needPasswordToken(this, e.text);
        break;
    case K::NeedProxyCredentials:
        m_proxyFailureTold = false;
        m_proxyAsked = true;
        emit needProxyCredentials(this);
        break;
    case K::CertificateExpiresAfter: emit certificateExpiresAfter(e.number); break;
    case K::CertificateBlocked: emit certificateBlocked(e.number, e.text); break;
    case K::Info: emit info(e.text); break;
    case K::TryingToConnectWithCSR: emit tryingToConnectWithCSR(); break;
    case K::BadCertificate: emit errorBadCertificate(); break;
    case K::DynamicChallenge:
        m_challenge = mgmt::DynamicChallenge{e.text, e.login};
        m_challengeText = e.message;
        break;
    case K::NeedAuth:
        // After a dynamic challenge the server's question is answered with the challenge's.
        if (m_challenge) {
            m_authAsked = true;
            askSecondFactor(m_challengeText, mgmt::dynamicChallengeResponseMost(*m_challenge));
            break;
        }
        [[fallthrough]];
    case K::Fatal:
        if (!e.report.kind.isEmpty())
            emit reported(e.report.kind, e.report.args);
        else
            tellHerFile(e.text);
        emit fatalErrorOccured(withoutTime(e.text));
        // A question the service cannot answer: openvpn would wait on it for ever.
        if (!e.report.kind.isEmpty())
            stopServer();
        break;
    case K::Error: emit errorOccured(e.text); break;
    case K::Remote: remoteTried(e.text); break;
    case K::Connected:
        m_pinSentFor.clear(); // a later question for the PIN is a new one (the token was re-inserted)
        emit connected(e.text);
        break;
    case K::ConnectedWithError: emit errorConnectedWithError(); break;
    case K::Reconnecting:
        // openvpn restarts on the server's settings it could not apply; the server sends the
        // same ones again, so a second such restart ends the attempt by them.
        if (e.text.section(QLatin1Char(','), 2, 2) == QLatin1String("process-push-msg-failed") &&
            !m_pushedCause.isEmpty() && ++m_pushedRestarts >= 2) {
            refuseAnswer(reports::kPushedRefusedEnd, {pushedOption(m_pushedCause), m_pushedCause},
                         QStringLiteral("openvpn refuses a setting the server pushes at each connect: ") + m_pushedCause);
            break;
        }
        emit reconnecting(e.text);
        break;
    // Her own options were read before the link was opened: what openvpn refuses once it
    // authenticates with the server is the server's.
    case K::Pulling: m_pulling = true; break;
    case K::BytesCount: emit bytesCount(e.in, e.out); break;
    case K::NeedOk: emit needConfirmation(e.text, e.message); break;
    case K::NeedStr: emit needText(e.text, e.message); break;
    }
}

// ---- VPN process ----------------------------------------------------------------------------

void ManagementInterface::readProcessAllOutput()
{
    if (!handleProcessOutput(m_stderrPending, process->readAllStandardError(), false))
        return;
    handleProcessOutput(m_stdoutPending, process->readAllStandardOutput(), false);
}

bool ManagementInterface::handleProcessOutput(QByteArray& pending, const QByteArray& data, bool flushRest)
{
    pending += data;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pending.indexOf('\n', start);
        if (end < 0)
            break;
        const QByteArray line = pending.mid(start, end - start);
        start = end + 1;
        if (!handleProcessLine(QString::fromUtf8(line))) {
            pending.clear();
            return false;
        }
    }
    pending.remove(0, start);
    if (flushRest && !pending.isEmpty()) {
        const QByteArray rest = pending;
        pending.clear();
        return handleProcessLine(QString::fromUtf8(rest));
    }
    return true;
}

bool ManagementInterface::handleProcessLine(const QString& text)
{
    QString read = text.endsWith(QLatin1Char('\r')) ? text.chopped(1) : text;
    if (read.isEmpty())
        return true;
    const QStringList folded = m_outputEcho.fold(read);
    if (folded.size() != 1 || folded.front() != read)
        secret::wipe(read);
    for (const QString& line : folded)
        if (!takeProcessLine(line))
            return false;
    return true;
}

bool ManagementInterface::takeProcessLine(const QString& line)
{
    // openvpn's words after its time, as every match below reads them.
    const qsizetype timed = timePrefix(line);
    const QString untimed = line.mid(timed);
    const bool optionsError = untimed.startsWith(kOptionsError);
    if (optionsError)
        writeLog(line);
    else
        logChatter(line);
    m_lastLines.append(line);
    if (m_lastLines.size() > 8)
        m_lastLines.removeFirst();
    // Once openvpn authenticates with the server, what it refuses is one of the server's
    // settings: the connection goes on without it, or openvpn restarts on it (a dns server left
    // with no address).
    // dns_options_verify's line for a server left with no address, after openvpn's time.
    static const QRegularExpression unaddressed(QStringLiteral("^ERROR: dns server -?\\d+ does not have an address assigned$"));
    if (m_pulling && unaddressed.match(untimed).hasMatch()) {
        pushedRefused(untimed);
        return true;
    }
    if (!optionsError)
        return true;
    // The VPN program names its connection after the prefix of the lines it gives its form (its
    // own, and openvpn's without a time or with the date alone); openvpn's other lines come as
    // openvpn wrote them.
    QString message = untimed.mid(kOptionsError.size());
    if (timed == 0) {
        const qsizetype blank = message.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            message = message.mid(blank + 1);
    }
    if (m_pulling) {
        pushedRefused(message);
        return true;
    }
    reportConnectErrors = false;
    if (message == kNoClientAuth)
        emit noClientSideAuthSpecified();
    else
        emit fatalErrorOccured(message);
    // Its end is told once the program has ended, as for any other end of the attempt.
    return false;
}

void ManagementInterface::pushedRefused(const QString& words)
{
    // A server left with no address by a refused "dns" line is that line's consequence.
    if (words.startsWith(kDnsServerUnaddressed) && !m_pushedCause.isEmpty())
        return;
    m_pushedCause = words;
    // The server sends the same settings at each connect: told once a run.
    if (m_pushedTold.contains(words))
        return;
    m_pushedTold.insert(words);
    qWarning().noquote() << QStringLiteral("Connection %1: openvpn refused a setting the server pushed: %2").arg(id).arg(words);
    emit reported(QString::fromLatin1(reports::kPushedRefused), {pushedOption(words), words});
}

void ManagementInterface::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_runFolder.reset(); // the program has ended, however it ended: its sockets go
    dropCheckedConfig(); // and the checked configuration it read
    handleProcessOutput(m_stderrPending, process->readAllStandardError(), true);
    handleProcessOutput(m_stdoutPending, process->readAllStandardOutput(), true);
    for (const QString& line : m_outputEcho.end())
        takeProcessLine(line);
    if (exitStatus == QProcess::NormalExit) {
        if (exitCode == kCorrectnessCheckExitCode) {
            emit correctnessCheckFailed();
            tellEnd();
        }
    } else {
        qCritical().noquote() << QStringLiteral("Server process have been finished with errors. Exit code: %1. Exit status: %2")
                                     .arg(exitCode)
                                     .arg(QLatin1String(QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(exitStatus)));
    }
    // What the attempt started (openvpn, killed with the program; the holder of her agent,
    // ending hers) may still run: its end is told once none of it does.
    m_afterAttempt = [this] {
        if (m_phase == Phase::Stopping)
            endStop();
        else if (m_phase == Phase::Ending)
            endRun();
        else if (m_phase == Phase::Managed && socket->state() == QLocalSocket::UnconnectedState) {
            endStart();
            tellEnd();
        }
    };
    if (m_attemptRead < 0)
        attemptGone();
    else
        m_attemptGuard.start(kAttemptEndGuardMs);
}

void ManagementInterface::attemptGone()
{
    m_attemptGuard.stop();
    closeAttemptPipe();
    if (const auto then = std::exchange(m_afterAttempt, nullptr))
        then();
}

void ManagementInterface::closeAttemptPipe()
{
    m_attemptNotice.reset();
    if (m_attemptRead >= 0)
        ::close(std::exchange(m_attemptRead, -1));
}

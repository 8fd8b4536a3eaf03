// Tessaly_serv on Linux: runs openvpn with its management interface on a Unix socket and
// serves that interface to the service on the Unix socket the service named (both in the
// service's root-only folder), in the line form the service reads. Only the process that
// started this program is served.
#include "held_program.h"
#include "no_room.h"
#include "peer_cred/peer_cred.h"
#include "secret_wipe.h"
#include "storage_key.h"
#include "tessaly_serv.h"
#include "token_agent.h"
#include "token_relay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cctype>
#include <optional>
#include <utility>

#ifndef ORVANE_OPENVPN
#define ORVANE_OPENVPN "/usr/sbin/openvpn"
#endif

namespace {

// openvpn, through a pidfd taken while it was known to be this program's unreaped child: a
// signal for it never reaches a process that took its number once it was reaped (Qt may reap it
// from its own SIGCHLD handler before this program learns that it ended).
volatile sig_atomic_t g_openvpn = -1;
volatile sig_atomic_t g_pendingSignal = 0;
int g_stopAsked = -1; // written from the signal handler when this program is told to end
// openvpn's process group is led by a keeper of this program's, reaped only as this program
// ends: until then the group's number can be no other process's or group's.
pid_t g_groupKeeper = 0;

void signalOpenvpn(int signo)
{
    if (g_openvpn >= 0)
        ::syscall(SYS_pidfd_send_signal, int(g_openvpn), signo, nullptr, 0u);
}

void forwardSignal(int signo)
{
    if (g_openvpn >= 0)
        signalOpenvpn(signo);
    else
        g_pendingSignal = signo;
    if ((signo == SIGTERM || signo == SIGINT) && g_stopAsked >= 0) {
        const char byte = 's';
        [[maybe_unused]] const ssize_t n = ::write(g_stopAsked, &byte, 1);
    }
}

// openvpn is asked to end first (SIGTERM: its down command runs, its routes go); one that has not
// within the grace period (busy in work it does not break off for a signal, such as a
// container's key derivation) is killed with all of its process group, its commands included.
constexpr int kOpenvpnGraceMs = 2000;
void stopOpenvpn(QProcess* vpn)
{
    if (vpn->state() == QProcess::NotRunning)
        return;
    signalOpenvpn(SIGTERM);
    static bool armed = false;
    if (std::exchange(armed, true))
        return;
    QTimer::singleShot(kOpenvpnGraceMs, vpn, [vpn] {
        if (vpn->state() != QProcess::NotRunning && g_groupKeeper > 0)
            ::kill(-g_groupKeeper, SIGKILL);
    });
}

// The keeper: it does nothing but lead the group, holding nothing of this program's, until
// this program ends or kills the group. System calls only in the child of a threaded program.
// `attemptFolder`, when not empty, is the attempt's cgroup: killed, this program cannot remove
// it, and its reserve would stay taken from her total. The keeper then waits for this program's
// end on a pipe instead of dying with it, and removes the folder once the holder of her agent (if
// one still runs) has emptied it.
pid_t startGroupKeeper(const std::string& attemptFolder)
{
    const pid_t parent = ::getpid();
    const char* folder = attemptFolder.c_str();
    const bool removes = !attemptFolder.empty();
    int ends[2] = {-1, -1};
    if (removes && ::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t keeper = ::_Fork();
    if (keeper != 0) {
        const int error = errno;
        if (keeper > 0)
            ::setpgid(keeper, keeper); // led before openvpn joins it, whichever runs first
        if (removes) {
            ::close(ends[0]);
            if (keeper < 0)
                ::close(ends[1]); // else held until this program ends
        }
        errno = error;
        return keeper;
    }
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
        ::_exit(1);
    constexpr int kEnds = 3;
    if (removes && ::dup2(ends[0], kEnds) < 0)
        ::_exit(1);
    ::syscall(SYS_close_range, removes ? unsigned(kEnds) + 1 : unsigned(kEnds), ~0u, 0u);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signo = 1; signo < NSIG; ++signo)
        if (signo != SIGKILL && signo != SIGSTOP)
            ::sigaction(signo, &ignore, nullptr);
    if (!removes) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    char byte;
    for (ssize_t got; (got = ::read(kEnds, &byte, 1)) != 0;)
        if (got < 0 && errno != EINTR)
            break;
    // No process of root's is in the folder; hers are ended by their holder within its bound.
    const auto nowMs = [] {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    };
    const long long until = nowMs() + heldprogram::kHolderEndMs + 1000;
    while (::rmdir(folder) != 0 && errno == EBUSY && nowMs() < until) {
        const timespec pause{0, 20 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
}

// The write end of the service's pipe for this attempt, named in ORVANE_ATTEMPT_FD: openvpn and
// its commands inherit it, and the holder of her agent keeps it, so the service sees its end
// once none of them runs any more. Moved above the descriptors a child sets up; -1 without one.
int attemptDescriptor()
{
    const QByteArray named = qgetenv("ORVANE_ATTEMPT_FD");
    qunsetenv("ORVANE_ATTEMPT_FD");
    bool ok = false;
    const int fd = named.toInt(&ok);
    struct stat st {};
    if (!ok || fd < 3 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_WRONLY)
        return -1;
    const int high = ::fcntl(fd, F_DUPFD, 100); // inherited by openvpn
    ::close(fd);
    return high;
}

void print(FILE* to, const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Passes openvpn's output on line by line, giving option errors the service's form.
class OutputRelay {
public:
    explicit OutputRelay(FILE* to) : m_to(to) {}
    void add(const QByteArray& data, bool end = false)
    {
        m_pending += data;
        for (const QByteArray& line : tserv::takeManagementLines(m_pending))
            print(m_to, tserv::outputLine(line));
        if (end && !m_pending.isEmpty()) {
            print(m_to, tserv::outputLine(m_pending));
            m_pending.clear();
        }
    }

private:
    FILE* m_to;
    QByteArray m_pending;
};

class ManagementRelay : public QObject {
public:
    ManagementRelay(QLocalServer* server, QString socketPath, QProcess* vpn, int attempt)
        : m_server(server), m_socketPath(std::move(socketPath)), m_vpn(vpn), m_attempt(attempt)
    {
        QObject::connect(server, &QLocalServer::newConnection, this, &ManagementRelay::accept);
        m_retry.setSingleShot(true);
        QObject::connect(&m_retry, &QTimer::timeout, this, &ManagementRelay::connectVpn);
        m_toVpn.reserve(kPassing);
    }
    ~ManagementRelay() override { dropClient(); }

    // A configuration whose key is on a token: this program answers openvpn's questions for
    // it, through a token agent of `user`'s.
    void serveTokenKey(const tserv::TokenKeyMode& mode, std::optional<uid_t> user, heldprogram::AttemptBound* bound)
    {
        m_agent = std::make_unique<tserv::TokenKeyAgent>(
            mode, user, tserv::TokenKeyAgent::Io{[this](const QByteArray& command) { commandToVpn(command); },
                                     [this](const QByteArray& line) {
                                         m_toClient += tserv::withWord(line) + "\r\n";
                                         toClient();
                                     },
                                     [this] { stopOpenvpn(m_vpn); }});
        m_agent->keepWhileHeld(m_attempt);
        m_agent->useAttemptBound(bound);
    }

    void closeAll()
    {
        m_retry.stop();
        if (m_vpnSide) {
            m_vpnSide->disconnect(this);
            m_vpnSide->abort();
            m_vpnSide->deleteLater();
        }
        endClient();
    }

private:
    // What passes to openvpn without waiting fits here, so the buffer is never reallocated
    // (a reallocation would leave a copy of an answer behind): the bound of a line of the
    // token agent's, which is far above the answers openvpn takes.
    static constexpr qsizetype kPassing = tserv::kTokenLineMost;

    void accept()
    {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            // Only the service that started this program is served: the connecting process must
            // be its parent. Refusals are told once, so others cannot fill the connection's log
            // with them.
            const auto peer = peercred::ofUnixSocket(int(s->socketDescriptor()));
            const bool parents = peer && peer->uid == ::geteuid() && peer->pid == ::getppid();
            if (m_client >= 0 || !parents) {
                if (!m_refusalTold)
                    print(stderr, "Management connection refused: " +
                                      QByteArray(m_client >= 0 ? "a client is already served" : "not the service that started this program") +
                                      " (further refusals are not reported)");
                m_refusalTold = true;
                s->abort();
                s->deleteLater();
                continue;
            }
            // The service's commands carry the passwords it answers: they are read off the
            // socket itself into a buffer wiped after use, never into Qt's buffers, which are
            // freed without being wiped.
            m_client = ::fcntl(int(s->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
            s->abort();
            s->deleteLater();
            if (m_client < 0)
                continue;
            m_clientRead = std::make_unique<QSocketNotifier>(m_client, QSocketNotifier::Read);
            QObject::connect(m_clientRead.get(), &QSocketNotifier::activated, this, &ManagementRelay::fromClient);
            m_clientWrite = std::make_unique<QSocketNotifier>(m_client, QSocketNotifier::Write);
            m_clientWrite->setEnabled(false);
            QObject::connect(m_clientWrite.get(), &QSocketNotifier::activated, this, &ManagementRelay::toClient);
            connectVpn();
        }
    }

    bool vpnConnected() const { return m_vpnSide && m_vpnSide->state() == QLocalSocket::ConnectedState; }

    void connectVpn()
    {
        if (m_client < 0)
            return;
        if (vpnConnected()) {
            toVpn();
            return;
        }
        if (m_vpn->state() != QProcess::Running) {
            retryLater(); // openvpn is still starting
            return;
        }
        if (!m_vpnSide) {
            m_vpnSide = new QLocalSocket(this);
            QObject::connect(m_vpnSide, &QLocalSocket::readyRead, this, &ManagementRelay::fromVpn);
            QObject::connect(m_vpnSide, &QLocalSocket::disconnected, this, &ManagementRelay::vpnGone);
        }
        // openvpn makes its socket with every permission bit set (it clears its umask for
        // the socket): the run's folder keeps others out, and the socket itself is the
        // owner's only as well, before anything is said on it.
        if (::chmod(QFile::encodeName(m_socketPath).constData(), 0600) != 0) {
            retryLater(); // not there yet
            return;
        }
        m_vpnSide->connectToServer(m_socketPath);
        if (!m_vpnSide->waitForConnected(200)) {
            m_vpnSide->abort();
            retryLater();
            return;
        }
        m_retry.stop();
        m_retrying.invalidate();
        if (m_agent) // signature requests name their algorithm from version 2 on
            commandToVpn("version 3\n");
        toVpn();
        fromVpn();
    }

    // openvpn opens its interface within a fraction of a second of its start: short pauses
    // between attempts until then, 50 ms pauses after.
    void retryLater()
    {
        if (!m_retrying.isValid())
            m_retrying.start();
        m_retry.start(m_retrying.elapsed() < kQuickRetriesMs ? kQuickRetryMs : kSlowRetryMs);
    }

    void fromClient()
    {
        char piece[4096];
        for (;;) {
            const ssize_t n = ::recv(m_client, piece, sizeof piece, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                secret::wipeBytes(piece, sizeof piece);
                clientGone();
                return;
            }
            if (m_toVpn.size() + n > kPassing) {
                // openvpn takes nothing any more: the service is not served further.
                secret::wipeBytes(piece, sizeof piece);
                print(stderr, "Management connection ended: openvpn does not read its commands");
                clientGone();
                return;
            }
            m_toVpn.append(piece, n);
            secret::wipeBytes(piece, size_t(n));
        }
        takeAnswers();
        toVpn();
    }

    // The service's commands pass line by line. A login or the proxy's credentials go on only
    // while openvpn asks for them: any other is wiped, and the attempt ends with the reason.
    // With a key in the token's storage, the answer to this program's own PIN question is taken
    // out (and wiped), and this program's commands go between whole lines. openvpn asks for no
    // token's PIN itself here: an answer for a token that is not the open question's ends the
    // attempt and goes nowhere.
    void takeAnswers()
    {
        for (;;) {
            const qsizetype end = m_toVpn.indexOf('\n', m_checked);
            if (end < 0)
                return;
            QByteArrayView line = QByteArrayView(m_toVpn).sliced(m_checked, end - m_checked);
            if (line.endsWith('\r'))
                line.chop(1);
            if (bool* open = credentialQuestion(line)) {
                // openvpn closes the question once it has the password, which comes last.
                if (*open) {
                    *open = !line.startsWith("password ");
                    m_checked = end + 1;
                } else {
                    removeAt(m_toVpn, m_checked, end + 1 - m_checked);
                    unasked(open == &m_authAsked ? "auth-unasked" : "proxy-unasked");
                }
                continue;
            }
            if (!m_agent) {
                m_checked = end + 1;
                continue;
            }
            // openvpn reads a container's certificate files after its hold: it ends once they
            // are written.
            if (line == "hold release" && m_agent->keepsHoldRelease()) {
                removeAt(m_toVpn, m_checked, end + 1 - m_checked);
                continue;
            }
            if (m_agent->idAwaited() && line.startsWith(tserv::kIdReply)) {
                QByteArray id;
                for (qsizetype i = qstrlen(tserv::kIdReply); i < line.size() && line[i] != '"'; ++i) {
                    if (line[i] == '\\' && i + 1 < line.size())
                        ++i;
                    id += line[i];
                }
                removeAt(m_toVpn, m_checked, end + 1 - m_checked);
                m_agent->idGiven(id);
                continue;
            }
            if (m_agent->passwordAwaited() && line.startsWith(tserv::TokenKeyAgent::kKeyPasswordAnswer)) {
                std::string password = unquoted(line.sliced(tserv::TokenKeyAgent::kKeyPasswordAnswer.size()));
                removeAt(m_toVpn, m_checked, end + 1 - m_checked);
                m_agent->passwordGiven(password);
                continue;
            }
            // A key password openvpn has not asked for (or asked for and had answered): it goes
            // nowhere, and the attempt ends with the reason.
            if (line.startsWith(tserv::TokenKeyAgent::kKeyPasswordAnswer)) {
                removeAt(m_toVpn, m_checked, end + 1 - m_checked);
                m_agent->passwordUnasked();
                continue;
            }
            const qsizetype at = pinAt(line);
            if (at == 0) {
                m_checked = end + 1;
                continue;
            }
            std::string pin = at > 0 ? unquoted(line.sliced(at)) : std::string();
            removeAt(m_toVpn, m_checked, end + 1 - m_checked);
            if (at > 0)
                m_agent->pinGiven(pin);
            else
                m_agent->pinUnasked();
        }
    }

    // The flag of openvpn's question a credential line answers ('Auth' or 'HTTP Proxy'), or
    // none for another line.
    bool* credentialQuestion(QByteArrayView line)
    {
        for (const QByteArrayView word : {QByteArrayView("username "), QByteArrayView("password ")}) {
            if (!line.startsWith(word))
                continue;
            const QByteArrayView type = line.sliced(word.size());
            if (type.startsWith("\"Auth\" ") || type.startsWith("'Auth' "))
                return &m_authAsked;
            if (type.startsWith("\"HTTP Proxy\" ") || type.startsWith("'HTTP Proxy' "))
                return &m_proxyAsked;
        }
        return nullptr;
    }

    // openvpn's own questions for a login and for the proxy's credentials, as it asks them.
    void noteQuestion(QByteArrayView line)
    {
        if (line.startsWith(">PASSWORD:Need 'Auth' username/password"))
            m_authAsked = true;
        else if (line.startsWith(">PASSWORD:Need 'HTTP Proxy' username/password"))
            m_proxyAsked = true;
    }

    // An answer to no question openvpn has open: told to the service, and the attempt ends.
    void unasked(const char* code)
    {
        if (std::exchange(m_unaskedTold, true))
            return;
        m_toClient += tserv::withWord(">FATAL:" + tserv::TokenReason{code, {}}.line()) + "\r\n";
        toClient();
        stopOpenvpn(m_vpn);
    }

    // A value as the service quotes it, up to its closing quote.
    static std::string unquoted(QByteArrayView quoted)
    {
        std::string value;
        value.reserve(size_t(quoted.size()));
        for (qsizetype i = 0; i < quoted.size() && quoted[i] != '"'; ++i) {
            if (quoted[i] == '\\' && i + 1 < quoted.size())
                ++i;
            value += quoted[i];
        }
        return value;
    }

    // Where the PIN of a token answer starts in `line` (after its opening quote): the answer to
    // the open question, by its id ("token-pin <id> \"PIN\"") or, from a service of an earlier
    // build, by the token's name ("password '<name>' \"PIN\""). -1 for a token answer to no
    // open question; 0 for a line that is no token answer.
    qsizetype pinAt(QByteArrayView line) const
    {
        const quint64 open = m_agent->pinQuestion();
        if (line.startsWith("token-pin ")) {
            const QByteArray byId = "token-pin " + QByteArray::number(open) + " \"";
            return open != 0 && line.startsWith(byId) ? byId.size() : -1;
        }
        static const QByteArray named = "password '";
        const qsizetype close = line.indexOf("' ");
        if (!line.startsWith(named) || close < 0 || !line.first(close).endsWith(" token"))
            return 0;
        const QByteArray byName = named + m_agent->pinAwaited() + "' \"";
        return open != 0 && line.startsWith(byName) ? byName.size() : -1;
    }

    void commandToVpn(const QByteArray& command)
    {
        const qsizetype at = m_checked;
        if (m_toVpn.size() + command.size() > kPassing) {
            print(stderr, "Management connection ended: openvpn does not read its commands");
            stopOpenvpn(m_vpn);
            return;
        }
        m_toVpn.insert(at, command);
        m_checked += command.size();
        toVpn();
    }

    // Passes what the service said straight to openvpn's socket, again past Qt's buffers.
    void toVpn()
    {
        // Only whole lines pass while this program may put commands of its own between them.
        const qsizetype ready = m_checked;
        if (!vpnConnected() || ready == 0)
            return;
        const ssize_t n = ::send(int(m_vpnSide->socketDescriptor()), m_toVpn.constData(), size_t(ready),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            removeAt(m_toVpn, 0, n);
            m_checked = qMax<qsizetype>(0, m_checked - n);
        }
        if (!m_toVpn.isEmpty())
            m_retry.start(kSlowRetryMs); // openvpn's socket is full: the rest follows
    }

    // Removes `n` bytes at `at` in place, wiping what they leave behind.
    static void removeAt(QByteArray& b, qsizetype at, qsizetype n)
    {
        const qsizetype rest = b.size() - n;
        std::memmove(b.data() + at, b.constData() + at + n, size_t(rest - at));
        secret::wipeBytes(b.data() + rest, n);
        b.truncate(rest);
    }

    void fromVpn()
    {
        if (!m_vpnSide || m_client < 0)
            return;
        m_fromVpn += m_vpnSide->readAll();
        for (const QByteArray& line : tserv::takeManagementLines(m_fromVpn)) {
            noteQuestion(line);
            if (!m_agent || !m_agent->fromVpn(line))
                m_toClient += tserv::withWord(line) + "\r\n";
        }
        toClient();
    }

    void toClient()
    {
        while (m_client >= 0 && !m_toClient.isEmpty()) {
            const ssize_t n = ::send(m_client, m_toClient.constData(), size_t(m_toClient.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            m_toClient.remove(0, n);
        }
        if (m_clientWrite)
            m_clientWrite->setEnabled(!m_toClient.isEmpty());
    }

    void vpnGone()
    {
        // openvpn closed its interface (it is ending): the service sees the socket close.
        fromVpn();
        endClient();
    }

    // Hands the service what is left (for a second at most), then closes its connection.
    void endClient()
    {
        if (m_client < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        while (!m_toClient.isEmpty() && waited.elapsed() < 1000) {
            pollfd p{m_client, POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0 && errno != EINTR)
                break;
            const qsizetype before = m_toClient.size();
            toClient();
            if (p.revents & (POLLERR | POLLHUP) && m_toClient.size() == before)
                break;
        }
        dropClient();
    }

    void dropClient()
    {
        m_clientRead.reset();
        m_clientWrite.reset();
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
        secret::wipeBytes(m_toVpn.data(), m_toVpn.size());
        m_toVpn.truncate(0);
        m_checked = 0;
        m_toClient.clear();
    }

    void clientGone()
    {
        dropClient();
        m_retry.stop();
        m_retrying.invalidate();
        if (m_vpnSide)
            m_vpnSide->disconnectFromServer(); // openvpn waits for the next client
        m_fromVpn.clear();
    }

    QLocalServer* m_server;
    QString m_socketPath;
    QProcess* m_vpn;
    int m_attempt;
    int m_client = -1;
    std::unique_ptr<QSocketNotifier> m_clientRead, m_clientWrite;
    bool m_refusalTold = false;
    QPointer<QLocalSocket> m_vpnSide;
    QByteArray m_toVpn;
    qsizetype m_checked = 0; // m_toVpn's whole lines looked at so far
    bool m_authAsked = false;  // openvpn's question for a login is open
    bool m_proxyAsked = false; // its question for the proxy's credentials is open
    bool m_unaskedTold = false;
    std::unique_ptr<tserv::TokenKeyAgent> m_agent;
    QByteArray m_toClient;
    QByteArray m_fromVpn;
    static constexpr int kQuickRetriesMs = 2000;
    static constexpr int kQuickRetryMs = 2;
    static constexpr int kSlowRetryMs = 50;
    QTimer m_retry;
    QElapsedTimer m_retrying; // since the first refused attempt of this client
};

} // namespace

// Runs root's `program` with `arguments`, no variables and nothing to read, for at most 10 s;
// whether it ran and succeeded.
bool runWithoutVariables(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> words{QFile::encodeName(program).toStdString()};
    for (const QString& a : arguments)
        words.push_back(QFile::encodeName(a).toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char* none[] = {nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), none);
    posix_spawn_file_actions_destroy(&files);
    if (started != 0)
        return false;
    int status = 0;
    for (int waited = 0;; waited += 10) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return false;
        if (waited >= 10000) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        ::usleep(10000);
    }
}

// openvpn runs this program as its up and down command when the server's DNS is to be used,
// as "--dns-up <resolvectl> <own>" or "--dns-down <resolvectl> <own>" and then openvpn's own
// words (the device first): the servers and domains go to the tunnel device through
// systemd-resolved. Run before Qt is set up; of the variables openvpn sets it reads its own
// alone (dev, foreign_option_N, dns_*), and starts resolvectl, named by root in the command,
// with checked values and no variables. A missing resolvectl is reported and does not stop the
// tunnel.
int applyDns(int argc, char** argv)
{
    const bool up = std::strcmp(argv[1], "--dns-up") == 0;
    const QString tool = argc > 2 ? QFile::decodeName(argv[2]) : QString();
    if (!tool.startsWith(QLatin1Char('/'))) {
        print(stderr, "WARNING: DNS settings not applied: resolvectl is not named by an absolute path");
        return 0;
    }
    // Root's count of her own dhcp-option lines; without it a line is told as neither's.
    const std::optional<tserv::OwnDhcpOptions> own = argc > 3 ? tserv::ownDhcpOptionsFromWord(argv[3]) : std::nullopt;
    const int openvpnWords = own ? 4 : 3;
    const tserv::Environment env = tserv::environmentOf(environ);
    const QString device = QFile::decodeName(env.value("dev", argc > openvpnWords ? QByteArray(argv[openvpnWords]) : QByteArray()));
    if (!tserv::isInterfaceName(device)) {
        print(stderr, "WARNING: DNS settings not applied: no valid tunnel device name");
        return 0;
    }
    const tserv::DnsSettings dns = tserv::dnsFromEnvironment(env, own);
    if (up)
        for (const QByteArray& line : dns.told)
            print(stderr, line);
    for (const QStringList& command : tserv::resolvectlCommands(device, dns, up)) {
        if (!runWithoutVariables(tool, command)) {
            print(stderr, "WARNING: DNS settings not applied: " + tserv::escapedForLog(QFile::encodeName(tool)) + ' ' +
                              tserv::wordsForLog(command) + " failed");
            return 0;
        }
    }
    if (up && !dns.servers.isEmpty())
        print(stdout, tserv::appliedLine(device, dns));
    return 0;
}

int main(int argc, char** argv)
{
    // The token agent: started by this program as the connection's user, on its link alone. It
    // holds her PIN and her token's session: none of her other processes may trace it.
    if (argc == 2 && std::strcmp(argv[1], tserv::kTokenAgentArgument) == 0)
        return heldprogram::shutOutTracers() ? tserv::runTokenAgent(tserv::kTokenAgentDescriptor) : 1;
    if (argc >= 2 && (std::strcmp(argv[1], "--dns-up") == 0 || std::strcmp(argv[1], "--dns-down") == 0)) {
        // Run by openvpn: it ends with openvpn, however openvpn ends.
        const pid_t openvpn = ::getppid();
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != openvpn)
            return 1;
        return applyDns(argc, argv);
    }
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const int attempt = attemptDescriptor();

    QByteArray configuration;
    const int configAt = int(arguments.indexOf(QStringLiteral("--config")));
    if (configAt >= 0 && configAt + 1 < arguments.size()) {
        QFile config(arguments[configAt + 1]);
        if (config.open(QIODevice::ReadOnly))
            configuration = config.readAll();
    }
    const bool nobind = tserv::hasNobind(configuration);
    const tserv::OwnDhcpOptions ownDhcpOptions = tserv::ownDhcpOptions(configuration);
    tserv::TokenKeyMode tokenKey = tserv::tokenKeyMode(configuration);
    secret::wipe(configuration); // it may hold keys of its own (tls-crypt)
    // The service names the connection's user, whose token the key is on; openvpn need not know.
    std::optional<uid_t> tokenUser;
    if (const QByteArray named = qgetenv(tserv::kTokenUserVariable); !named.isEmpty()) {
        bool ok = false;
        const uint uid = named.toUInt(&ok);
        if (ok)
            tokenUser = uid_t(uid);
    }
    qunsetenv(tserv::kTokenUserVariable);
    // A container of the configuration's own is opened by her agent, which signs with its key:
    // openvpn never reads it. Without her named (the program run by hand) openvpn opens it.
    const bool ownContainer = tokenKey.kind == tserv::TokenKeyMode::Kind::Container;
    const bool onToken = tokenKey.kind != tserv::TokenKeyMode::Kind::None && (!ownContainer || tokenUser);
    // resolvectl as root names it: the system's, or another (the tests' recorder) the service's
    // own environment names, which is root's; it goes to openvpn as a word of the DNS command.
    const QByteArray resolvectl = qgetenv("ORVANE_RESOLVECTL");
    tserv::Plan plan = tserv::adapt(arguments, nobind, QCoreApplication::applicationFilePath(),
                                    resolvectl.isEmpty() ? QString::fromLatin1(tserv::kResolvectl) : QFile::decodeName(resolvectl),
                                    ownDhcpOptions);
    // An older export (RC2-40, 3DES) that openvpn opens itself opens as the openssl tool opens
    // it, with OpenSSL's legacy provider beside the default one; a "providers" line of the
    // configuration, read after the arguments, still decides.
    if (ownContainer && !onToken)
        plan.openvpnArguments << QStringLiteral("--providers") << QStringLiteral("legacy") << QStringLiteral("default");
    if (!plan.optionsError.isEmpty()) {
        print(stdout, "Options error: " + QByteArray(tserv::kWord) + ' ' + plan.optionsError.toUtf8());
        if (plan.commandLineError)
            print(stdout, tserv::kUsage);
        return 1;
    }
    for (const QString& w : plan.warnings)
        print(stdout, w.toUtf8());

    // Both sockets lie in the service's folder for this run, which no one else may enter; the
    // service removes it when this program has ended, however it ended.
    struct stat folder {};
    const QByteArray folderPath = QFile::encodeName(QFileInfo(plan.managementSocket).absolutePath());
    if (::lstat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid() ||
        (folder.st_mode & 077) != 0) {
        print(stdout, "Options error: " + QByteArray(tserv::kWord) + " the folder of the management socket " +
                          folderPath + " is not private to this user");
        return 1;
    }
    if (onToken) {
        // openvpn reads the configuration without the token lines (or the container), from the
        // run's folder.
        const QString path = QFile::decodeName(folderPath) + QStringLiteral("/storage.ovpn");
        // A container's certificate and chain, written there by the VPN program once her agent
        // has read them.
        const bool filesMade = tserv::makeCertificateFiles(tokenKey, QFile::decodeName(folderPath));
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        QFile out;
        const bool written = filesMade && tokenKey.error.isEmpty() && fd >= 0 &&
                             out.open(fd, QIODevice::WriteOnly, QFile::AutoCloseHandle) &&
                             out.write(tokenKey.openvpnConfig) == tokenKey.openvpnConfig.size() && out.flush();
        if (!written) {
            if (fd >= 0 && !out.isOpen())
                ::close(fd);
            print(stdout, "Options error: " + QByteArray(tserv::kWord) + ' ' +
                              (tokenKey.error.isEmpty() ? "cannot write the configuration for openvpn" : tokenKey.error.toUtf8()));
            return 1;
        }
        out.close();
        const qsizetype at = plan.openvpnArguments.indexOf(QStringLiteral("--config"));
        if (at >= 0 && at + 1 < plan.openvpnArguments.size())
            plan.openvpnArguments[at + 1] = path;
    }
    // The attempt's cgroup, for all of it: its folder reserves what this program and those it
    // starts cost her total and all users' (see AttemptBound), whether or not her agent runs in
    // it. An attempt her other attempts (or all users') leave no room for is refused now.
    std::unique_ptr<heldprogram::AttemptBound> bound;
    if (tokenUser) {
        bound = std::make_unique<heldprogram::AttemptBound>(heldprogram::handedTree(), *tokenUser);
        if (const std::optional<tserv::TokenReason> held = tserv::totalHeld(*bound)) {
            print(stdout, held->line());
            return 1;
        }
    }
    QLocalServer server;
    if (!server.listen(plan.managementSocket)) {
        print(stdout, "Options error: " + QByteArray(tserv::kWord) + " cannot listen on management socket " +
                          QFile::encodeName(plan.managementSocket) + ": " + server.errorString().toUtf8());
        return 1;
    }

    g_groupKeeper = startGroupKeeper(bound && bound->cgroup() ? std::string(bound->folder()) : std::string());
    if (g_groupKeeper < 0) {
        const int error = errno;
        print(stderr, "Cannot start the keeper of openvpn's process group: " + QByteArray(std::strerror(error)));
        return noroom::isNoRoom(error) ? noroom::kExitNoRoom : 1;
    }
    const auto endKeeper = [] {
        ::kill(g_groupKeeper, SIGKILL);
        while (::waitpid(g_groupKeeper, nullptr, 0) < 0 && errno == EINTR) {
        }
    };
    QProcess vpn;
    vpn.setProgram(QStringLiteral(ORVANE_OPENVPN));
    vpn.setArguments(plan.openvpnArguments);
    vpn.setInputChannelMode(QProcess::ForwardedInputChannel);
    // openvpn dies with this program, whatever it is doing then, and joins the keeper's process
    // group, as its commands do: the grace period's end kills them all.
    const pid_t self = ::getpid();
    const pid_t group = g_groupKeeper;
    vpn.setChildProcessModifier([self, group] {
        if (::setpgid(0, group) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != self)
            ::_exit(1);
    });
    OutputRelay out(stdout), err(stderr);
    QObject::connect(&vpn, &QProcess::readyReadStandardOutput, [&] { out.add(vpn.readAllStandardOutput()); });
    QObject::connect(&vpn, &QProcess::readyReadStandardError, [&] { err.add(vpn.readAllStandardError()); });

    ManagementRelay relay(&server, plan.openvpnSocket, &vpn, attempt);
    if (onToken)
        relay.serveTokenKey(tokenKey, tokenUser, bound.get());

    // Told to end, this program gives openvpn its grace period and then kills it.
    int stopPipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> stopNotice;
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        stopNotice = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
        QObject::connect(stopNotice.get(), &QSocketNotifier::activated, [&] {
            char byte;
            while (::read(stopPipe[0], &byte, 1) > 0) {
            }
            stopOpenvpn(&vpn);
        });
        g_stopAsked = stopPipe[1];
    }
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) {
        struct sigaction sa {};
        sa.sa_handler = forwardSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(s, &sa, nullptr);
    }

    int exitCode = 1;
    int crashSignal = 0;
    QObject::connect(&vpn, &QProcess::finished, [&](int code, QProcess::ExitStatus status) {
        out.add(vpn.readAllStandardOutput(), true);
        err.add(vpn.readAllStandardError(), true);
        relay.closeAll();
        if (status == QProcess::NormalExit)
            // 123 tells the service the self-test failed, kExitNoRoom that there was no room.
            exitCode = code == 123 || code == noroom::kExitNoRoom ? 1 : code;
        else
            crashSignal = code;
        QTimer::singleShot(50, &app, [&] { app.quit(); }); // let the last lines reach the service
    });
    // openvpn not started is told within start() or waitForStarted(), before any event loop runs
    // (an exit asked of it then would be lost): this program ends at once by that cause.
    std::optional<int> notStarted;
    QObject::connect(&vpn, &QProcess::errorOccurred, [&](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || notStarted)
            return;
        // A fork the machine had no room for is told by its exit code: the service words it,
        // and openvpn's options are not at fault.
        if (noroom::failedForRoom(vpn)) {
            print(stderr, "Cannot start " ORVANE_OPENVPN ": " + vpn.errorString().toUtf8());
            notStarted = noroom::kExitNoRoom;
            return;
        }
        print(stdout, "Options error: " + QByteArray(tserv::kWord) + " cannot start " ORVANE_OPENVPN ": " +
                          vpn.errorString().toUtf8());
        notStarted = 1;
    });
    vpn.start(QIODevice::ReadOnly);
    const bool started = !notStarted && vpn.waitForStarted(30000);
    if (!started && !notStarted && vpn.state() == QProcess::NotRunning)
        notStarted = 1; // failed without saying so
    if (notStarted) {
        relay.closeAll();
        server.close();
        endKeeper();
        return *notStarted;
    }
    if (started) {
        // Its number names it while it is a child of this program's not yet reaped, as a waitid
        // that reaps nothing tells; the keeper is the only other child this program has yet.
        const pid_t pid = pid_t(vpn.processId());
        int fd = pid > 0 && pid != g_groupKeeper ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        siginfo_t info {};
        if (fd >= 0 && ::waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            g_openvpn = fd;
            if (g_pendingSignal)
                signalOpenvpn(g_pendingSignal);
        } else {
            // No signal could reach it but the group's: it ends now.
            print(stderr, "Cannot hold openvpn's process: " + QByteArray(std::strerror(errno)));
            ::kill(-g_groupKeeper, SIGKILL);
        }
    }
    const int loop = app.exec();
    if (vpn.state() != QProcess::NotRunning)
        return loop; // the keeper dies with this program
    endKeeper();
    if (crashSignal > 0 && crashSignal < 65) {
        // openvpn died of a signal: so does this program, and the service sees a crash.
        server.close();
        bound.reset(); // its keeper is gone: the folder goes now
        ::signal(crashSignal, SIG_DFL);
        ::raise(crashSignal);
    }
    return exitCode;
}

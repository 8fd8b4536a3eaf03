#pragma once
// The VPN program's side of the token agent (token_agent.h): answers openvpn's questions for a
// key on a token through an agent process of the connection's user's, under a deadline.
#include "attempt_bound.h"
#include "held_program.h"
#include "no_room.h"
#include "sign_request.h"
#include "token_agent.h"
#include "../../interface/service_reports.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <linux/close_range.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "secret_wipe.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace tserv {

// openvpn's management lines off the front of `pending`, without their line ends. openvpn 2.6
// writes each through its message buffer, its line end after it in the same buffer: a
// ">PK_SIGN:" request that fills it (kOpenvpnLineMost characters) comes without its line end,
// cut there or whole with "\r" alone, and openvpn writes nothing more while it waits for the
// answer. Such a request is a line once that much of it has come.
inline QList<QByteArray> takeManagementLines(QByteArray& pending)
{
    QList<QByteArray> lines;
    for (;;) {
        const qsizetype nl = pending.indexOf('\n');
        const bool full = nl < 0 && pending.size() >= kOpenvpnLineMost && pending.startsWith(">PK_SIGN:");
        if (nl < 0 && !full)
            return lines;
        const qsizetype end = full ? kOpenvpnLineMost : nl;
        QByteArray line = pending.left(end);
        pending.remove(0, full ? end : end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        lines << line;
    }
}

// The files a container's certificate and chain go to openvpn in (certificatesAsFiles), made
// empty and the owner's only in the run's private `folder` now (openvpn looks for them at its
// start and reads them after its hold) and named in the configuration it reads: `cert`, whose
// certificates after the first openvpn takes as extra certificates (as it took those of a
// certificate given over its management link), and the chain as its `ca` too when the
// configuration names no CA. False when one cannot be made.
inline bool makeCertificateFiles(TokenKeyMode& mode, const QString& folder)
{
    if (!certificatesAsFiles(mode))
        return true;
    mode.certFile = folder + QStringLiteral("/container-cert.pem");
    mode.chainFile = mode.containerCa ? folder + QStringLiteral("/container-ca.pem") : QString();
    for (const auto& [option, file] : {std::pair{"cert", mode.certFile}, {"ca", mode.chainFile}}) {
        if (file.isEmpty())
            continue;
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        QByteArray quoted = QFile::encodeName(file);
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        mode.openvpnConfig += QByteArray(option) + " \"" + quoted + "\"\n";
    }
    return true;
}

// Her attempts' bound met (or held already): where the machine's limit left less than one
// ordinary attempt for each user, that limit is the cause, not a bound it made that small.
inline TokenReason totalReason(const char* code, long long total)
{
    const heldprogram::Bounds& b = heldprogram::handedTree().bounds;
    if (!b.shortOfOneEach())
        return TokenReason{code, {QString::number(total)}};
    const char* source = b.source == heldprogram::LimitSource::PidMax       ? "pid_max"
                         : b.source == heldprogram::LimitSource::ThreadsMax ? "threads-max"
                                                                             : "pids.max";
    return TokenReason{"agent-machine-bound", {QString::number(b.machine), QString::fromLatin1(source)}};
}

// Her other attempts hold her total already (all users' the service's): a new one is refused
// with that cause before it starts anything.
inline std::optional<TokenReason> totalHeld(const heldprogram::AttemptBound& bound)
{
    if (bound.userTotalUsed())
        return totalReason("agent-user-bound", bound.bounds().user);
    if (bound.serviceTotalUsed())
        return totalReason("agent-service-bound", bound.bounds().service);
    return std::nullopt;
}

// Answers openvpn's questions for a key on a token (a "pkcs11-id" key, or a container in the
// token's own storage) or in the configuration's own container: the certificate when openvpn
// loads its keys, a signature at every handshake; openvpn never reads a container. The token
// or container itself is used only by the token agent, a child running as the connection's
// user; this program relays the PIN or password the service gives and the agent's answers,
// and holds nothing of the key but those bytes. The agent must answer each question within
// kAgentAnswerMs, or it is killed and the attempt ends.
class TokenKeyAgent {
public:
    struct Io {
        std::function<void(const QByteArray&)> toVpn;     // a command for openvpn
        std::function<void(const QByteArray&)> toService; // a management line, in openvpn's form
        std::function<void()> stop;                       // ends openvpn
    };
    // `program` is run as the agent (this program, by default); each answer is awaited
    // `answerMs` at most. The program is opened now, by root: the user runs it from that
    // descriptor, wherever it lies.
    TokenKeyAgent(TokenKeyMode mode, std::optional<uid_t> user, Io io, QString program = QString(),
                  int answerMs = kAgentAnswerMs)
        : m_mode(std::move(mode)), m_user(user), m_io(std::move(io)),
          m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : program),
          m_programFd(heldprogram::open(program.isEmpty() ? "/proc/self/exe" : QFile::encodeName(m_program).constData())),
          m_engineFd(openEngine(m_program)),
          m_answerMs(answerMs)
    {
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, [this] { agentFailed("agent-timeout"); });
        // In the attempt's cgroup a refused fork is counted: the attempt ends at once. Outside it
        // her tasks are sampled while her agent is asked something; she may be near her
        // RLIMIT_NPROC for processes outside her attempts, so it is only when the agent then ends
        // or does not answer that they tell why (agentFailed).
        QObject::connect(&m_boundWatch, &QTimer::timeout, [this] {
            if (m_bound && m_bound->holds())
                failedAtBound();
            else if (m_bound && m_deadline.isActive())
                m_bound->sample();
        });
    }
    ~TokenKeyAgent()
    {
        m_signRequests.clear(); // openvpn is gone or going: nothing is answered now
        endAgent();
        if (m_programFd >= 0)
            ::close(m_programFd);
        if (m_engineFd >= 0)
            ::close(m_engineFd);
    }

    // A descriptor the holder of her agent keeps open until it has ended all of hers: whoever
    // waits for the attempt's end waits for that too.
    void keepWhileHeld(int fd) { m_alive = fd; }
    // The attempt's cgroup, which the VPN program made for the whole attempt: her agent joins it
    // each time it starts, and its holder leaves it to the VPN program. Without one, each agent
    // gets a cgroup of its own.
    void useAttemptBound(heldprogram::AttemptBound* bound) { m_attemptBound = bound; }

    // Whether the line is a question of openvpn's for this agent (answered here, not relayed).
    bool fromVpn(const QByteArray& line)
    {
        // Ended for a reason already told, openvpn gives up on the certificate it waited for:
        // its own last word would read as a second, other failure.
        if (m_failed && line.startsWith(">FATAL:"))
            return true;
        if (line.startsWith(">HOLD:") && certificatesAsFiles(m_mode) && !m_failed && !std::exchange(m_started, true)) {
            // openvpn holds before it reads its certificate files: her agent opens the container
            // meanwhile, and the hold ends once the files are written. The service sees the hold.
            if (m_mode.kind == TokenKeyMode::Kind::Container) {
                // Her agent tries the container without a password first, as openvpn did; she
                // is asked for one only when that does not open it.
                if (startAgent())
                    ask("password ", Question::Password);
            } else if (startAgent()) {
                m_certificateAwaited = true;
                ask("certificate", Question::Certificate);
            }
            return false;
        }
        if (line.startsWith(">NEED-CERTIFICATE:")) {
            if (m_failed)
                return true;
            if (m_mode.kind == TokenKeyMode::Kind::KeyIdAsked) {
                // The client names the key, as it would answer openvpn itself.
                m_idAwaited = true;
                m_io.toService(kIdRequest);
            } else if (m_mode.kind == TokenKeyMode::Kind::Container && !m_containerOpened) {
                // Her agent tries the container without a password first, as openvpn did; she
                // is asked for one only when that does not open it.
                if (startAgent())
                    ask("password ", Question::Password);
            } else if (startAgent()) {
                m_certificateAwaited = true;
                ask("certificate", Question::Certificate);
            }
            return true;
        }
        static const QByteArray sign = ">PK_SIGN:";
        if (!line.startsWith(sign))
            return false;
        const QByteArray request = line.mid(sign.size());
        // Only the forms this program implements reach the agent; any other is told why.
        QString refused;
        const bool known = parseSignRequest(request, &refused).has_value();
        if (!known && line.size() == kOpenvpnLineMost) {
            // Cut by openvpn: the same handshake asks the same again at every try.
            m_signRequests << "cut by openvpn";
            signatureFor({});
            fail(TokenReason{"sign-request-cut", {QString::number(kOpenvpnLineMost)}});
            return true;
        }
        m_signRequests << (known ? request.mid(request.lastIndexOf(',') + 1) : refused.toUtf8());
        if (!known || m_failed || m_agent < 0 || request.contains('\n'))
            signatureFor({});
        else
            ask("sign " + request, Question::Signature);
        return true;
    }

    // The service's "hold release": whether it is kept back until the certificate files are
    // written (it then goes to openvpn), or for good once the attempt has failed.
    bool keepsHoldRelease()
    {
        if (!certificatesAsFiles(m_mode) || m_filesWritten)
            return false;
        m_releaseAsked = true;
        return true;
    }

    // The token name ("<label> token") whose PIN is awaited; empty when none is.
    const QByteArray& pinAwaited() const { return m_awaited; }
    // The id of the open PIN question (told to the service with it); 0 when none is open.
    quint64 pinQuestion() const { return m_awaited.isEmpty() ? 0 : m_question; }
    // An answer to a PIN question that is not open (another id, another token's name): the
    // attempt ends, and the answer goes nowhere.
    void pinUnasked() { fail(TokenReason{"pin-unasked", {}}); }
    // A key password that answers no question openvpn has open: likewise.
    void passwordUnasked() { fail(TokenReason{"password-unasked", {}}); }

    // Whether the key's id is awaited from the client, and the id it gave.
    bool idAwaited() const { return m_idAwaited; }
    void idGiven(const QByteArray& id)
    {
        m_idAwaited = false;
        if (!parseSerializedId(id)) {
            fail(TokenReason{"id-invalid", {}});
            return;
        }
        m_mode.keyId = id;
        m_mode.kind = TokenKeyMode::Kind::KeyId;
        if (startAgent()) {
            m_certificateAwaited = true;
            ask("certificate", Question::Certificate);
        }
    }

    // The PIN for the token asked for; wiped here.
    void pinGiven(std::string& pin)
    {
        m_awaited.clear();
        m_question = 0;
        QByteArray line;
        line.reserve(qsizetype(16 + pin.size() * 2));
        line += "pin ";
        appendBase64(line, pin.data(), pin.size());
        secret::wipeBytes(pin.data(), qsizetype(pin.size()));
        pin.clear();
        ask(line, Question::Certificate);
        secret::wipe(line);
    }

    // Whether the container's password is asked of her, and her answer; wiped here. It goes
    // to her agent alone: openvpn never opens the container.
    bool passwordAwaited() const { return m_passwordAwaited; }
    void passwordGiven(std::string& password)
    {
        m_passwordAwaited = false;
        m_passwordHers = true;
        QByteArray line;
        line.reserve(qsizetype(16 + password.size() * 2));
        line += "password ";
        appendBase64(line, password.data(), password.size());
        secret::wipeBytes(password.data(), qsizetype(password.size()));
        password.clear();
        if (startAgent())
            ask(line, Question::Password);
        secret::wipe(line);
    }

    static constexpr int kAgentAnswerMs = 30000;

    // Our engine where the build and the install put it: beside the agent's program.
    static QString enginePathFor(const QString& program)
    {
        return QFileInfo(program).absolutePath() + QStringLiteral("/orvane_engine.so");
    }
    static constexpr QByteArrayView kKeyPasswordQuestion = ">PASSWORD:Need 'Private Key' password";
    static constexpr QByteArrayView kKeyPasswordAnswer = "password 'Private Key' \"";

private:
    // The agent said what was not asked, or not in its form: it is not the agent this program
    // started, or not as it was made.
    static constexpr char kAgentOutOfTurn[] = "agent-out-of-turn";
    // It said more in one line than it may now.
    static constexpr char kAgentLineTooLong[] = "agent-line-too-long";
    // The machine had no room for her agent's processes (fork said EAGAIN or ENOMEM); its
    // forked half tells it so on the status pipe with this byte.
    static constexpr char kAgentNoRoom[] = "agent-no-room";
    static constexpr char kNoRoomByte = 'n';
    // The holder of her agent (root's process) was killed before the attempt ended.
    static constexpr char kAgentHolderEnded[] = "agent-holder-ended";

    // What the forked child needs, made before the fork (the child allocates nothing).
    struct Start {
        int link, control, status, alive;
        bool sameUser;
        heldprogram::Ids ids;
        int program;
        int engine; // -1 when there is none to hand over
        const heldprogram::Invocation* run;
        const heldprogram::Limits* limits;
        const heldprogram::Limits* unbound; // hers where the attempt's cgroup cannot be joined
        const heldprogram::AttemptBound* bound;
        bool ownFolder; // the holder removes the cgroup at its end (else only once this program has ended)
    };

    // Root's descriptor of our engine, opened now as the agent's program is: -1 when there is
    // none (a system without it), or it is no regular file.
    static int openEngine(const QString& program)
    {
        const int fd = ::open(QFile::encodeName(enginePathFor(program)).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The forked child: system calls only, as in any child of a threaded program. It splits into
    // the holder (root's), which ends the agent and all it starts with the attempt, when this
    // program closes the control pipe or itself ends, and the agent.
    [[noreturn]] static void runHeld(const Start& s)
    {
        heldprogram::defaultSignals();
        if (heldprogram::forkHeld(s.control, s.alive, s.bound->folder(), !s.ownFolder) != 0) {
            // Her half could not be forked: the machine's room, not her rights, when it says so.
            const char full = kNoRoomByte;
            if (noroom::isNoRoom(errno))
                while (::write(s.status, &full, 1) < 0 && errno == EINTR) {
                }
            ::_exit(97);
        }
        // Not joined: the attempt runs bounded by her RLIMIT_NPROC, and its program is told why.
        const heldprogram::Limits* limits = s.limits;
        if (!s.bound->join()) {
            const char told[2] = {'b', char(errno < 256 ? errno : 0)};
            while (::write(s.status, told, sizeof told) < 0 && errno == EINTR) {
            }
            limits = s.unbound;
        }
        // Her process from here on: her uid and groups, her limits, no capability kept, no
        // descriptor of this program's but its link (on kTokenAgentDescriptor) and our engine
        // (on kTokenAgentEngineDescriptor) once it runs. Every descriptor it keeps meanwhile is
        // first moved above those it is given on.
        constexpr int kKept = kTokenAgentEngineDescriptor;
        const auto above = [](int fd) { return fd >= 0 && fd <= kKept ? ::fcntl(fd, F_DUPFD_CLOEXEC, kKept + 1) : fd; };
        const int program = above(s.program), told = above(s.status), link = above(s.link),
                  engine = s.engine < 0 ? -1 : above(s.engine), null = above(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (program < 0 || told < 0 || link < 0 || (s.engine >= 0 && engine < 0) || null < 0 ||
            ::dup2(link, kTokenAgentDescriptor) < 0 ||
            (engine >= 0 ? ::dup2(engine, kTokenAgentEngineDescriptor) < 0 : ::close(kTokenAgentEngineDescriptor) < 0 && errno != EBADF) ||
            ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir("/") != 0 ||
            ::syscall(SYS_close_range, unsigned(kKept) + 1, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            ::_exit(97);
        if (!s.sameUser && !(heldprogram::takeOn(*limits) && heldprogram::become(s.ids)))
            ::_exit(97);
        // A program she may read the kernel starts open to her, and an engine she may write
        // would run what she put in it: neither is started.
        const char refused = !s.sameUser && heldprogram::readableToCaller(program)                 ? 'r'
                             : !s.sameUser && engine >= 0 && heldprogram::writableToCaller(engine) ? 'w'
                                                                                                    : 0;
        if (refused) {
            while (::write(told, &refused, 1) < 0 && errno == EINTR) {
            }
            ::_exit(97);
        }
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        heldprogram::exec(program, s.run->argv(), s.run->envp());
        ::_exit(97);
    }

    bool startAgent()
    {
        if (m_agent >= 0)
            return true;
        const uid_t user = m_user.value_or(::geteuid());
        const auto identity = agentIdentity(user);
        // Without the connection's user named, a root program uses no token at all.
        if (!identity || (!m_user && user == 0) || m_programFd < 0) {
            agentFailed("agent-failed");
            return false;
        }
        // Her processes count against the attempt's cgroup in the tree the service handed on (see
        // AttemptBound); without one, against her RLIMIT_NPROC lowered to her total.
        if (m_attemptBound) {
            m_bound = m_attemptBound;
            m_bound->agentStarts();
        } else {
            m_ownBound = std::make_unique<heldprogram::AttemptBound>(heldprogram::handedTree(), identity->uid);
            m_bound = m_ownBound.get();
        }
        m_agentLimits = m_limits;
        m_unboundLimits = m_limits;
        if (identity->uid != ::geteuid()) { // this program's own user takes on no limits of hers
            rlimit& nproc = m_unboundLimits.of[RLIMIT_NPROC];
            nproc.rlim_cur = nproc.rlim_max = m_bound->fallbackNproc(nproc.rlim_cur);
        }
        if (!m_bound->cgroup()) {
            std::fprintf(stderr, "The token agent's processes are bounded by its RLIMIT_NPROC alone: %s\n", m_bound->why().c_str());
            m_agentLimits = m_unboundLimits;
        }
        if (const std::optional<TokenReason> held = totalHeld(*m_bound)) {
            // Her other attempts hold all she may run (or all users' all the service gives
            // them): this one would meet the bound at once.
            dropBound();
            fail(*held);
            return false;
        }
        // This program's own links to her agent: the machine's room when they cannot be made
        // for that, never her rights.
        const auto linksFailed = [this](int error) {
            if (noroom::isNoRoom(error))
                fail(TokenReason{kAgentNoRoom, {}});
            else
                agentFailed("agent-failed");
            return false;
        };
        int pair[2], control[2], status[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return linksFailed(errno);
        if (::pipe2(control, O_CLOEXEC) != 0) {
            const int error = errno;
            ::close(pair[0]);
            ::close(pair[1]);
            return linksFailed(error);
        }
        if (::pipe2(status, O_CLOEXEC | O_NONBLOCK) != 0) {
            const int error = errno;
            for (const int fd : {pair[0], pair[1], control[0], control[1]})
                ::close(fd);
            return linksFailed(error);
        }
        std::vector<std::string> environment;
        for (const QString& entry : identity->environment)
            environment.push_back(entry.toStdString());
        m_invocation = std::make_unique<heldprogram::Invocation>(
            std::vector<std::string>{QFile::encodeName(m_program).toStdString(), kTokenAgentArgument}, std::move(environment));
        const Start start{pair[1], control[0], status[1], m_alive, identity->uid == ::geteuid(),
                          heldprogram::Ids{identity->uid, identity->gid, identity->groups}, m_programFd, m_engineFd,
                          m_invocation.get(),
                          &m_agentLimits, &m_unboundLimits, m_bound, m_bound != m_attemptBound};
        // Forked here, not by QProcess: its child, the holder, outlives the fork (QProcess's
        // parent would wait for its child to run a program).
        const pid_t holder = ::_Fork();
        if (holder == 0)
            runHeld(start);
        ::close(pair[1]);
        ::close(control[0]);
        ::close(status[1]);
        m_agent = pair[0];
        m_control = control[1];
        if (holder < 0) {
            const bool full = noroom::isNoRoom(errno);
            ::close(status[0]);
            if (full)
                fail(TokenReason{kAgentNoRoom, {}});
            else
                agentFailed("agent-failed");
            return false;
        }
        m_holder = holder;
        // Started when the status pipe ends (the agent runs its program, or its half ended
        // before), or told why not.
        char told = 0;
        ssize_t got = -1;
        pollfd wait = {status[0], POLLIN, 0};
        QDeadlineTimer deadline(m_answerMs);
        while (got < 0 && !deadline.hasExpired()) {
            const int ready = ::poll(&wait, 1, int(std::max<qint64>(1, deadline.remainingTime())));
            if (ready > 0)
                got = ::read(status[0], &told, 1);
            if (got == 1 && told == 'b' && m_bound->holds()) {
                // Her half could not join the attempt's cgroup (its errno follows).
                unsigned char e = 0;
                while (::read(status[0], &e, 1) < 0 && errno == EINTR) {
                }
                std::fprintf(stderr, "The token agent's processes are bounded by its RLIMIT_NPROC alone: it could not join %s: %s\n",
                             m_bound->folder(), std::strerror(e));
                m_bound->leftOut();
                got = -1;
                continue;
            }
            if (got < 0 && errno != EINTR && errno != EAGAIN)
                break;
        }
        ::close(status[0]);
        if (got == 1 && told == 'r') {
            std::fprintf(stderr, "The token agent is not started: the connection's user may read its program %s\n",
                         QFile::encodeName(m_program).constData());
            fail(TokenReason{"agent-program-readable", {m_program}});
            return false;
        }
        if (got == 1 && told == 'w') {
            const QString engine = enginePathFor(m_program);
            std::fprintf(stderr, "The token agent is not started: the connection's user may write our engine %s\n",
                         QFile::encodeName(engine).constData());
            fail(TokenReason{"agent-engine-writable", {engine}});
            return false;
        }
        if (got == 1 && told == kNoRoomByte) {
            fail(TokenReason{kAgentNoRoom, {}});
            return false;
        }
        if (got != 0) {
            agentFailed("agent-failed");
            return false;
        }
        m_boundWatch.start(m_bound->holds() ? kBoundWatchMs : kTasksSampleMs);
        m_agentRead = std::make_unique<QSocketNotifier>(m_agent, QSocketNotifier::Read);
        QObject::connect(m_agentRead.get(), &QSocketNotifier::activated, [this] { fromAgent(); });
        if (m_mode.kind == TokenKeyMode::Kind::Container) {
            // In pieces, so no line of it is longer than the agent reads; more than the socket
            // holds at once, so what is left waits for her agent to read (the deadline of the
            // question that follows runs meanwhile). Room for that question too: the buffer is
            // never reallocated, so no copy of her password is left behind.
            // An empty container goes as one empty line: her agent then has a container to tell of.
            m_toAgent.reserve(m_mode.container.size() * 2 + kQueuedQuestion);
            qsizetype at = 0;
            do {
                m_toAgent += "container " + m_mode.container.mid(at, kContainerPiece).toBase64() + '\n';
                at += kContainerPiece;
            } while (at < m_mode.container.size());
            m_agentWrite = std::make_unique<QSocketNotifier>(m_agent, QSocketNotifier::Write);
            QObject::connect(m_agentWrite.get(), &QSocketNotifier::activated, [this] { flushToAgent(); });
            flushToAgent();
            return m_agent >= 0;
        }
        const QByteArray module = m_mode.module.toBase64();
        tell(m_mode.kind == TokenKeyMode::Kind::KeyId ? "keyid " + module + ' ' + m_mode.keyId.toBase64()
                                                             : "storage " + module);
        return true;
    }

    // What the agent is asked, answered in turn: the certificate (or a PIN it needs for it,
    // or a failure), for "certificate" and "pin"; a signature (or a failure), for "sign".
    // "password": whether a configuration's container opens with it.
    enum class Question { Certificate, Signature, Password };
    static constexpr qsizetype kContainerPiece = 24 * 1024;
    static constexpr qsizetype kQueuedQuestion = 64 * 1024; // a password line, base64

    // A line for the agent that it answers: the deadline runs until it has.
    void ask(const QByteArray& line, Question question)
    {
        if (!tell(line))
            return;
        m_questions << question;
        if (!m_deadline.isActive())
            m_deadline.start(m_answerMs);
    }

    bool tell(const QByteArray& line)
    {
        if (m_agent < 0)
            return false;
        if (!m_toAgent.isEmpty()) { // after what still waits to be sent
            if (m_toAgent.size() + line.size() + 1 > m_toAgent.capacity()) {
                agentFailed("agent-failed");
                return false;
            }
            m_toAgent += line;
            m_toAgent += '\n';
            return true;
        }
        // Lines are short; the socket's buffer takes them whole, or the agent is stuck.
        QByteArray out;
        out.reserve(line.size() + 1);
        out += line;
        out += '\n';
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::send(m_agent, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        secret::wipe(out);
        if (done != line.size() + 1) {
            agentFailed("agent-failed");
            return false;
        }
        return true;
    }

    // Sends what waits for her agent as far as its socket takes it now.
    void flushToAgent()
    {
        qsizetype done = 0;
        while (m_agent >= 0 && done < m_toAgent.size()) {
            const ssize_t n = ::send(m_agent, m_toAgent.constData() + done, size_t(m_toAgent.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                agentFailed("agent-failed");
                return;
            }
            done += n;
        }
        if (m_agent < 0)
            return;
        // In place: the buffer keeps its room and nothing sent stays in it.
        const qsizetype rest = m_toAgent.size() - done;
        std::memmove(m_toAgent.data(), m_toAgent.constData() + done, size_t(rest));
        secret::wipeBytes(m_toAgent.data() + rest, done);
        m_toAgent.truncate(rest);
        m_agentWrite->setEnabled(rest > 0);
    }

    void fromAgent()
    {
        char piece[4096];
        for (;;) {
            const ssize_t n = ::recv(m_agent, piece, sizeof piece, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                agentFailed("agent-failed"); // it ended (or was ended) before it was done
                return;
            }
            // Only what came now is looked through for a line's end (a long chain comes in many
            // pieces).
            qsizetype nl = m_fromAgent.size();
            m_fromAgent.append(piece, n);
            while (m_agent >= 0 && (nl = m_fromAgent.indexOf('\n', nl)) >= 0) {
                if (nl > agentLineMost()) {
                    agentFailed(kAgentLineTooLong);
                    return;
                }
                const QByteArray line = m_fromAgent.left(nl);
                m_fromAgent.remove(0, nl + 1);
                nl = 0;
                answer(line);
            }
            if (m_agent < 0)
                return;
            if (m_fromAgent.size() > agentLineMost()) {
                agentFailed(kAgentLineTooLong);
                return;
            }
        }
    }

    // The longest line the agent may give now: its answer with a container's certificates is as
    // long as the container's chain.
    qsizetype agentLineMost() const
    {
        return certificatesAsFiles(m_mode) && !m_questions.isEmpty() && m_questions.first() == Question::Certificate
                   ? kCertificateLineMost
                   : kTokenLineMost;
    }

    // One of the agent's answers, to the oldest question it has not answered. Only the answers
    // that question has pass, and only as this program writes them anew from what it decoded:
    // anything else ends the attempt.
    void answer(const QByteArray& line)
    {
        if (m_questions.isEmpty()) {
            agentFailed(kAgentOutOfTurn);
            return;
        }
        const Question question = m_questions.takeFirst();
        if (m_questions.isEmpty())
            m_deadline.stop();
        const QList<QByteArray> words = line.split(' ');
        const QByteArray& verb = words[0];
        const bool forCertificate = question == Question::Certificate && m_certificateAwaited;
        if (verb == "ask" && words.size() == 2 && forCertificate && m_awaited.isEmpty() &&
            m_mode.kind != TokenKeyMode::Kind::Container) {
            const auto decoded = strictBase64(words[1]);
            if (!decoded || decoded->size() > 256) {
                agentFailed(kAgentOutOfTurn);
                return;
            }
            // Only a token's PIN is asked, and only for a token this configuration may use: a
            // name of another form (one of openvpn's own questions, say) ends the attempt.
            if (!tokenQuestion(*decoded)) {
                fail(TokenReason{"agent-ask-foreign", {shownName(*decoded)}});
                return;
            }
            m_awaited = *decoded;
            m_question = ++m_pinQuestions;
            // The name goes as the token gives it; the answer names the question by its id.
            m_io.toService(">TOKEN-PIN:" + QByteArray::number(m_question) + ':' + m_awaited);
        } else if (verb == "certificate" && words.size() == 2 && forCertificate) {
            const auto decoded = strictBase64(words[1]);
            // What goes into files is bounded by what openvpn's peers take; over the link,
            // openvpn's own bound below applies.
            ChainFault fault = ChainFault::Form;
            const auto pem = decoded ? certificatesAnew(*decoded, certificatesAsFiles(m_mode), &fault) : std::nullopt;
            if (!pem) {
                // A configuration's own container is no token's.
                const bool own = m_mode.kind == TokenKeyMode::Kind::Container;
                if (fault == ChainFault::Count)
                    fail(TokenReason{own ? "key-file-chain-count" : "container-chain-count",
                                     {QString::number(kChainCertificatesMost)}});
                else if (fault == ChainFault::Size)
                    fail(TokenReason{own ? "key-file-chain-size" : "container-chain-size", {QString::number(kChainBytesMost)}});
                else
                    agentFailed(kAgentOutOfTurn);
                return;
            }
            if (certificatesAsFiles(m_mode)) {
                certificateFiles(*pem);
                return;
            }
            if (pem->size() > kOpenvpnCertificateMost) {
                fail(TokenReason{"certificate-too-long", {QString::number(kOpenvpnCertificateMost)}});
                return;
            }
            m_certificateAwaited = false;
            m_io.toVpn("certificate\n" + *pem + "END\n");
        } else if (verb == "signature" && words.size() == 2 && question == Question::Signature && !m_signRequests.isEmpty()) {
            const auto decoded = words[1] == "-" ? std::optional<QByteArray>(QByteArray()) : strictBase64(words[1]);
            if (!decoded) {
                agentFailed(kAgentOutOfTurn);
                return;
            }
            if (decoded->toBase64().size() > kOpenvpnSignatureMost) {
                // A configuration's own container is no token's.
                fail(TokenReason{m_mode.kind == TokenKeyMode::Kind::Container ? "key-file-signature-too-long" : "signature-too-long",
                                 {QString::number(kOpenvpnSignatureMost)}});
                return;
            }
            signatureFor(decoded->toBase64());
        } else if (verb == "fail" && words.size() >= 2 && words.size() <= 17 && isCode(words[1]) &&
                   !isAgentReason(words[1])) {
            // A code of the program's own (its deadline), or one the agent does not have: not
            // to be told as if the agent had found it.
            fail(TokenReason{"agent-foreign-reason", {QString::fromLatin1(words[1])}});
        } else if ((verb == "opened" || verb == "wrong-password" || verb == "wrong-or-damaged") && words.size() == 1 &&
                   question == Question::Password) {
            passwordChecked(verb == "opened", verb == "wrong-or-damaged");
        } else if (verb == "fail" && words.size() >= 2 && words.size() <= 17 && isCode(words[1])) {
            TokenReason reason{words[1], {}};
            for (qsizetype i = 2; i < words.size(); ++i) {
                QString arg = QString::fromUtf8(QByteArray::fromBase64(words[i])).left(256);
                for (QChar& c : arg)
                    if (c.category() == QChar::Other_Control)
                        c = QLatin1Char('_');
                reason.args << arg;
            }
            fail(reason);
        } else {
            agentFailed(kAgentOutOfTurn);
        }
    }

    // "<label> token", the label as PKCS#11 keeps it: at most 32 bytes of UTF-8, its padding
    // blanks cut off, no control character but a tab; with a key's id, that key's token's label.
    bool tokenQuestion(const QByteArray& name) const
    {
        static const QByteArray suffix = " token";
        if (!name.endsWith(suffix))
            return false;
        const QByteArray label = name.chopped(suffix.size());
        if (label.size() > 32 || label.endsWith(' ') || !label.isValidUtf8())
            return false;
        for (const char c : label)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
                return false;
        if (m_mode.kind != TokenKeyMode::Kind::KeyId)
            return true;
        const auto id = parseSerializedId(m_mode.keyId);
        return id && id->label == label;
    }

    // A name for a reason's text: what a line cannot carry is shown as '_'.
    static QString shownName(const QByteArray& name)
    {
        QString shown = QString::fromUtf8(name.left(64));
        for (QChar& c : shown)
            if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
                c = QLatin1Char('_');
        return shown;
    }

    // Non-empty base64 that decodes without error.
    static std::optional<QByteArray> strictBase64(const QByteArray& text)
    {
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty())
            return std::nullopt;
        return std::move(decoded.decoded);
    }

    static bool isCode(const QByteArray& code)
    {
        if (code.isEmpty() || code.size() > 40)
            return false;
        for (char c : code)
            if (!((c >= 'a' && c <= 'z') || c == '-' || (c >= '0' && c <= '9')))
                return false;
        return true;
    }

    // Why the agent's certificates are not given to openvpn: not in their form, or (`bounded`)
    // more of them than kChainCertificatesMost or of kChainBytesMost bytes.
    enum class ChainFault { Form, Count, Size };

    // What openvpn is given as the certificate: each certificate of the agent's PEM text (the
    // key's, then its chain) decoded as X.509 and written anew as PEM. Empty when the text holds
    // anything else: text around the blocks (a line of its own would be a management command),
    // another kind of block, headers, a block that is no certificate; or, `bounded`, once the
    // certificates go beyond the bounds (the rest is not looked at).
    static std::optional<QByteArray> certificatesAnew(const QByteArray& text, bool bounded = false,
                                                      ChainFault* fault = nullptr)
    {
        const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(text.constData(), int(text.size())), BIO_free);
        const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        if (fault)
            *fault = ChainFault::Form;
        if (!in || !out || text.size() > kCertificateLineMost)
            return std::nullopt;
        int certificates = 0;
        qsizetype bytes = 0; // their DER
        for (;;) {
            qsizetype at = text.size() - qsizetype(BIO_pending(in.get()));
            while (at < text.size() && (text[at] == '\n' || text[at] == '\r' || text[at] == ' ' || text[at] == '\t'))
                ++at;
            if (at == text.size())
                break;
            if (!QByteArrayView(text).sliced(at).startsWith("-----BEGIN CERTIFICATE-----"))
                return std::nullopt;
            char* name = nullptr;
            char* header = nullptr;
            unsigned char* der = nullptr;
            long size = 0;
            const bool read = PEM_read_bio(in.get(), &name, &header, &der, &size) == 1;
            const unsigned char* p = der;
            X509* certificate = read && std::strcmp(name, "CERTIFICATE") == 0 && header[0] == '\0'
                                    ? d2i_X509(nullptr, &p, size)
                                    : nullptr;
            const bool whole = certificate && p == der + size;
            const bool written = whole && PEM_write_bio_X509(out.get(), certificate) == 1;
            X509_free(certificate);
            OPENSSL_free(name);
            OPENSSL_free(header);
            OPENSSL_free(der);
            if (!written)
                return std::nullopt;
            ++certificates;
            bytes += qsizetype(size);
            if (bounded && (certificates > kChainCertificatesMost || bytes > kChainBytesMost)) {
                if (fault)
                    *fault = certificates > kChainCertificatesMost ? ChainFault::Count : ChainFault::Size;
                return std::nullopt;
            }
        }
        char* pem = nullptr;
        const long size = BIO_get_mem_data(out.get(), &pem);
        if (certificates == 0 || size <= 0)
            return std::nullopt;
        return QByteArray(pem, qsizetype(size));
    }

    // Her certificate (the first) and its chain (the others), as certificatesAnew wrote them,
    // into the files openvpn reads once its hold ends: all as its certificate, the chain also as
    // its CA when the configuration names none, as openvpn trusted a container's own. A
    // configuration that names no CA with a container that holds none is told so at once.
    void certificateFiles(const QByteArray& pem)
    {
        static const QByteArray end = "-----END CERTIFICATE-----\n";
        const qsizetype first = pem.indexOf(end) + end.size();
        const QByteArray chain = pem.mid(first);
        if (m_mode.containerCa && chain.isEmpty()) {
            fail(TokenReason{"key-file-no-ca", {}});
            return;
        }
        if (!writeInto(m_mode.certFile, pem) || (!m_mode.chainFile.isEmpty() && !writeInto(m_mode.chainFile, chain))) {
            // No part of them is left for openvpn to read.
            writeInto(m_mode.certFile, {});
            if (!m_mode.chainFile.isEmpty())
                writeInto(m_mode.chainFile, {});
            agentFailed("agent-failed");
            return;
        }
        m_certificateAwaited = false;
        m_filesWritten = true;
        if (std::exchange(m_releaseAsked, false))
            m_io.toVpn("hold release\n");
    }

    // `bytes` into the file the VPN program made for them, `path`.
    static bool writeInto(const QString& path, const QByteArray& bytes)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        return ::close(fd) == 0 && done == bytes.size();
    }

    void signatureFor(const QByteArray& signature)
    {
        const QByteArray algorithm = m_signRequests.isEmpty() ? QByteArray() : m_signRequests.takeFirst();
        if (signature.isEmpty())
            std::fprintf(stderr, "The key on the token cannot make the signature openvpn asks for: %s\n",
                         algorithm.constData());
        // An empty signature fails the handshake, which openvpn reports and retries.
        QByteArray answer = "pk-sig\n";
        for (qsizetype at = 0; at < signature.size(); at += 64)
            answer += signature.mid(at, 64) + '\n';
        m_io.toVpn(answer + "END\n");
    }

    // The container opened (her agent keeps its key): openvpn is given its certificates as
    // for a token. One that does not open without a password asks her for one, a wrong one is
    // told and asked for again; openvpn waits for the certificate meanwhile.
    void passwordChecked(bool opened, bool orDamaged = false)
    {
        if (opened) {
            m_containerOpened = true;
            m_certificateAwaited = true;
            ask("certificate", Question::Certificate);
            return;
        }
        // One the container may be at fault for is told so, and asked again all the same.
        if (m_passwordHers)
            m_io.toService(orDamaged ? QByteArray(">PASSWORD:") + reports::kKeyPasswordOrDamaged
                                     : QByteArray(">PASSWORD:Verification Failed: 'Private Key'"));
        m_passwordAwaited = true;
        m_io.toService(kKeyPasswordQuestion.toByteArray());
    }

    // Her processes met a bound of the attempt's: it ends with that cause, not with what her
    // module made of its refused forks. False when they met none.
    bool failedAtBound()
    {
        using Met = heldprogram::AttemptBound::Met;
        switch (m_bound ? m_bound->met() : Met::None) {
        case Met::None:
            return false;
        case Met::Attempt:
            fail(totalReason("agent-process-bound", m_bound->bounds().attempt));
            break;
        case Met::User:
            fail(totalReason("agent-user-bound", m_bound->bounds().user));
            break;
        case Met::Service:
            fail(totalReason("agent-service-bound", m_bound->bounds().service));
            break;
        }
        return true;
    }

    // The holder, root's, was killed (as an OOM kill does): her agent died with it. Its end is
    // recorded as the agent's link closes, at the latest within a moment of it.
    std::optional<int> holderKilled() const
    {
        if (m_holder <= 0)
            return std::nullopt;
        const int pidfd = int(::syscall(SYS_pidfd_open, m_holder, 0));
        if (pidfd < 0)
            return std::nullopt;
        pollfd ended = {pidfd, POLLIN, 0};
        siginfo_t info {};
        const bool gone = ::poll(&ended, 1, kHolderSeenEndedMs) == 1 &&
                          ::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_holder;
        ::close(pidfd);
        if (gone && (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED))
            return info.si_status;
        return std::nullopt;
    }
    static constexpr int kHolderSeenEndedMs = 300;

    void agentFailed(const char* code)
    {
        // Her agent's link ended: a holder killed meanwhile is the service's side, not hers.
        if (m_holder > 0 && !m_failed && std::strcmp(code, "agent-failed") == 0)
            if (const std::optional<int> signal = holderKilled()) {
                std::fprintf(stderr, "The holder of the token agent was killed (signal %d)\n", *signal);
                fail(TokenReason{kAgentHolderEnded, {QString::number(*signal)}});
                return;
            }
        // Her agent ended, or did not answer: where her processes met a bound, that is why.
        if (m_holder > 0 && !m_failed && (std::strcmp(code, "agent-timeout") == 0 || std::strcmp(code, "agent-failed") == 0) &&
            failedAtBound())
            return;
        // For a configuration's container the agent opens no token: its failure is told as the
        // container's. What it said out of turn or at too great a length is told as that.
        if (m_mode.kind == TokenKeyMode::Kind::Container && std::strcmp(code, kAgentOutOfTurn) != 0 &&
            std::strcmp(code, kAgentLineTooLong) != 0)
            code = std::strcmp(code, "agent-timeout") == 0 ? "key-file-agent-timeout" : "key-file-agent-failed";
        fail(TokenReason{code, {}});
    }

    // Retrying cannot mend these: the attempt ends, with the reason.
    void fail(const TokenReason& why)
    {
        endAgent();
        if (m_failed)
            return;
        m_failed = true;
        m_awaited.clear();
        m_passwordAwaited = false;
        m_question = 0;
        m_certificateAwaited = false;
        m_io.toService(">FATAL:" + why.line());
        m_io.stop();
    }

    void endAgent()
    {
        m_deadline.stop();
        m_questions.clear();
        if (m_agentRead) { // this may run within its own signal
            m_agentRead->setEnabled(false);
            m_agentRead.release()->deleteLater();
        }
        m_fromAgent.clear();
        if (m_agentWrite) {
            m_agentWrite->setEnabled(false);
            m_agentWrite.release()->deleteLater();
        }
        secret::wipe(m_toAgent);
        m_toAgent = QByteArray();
        if (m_agent >= 0)
            ::close(m_agent);
        m_agent = -1;
        // Its holder ends it and all it started, and then itself, within its bound; one that
        // takes longer is killed.
        if (m_control >= 0)
            ::close(m_control);
        m_control = -1;
        if (m_holder > 0) {
            const int pidfd = int(::syscall(SYS_pidfd_open, m_holder, 0));
            pollfd ended = {pidfd, POLLIN, 0};
            if (pidfd < 0 || ::poll(&ended, 1, heldprogram::kHolderEndMs + 1000) != 1)
                ::kill(m_holder, SIGKILL);
            if (pidfd >= 0)
                ::close(pidfd);
            while (::waitpid(m_holder, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_holder = 0;
        }
        m_boundWatch.stop();
        dropBound(); // emptied by its holder
        // openvpn still waits for the signatures asked for.
        while (!m_signRequests.isEmpty())
            signatureFor({});
    }

    TokenKeyMode m_mode;
    std::optional<uid_t> m_user;
    Io m_io;
    QString m_program;
    int m_programFd;
    int m_engineFd; // our engine, handed to the agent
    int m_answerMs;
    std::unique_ptr<heldprogram::Invocation> m_invocation;
    const heldprogram::Limits m_limits = heldprogram::initialLimits(); // hers, in place of this program's
    int m_control = -1; // the pipe the agent's holder waits on
    int m_alive = -1;   // kept open by the holder while it runs
    pid_t m_holder = 0; // the agent's holder, this program's child
    int m_agent = -1;
    std::unique_ptr<QSocketNotifier> m_agentRead;
    std::unique_ptr<QSocketNotifier> m_agentWrite; // while m_toAgent waits
    QByteArray m_toAgent; // a container's lines (and the question after them) her agent has not taken yet
    QByteArray m_fromAgent;
    QTimer m_deadline;
    static constexpr int kBoundWatchMs = 200;
    static constexpr int kTasksSampleMs = 1000; // a look through all of /proc
    QTimer m_boundWatch;
    heldprogram::AttemptBound* m_bound = nullptr; // the running agent's: the attempt's, or its own
    heldprogram::AttemptBound* m_attemptBound = nullptr;
    std::unique_ptr<heldprogram::AttemptBound> m_ownBound;
    void dropBound()
    {
        m_bound = nullptr;
        m_ownBound.reset();
    }
    heldprogram::Limits m_agentLimits {};
    heldprogram::Limits m_unboundLimits {};
    QList<Question> m_questions; // asked of the agent, not yet answered
    bool m_certificateAwaited = false; // openvpn's question for it
    QList<QByteArray> m_signRequests; // algorithms of the requests not yet answered, or why one is refused
    QByteArray m_awaited;
    quint64 m_question = 0;        // the open PIN question's id
    quint64 m_pinQuestions = 0; // PIN questions of this run so far
    bool m_idAwaited = false;
    bool m_passwordAwaited = false; // her container's password, asked of her
    bool m_passwordHers = false;    // a password of hers was tried (not only the empty one)
    bool m_containerOpened = false; // her agent opened her container and keeps its key
    bool m_started = false;         // certificates as files: her agent was set to work at openvpn's hold
    bool m_filesWritten = false;    // the certificate files are written: openvpn's hold may end
    bool m_releaseAsked = false;    // the service's "hold release", kept back until then
    bool m_failed = false;
};

} // namespace tserv

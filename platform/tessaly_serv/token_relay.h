#pragma once
// The VPN program's side of the token agent (token_agent.h): answers openvpn's questions for a
// key on a token through an agent process of the connection's user's, under a deadline.
#include "held_program.h"
#include "sign_request.h"
#include "token_agent.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "secret_wipe.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace tserv {

// Answers openvpn's questions for a key on a token (a "pkcs11-id" key, or a container in the
// token's own storage): the certificate when openvpn loads its keys, a signature at every
// handshake. The token itself is used only by the token agent, a child running as the
// connection's user; this program relays the PIN the service gives and the agent's answers,
// and holds nothing of the token but those bytes. The agent must answer each question within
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
          m_answerMs(answerMs)
    {
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, [this] { agentFailed("agent-timeout"); });
    }
    ~TokenKeyAgent()
    {
        m_signRequests.clear(); // openvpn is gone or going: nothing is answered now
        endAgent();
        if (m_programFd >= 0)
            ::close(m_programFd);
    }

    // Whether the line is a question of openvpn's for this agent (answered here, not relayed).
    bool fromVpn(const QByteArray& line)
    {
        // Ended for a reason already told, openvpn gives up on the certificate it waited for:
        // its own last word would read as a second, other failure.
        if (m_failed && line.startsWith(">FATAL:"))
            return true;
        if (line.startsWith(">NEED-CERTIFICATE:")) {
            if (m_failed)
                return true;
            if (m_mode.kind == TokenKeyMode::Kind::KeyIdAsked) {
                // The client names the key, as it would answer openvpn itself.
                m_idAwaited = true;
                m_io.toService(kIdRequest);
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
        m_signRequests << (known ? request.mid(request.lastIndexOf(',') + 1) : refused.toUtf8());
        if (!known || m_failed || m_agent < 0 || request.contains('\n'))
            signatureFor({});
        else
            ask("sign " + request, Question::Signature);
        return true;
    }

    // The token name ("<label> token") whose PIN is awaited; empty when none is.
    const QByteArray& pinAwaited() const { return m_awaited; }
    // The id of the open PIN question (told to the service with it); 0 when none is open.
    quint64 pinQuestion() const { return m_awaited.isEmpty() ? 0 : m_question; }
    // An answer to a PIN question that is not open (another id, another token's name): the
    // attempt ends, and the answer goes nowhere.
    void pinUnasked() { fail(TokenReason{"pin-unasked", {}}); }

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

    static constexpr int kAgentAnswerMs = 30000;

private:
    static constexpr qsizetype kAgentLine = 1024 * 1024; // a certificate chain fits
    // The agent said what was not asked, or not in its form: it is not the agent this program
    // started, or not as it was made.
    static constexpr char kAgentOutOfTurn[] = "agent-out-of-turn";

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
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            agentFailed("agent-failed");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        // QProcess forks, sets the standard descriptors and the folder; the child then runs the
        // program from root's descriptor, with her environment, as her.
        m_process->setProgram(m_program);
        std::vector<std::string> environment;
        for (const QString& entry : identity->environment)
            environment.push_back(entry.toStdString());
        m_invocation = std::make_unique<heldprogram::Invocation>(
            std::vector<std::string>{QFile::encodeName(m_program).toStdString(), kTokenAgentArgument}, std::move(environment));
        m_process->setWorkingDirectory(QStringLiteral("/"));
        m_process->setStandardInputFile(QProcess::nullDevice());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        const int childEnd = pair[1];
        const bool sameUser = identity->uid == ::geteuid();
        const heldprogram::Ids ids{identity->uid, identity->gid, identity->groups};
        const int programFd = m_programFd;
        const heldprogram::Invocation* run = m_invocation.get();
        m_process->setChildProcessModifier([childEnd, sameUser, ids, programFd, run] {
            // Her process from here on: her uid and groups, no capability kept.
            int program = programFd;
            if (program == kTokenAgentDescriptor)
                program = ::fcntl(program, F_DUPFD_CLOEXEC, kTokenAgentDescriptor + 1);
            if (program < 0 || ::dup2(childEnd, kTokenAgentDescriptor) < 0 ||
                (childEnd == kTokenAgentDescriptor && ::fcntl(childEnd, F_SETFD, 0) != 0))
                ::_exit(97);
            if (!sameUser && !heldprogram::become(ids))
                ::_exit(97);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            heldprogram::exec(program, run->argv(), run->envp());
            ::_exit(97);
        });
        m_process->start(QIODevice::NotOpen);
        ::close(pair[1]);
        m_agent = pair[0];
        if (!m_process->waitForStarted(m_answerMs)) {
            agentFailed("agent-failed");
            return false;
        }
        m_agentRead = std::make_unique<QSocketNotifier>(m_agent, QSocketNotifier::Read);
        QObject::connect(m_agentRead.get(), &QSocketNotifier::activated, [this] { fromAgent(); });
        const QByteArray module = m_mode.module.toBase64();
        tell(m_mode.kind == TokenKeyMode::Kind::KeyId ? "keyid " + module + ' ' + m_mode.keyId.toBase64()
                                                             : "storage " + module);
        return true;
    }

    // What the agent is asked, answered in turn: the certificate (or a PIN it needs for it,
    // or a failure), for "certificate" and "pin"; a signature (or a failure), for "sign".
    enum class Question { Certificate, Signature };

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
            m_fromAgent.append(piece, n);
            if (m_fromAgent.size() > kAgentLine) {
                agentFailed(kAgentOutOfTurn);
                return;
            }
        }
        qsizetype nl;
        while (m_agent >= 0 && (nl = m_fromAgent.indexOf('\n')) >= 0) {
            const QByteArray line = m_fromAgent.left(nl);
            m_fromAgent.remove(0, nl + 1);
            answer(line);
        }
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
        if (verb == "ask" && words.size() == 2 && forCertificate && m_awaited.isEmpty()) {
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
            const auto pem = decoded ? certificatesAnew(*decoded) : std::nullopt;
            if (!pem) {
                agentFailed(kAgentOutOfTurn);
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
            signatureFor(decoded->toBase64());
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

    // What openvpn is given as the certificate: each certificate of the agent's PEM text (the
    // key's, then its chain) decoded as X.509 and written anew as PEM. Empty when the text holds
    // anything else: text around the blocks (a line of its own would be a management command),
    // another kind of block, headers, a block that is no certificate.
    static std::optional<QByteArray> certificatesAnew(const QByteArray& text)
    {
        const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(text.constData(), int(text.size())), BIO_free);
        const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
        if (!in || !out || text.size() > kAgentLine)
            return std::nullopt;
        int certificates = 0;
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
        }
        char* pem = nullptr;
        const long size = BIO_get_mem_data(out.get(), &pem);
        if (certificates == 0 || size <= 0)
            return std::nullopt;
        return QByteArray(pem, qsizetype(size));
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

    void agentFailed(const char* code) { fail(TokenReason{code, {}}); }

    // Retrying cannot mend these: the attempt ends, with the reason.
    void fail(const TokenReason& why)
    {
        endAgent();
        if (m_failed)
            return;
        m_failed = true;
        m_awaited.clear();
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
        if (m_agent >= 0)
            ::close(m_agent);
        m_agent = -1;
        if (m_process) {
            m_process->kill();
            m_process->waitForFinished(1000);
            m_process.reset();
        }
        // openvpn still waits for the signatures asked for.
        while (!m_signRequests.isEmpty())
            signatureFor({});
    }

    TokenKeyMode m_mode;
    std::optional<uid_t> m_user;
    Io m_io;
    QString m_program;
    int m_programFd;
    int m_answerMs;
    std::unique_ptr<heldprogram::Invocation> m_invocation;
    std::unique_ptr<QProcess> m_process;
    int m_agent = -1;
    std::unique_ptr<QSocketNotifier> m_agentRead;
    QByteArray m_fromAgent;
    QTimer m_deadline;
    QList<Question> m_questions; // asked of the agent, not yet answered
    bool m_certificateAwaited = false; // openvpn's question for it
    QList<QByteArray> m_signRequests; // algorithms of the requests not yet answered, or why one is refused
    QByteArray m_awaited;
    quint64 m_question = 0;        // the open PIN question's id
    quint64 m_pinQuestions = 0; // PIN questions of this run so far
    bool m_idAwaited = false;
    bool m_failed = false;
};

} // namespace tserv

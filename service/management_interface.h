#pragma once
// One VPN connection of the service: its VPN process, the management connection to it and
// the connection's log.
#include "config_check.h"
#include "connection_log_limit.h"
#include "log_writer.h"
#include "management_protocol.h"
#include "user_work.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <sys/types.h>

namespace mgmt {
struct Event;
}

class ManagementInterface : public QObject {
    Q_OBJECT
public:
    explicit ManagementInterface(QObject* parent = nullptr);
    ~ManagementInterface() override;

    // A start while the previous run is stopping waits for its end.
    void startServer();
    // Asks the VPN program to end (SIGTERM through the management port), kills it a second
    // later if it has not; `disconnected` is reported once it has ended. Returns at once.
    void stopServer();
    void restartServer();
    // True while a stop waits for the VPN program to end.
    bool stopping() const { return m_phase == Phase::Stopping; }
    // True from a start until the connection is idle again.
    bool running() const { return m_phase != Phase::Idle || process->state() != QProcess::NotRunning; }
    void quit();
    void sendCommand(const QString& command);
    void sendCommands(const QStringList& commands);
    // Sends a reply that carries a secret and wipes the bytes it wrote.
    void sendSecret(const QString& command);
    void sendSecret(const QByteArray& command);
    // The client's answer to a confirmation, as sent: a refused token insertion ends the attempt.
    void noteConfirmation(const QString& kind, bool ok);
    // The reply that carries the PIN for the open PIN question, which names `token` as the
    // question named it; the question is then closed. None when no open question names it: the
    // attempt then ends, with the reason, and nothing reaches openvpn; none either for a PIN the
    // protocol cannot carry (a line break), and the question stays open. A PIN asked for again
    // for the same token was refused (the VPN program may ask for another token of hers next).
    std::optional<QString> tokenPinAnswer(const QString& token, const QString& pin);
    // Likewise the reply that carries the key's password, only while openvpn asks for it.
    std::optional<QString> keyPasswordAnswer(const QString& password);
    // The answer to a NEED-STR question, if openvpn takes it whole.
    std::optional<QString> textAnswer(const QString& kind, const QString& text);
    // Likewise the login for openvpn's 'Auth' question (after a dynamic challenge, the answer
    // with its state and user name), and the proxy's credentials for its 'HTTP Proxy' question.
    // A word longer than openvpn takes (kOpenvpnWordMost) ends the attempt with its reason too.
    std::optional<QByteArray> authAnswer(const QString& login, const QString& password);
    std::optional<QString> proxyAnswer(const QString& user, const QString& password);

    // Accepts only the levels the client offers ("4" normal, "6" verbose); higher levels make
    // the VPN program log key material.
    bool setVerboseMode(const QString& mode);
    // Whether setVerboseMode takes `mode` (a refusal is logged for connection `id`).
    static bool verbosityAccepted(const QString& mode, qint64 id);
    void setProxy(const QString& host, int port, bool needsAuth);
    void disableProxy();
    void setProxyUsage(bool allowed);
    void setRedirectGateway(bool redirect);
    void setDNSUsage(bool use);

    // Waits (up to 1 s, then a kill and 1 s more) for the programs of removed connections that
    // are still ending, then briefly for the writers of closed logs; for the service's own
    // shutdown, where nothing else waits on it.
    static void endRemovedPrograms();
    // Connection objects this process has made (each with its process, socket and timers).
    static quint64 made() { return s_made.load(); }
    // Those of them that still exist.
    static quint64 alive() { return s_alive.load(); }

    // The VPN program's command line for the current settings.
    QStringList arguments() const;
    // The configuration the VPN program was last given: the client's file, or the checked copy
    // of a configuration that belongs to an ordinary user.
    QString runConfiguration() const;
    QString verbosity() const { return m_verbosity; }
    // The management socket of the current or last start, in a folder of its own inside the
    // service's root-only folder: no other local user can take it or reach it. Empty before.
    QString managementSocket() const;
    // The running VPN program's process id, 0 when none runs.
    qint64 processId() const { return process->processId(); }

    // How a hold after the first of a start waits the seconds openvpn asks for before
    // `release` runs: a timer, unless a test takes the wait over (no real time passes).
    using HoldWait = std::function<void(int seconds, std::function<void()> release)>;
    void setHoldWait(HoldWait wait) { m_holdWait = std::move(wait); }
    // The user asked to try again now: a hold that waits its seconds is released at once.
    // False when no hold waits (the attempt runs), so the caller restarts it instead.
    bool releaseHoldNow();

    // Management-connection budget: `waits` waits of `waitMs` each (tests shorten it).
    void setConnectBudget(int waits, int waitMs);
    // Where a start's self-test and configuration check run: on the owner's queue, so one
    // user's starts wait behind each other and not before another user's calls (a queue of
    // its own when none is set). A start whose preparation has not begun when the queue drops
    // the owner's waiting work ends unrun.
    void setWork(std::shared_ptr<UserWork> work) { m_work = std::move(work); }
    // The checked configurations of the owner's connections together (`used`, shared by them)
    // stay within `limit` bytes; a start that would pass it is refused.
    void setCheckedBudget(std::shared_ptr<qint64> used, qint64 limit)
    {
        m_checkedUsed = std::move(used);
        m_checkedLimit = limit;
    }

    // What the connection's log takes comes out of its user's budget (see UserWriteBudget).
    void setWriteBudget(std::shared_ptr<UserWriteBudget> budget);
    // The limit of this connection's log (see ConnectionLogLimit): its id's, kept across its
    // attempts, so a start does not begin it afresh. Before setWriteBudget.
    void setLogLimit(std::shared_ptr<ConnectionLogLimit> limit) { m_logLimit = std::move(limit); }
    const std::shared_ptr<ConnectionLogLimit>& logLimit() const { return m_logLimit; }

    // Written by the controller.
    QString configPath;
    QString logPath;
    qint64 id = 0;
    bool selfOCSPCheck = false;
    // The users who named the log and the configuration; their files are opened on their
    // behalf only (see openForAppend and the configuration check).
    uid_t logOwner;
    uid_t configOwner;

    // Linux reports a normal exit code -133 as its low eight bits.
    static constexpr int kCorrectnessCheckExitCode = (-133) & 0xFF;

signals:
    // The first hold of a start: the controller's set-up commands release it.
    void ready(const ManagementInterface* connector);
    void needPassword(const ManagementInterface* connector);
    void need2fa(const ManagementInterface* connector);
    void needProxyCredentials(const ManagementInterface* connector);
    void needPasswordToken(const ManagementInterface* connector, const QString& tokenType);
    // The VPN program's NEED-OK and NEED-STR questions: their kind and the text for the user.
    void needConfirmation(const QString& kind, const QString& message);
    void needText(const QString& kind, const QString& message);
    // The server's challenge; the most bytes its answer may take (a dynamic challenge's goes with
    // its framing and state in one word) comes just before as reported(kAnswerBytes).
    void need2faChallenge(const QString& challenge);
    void connectInProgress(const QString& msg);
    void connected(const QString& msg);
    void disconnected(const QString& msg);
    void reconnecting(const QString& msg);
    void errorOccured(const QString& error);
    void proxyAuthenticationFailed(const QString& error);
    void invalid2fa(const QString& error);
    // The service's own failures as a kind and its parameters, just before fatalErrorOccured;
    // a notice (reports::isNotice) comes alone, and the connection goes on.
    void reported(const QString& kind, const QStringList& args);
    void fatalErrorOccured(const QString& error);
    void info(const QString& error);
    void fullLog(const QString& msg);
    void bytesCount(quint64 in, quint64 out);
    void passwordVerificationFailed(const QString& msg);
    void errorBadCertificate();
    void tryingToConnectWithCSR();
    void errorPinLocked();
    void certificateExpiresAfter(qint64 days);
    void certificateBlocked(qint64 reason, const QString& blockDateString);
    void errorConnectedWithError();
    void correctnessCheckFailed();
    void noClientSideAuthSpecified();

private slots:
    void socketConnected();
    void socketDisconnected();
    void readyRead();
    void socketError(QLocalSocket::LocalSocketError error);
    void readProcessAllOutput();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    // Ending: the VPN program closed its management connection by itself; its last output and
    // exit code are awaited to tell why.
    enum class Phase { Idle, Starting, Connecting, Managed, Ending, Stopping };
    // The checked configuration of an ordinary user's start as the VPN program reads it, in the
    // service's root-only folder; the file goes with the last holder.
    struct CheckedCopy {
        QString path;
        ~CheckedCopy();
    };
    // Written off the serving thread; empty when it could not be written.
    static std::shared_ptr<CheckedCopy> writeCheckedCopy(const QByteArray& text);
    // Writes each of `kept` in `folder` (root's, the run's own), mode 0600.
    static bool writeKept(const QString& folder, const std::vector<ConfigCheck::Kept>& kept);
    struct Preparation {
        int selfTest = 0;
        QByteArray report; // the self-test's, for the log
        LogWriterEnd log; // the log's writer, a process of its owner's
        int logError = 0; // why there is none
        QString logWhy;   // in words, when it was not tried or not answered
        ConfigCheck check;  // for an ordinary user's, the text is in `copy` instead
        qint64 checkedSize = 0;
        std::shared_ptr<CheckedCopy> copy;
    };
    // Removes the checked copy of the configuration and gives its bytes back to the budget.
    void dropCheckedConfig();
    // Queues the start's preparation on the owner's queue; false, with an error told, when her
    // queue is full.
    bool queuePreparation();
    // The rest of a start, on the serving thread, once its preparation is done.
    void continueStart(Preparation& prepared);

    void connectToManagement();
    void attemptConnect();
    void connectAttemptFailed();
    void finishConnect(bool isConnected);
    bool managementPeerTrusted() const;
    void handleLine(const QByteArray& raw);
    void takeLine(QString line, QString text); // a line as received, and without the program's word
    void dispatch(const mgmt::Event& event);
    // Handles the complete lines of one output channel; false after an option error.
    bool handleProcessOutput(QByteArray& pending, const QByteArray& data, bool flushRest);
    bool handleProcessLine(const QString& line);
    bool takeProcessLine(const QString& line);
    // Writes a line to the log within the user's budget (appendToLog: as it stands).
    void writeLog(const QString& line);
    void appendToLog(const QString& line);
    void logNotWritten(int error); // told once a run, as a notice
    // Tells what the limit dropped and did not tell yet, and closes the log.
    void closeLog();
    // The VPN program's chatter (its log lines and output) goes to the log within the
    // connection's limit; false when the line was dropped (and is not to be relayed either).
    // A line not `written` (a copy of one the log has) still counts and brings the notes due.
    bool logChatter(const QString& line, bool written = true);
    void releaseHoldLater(int seconds);
    void endStart(); // back to idle after a failed start
    // A start refused because a thread or process it needs could not be started (`what`, in
    // English for the logs): told by that cause.
    void refusedForRoom(const QString& what);
    bool endedForRoom() const; // the VPN program ended for want of room

    void endStop();  // the stopping VPN program has ended
    void endRun();   // the VPN program ended by itself: why, unless it was told, then the end
    void tellEnd();  // `disconnected`, once for each start
    QString endReason() const;
    static std::vector<std::weak_ptr<QProcess>>& endingPrograms();
    static std::atomic<quint64> s_made;
    static std::atomic<quint64> s_alive;

    std::unique_ptr<LogWriter> m_log;
    std::shared_ptr<QProcess> process;
    std::shared_ptr<QLocalSocket> socket;
    QString m_verbosity = QStringLiteral("1");
    QString proxyHost;
    int proxyPort = 0;
    bool proxyAllowed = false;
    bool proxyNeedsAuth = false;
    bool redirectGateway = false;
    bool dnsUsage = false;
    bool reportConnectErrors = true;

    Phase m_phase = Phase::Idle;
    quint64 m_startGeneration = 0; // tells a nested stop or start apart from the one in progress
    std::shared_ptr<CheckedCopy> m_checkedConfig;
    std::vector<ConfigCheck::Named> m_named; // her lines naming files openvpn loads, of this start
    // Her <connection> blocks, and the one openvpn tries now (-1: none yet, or no blocks), by
    // its ">REMOTE:" notices. An entry openvpn went on from loaded its files.
    std::vector<ConfigCheck::Entry> m_entries;
    bool m_entriesShuffled = false;
    int m_entryTried = -1;
    std::vector<bool> m_entryLoaded;
    // openvpn names the entry it tries next ("host,port,proto"); it waits for the answer.
    void remoteTried(const QString& remote);
    // openvpn's lines that echo an inline key of hers ("Key #1 in '<the key>' is bad"), as they
    // come on one stream: folded into one line naming it [[INLINE]], as its other lines do.
    struct KeyEcho {
        QString head;      // the line up to the key, while the key's lines come
        QString exiting;   // openvpn's "Exiting due to fatal error", when it came last
        bool open = false;
        // The lines to handle in place of `line`: none while the key's lines come.
        QStringList fold(const QString& line);
        // At the end of the stream: the echo openvpn cut, as one line, if one is open.
        QStringList end();
    };
    KeyEcho m_outputEcho, m_managementEcho;
    bool m_keyPasswordWasAsked = false;      // openvpn asked for her key's password in this start
    // Tells the file and line of hers that openvpn's fatal line `fatal` is about, if any.
    void tellHerFile(const QString& fatal);
    // Her key openvpn could not load without asking for its password: told and stopped.
    bool herKeyNotLoaded();
    // openvpn's line without its time fields, and their length (0: none).
    static QString withoutTime(const QString& line);
    static qsizetype timePrefix(const QString& line);
    qint64 m_checkedSize = 0;
    std::shared_ptr<qint64> m_checkedUsed;
    qint64 m_checkedLimit = 0;
    std::shared_ptr<UserWork> m_work;
    UserWork::Ticket m_preparation; // the start's preparation, until its result is here
    QByteArray m_stdoutPending;
    QByteArray m_stderrPending;
    // openvpn may tell one wrong key password twice (a restart state and a verification
    // notice): it reaches the client once per password asked for.
    bool m_passwordFailureTold = false;
    // The server's dynamic challenge until it is answered, and its text for the user.
    std::optional<mgmt::DynamicChallenge> m_challenge;
    QString m_challengeText;
    // Her name and password from her file, for a static challenge's answer (ConfigCheck::staticLogin).
    std::optional<ConfigCheck::Login> m_staticLogin;
    // The user declined to insert the key's token this run.
    bool m_insertionRefused = false;
    // What openvpn refused of the server's settings this run: an "Options error" after the
    // server was asked for them is the server's, told once as a notice; the second restart
    // openvpn makes for them ends the attempt with it.
    bool m_pulling = false;
    QSet<QString> m_pushedTold;
    QString m_pushedCause;
    int m_pushedRestarts = 0;
    void pushedRefused(const QString& words);
    QString m_pinSentFor;
    // The PIN question open: the VPN program's id of it (0 for one of openvpn's own form) and the
    // token's name as the question gave it.
    struct PinQuestion {
        qint64 id = 0;
        QString token;
    };
    std::optional<PinQuestion> m_pinQuestion;
    bool m_keyPasswordAsked = false; // openvpn's question for the key's password is open
    bool m_authAsked = false;        // its 'Auth' question (a static or dynamic challenge's) is open
    bool m_proxyAsked = false;       // its 'HTTP Proxy' question is open
    // The end of an answer that is not passed on: told, and the attempt stops.
    void refuseAnswer(const char* kind, const QStringList& args, const QString& error);
    // Whether each word fits what openvpn takes; if not, the attempt ends with the reason.
    // `agentReads`: the answer is her container's password, which her agent reads.
    bool wordsFit(std::initializer_list<qsizetype> bytes, qsizetype most = mgmt::kOpenvpnWordMost, bool agentReads = false);
    // Asks the second factor, told first the most bytes its answer may take.
    void askSecondFactor(const QString& challenge, qsizetype answerBytes);
    // Whether a user name or text is given; if not, the attempt ends with the reason.
    bool answerGiven(const QString& word);
    // A reply line of openvpn's (`text`, `line` with the VPN program's word) as it may be logged;
    // false when it refused an answer and the attempt ends.
    bool maskReply(QString& line, QString& text);
    int m_answerReplies = 0; // replies still due to commands that carried an answer
    bool m_containerKey = false; // the key's password goes to her agent, not to openvpn
    qsizetype m_keyPasswordMost = mgmt::kOpenvpnWordMost; // at the reader of the key's password
    // The read end of a pipe whose write end only the attempt's processes hold (the VPN program,
    // openvpn and its commands, the holder of her token agent): its end tells that none of them
    // runs any more, and the attempt's end is told only then.
    int m_attemptRead = -1;
    std::unique_ptr<QObject> m_attemptNotice;
    std::function<void()> m_afterAttempt; // what waits for it
    QTimer m_attemptGuard;               // a guard only: the pipe's end is what is waited for
    void attemptGone();
    int m_attemptWrite = -1; // its write end, between its making and the VPN program's start
    static constexpr int kAttemptEndGuardMs = 10000;
    void closeAttemptPipe();
    // openvpn tells one refused proxy login in up to three lines: the client hears it once.
    bool m_proxyFailureTold = false;
    bool m_logFailureTold = false; // a log that stopped taking lines is told once a run
    int m_holds = 0;               // holds of this run: the controller releases the first at once
    bool m_holdWaiting = false;    // the latest hold is not released yet
    HoldWait m_holdWait;
    static constexpr int kMaxHoldSeconds = 86400;
    std::shared_ptr<ConnectionLogLimit> m_logLimit = std::make_shared<ConnectionLogLimit>();
    // This run's folder for the management sockets; goes when the VPN program has ended.
    std::shared_ptr<QTemporaryDir> m_runFolder;
    QString m_socketPath;
    int m_connectWaits = 5;
    int m_connectWaitMs = 30000;
    // Pauses between refused attempts to reach the management port.
    static constexpr int kQuickRetriesMs = 2000;
    static constexpr int kQuickRetryPauseMs = 5;
    static constexpr int kSlowRetryPauseMs = 100;
    QTimer m_attemptTimer;         // ends one connect attempt to the management port
    QTimer m_killTimer;            // a stopping VPN program that is still running is killed
    QTimer m_endTimer;             // an ending VPN program that does not end is killed
    bool m_endTold = false;        // this run told the client why it ends (an error or fatal notice)
    bool m_endOfStartTold = false; // this start's `disconnected` was emitted
    QStringList m_lastLines;       // the VPN program's last output lines, for an end it did not explain
    bool m_startAfterStop = false; // a start asked for while stopping
    QElapsedTimer m_connectElapsed; // since the first attempt: the budget covers them all
    QString m_lastConnectError;
};

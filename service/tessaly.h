#pragma once
// The service's implementation of TessalyInterface: one ManagementInterface per connection id,
// the client's settings stored into them, and every connection notification relayed with its id.
// One Tessaly serves one user: it holds that user's connections, and its signals go to that
// user's links only. The users' controllers share one registry of ids, so an id
// names one connection service-wide and a call naming another user's connection is refused.
// What she sets on an id is kept with the id; a connection (the VPN program's process, its
// socket, its timers) is made only when she starts it, so a user may keep thousands of
// configurations, set them in any order and use a few of them, and no call that stores a
// setting makes or rebuilds anything; it goes again when the attempt ends.
#include "rep_TessalyInterface_source.h"

#include "user_work.h"
#include "write_budget.h"

#include <QPointer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <sys/types.h>

class ManagementInterface;
class ConnectionLogLimit;

struct ConnectionRegistry {
    qint64 nextId = 0;
    // Ids drawn at random (below 2^53) instead of counted: an id then tells a user nothing of
    // other users' connections, neither how many there are nor which ids they have.
    bool unguessable = false;
    std::map<qint64, uid_t> owners;
};

class Tessaly : public TessalyInterfaceSource {
    Q_OBJECT
public:
    // Ids one user may hold at a time (one per configuration of hers); more are refused, told
    // once until she holds fewer again.
    static constexpr std::size_t kMaxIds = 1 << 14;
    // Connections (what a running VPN program holds: its process, its socket, its log) one user
    // may have made at a time. Each goes when its attempt ends (what she set stays with its id);
    // one that has ended but not yet gone makes room for another start, and a start is refused,
    // with a reason, only when all of them run. The processes all of her attempts run together
    // are bounded apart, whatever their number (heldprogram::Bounds::user).
    static constexpr std::size_t kMaxConnections = 64;
    // Ids not hers (never given to her, or another user's) that her calls may name and be told
    // so, each once, for as long as the service serves her (a client starting again, or another
    // client of hers, is not told anew); calls naming others are refused without a word.
    static constexpr std::size_t kMaxToldUnknown = 64;
    // Calls answered later (see setAnswersLater) one user may have waiting or running; more
    // are answered as failed at once.
    static constexpr int kMaxPendingChecks = UserWork::kDefaultLimits.answers;
    // Starts one user may have waiting for their preparation (self-test and configuration
    // check) at a time; more are refused with an error.
    static constexpr int kMaxQueuedStarts = UserWork::kDefaultLimits.starts;
    // What the checked configurations of one user's running connections may hold together.
    static constexpr qint64 kMaxCheckedBytes = 64 << 20;
    // What the strings a user stores on her connections (configuration and log names) may hold
    // together; a string that would pass it is refused with an error.
    static constexpr qint64 kMaxStoredBytes = 1 << 20;
    // A proxy's host name (at most 253 characters in DNS) or address.
    static constexpr qsizetype kMaxProxyHost = 255;

    // A controller of this process's user with a registry of its own.
    explicit Tessaly(QObject* parent = nullptr);
    // The controller of `owner` over the shared `registry`, with a work queue of its own.
    Tessaly(std::shared_ptr<ConnectionRegistry> registry, uid_t owner, QObject* parent = nullptr);
    // The same with the queue every user's work shares (see UserWork).
    Tessaly(std::shared_ptr<ConnectionRegistry> registry, uid_t owner, std::shared_ptr<UserWork> work,
            QObject* parent = nullptr);
    ~Tessaly() override;

    qint64 create() override;
    void connect(qint64 id) override;
    void disconnect(qint64 id) override;
    void reset(qint64 id) override;
    void shutdown(qint64 id) override;
    void setConfig(qint64 id, QString config) override;
    void setLog(qint64 id, QString fileName) override;
    void setPassword(qint64 id, QString pwd) override;
    void replyPassword(qint64 id, QString pwd) override;
    void reply2fa(qint64 id, QString login, QString password) override;
    void replyProxyCredentials(qint64 id, QString username, QString password) override;
    void replyPasswordToken(qint64 id, QString tokenId, QString pwd) override;
    void replyConfirmation(qint64 id, QString kind, bool ok) override;
    void replyText(qint64 id, QString kind, QString text) override;
    void setVerboseMode(qint64 id, QString mode) override;
    void reinitialize(qint64 id) override;
    void uninitialize(qint64 id) override;
    void uninitializeAll() override;
    bool disconnectAll() override;
    bool checkCorrectness(QString log_path) override;
    void setProxy(QString proxy, int port, bool isNeedAuth) override;
    void setProxyUsage(qint64 id, bool isProxyAllowed) override;
    void setRedirectGateway(qint64 id, bool isNeedToRedirect) override;
    void setDNSUsage(bool isNeedToRedirect) override;
    void setSelfOCSPCheck(bool _isSelfOCSPCheck) override;
    void disableProxy() override;
    QString installTapAdapter() override;
    void reloadServer(qint64 id) override;
    bool removeTapAdapter(QString guid) override;
    void setupCrashPath(QString path) override;

    // What she set on one id she holds; a start gives it to the connection it makes.
    struct Stored {
        quint64 since = 0; // when it was handed out, in the order of her settings for all ids
        quint64 used = 0;  // when a call last named it
        QString configPath;
        QString logPath;
        QChar verbosity;   // one of the levels setVerboseMode takes; null: the VPN program's default
        bool proxyAllowed = false;
        bool redirectGateway = false;
        // What its log has dropped and may still write, from its first start on (each start's
        // connection takes it over).
        std::shared_ptr<ConnectionLogLimit> logLimit;
        // Her last start's end has been told: a stop that finds nothing running tells no second
        // end (a client that stops an attempt as it ends would read it twice).
        bool endTold = false;
    };
    // Her settings on `id`, null when she does not hold it (nothing is told).
    const Stored* stored(qint64 id) const;
    // The VPN program's command line her settings on `id` give now (the configuration and the
    // management socket a start makes are not in it); empty when she does not hold it. Made on
    // a connection object of its own that is not kept (tests).
    QStringList argumentsFor(qint64 id) const;

    // The connection of `id`, if a start made one (no lookup-or-create).
    std::shared_ptr<ManagementInterface> connection(qint64 id) const;
    std::size_t connectionCount() const { return m_connections.size(); }
    // Whether a VPN program of this user's connections runs or starts.
    bool anyRunning() const;
    // The ids handed out to this user that she still holds.
    std::size_t idCount() const { return m_given.size(); }

    // Bounds lower than kMaxConnections and kMaxIds (tests).
    void setConnectionLimit(std::size_t limit) { m_limit = limit; }
    void setIdLimit(std::size_t limit) { m_idLimit = limit; }
    // What root writes for this user (UserWriteBudget::of her uid unless a test sets one); for
    // connections made after the call.
    void setWriteBudget(std::shared_ptr<UserWriteBudget> budget) { m_budget = std::move(budget); }
    const std::shared_ptr<UserWriteBudget>& writeBudget() const { return m_budget; }
    // The bytes the strings stored on this user's connections hold.
    qint64 storedBytes() const { return m_storedBytes; }
    // What the checked configurations of this user's running connections may hold together
    // (kMaxCheckedBytes unless a test sets it); for connections made after the call.
    void setCheckedBytesLimit(qint64 bytes) { m_checkedLimit = bytes; }

    // Called for every new connection before it is stored (tests shorten its waits).
    void setConnectionSetup(std::function<void(ManagementInterface&)> setup) { m_setup = std::move(setup); }
    // Receives the crash-dump folder asked for by the client and the client's uid; without a
    // handler the request is ignored.
    void setCrashPathHandler(std::function<void(const QString&, uid_t)> handler) { m_crashPath = std::move(handler); }
    // Keeps `release` until none of this user's connections is stopping any more; false (and
    // `release` not kept) when none is stopping now. The reply to `disconnectAll` waits on it.
    // `link`, when given, lives as long as the caller's link: once it is gone, `release` is
    // dropped unrun.
    bool holdUntilStopped(std::function<void()> release, QObject* link = nullptr);

    // With `later` set, the calls that take time (checkCorrectness, installTapAdapter,
    // removeTapAdapter) run their work on this user's queue and return at once; the reply to
    // the call must then be held with holdReply, which sends the work's result when it is
    // known. The service serves every user's links on one thread.
    void setAnswersLater(bool later) { m_answersLater = later; }
    // Takes the reply to the call that has just returned; `reply` gets the result. False (and
    // `reply` not kept) when that call started no work.
    // `reply` returns whether the result reached the caller's link. `link`, when given, lives
    // as long as the caller's link: when it goes, work of the call that has not begun is
    // dropped, and `reply` is never called.
    bool holdReply(std::function<bool(const QVariant& result)> reply, QObject* link = nullptr);
    // Calls answered later whose results this controller still waits for (held or not yet).
    std::size_t pendingAnswers() const { return m_answers.size(); }

    // The user this controller serves: every call it receives is that user's.
    uid_t owner() const { return m_owner; }

    // The user has gone (her last link closed): what still waits on her queue is dropped
    // unrun, with what it holds; her connections stay as they are.
    void dropQueuedWork();
    // The same: her ids with no VPN program running or starting go with what she stored on
    // them (a client that comes back makes its ids anew); running ones stay, each until it
    // ends while she is still away.
    void forgetIdleConnections();
    // She has a link again: her connections stay when they end.
    void userBack() { m_away = false; }
    const std::shared_ptr<UserWork>& work() const { return m_work; }

private:
    // The connection of id `id` given to her for a start, made with what she set on the id
    // when it has none yet (an idle one of hers goes when she has kMaxConnections); null when
    // there is no room, or the id is not hers (refused, with an error).
    std::shared_ptr<ManagementInterface> makeConnection(qint64 id);
    std::shared_ptr<ManagementInterface> lookup(qint64 id);
    // What she set on `id`; null, refused, when the id is not hers.
    Stored* mine(qint64 id);
    // Gives a new connection of `id` what she set on it, and for all her ids since it was given.
    void applyStored(const Stored& given, ManagementInterface& connection) const;
    // A call named an id that is not hers (`foreign`: another user's): told once (see
    // kMaxToldUnknown).
    void refuseUnknown(qint64 id, bool foreign);
    // She holds her bound of ids: told once until she holds fewer.
    bool atIdLimit();
    void wire(const std::shared_ptr<ManagementInterface>& connection);
    std::vector<std::shared_ptr<ManagementInterface>> all() const;

    void forget(qint64 id); // the id and its connection
    void stop(qint64 id);   // disconnect and reinitialize
    void noteEndTold(qint64 id); // its attempt's end is told now
    // Her id's attempt has ended: its log limit stays with it, for the latest kMaxConnections.
    void keepLogLimit(qint64 id);
    std::deque<qint64> m_keptLimits; // ids whose ended attempts' limits are kept, oldest first
    void releaseIfStopped();
    void dropUnclaimed();

    std::shared_ptr<ConnectionRegistry> m_registry;
    uid_t m_owner;
    // This user's starts prepare (self-test, configuration check) one at a time, off the thread
    // that serves every user's calls, in turns with other users' work.
    std::shared_ptr<UserWork> m_work;
    std::map<qint64, std::shared_ptr<ManagementInterface>> m_connections;
    std::function<void(ManagementInterface&)> m_setup;
    std::function<void(const QString&, uid_t)> m_crashPath;
    std::size_t m_limit = kMaxConnections;
    std::size_t m_idLimit = kMaxIds;
    // The ids handed out to her, with what she set on each.
    std::map<qint64, Stored> m_given;
    qint64 m_storedBytes = 0; // what the names kept in m_given hold
    quint64 m_clock = 0;
    bool m_idLimitTold = false;
    std::set<qint64> m_toldUnknown;
    bool m_unknownQuiet = false; // the log said that further ones are refused without a word
    // Her latest settings for all connections, each with when it was made.
    struct ForAll {
        QString proxyHost;
        int proxyPort = 0;
        bool proxyNeedsAuth = false;
        quint64 proxySet = 0, proxyDisabled = 0;
        bool dns = false;
        quint64 dnsSet = 0;
        bool selfOCSPCheck = false;
        quint64 selfOCSPCheckSet = 0;
    } m_forAll;
    bool m_away = false; // her last link has gone
    struct StopWaiter {
        std::function<void()> release;
        QPointer<QObject> link;
        bool linked = false;
    };
    std::vector<StopWaiter> m_waitingForStops;

    // Runs `work` on this user's queue; its result goes to the held reply (holdReply), and
    // `settle`, when given, learns on this thread whether it reached her. False (nothing
    // started) when the user has kMaxPendingChecks calls waiting already, or their arguments
    // would pass her bytes. `bytes` is what the call's arguments hold.
    bool answerLater(const char* what, qint64 bytes, std::function<QVariant()> work,
                     std::function<void(bool delivered, const QVariant& result)> settle = {});
    // The same for work whose result comes after it has run: what it returns runs on this
    // thread and passes the result on when it has it (from a child that acts as the user, say),
    // holding no worker meanwhile.
    using Finish = std::function<void(std::function<void(const QVariant&)> result)>;
    bool answerWhenDone(const char* what, qint64 bytes, std::function<Finish()> work,
                        std::function<void(bool delivered, const QVariant& result)> settle = {});
    // Whether `id` may store `value` in place of `old`: refused, with an error, when her stored
    // strings would pass kMaxStoredBytes.
    bool mayStore(qint64 id, const QString& old, const QString& value, const char* what);
    // Stores `value` in `field` of her id's record; false when the id is not hers or she may
    // not store it (told).
    bool store(qint64 id, QString Stored::*field, const QString& value, const char* what);
    // The work of pending answer `key` has its result.
    void answered(quint64 key, const QVariant& result);
    // The link that waits for pending answer `key` has gone.
    void answerUnwanted(quint64 key);

    // One call answered later: the only owner of its work's ticket, so that the work is
    // dropped when the answer is no longer wanted, and of its reply until it is sent.
    struct PendingAnswer {
        UserWork::Ticket ticket;
        std::optional<QVariant> result; // came before the reply was held
        bool held = false;
        std::function<bool(const QVariant&)> reply; // empty once the link has gone
        std::function<void(bool, const QVariant&)> settle;
        QMetaObject::Connection linkGone;
    };
    // How long a check's worker waits to learn whether her file opens.
    static constexpr std::chrono::milliseconds kOpenWait{50};
    bool m_answersLater = false;
    std::map<quint64, std::unique_ptr<PendingAnswer>> m_answers;
    quint64 m_nextAnswer = 1;
    quint64 m_unclaimed = 0; // the answer of the call that has just returned, until held
    // The bytes of checked configurations this user's connections hold.
    std::shared_ptr<qint64> m_checkedBytes = std::make_shared<qint64>(0);
    qint64 m_checkedLimit = kMaxCheckedBytes;
    std::shared_ptr<UserWriteBudget> m_budget;
};

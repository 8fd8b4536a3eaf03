#include "tessaly.h"

#include "as_user.h"
#include "correctness_check.h"
#include "management_interface.h"
#include "management_protocol.h"
#include "no_room.h"
#include "secret_wipe.h"
#include "service_log.h"
#include "service_reports.h"
#include "tap_driver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>
#include <cstring>
#include <future>
#include <unistd.h>
#include <utility>

// No slot waits for a VPN program: starts and stops run on the program's and the socket's
// signals and on timers, so one connection never holds up another client's calls.

Tessaly::Tessaly(QObject* parent) : Tessaly(std::make_shared<ConnectionRegistry>(), ::geteuid(), parent)
{
}

Tessaly::Tessaly(std::shared_ptr<ConnectionRegistry> registry, uid_t owner, QObject* parent)
    : Tessaly(std::move(registry), owner, UserWork::create(), parent)
{
}

Tessaly::Tessaly(std::shared_ptr<ConnectionRegistry> registry, uid_t owner, std::shared_ptr<UserWork> work,
                 QObject* parent)
    : TessalyInterfaceSource(parent), m_registry(std::move(registry)), m_owner(owner), m_work(std::move(work)),
      m_budget(UserWriteBudget::of(owner))
{
}

Tessaly::~Tessaly()
{
    // Answers no one will send: their work is dropped, or its result thrown away.
    for (auto& [key, answer] : m_answers)
        QObject::disconnect(answer->linkGone);
    m_answers.clear();
    for (auto& waiter : std::exchange(m_waitingForStops, {}))
        if (!waiter.linked || waiter.link)
            waiter.release();
    // A connection that outlives the controller (held by a caller) must not relay into it.
    for (const auto& [id, c] : m_connections)
        c->disconnect();
    for (const auto& [id, given] : m_given)
        m_registry->owners.erase(id);
}

bool Tessaly::atIdLimit()
{
    if (m_given.size() < m_idLimit) {
        m_idLimitTold = false;
        return false;
    }
    // A client that lists her configurations asks once for each: she learns of the bound once.
    if (!std::exchange(m_idLimitTold, true)) {
        qWarning("uid %u holds %zu connection ids: no more", unsigned(m_owner), m_given.size());
        emit reported(-1, QString::fromLatin1(reports::kTooManyIds), {QString::number(m_idLimit)});
        emit error(-1, QStringLiteral("Too many connection ids: %1 at most").arg(m_idLimit));
    }
    return true;
}

void Tessaly::refuseUnknown(qint64 id, bool foreign)
{
    if (m_toldUnknown.count(id) != 0)
        return; // told already: a client that answers a refusal with another call hears nothing more
    if (m_toldUnknown.size() >= kMaxToldUnknown) {
        if (!std::exchange(m_unknownQuiet, true))
            qWarning("uid %u keeps naming connections that are not hers: refused without a word", unsigned(m_owner));
        return;
    }
    m_toldUnknown.insert(id);
    if (foreign) {
        // Someone else's connection: neither touched nor created anew, and nothing about it
        // is told beyond the refusal.
        qWarning("uid %u named connection %lld of another user: refused", unsigned(m_owner), id);
        emit error(id, QStringLiteral("Connection %1 belongs to another user").arg(id));
        return;
    }
    qWarning("uid %u named connection %lld, which she does not hold: refused", unsigned(m_owner), id);
    emit reported(id, QString::fromLatin1(reports::kUnknownConnection), {});
    emit error(id, QStringLiteral("Connection %1 is not one of this user's").arg(id));
}

void Tessaly::dropQueuedWork()
{
    // Calls of hers still waiting for their work are unanswerable now: dropped with it.
    for (auto it = m_answers.begin(); it != m_answers.end();) {
        if (it->second->ticket.dropIfWaiting()) {
            QObject::disconnect(it->second->linkGone);
            it = m_answers.erase(it);
        } else {
            ++it;
        }
    }
    m_work->dropWaiting(m_owner);
}

void Tessaly::forgetIdleConnections()
{
    m_away = true;
    std::vector<qint64> idle;
    for (const auto& [id, given] : m_given)
        if (const auto c = connection(id); !c || !c->running())
            idle.push_back(id);
    for (const qint64 id : idle)
        forget(id);
}

std::shared_ptr<ManagementInterface> Tessaly::makeConnection(qint64 id)
{
    if (const auto c = lookup(id))
        return c;
    const auto given = m_given.find(id);
    if (given == m_given.end())
        return nullptr; // refused by the lookup
    if (m_connections.size() >= m_limit) {
        // The one of hers that was used longest ago and runs nothing makes room; what she set
        // on its id stays with the id.
        qint64 spare = -1;
        quint64 oldest = 0;
        for (const auto& [other, c] : m_connections)
            if (!c->running() && (spare < 0 || m_given[other].used < oldest)) {
                spare = other;
                oldest = m_given[other].used;
            }
        if (spare < 0)
            return nullptr;
        m_connections.erase(spare);
    }
    auto connection = std::make_shared<ManagementInterface>();
    connection->id = id;
    connection->logOwner = m_owner;
    connection->configOwner = m_owner;
    connection->setWork(m_work);
    connection->setCheckedBudget(m_checkedBytes, m_checkedLimit);
    Stored& stored = given->second;
    if (stored.logLimit && stored.logLimit->budget() == m_budget)
        connection->setLogLimit(stored.logLimit);
    else
        connection->setWriteBudget(m_budget);
    stored.logLimit = connection->logLimit();
    applyStored(given->second, *connection);
    if (m_setup)
        m_setup(*connection);
    m_connections[id] = connection;
    given->second.used = ++m_clock;
    wire(connection);
    return connection;
}

void Tessaly::applyStored(const Stored& given, ManagementInterface& connection) const
{
    connection.configPath = given.configPath;
    connection.logPath = given.logPath;
    if (!given.verbosity.isNull())
        connection.setVerboseMode(QString(given.verbosity));
    connection.setProxyUsage(given.proxyAllowed);
    connection.setRedirectGateway(given.redirectGateway);
    // What she set for all her connections since the id was handed out, as a connection made
    // then would have taken it.
    const ForAll& all = m_forAll;
    const quint64 since = given.since;
    if (all.proxySet > since)
        connection.setProxy(all.proxyHost, all.proxyPort, all.proxyNeedsAuth);
    if (all.proxyDisabled > since && all.proxyDisabled > all.proxySet)
        connection.disableProxy();
    if (all.dnsSet > since)
        connection.setDNSUsage(all.dns);
    if (all.selfOCSPCheckSet > since)
        connection.selfOCSPCheck = all.selfOCSPCheck;
}

const Tessaly::Stored* Tessaly::stored(qint64 id) const
{
    const auto it = m_given.find(id);
    return it == m_given.end() ? nullptr : &it->second;
}

QStringList Tessaly::argumentsFor(qint64 id) const
{
    const Stored* given = stored(id);
    if (!given)
        return {};
    ManagementInterface preview;
    applyStored(*given, preview);
    return preview.arguments();
}

Tessaly::Stored* Tessaly::mine(qint64 id)
{
    const auto it = m_given.find(id);
    if (it != m_given.end()) {
        it->second.used = ++m_clock;
        return &it->second;
    }
    refuseUnknown(id, m_registry->owners.count(id) != 0);
    return nullptr;
}

std::shared_ptr<ManagementInterface> Tessaly::lookup(qint64 id)
{
    Stored* given = mine(id);
    if (!given)
        return nullptr;
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second; // none: hers, and never started
}

void Tessaly::forget(qint64 id)
{
    m_connections.erase(id);
    if (const auto it = m_given.find(id); it != m_given.end()) {
        m_storedBytes -= (it->second.configPath.size() + it->second.logPath.size()) * qint64(sizeof(QChar));
        m_given.erase(it);
        m_registry->owners.erase(id);
    }
    releaseIfStopped(); // a removed connection no longer counts, though its program may still end
}

void Tessaly::keepLogLimit(qint64 id)
{
    // As many as the connections she may have: past them, the one whose attempt ended longest
    // ago starts afresh (a limit holds up to kShapes lines of kMaxLine bytes).
    std::erase(m_keptLimits, id);
    m_keptLimits.push_back(id);
    while (m_keptLimits.size() > m_limit) {
        const auto it = m_given.find(m_keptLimits.front());
        if (it != m_given.end() && m_connections.count(it->first) == 0)
            it->second.logLimit.reset();
        m_keptLimits.pop_front();
    }
}

bool Tessaly::holdUntilStopped(std::function<void()> release, QObject* link)
{
    for (const auto& [id, c] : m_connections)
        if (c->stopping()) {
            // Waiters of links that have gone are not kept.
            std::erase_if(m_waitingForStops, [](const StopWaiter& w) { return w.linked && !w.link; });
            m_waitingForStops.push_back({std::move(release), link, link != nullptr});
            return true;
        }
    return false;
}

void Tessaly::releaseIfStopped()
{
    if (m_waitingForStops.empty())
        return;
    for (const auto& [id, c] : m_connections)
        if (c->stopping())
            return;
    for (auto& waiter : std::exchange(m_waitingForStops, {}))
        if (!waiter.linked || waiter.link)
            waiter.release();
}

std::shared_ptr<ManagementInterface> Tessaly::connection(qint64 id) const
{
    const auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ManagementInterface>> Tessaly::all() const
{
    std::vector<std::shared_ptr<ManagementInterface>> out;
    out.reserve(m_connections.size());
    for (const auto& [id, c] : m_connections)
        out.push_back(c);
    return out;
}

bool Tessaly::anyRunning() const
{
    for (const auto& [id, c] : m_connections)
        if (c->running())
            return true;
    return false;
}

void Tessaly::wire(const std::shared_ptr<ManagementInterface>& connection)
{
    ManagementInterface* c = connection.get();
    const qint64 id = c->id;
    using MI = ManagementInterface;
    const auto direct = Qt::DirectConnection;

    QObject::connect(c, &MI::ready, c, [](const MI* who) {
        const_cast<MI*>(who)->sendCommands(mgmt::setupCommands());
    }, direct);
    QObject::connect(c, &MI::needPassword, c, [this](const MI* who) { emit needPassword(who->id, QString()); }, direct);
    // The second factor carries the server's challenge text for the prompt.
    QObject::connect(c, &MI::need2faChallenge, c, [this, id](const QString& challenge) { emit need2fa(id, challenge); },
                     direct);
    QObject::connect(c, &MI::needConfirmation, c,
                     [this, id](const QString& kind, const QString& message) { emit needConfirmation(id, kind, message); },
                     direct);
    QObject::connect(c, &MI::needText, c,
                     [this, id](const QString& kind, const QString& message) { emit needText(id, kind, message); },
                     direct);
    QObject::connect(c, &MI::needProxyCredentials, c, [this](const MI* who) { emit needProxyCredentials(who->id); }, direct);
    QObject::connect(c, &MI::needPasswordToken, c,
                     [this](const MI* who, const QString& token) { emit needPassword(who->id, token); }, direct);
    QObject::connect(c, &MI::connected, c, [this, id](const QString& t) { emit connected(id, t); }, direct);
    QObject::connect(c, &MI::disconnected, c, [this, id, c](const QString&) {
        noteEndTold(id);
        emit disconnected(id);
        releaseIfStopped();
        // The attempt has ended: its process object, socket and timers go (once its signal is
        // done); what she set stays with the id, and her next start makes them anew. Ended while
        // she is away, the id goes too: nobody can use it.
        QMetaObject::invokeMethod(this, [this, id, c] {
            const auto it = m_connections.find(id);
            if (it == m_connections.end() || it->second.get() != c || it->second->running())
                return;
            if (m_away) {
                forget(id);
            } else {
                m_connections.erase(it);
                keepLogLimit(id);
                releaseIfStopped();
            }
        }, Qt::QueuedConnection);
    }, direct);
    QObject::connect(c, &MI::bytesCount, c, [this, id](quint64 in, quint64 out) { emit bytesCount(id, in, out); }, direct);
    QObject::connect(c, &MI::info, c, [this, id](const QString& t) { emit logInfo(id, t); }, direct);
    QObject::connect(c, &MI::fullLog, c, [this, id](const QString& t) { emit fullLog(id, t); }, direct);
    QObject::connect(c, &MI::passwordVerificationFailed, c,
                     [this, id](const QString& t) { emit passwordVerificationFailed(id, t); }, direct);
    QObject::connect(c, &MI::invalid2fa, c, [this, id](const QString& t) { emit invalid2fa(id, t); }, direct);
    QObject::connect(c, &MI::errorOccured, c, [this, id](const QString& t) { emit error(id, t); }, direct);
    QObject::connect(c, &MI::proxyAuthenticationFailed, c,
                     [this, id](const QString& t) { emit proxyAuthenticationFailed(id, t); }, direct);
    QObject::connect(c, &MI::reported, c,
                     [this, id](const QString& kind, const QStringList& args) { emit reported(id, kind, args); }, direct);
    QObject::connect(c, &MI::fatalErrorOccured, c, [this, id](const QString& t) { emit fatalError(id, t); }, direct);
    QObject::connect(c, &MI::reconnecting, c, [this, id](const QString& t) { emit reconnecting(id, t); }, direct);
    QObject::connect(c, &MI::errorBadCertificate, c, [this, id] { emit errorWithId(id, BAD_CERTIFICATE); }, direct);
    QObject::connect(c, &MI::tryingToConnectWithCSR, c, [this, id] { emit errorWithId(id, CONNECTING_WITH_CSR); }, direct);
    QObject::connect(c, &MI::errorPinLocked, c, [this, id] { emit errorWithId(id, PIN_LOCKED); }, direct);
    QObject::connect(c, &MI::errorConnectedWithError, c, [this, id] { emit errorWithId(id, CONNECTED_WITH_ERROR); }, direct);
    QObject::connect(c, &MI::correctnessCheckFailed, c, [this, id] { emit correctnessCheckFailed(id); }, direct);
    QObject::connect(c, &MI::noClientSideAuthSpecified, c, [this, id] { emit noClientSideAuthSpecified(id); }, direct);
    QObject::connect(c, &MI::certificateExpiresAfter, c, [this](qint64 days) { emit certificateExpiresAfter(days); }, direct);
    QObject::connect(c, &MI::certificateBlocked, c,
                     [this](qint64 reason, const QString& date) { emit certificateBlocked(reason, date); }, direct);
}

qint64 Tessaly::create()
{
    if (atIdLimit())
        return -1;
    qint64 id;
    if (m_registry->unguessable) {
        do
            id = qint64(QRandomGenerator::system()->bounded(quint64(1) << 53));
        while (m_registry->owners.count(id) != 0);
    } else {
        while (m_registry->owners.count(m_registry->nextId) != 0)
            ++m_registry->nextId;
        id = m_registry->nextId++;
    }
    // Only the id and her settings on it: its connection is made when she starts it.
    m_registry->owners[id] = m_owner;
    Stored given;
    given.since = given.used = m_clock;
    m_given.emplace(id, std::move(given));
    return id;
}

void Tessaly::connect(qint64 id)
{
    if (const auto it = m_given.find(id); it != m_given.end())
        it->second.endTold = false;
    if (const auto c = makeConnection(id)) {
        c->startServer();
        return;
    }
    if (m_given.count(id) == 0)
        return; // refused by the lookup
    // Every connection she may have runs: this attempt ends before it began, told with the bound.
    qWarning("uid %u runs %zu connections: connection %lld not started", unsigned(m_owner), m_connections.size(), id);
    emit reported(id, QString::fromLatin1(reports::kTooManyConnections), {QString::number(m_limit)});
    emit fatalError(id, QStringLiteral("Too many connections running: %1 at most at a time").arg(m_limit));
    noteEndTold(id);
    emit disconnected(id);
}

void Tessaly::disconnect(qint64 id)
{
    // Returns at once; the end is reported by `disconnected` when the program has ended.
    stop(id);
}

void Tessaly::reset(qint64 id)
{
    // During the wait between attempts the next one starts now; a running one starts again.
    if (const auto c = lookup(id); c && !c->releaseHoldNow())
        c->sendCommand(QStringLiteral("signal SIGUSR1\n"));
}

void Tessaly::shutdown(qint64 id)
{
    if (const auto c = lookup(id))
        c->sendCommand(QStringLiteral("exit\n"));
}

bool Tessaly::mayStore(qint64 id, const QString& old, const QString& value, const char* what)
{
    const qint64 after = storedBytes() + (value.size() - old.size()) * qint64(sizeof(QChar));
    if (value.size() <= old.size() || after <= kMaxStoredBytes)
        return true;
    qWarning("uid %u: %s of connection %lld refused: her connections' names would hold %lld bytes", unsigned(m_owner),
             what, id, after);
    emit error(id, QStringLiteral("The names this user's connections keep would pass %1 KiB together: %2 refused")
                       .arg(kMaxStoredBytes >> 10)
                       .arg(QLatin1String(what)));
    return false;
}

bool Tessaly::store(qint64 id, QString Stored::*field, const QString& value, const char* what)
{
    Stored* given = mine(id);
    if (!given || !mayStore(id, given->*field, value, what))
        return false;
    m_storedBytes += (value.size() - (given->*field).size()) * qint64(sizeof(QChar));
    given->*field = value;
    return true;
}

// A setting goes to her id; a connection a start made takes it too, for its next start.
void Tessaly::setConfig(qint64 id, QString config)
{
    if (store(id, &Stored::configPath, config, "configuration"))
        if (const auto c = connection(id))
            c->configPath = config;
}

void Tessaly::setLog(qint64 id, QString fileName)
{
    if (store(id, &Stored::logPath, fileName, "log"))
        if (const auto c = connection(id))
            c->logPath = fileName;
}

void Tessaly::setPassword(qint64, QString pwd)
{
    secret::wipeShared(pwd);
}

namespace {
// A reply that the protocol cannot carry is dropped; its values never reach the log. The
// reply and the secret it carries are wiped once written.
template <typename Reply>
void sendReply(const std::shared_ptr<ManagementInterface>& c, std::optional<Reply> reply, const char* what,
               QString& secretValue)
{
    if (c && reply)
        c->sendSecret(*reply);
    else if (c)
        qWarning("Connection %lld: %s reply refused (line break or quote in a value)", c->id, what);
    if (reply)
        secret::wipe(*reply);
    // The caller's copy came with the call and is done with once it is answered.
    secret::wipeShared(secretValue);
}
} // namespace

void Tessaly::replyPassword(qint64 id, QString pwd)
{
    // Only the question openvpn has open is answered (see keyPasswordAnswer).
    const auto c = lookup(id);
    auto reply = c ? c->keyPasswordAnswer(pwd) : std::nullopt;
    if (!reply) {
        secret::wipeShared(pwd);
        return;
    }
    sendReply(c, std::move(reply), "password", pwd);
}

void Tessaly::reply2fa(qint64 id, QString login, QString password)
{
    // Only the question openvpn has open is answered, with words it takes whole (see authAnswer).
    const auto c = lookup(id);
    auto reply = c ? c->authAnswer(login, password) : std::nullopt;
    if (!reply) {
        secret::wipeShared(password);
        return;
    }
    sendReply(c, std::move(reply), "second-factor", password);
}

void Tessaly::replyProxyCredentials(qint64 id, QString username, QString password)
{
    const auto c = lookup(id);
    auto reply = c ? c->proxyAnswer(username, password) : std::nullopt;
    if (!reply) {
        secret::wipeShared(password);
        return;
    }
    sendReply(c, std::move(reply), "proxy", password);
}

void Tessaly::replyPasswordToken(qint64 id, QString tokenId, QString pwd)
{
    const auto c = lookup(id);
    if (!c) {
        secret::wipeShared(pwd);
        return;
    }
    auto reply = c->tokenPinAnswer(tokenId, pwd);
    if (!reply) { // none to send (see tokenPinAnswer): nothing goes out
        secret::wipeShared(pwd);
        return;
    }
    sendReply(c, std::move(reply), "token PIN", pwd); // moved: no second copy of the PIN to wipe
}

void Tessaly::replyConfirmation(qint64 id, QString kind, bool ok)
{
    if (const auto c = lookup(id)) {
        if (const auto reply = mgmt::confirmationReply(kind, ok)) {
            c->sendCommand(*reply);
            c->noteConfirmation(kind, ok);
        } else
            qWarning("Connection %lld: confirmation reply refused (not a plain kind)", c->id);
    }
}

void Tessaly::replyText(qint64 id, QString kind, QString text)
{
    const auto c = lookup(id);
    auto reply = c ? c->textAnswer(kind, text) : std::nullopt;
    if (!reply) {
        secret::wipeShared(text);
        return;
    }
    sendReply(c, std::move(reply), "text", text);
}

void Tessaly::setVerboseMode(qint64 id, QString mode)
{
    Stored* given = mine(id);
    if (!given || !ManagementInterface::verbosityAccepted(mode, id))
        return;
    given->verbosity = mode.at(0);
    if (const auto c = connection(id))
        c->setVerboseMode(mode);
}

void Tessaly::reinitialize(qint64 id)
{
    stop(id);
}

void Tessaly::stop(qint64 id)
{
    // An id of hers that runs nothing is stopped at once, and told so as a connection that ended,
    // unless its last start's end was told already: each start ends once. (The client stops an
    // attempt on its fatal error, which the service may have ended with the error itself.)
    const auto it = m_given.find(id);
    const auto c = lookup(id);
    if (c && (c->running() || !it->second.endTold))
        c->stopServer();
    else if (!c && it != m_given.end() && !it->second.endTold) {
        it->second.endTold = true;
        emit disconnected(id);
    }
}

void Tessaly::noteEndTold(qint64 id)
{
    if (const auto it = m_given.find(id); it != m_given.end())
        it->second.endTold = true;
}

void Tessaly::uninitialize(qint64 id)
{
    if (!mine(id)) // refuses an id that is not hers
        return;
    if (const auto c = connection(id))
        c->quit();
    forget(id);
}

// The caller's connections only.
void Tessaly::uninitializeAll()
{
    for (const auto& c : all())
        c->quit();
    std::vector<qint64> ids;
    for (const auto& [id, given] : m_given)
        ids.push_back(id);
    for (const qint64 id : ids)
        forget(id);
    // What was refused before stays told: a client that starts again and again (or another
    // client of hers) hears each refusal once, within the one bound.
}

// Every stop is begun here; each connection's end is reported by its `disconnected`, and the
// service holds the reply until all of them have ended (holdUntilStopped).
bool Tessaly::disconnectAll()
{
    for (const auto& c : all())
        c->stopServer();
    return true;
}

bool Tessaly::answerLater(const char* what, qint64 bytes, std::function<QVariant()> work,
                          std::function<void(bool, const QVariant&)> settle)
{
    return answerWhenDone(
        what, bytes,
        [work = std::move(work)]() -> Finish {
            return [result = work()](std::function<void(const QVariant&)> pass) { pass(result); };
        },
        std::move(settle));
}

bool Tessaly::answerWhenDone(const char* what, qint64 bytes, std::function<Finish()> work,
                             std::function<void(bool, const QVariant&)> settle)
{
    const quint64 key = m_nextAnswer++;
    UserWork::Refusal why = UserWork::Refusal::None;
    UserWork::Ticket ticket = m_work->submit(
        m_owner, UserWork::Kind::Answer, bytes,
        [work = std::move(work), owner = m_owner, key, this]() -> std::function<void()> {
            const ServiceLogUser user(owner);
            Finish finish = work();
            // On the serving thread, only while the answer's ticket is held (by m_answers).
            return [this, key, finish = std::move(finish)] {
                finish([this, key](const QVariant& result) { answered(key, result); });
            };
        },
        {}, &why);
    if (!ticket) {
        if (why == UserWork::Refusal::NoRoom)
            qWarning().noquote() << QStringLiteral("uid %1: %2 refused: %3").arg(m_owner).arg(QLatin1String(what), noroom::reason());
        else if (why == UserWork::Refusal::Bytes)
            qWarning("uid %u: %s refused: her waiting work would hold more than %lld bytes", unsigned(m_owner), what,
                     m_work->limits().bytes);
        else
            qWarning("uid %u has %d calls waiting: %s refused", unsigned(m_owner), m_work->held(m_owner, UserWork::Kind::Answer),
                     what);
        return false;
    }
    auto answer = std::make_unique<PendingAnswer>();
    answer->ticket = std::move(ticket);
    answer->settle = std::move(settle);
    m_answers[key] = std::move(answer);
    m_unclaimed = key;
    return true;
}

void Tessaly::answered(quint64 key, const QVariant& result)
{
    const auto it = m_answers.find(key);
    if (it == m_answers.end())
        return;
    if (!it->second->held) {
        it->second->result = result; // the call's reply is held right after it returns
        return;
    }
    const std::unique_ptr<PendingAnswer> answer = std::move(it->second);
    m_answers.erase(it);
    QObject::disconnect(answer->linkGone);
    const bool delivered = answer->reply && answer->reply(result);
    if (answer->settle)
        answer->settle(delivered, result);
}

void Tessaly::answerUnwanted(quint64 key)
{
    const auto it = m_answers.find(key);
    if (it == m_answers.end())
        return;
    it->second->reply = nullptr;
    // Work that has not begun goes now, with what it holds; work that runs is let end, so that
    // what it made can be settled (an adapter she never learned of is removed).
    if (it->second->ticket.dropIfWaiting())
        m_answers.erase(it);
}

bool Tessaly::holdReply(std::function<bool(const QVariant& result)> reply, QObject* link)
{
    const quint64 key = std::exchange(m_unclaimed, 0);
    const auto it = key ? m_answers.find(key) : m_answers.end();
    if (it == m_answers.end())
        return false;
    PendingAnswer& answer = *it->second;
    answer.held = true;
    answer.reply = std::move(reply);
    if (link)
        answer.linkGone = QObject::connect(link, &QObject::destroyed, this, [this, key] { answerUnwanted(key); });
    if (answer.result)
        answered(key, *answer.result);
    return true;
}

// A later-answered call whose reply was never held (a caller outside the service's links) is
// not waited for: its work is dropped when the next such call comes.
void Tessaly::dropUnclaimed()
{
    if (const quint64 key = std::exchange(m_unclaimed, 0))
        m_answers.erase(key);
}

namespace {

// Why her file at `path` did not open for the report, for the service's log.
QString notOpened(const QString& path, int error, const QString& said)
{
    if (error == kReadQuotaError)
        return readQuotaRefusal(path);
    return QStringLiteral("Failed to open %1 file: %2")
        .arg(path, said.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : said);
}

// Appends a self-test report to her file as her reader child, within what root writes for
// her; `done` comes on the readers' thread with whether the file took it (and why not).
void storeReport(uid_t owner, const QString& path, const QByteArray& report, const std::shared_ptr<UserWriteBudget>& budget,
                 std::function<void(bool stored, const QString& why)> done)
{
    QByteArray written = report;
    if (!budget->take(nullptr, report.size())) {
        written.clear();
        qWarning().noquote() << QStringLiteral("Self-test report not written to %1: what the service writes for uid %2 "
                                               "is spent for now")
                                    .arg(path)
                                    .arg(owner);
    }
    // The report is the child's to append: the service holds nothing of her file.
    appendAsUser(owner, path, written, std::chrono::steady_clock::now() + kUserReadTime,
                 [done, path](int error, const QString& said) {
        done(error == 0, error == 0 ? QString() : notOpened(path, error, said));
    });
}

} // namespace

bool Tessaly::checkCorrectness(QString log_path)
{
    dropUnclaimed();
    if (!m_answersLater) {
        // Answered at once (a controller inside a test): the same self-test and the same append
        // by her child, waited for here.
        QByteArray report;
        const bool passed = runSelfTest(&report) == 0;
        std::promise<bool> stored;
        std::future<bool> answer = stored.get_future();
        storeReport(m_owner, log_path, report, m_budget, [&stored](bool ok, const QString& why) {
            if (!ok)
                qCritical().noquote() << why;
            stored.set_value(ok);
        });
        return answer.get() && passed;
    }
    // The self-test takes a third of a second of CPU: it runs on this user's queue, and a user
    // who keeps asking waits behind their own calls only. Its report is hers to store: a child
    // that acts as her appends it (her quota and her file system's checks hold), watched from
    // this thread under the read deadline, and within what root writes for her in an hour.
    answerWhenDone("correctness check", log_path.size() * qsizetype(sizeof(QChar)),
                   [this, log_path, owner = m_owner, budget = m_budget]() -> Finish {
                       // A file that opens at once, or cannot be opened, costs no self-test: her
                       // reader child says which, and this worker waits for it a moment only (one
                       // on a file system that does not answer is left to its deadline).
                       const auto opened = std::make_shared<std::promise<QString>>();
                       std::future<QString> openedAnswer = opened->get_future();
                       appendAsUser(owner, log_path, QByteArray(), std::chrono::steady_clock::now() + kUserReadTime,
                                    [opened, log_path](int error, const QString& why) {
                           opened->set_value(error == 0 ? QString() : notOpened(log_path, error, why));
                       });
                       if (openedAnswer.wait_for(kOpenWait) == std::future_status::ready) {
                           const QString why = openedAnswer.get();
                           if (!why.isEmpty()) {
                               qCritical().noquote() << why;
                               return [](std::function<void(const QVariant&)> pass) { pass(false); };
                           }
                       }
                       QByteArray report;
                       const bool passed = runSelfTest(&report) == 0;
                       return [this, report, passed, owner, log_path, budget](std::function<void(const QVariant&)> pass) {
                           const ServiceLogUser user(owner);
                           // Her answer comes on the readers' thread and is handed back to this one.
                           storeReport(owner, log_path, report, budget, [this, passed, owner, pass](bool stored, const QString& why) {
                               QMetaObject::invokeMethod(this, [passed, stored, owner, why, pass] {
                                   if (!stored) {
                                       const ServiceLogUser user(owner);
                                       qCritical().noquote() << why;
                                   }
                                   pass(passed && stored);
                               }, Qt::QueuedConnection);
                           });
                       };
                   });
    return false; // not sent: the reply is held (holdReply) and carries the result
}

void Tessaly::setProxy(QString proxy, int port, bool isNeedAuth)
{
    if (proxy.size() > kMaxProxyHost) {
        qWarning("uid %u: proxy of %lld characters refused", unsigned(m_owner), qint64(proxy.size()));
        emit error(-1, QStringLiteral("A proxy's host name may have %1 characters at most").arg(kMaxProxyHost));
        return;
    }
    m_forAll.proxyHost = proxy;
    m_forAll.proxyPort = port;
    m_forAll.proxyNeedsAuth = isNeedAuth;
    m_forAll.proxySet = ++m_clock;
    for (const auto& c : all())
        c->setProxy(proxy, port, isNeedAuth);
}

void Tessaly::setProxyUsage(qint64 id, bool isProxyAllowed)
{
    if (Stored* given = mine(id)) {
        given->proxyAllowed = isProxyAllowed;
        if (const auto c = connection(id))
            c->setProxyUsage(isProxyAllowed);
    }
}

void Tessaly::setRedirectGateway(qint64 id, bool isNeedToRedirect)
{
    if (Stored* given = mine(id)) {
        given->redirectGateway = isNeedToRedirect;
        if (const auto c = connection(id))
            c->setRedirectGateway(isNeedToRedirect);
    }
}

void Tessaly::setDNSUsage(bool isNeedToRedirect)
{
    m_forAll.dns = isNeedToRedirect;
    m_forAll.dnsSet = ++m_clock;
    for (const auto& c : all())
        c->setDNSUsage(isNeedToRedirect);
}

void Tessaly::setSelfOCSPCheck(bool _isSelfOCSPCheck)
{
    m_forAll.selfOCSPCheck = _isSelfOCSPCheck;
    m_forAll.selfOCSPCheckSet = ++m_clock;
    for (const auto& c : all())
        c->selfOCSPCheck = _isSelfOCSPCheck;
}

void Tessaly::disableProxy()
{
    m_forAll.proxyDisabled = ++m_clock;
    for (const auto& c : all())
        c->disableProxy();
}

// Both run the TAP tool, which may take up to its timeout.
QString Tessaly::installTapAdapter()
{
    dropUnclaimed();
    if (!m_answersLater)
        return TapDriver::instance()->createAdapter(m_owner);
    const TapDriver::Tool tool = TapDriver::instance()->tool();
    const uid_t owner = m_owner;
    answerLater("adapter creation", 0, [tool, owner] { return QVariant(TapDriver::createAdapter(tool, owner)); },
                [tool, owner](bool delivered, const QVariant& result) {
                    const QString id = result.toString();
                    if (delivered || id.isEmpty()) {
                        TapDriver::forgetCreation(tool, owner);
                        return;
                    }
                    // Her link went before she learned the id: she could never name the adapter.
                    // Where the machine has no room for the thread, the journal of creations has it
                    // removed at the service's next start.
                    if (!noroom::startDetached([tool, owner, id] {
                            TapDriver::deleteAdapter(tool, id, owner);
                            TapDriver::forgetCreation(tool, owner);
                        }))
                        qWarning().noquote() << QStringLiteral("Adapter %1 of uid %2 stays until the service's next start: %3")
                                                    .arg(id)
                                                    .arg(owner)
                                                    .arg(noroom::reason());
                });
    return QString();
}

void Tessaly::reloadServer(qint64 id)
{
    // An id of hers that runs nothing has no connection to restart: it starts.
    if (const auto c = lookup(id))
        c->restartServer();
    else if (m_given.count(id) != 0)
        connect(id);
}

bool Tessaly::removeTapAdapter(QString guid)
{
    dropUnclaimed();
    if (!m_answersLater)
        return TapDriver::instance()->deleteAdapter(guid, m_owner);
    const TapDriver::Tool tool = TapDriver::instance()->tool();
    const uid_t owner = m_owner;
    answerLater("adapter removal", guid.size() * qsizetype(sizeof(QChar)), [tool, guid, owner] { return QVariant(TapDriver::deleteAdapter(tool, guid, owner)); });
    return false;
}

void Tessaly::setupCrashPath(QString path)
{
    if (m_crashPath)
        m_crashPath(path, m_owner);
}

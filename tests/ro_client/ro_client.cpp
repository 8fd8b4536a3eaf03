// A scriptable client of the service for tests that need clients of several users: it connects
// to the service's socket (the service must run as root, or as this program's user), takes
// commands on standard input and prints replies and the service's signals on standard output,
// one line each, words separated by a tab.
//
// Commands (tab-separated):
//   create                      -> "create <id>"
//   connect|disconnect|uninitialize <id>             -> "<command> sent"
//   setConfig|setLog <id> <path>                     -> "<command> sent"
//   setupCrashPath <path>       -> "setupCrashPath sent"
//   uninitializeAll             -> "uninitializeAll sent"
//   setDNSUsage 1|0             -> "setDNSUsage sent" ("Use DNS" for her connections)
// (calls of one link are handled in order: a later create's reply tells the earlier ones were)
//   disconnectAll               -> "disconnectAll true|false"
//   check <path>                -> "check true|false" (checkCorrectness into <path>)
//   installTap                  -> "installTap <id>" (empty when none was made)
//   removeTap <id>              -> "removeTap true|false"
//   flood <seconds> <path> [<n>]  checkCorrectness calls, two in flight at all times, for the
//                               time given or until n are sent; -> "flood <passed> <failed>"
//                               when all are answered
//   answers <seconds> <path> <n>  every call that is answered later, in turns (five
//                               checkCorrectness into <path>, disconnectAll, installTapAdapter,
//                               removeTapAdapter of the adapter made last), n in flight at all times, each answered one
//                               replaced at once, for the time given; -> "answers <answered>
//                               <unanswered>" once every call is in (a call is unanswered when its
//                               reply is an error)
//   roundtrips <seconds>        disconnectAll calls one after the other, each waited for, for
//                               the time given; -> "roundtrips <count> <p50> <p99> <max>" (µs)
//   cycle <seconds> <config> <log> [<pause ms>]  one connection with that configuration and
//                               log, started again once its start has ended (its disconnected
//                               signal) and the pause has passed, for the time given; -> "cycle
//                               <starts> <p50> <p99> <max>" (µs from connect to that end), once
//                               the last start has ended
//   stall <n>                   a second link of this user's that sends n disconnectAll calls and
//                               never reads; -> "stall closed" once the service has closed it,
//                               "stall open" if it has not within 30 s
//   starts <n> <rounds> <config> <log>  makes up to n connections with that configuration and
//                               log, then sends connect on every one of them `rounds` times,
//                               20 ms apart; -> "starts <made> <refused>" once every reply and
//                               signal sent so far is in (refused: "Too many connections
//                               starting" errors)
//   churn <n> <length> <log>    one connection, then n times: setConfig with a name of <length>
//                               characters (a new one each time, naming no file), setLog <log>,
//                               connect and disconnect; -> "churn <id>" once every call is in
//   settings <n> <seconds>      makes n connection ids, then stores a configuration and a log
//                               name on each in turn for the time given, a disconnectAll round
//                               trip after each round; -> "settings <rounds>" once every call
//                               is in
//   store <n> <length>          makes up to n connections and stores on each a configuration
//                               and a log name of <length> characters (each its own);
//                               -> "store <made> <refused>" once every call is in (refused:
//                               the error signals of names the service would not keep)
//   password <pwd>              answer every later private-key prompt with <pwd>
//   pin <pin> [<then>]          answer every later token PIN prompt with <pin>; with <then>, only
//                               the next one, and those after it with <then>
//   answerPin <id> <pin>        answer the token PIN prompt of <id> asked last, as the token
//                               was named in it; -> "answerPin sent" (or "answerPin none")
//   replyPassword <id> <pwd>    answer the private-key question now, asked or not (as an earlier
//                               client answers a token's question); -> "replyPassword sent"
//   replyPin <id> <token> <pin>  answer a PIN question for <token> now, asked or not;
//                               -> "replyPin sent"
//   quit                        end
// Signals: "signal <name> <id> [<text>]"; "signal reported <id> <kind> [<argument>...]".
// Start: "ready" once the service's interface is there, "refused <why>" if not (exit 2).
#include "ro_frame.h"
#include "rep_TessalyInterface_replica.h"
#include "ro_local/ro_local.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTimer>
#include <QRemoteObjectNode>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <QDataStream>
#include <QtEndian>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// Opens a link of its own to `path`, sends `calls` calls of disconnectAll without reading a
// byte, and waits for the service to close it.
bool stall(const char* path, int calls)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    const QString object = QStringLiteral("TessalyInterface");
    const int index = rolocal::slotIndex(TessalyInterfaceReplica::staticMetaObject, "disconnectAll");
    QByteArray bytes = roFrame(4, [&](QDataStream& s) { s << object << false; });
    for (int i = 0; i < calls; ++i)
        bytes += roFrame(6, [&](QDataStream& s) { s << object << qint32(0) << qint32(index) << QVariantList{} << qint32(i) << qint32(-1); });
    bool closed = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) {
            closed = true;
            break;
        }
        at += n;
    }
    pollfd p{fd, POLLRDHUP, 0};
    if (!closed && ::poll(&p, 1, 30000) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0)
        closed = true;
    ::close(fd);
    return closed;
}

void out(const QStringList& words)
{
    const QByteArray line = words.join(QLatin1Char('\t')).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// "<name> <count> <p50> <p99> <max>" of times in µs, or "<name> timeout" when there are none.
void outTimes(const QString& name, std::vector<qint64>& times)
{
    if (times.empty()) {
        out({name, "timeout"});
        return;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return QString::number(times[std::min(times.size() - 1, size_t(q * double(times.size())))]); };
    out({name, QString::number(times.size()), at(0.5), at(0.99), QString::number(times.back())});
}

QSocketNotifier* g_input = nullptr;

// Sleeps in the event loop until an event comes or `ms` have passed. The overload of
// processEvents that takes a time drops WaitForMoreEvents and spins: a few clients waiting
// that way take whole cores from the service they time.
void waitForEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the event loop until the reply is there (waitForFinished does not read an external
// connection); commands wait meanwhile.
template <class T>
bool await(QRemoteObjectPendingReply<T>& reply)
{
    g_input->setEnabled(false);
    QDeadlineTimer deadline(60000);
    while (!reply.isFinished() && !deadline.hasExpired())
        waitForEvents(50);
    g_input->setEnabled(true);
    return reply.isFinished() && reply.error() == QRemoteObjectPendingCall::NoError;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOCKET\n", argv[0]);
        return 1;
    }
    QRemoteObjectNode node;
    QString error;
    const uid_t me = ::geteuid();
    const rolocal::PeerPolicy trusted = [me](uid_t uid, gid_t) { return uid == 0 || uid == me; };
    pid_t service = 0;
    if (!rolocal::connectNode(&node, QString::fromLocal8Bit(argv[1]), trusted, 5000, &error, &service)) {
        out({"refused", error});
        return 2;
    }
    std::unique_ptr<TessalyInterfaceReplica> r(node.acquire<TessalyInterfaceReplica>());
    if (!r->waitForSource(25000)) { // a loaded machine may start the service slowly; within the tests' 30 s
        out({"refused", "no source"});
        return 2;
    }
    QString password, pin, laterPin;
    QHash<qint64, QString> lastToken; // the token each connection asked a PIN for last
    using R = TessalyInterfaceReplica;
    auto text = [](qint64 id, const QString& t) { return QStringList{QString::number(id), t}; };
    QObject::connect(r.get(), &R::connected, &app, [&](qint64 id, const QString& t) { out(QStringList{"signal", "connected"} + text(id, t)); });
    QObject::connect(r.get(), &R::disconnected, &app, [&](qint64 id) { out({"signal", "disconnected", QString::number(id)}); });
    QObject::connect(r.get(), &R::error, &app, [&](qint64 id, const QString& t) { out(QStringList{"signal", "error"} + text(id, t)); });
    QObject::connect(r.get(), &R::fatalError, &app, [&](qint64 id, const QString& t) { out(QStringList{"signal", "fatalError"} + text(id, t)); });
    QObject::connect(r.get(), &R::logInfo, &app, [&](qint64 id, const QString& t) { out(QStringList{"signal", "logInfo"} + text(id, t)); });
    QObject::connect(r.get(), &R::fullLog, &app, [&](qint64 id, const QString& t) { out(QStringList{"signal", "fullLog"} + text(id, t)); });
    QObject::connect(r.get(), &R::bytesCount, &app, [&](qint64 id, quint64, quint64) { out({"signal", "bytesCount", QString::number(id)}); });
    QObject::connect(r.get(), &R::reconnecting, &app, [&](qint64 id, const QString& t) { out(QStringList{"signal", "reconnecting"} + text(id, t)); });
    QObject::connect(r.get(), &R::reported, &app, [&](qint64 id, const QString& kind, const QStringList& args) {
        out(QStringList{"signal", "reported", QString::number(id), kind} + args);
    });
    QObject::connect(r.get(), &R::needPassword, &app, [&](qint64 id, const QString& token) {
        out(QStringList{"signal", "needPassword"} + text(id, token));
        lastToken[id] = token;
        if (token.isEmpty() && !password.isEmpty())
            r->replyPassword(id, password);
        else if (!token.isEmpty() && !pin.isEmpty()) {
            const QString answer = pin;
            if (!laterPin.isEmpty())
                pin = laterPin;
            r->replyPasswordToken(id, token, answer);
        }
    });
    QObject::connect(r.get(), &R::needText, &app, [&](qint64 id, const QString& kind, const QString& message) {
        out(QStringList{"signal", "needText", QString::number(id), kind, message});
    });
    QObject::connect(r.get(), &R::passwordVerificationFailed, &app, [&](qint64 id, const QString& t) {
        out(QStringList{"signal", "passwordVerificationFailed"} + text(id, t));
    });
    QObject::connect(r.get(), &R::stateChanged, &app, [&](QRemoteObjectReplica::State s) {
        if (s != QRemoteObjectReplica::Valid) {
            out({"lost"});
            app.exit(3);
        }
    });
    // The service's process ending is its loss, though a process it started may hold its end of
    // the link open (Qt 6.4's node does not see an external link end at all).
    const int serviceEnd = service > 0 ? int(::syscall(SYS_pidfd_open, service, 0)) : -1;
    std::unique_ptr<QSocketNotifier> serviceGone;
    if (serviceEnd >= 0) {
        serviceGone = std::make_unique<QSocketNotifier>(serviceEnd, QSocketNotifier::Read);
        QObject::connect(serviceGone.get(), &QSocketNotifier::activated, &app, [&] {
            serviceGone->setEnabled(false);
            out({"lost"});
            app.exit(3);
        });
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    g_input = &input;
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            app.exit(0);
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QStringList w = QString::fromUtf8(pending.left(nl)).split(QLatin1Char('\t'));
            pending.remove(0, nl + 1);
            const QString& cmd = w[0];
            const qint64 id = w.size() > 1 ? w[1].toLongLong() : -1;
            if (cmd == QLatin1String("create")) {
                auto reply = r->create();
                out({"create", await(reply) ? QString::number(reply.returnValue()) : QStringLiteral("timeout")});
                continue;
            }
            if (cmd == QLatin1String("disconnectAll")) {
                auto reply = r->disconnectAll();
                out({"disconnectAll", await(reply) ? (reply.returnValue() ? "true" : "false") : "timeout"});
                continue;
            }
            if (cmd == QLatin1String("check")) {
                auto reply = r->checkCorrectness(w.value(1));
                out({"check", await(reply) ? (reply.returnValue() ? "true" : "false") : "timeout"});
                continue;
            }
            if (cmd == QLatin1String("installTap")) {
                auto reply = r->installTapAdapter();
                out({"installTap", await(reply) ? reply.returnValue() : QStringLiteral("timeout")});
                continue;
            }
            if (cmd == QLatin1String("removeTap")) {
                auto reply = r->removeTapAdapter(w.value(1));
                out({"removeTap", await(reply) ? (reply.returnValue() ? "true" : "false") : "timeout"});
                continue;
            }
            if (cmd == QLatin1String("flood")) {
                // Two calls in flight at all times, each answered one replaced at once.
                struct Flood {
                    QDeadlineTimer end;
                    QString path;
                    int left = -1; // calls still to send; -1: no count
                    int passed = 0, failed = 0, inFlight = 0;
                };
                auto flood = std::make_shared<Flood>(Flood{QDeadlineTimer(qint64(w.value(1).toDouble() * 1000)), w.value(2),
                                                           w.size() > 3 ? w.value(3).toInt() : -1});
                auto next = std::make_shared<std::function<void()>>();
                *next = [&app, &r, flood, next] {
                    if (flood->end.hasExpired() || flood->left == 0) {
                        if (flood->inFlight == 0)
                            out({"flood", QString::number(flood->passed), QString::number(flood->failed)});
                        return;
                    }
                    ++flood->inFlight;
                    if (flood->left > 0)
                        --flood->left;
                    auto* watcher = new QRemoteObjectPendingCallWatcher(r->checkCorrectness(flood->path), &app);
                    QObject::connect(watcher, &QRemoteObjectPendingCallWatcher::finished, &app, [flood, next, watcher] {
                        const bool passed = watcher->error() == QRemoteObjectPendingCall::NoError && watcher->returnValue().toBool();
                        ++(passed ? flood->passed : flood->failed);
                        --flood->inFlight;
                        watcher->deleteLater();
                        (*next)();
                    });
                };
                (*next)();
                (*next)();
                continue;
            }
            if (cmd == QLatin1String("answers")) {
                struct Answers {
                    QDeadlineTimer end;
                    QString path;
                    QString adapter; // made last and not removed yet
                    int answered = 0, unanswered = 0, inFlight = 0, turn = 0;
                };
                auto run = std::make_shared<Answers>();
                run->end = QDeadlineTimer(qint64(w.value(1).toDouble() * 1000));
                run->path = w.value(2);
                auto next = std::make_shared<std::function<void()>>();
                *next = [&app, &r, run, next] {
                    if (run->end.hasExpired()) {
                        if (run->inFlight == 0)
                            out({"answers", QString::number(run->answered), QString::number(run->unanswered)});
                        return;
                    }
                    // Mostly checks, the cheapest: the adapter calls each run a tool.
                    const int turn = run->turn++ % 8;
                    QRemoteObjectPendingCall call;
                    switch (turn) {
                    case 5: call = r->disconnectAll(); break;
                    case 6: call = r->installTapAdapter(); break;
                    case 7: {
                        const QString made = std::exchange(run->adapter, QString());
                        call = r->removeTapAdapter(made.isEmpty() ? QStringLiteral("{00000000-0000-0000-0000-000000000000}") : made);
                        break;
                    }
                    default: call = r->checkCorrectness(run->path);
                    }
                    ++run->inFlight;
                    auto* watcher = new QRemoteObjectPendingCallWatcher(call, &app);
                    QObject::connect(watcher, &QRemoteObjectPendingCallWatcher::finished, &app, [run, next, watcher, turn] {
                        const bool ok = watcher->error() == QRemoteObjectPendingCall::NoError;
                        ++(ok ? run->answered : run->unanswered);
                        if (ok && turn == 6 && !watcher->returnValue().toString().isEmpty())
                            run->adapter = watcher->returnValue().toString();
                        --run->inFlight;
                        watcher->deleteLater();
                        (*next)();
                    });
                };
                for (int i = 0; i < qMax(1, w.value(3).toInt()); ++i)
                    (*next)();
                continue;
            }
            if (cmd == QLatin1String("roundtrips")) {
                std::vector<qint64> times;
                QElapsedTimer clock;
                const QDeadlineTimer end(qint64(w.value(1).toDouble() * 1000));
                while (!end.hasExpired()) {
                    clock.start();
                    auto reply = r->disconnectAll();
                    if (!await(reply))
                        break;
                    times.push_back(clock.nsecsElapsed() / 1000);
                }
                outTimes(QStringLiteral("roundtrips"), times);
                continue;
            }
            if (cmd == QLatin1String("cycle")) {
                auto made = r->create();
                if (!await(made) || made.returnValue() < 0) {
                    out({"cycle", "timeout"});
                    continue;
                }
                const qint64 conn = made.returnValue();
                r->setConfig(conn, w.value(2));
                r->setLog(conn, w.value(3));
                bool ended = false;
                const auto watch = QObject::connect(r.get(), &R::disconnected, &app, [&ended, conn](qint64 which) {
                    if (which == conn)
                        ended = true;
                });
                std::vector<qint64> times;
                QElapsedTimer clock;
                const QDeadlineTimer end(qint64(w.value(1).toDouble() * 1000));
                g_input->setEnabled(false);
                while (!end.hasExpired()) {
                    ended = false;
                    clock.start();
                    r->connect(conn);
                    const QDeadlineTimer late(60000);
                    while (!ended && !late.hasExpired())
                        waitForEvents(50);
                    if (!ended)
                        break;
                    times.push_back(clock.nsecsElapsed() / 1000);
                    const QDeadlineTimer pause(w.value(4).toInt());
                    while (!pause.hasExpired() && !end.hasExpired())
                        waitForEvents(20);
                }
                g_input->setEnabled(true);
                QObject::disconnect(watch);
                outTimes(QStringLiteral("cycle"), times);
                continue;
            }
            if (cmd == QLatin1String("stall")) {
                out({"stall", stall(argv[1], w.value(1).toInt()) ? "closed" : "open"});
                continue;
            }
            if (cmd == QLatin1String("starts")) {
                std::vector<qint64> ids;
                for (int i = 0; i < w.value(1).toInt(); ++i) {
                    auto reply = r->create();
                    if (!await(reply) || reply.returnValue() < 0)
                        break;
                    ids.push_back(reply.returnValue());
                    r->setConfig(ids.back(), w.value(3));
                    r->setLog(ids.back(), w.value(4));
                }
                auto refused = std::make_shared<int>(0);
                const auto counter = QObject::connect(r.get(), &R::fatalError, &app, [refused](qint64, const QString& t) {
                    if (t.startsWith(QLatin1String("Too many connections starting")))
                        ++*refused;
                });
                g_input->setEnabled(false);
                for (int round = 0; round < w.value(2).toInt(); ++round) {
                    for (qint64 id : ids)
                        r->connect(id);
                    QDeadlineTimer pause(20);
                    while (!pause.hasExpired())
                        waitForEvents(5);
                }
                g_input->setEnabled(true);
                auto last = r->create(); // answered after every call before it
                await(last);
                QCoreApplication::processEvents();
                QObject::disconnect(counter);
                out({"starts", QString::number(ids.size()), QString::number(*refused)});
                continue;
            }
            if (cmd == QLatin1String("churn")) {
                auto made = r->create();
                if (!await(made) || made.returnValue() < 0) {
                    out({"churn", "timeout"});
                    continue;
                }
                const qint64 id = made.returnValue();
                const int length = w.value(2).toInt();
                g_input->setEnabled(false);
                for (int i = 0; i < w.value(1).toInt(); ++i) {
                    QString name = QStringLiteral("/nonexistent/%1/").arg(i);
                    name += QString(qMax<qsizetype>(0, length - name.size()), QLatin1Char('c'));
                    r->setConfig(id, name);
                    r->setLog(id, w.value(3));
                    r->connect(id);
                    r->disconnect(id);
                    // What the service has not read waits in the kernel and in this client.
                    if (i % 16 == 15) {
                        auto turn = r->disconnectAll();
                        await(turn);
                        g_input->setEnabled(false);
                    }
                }
                g_input->setEnabled(true);
                auto last = r->disconnectAll();
                out({"churn", await(last) ? QString::number(id) : QStringLiteral("timeout")});
                continue;
            }
            if (cmd == QLatin1String("settings")) {
                std::vector<qint64> ids;
                for (int i = 0; i < w.value(1).toInt(); ++i) {
                    auto reply = r->create();
                    if (!await(reply) || reply.returnValue() < 0)
                        break;
                    ids.push_back(reply.returnValue());
                }
                int rounds = 0;
                const QDeadlineTimer end(qint64(w.value(2).toDouble() * 1000));
                g_input->setEnabled(false);
                bool in = true;
                while (in && !end.hasExpired()) {
                    for (const qint64 id : ids) {
                        r->setConfig(id, QStringLiteral("/nonexistent/%1/%2.ovpn").arg(id).arg(rounds));
                        r->setLog(id, QStringLiteral("/nonexistent/%1/%2.log").arg(id).arg(rounds));
                    }
                    auto turn = r->disconnectAll();
                    in = await(turn);
                    g_input->setEnabled(false);
                    ++rounds;
                }
                g_input->setEnabled(true);
                out({"settings", in ? QString::number(rounds) : QStringLiteral("timeout")});
                continue;
            }
            if (cmd == QLatin1String("store")) {
                int made = 0, refused = 0;
                const QMetaObject::Connection count = QObject::connect(
                    r.get(), &R::error, &app, [&refused](qint64, const QString& t) { refused += t.contains(QLatin1String("would pass")); });
                const int length = w.value(2).toInt();
                g_input->setEnabled(false);
                for (int i = 0; i < w.value(1).toInt(); ++i) {
                    auto reply = r->create();
                    if (!await(reply) || reply.returnValue() < 0)
                        break;
                    ++made;
                    for (const char* kind : {"config", "log"}) {
                        QString name = QStringLiteral("/nonexistent/%1/%2/").arg(i).arg(QLatin1String(kind));
                        name += QString(qMax<qsizetype>(0, length - name.size()), QLatin1Char('n'));
                        if (*kind == 'c')
                            r->setConfig(reply.returnValue(), name);
                        else
                            r->setLog(reply.returnValue(), name);
                    }
                    g_input->setEnabled(false);
                }
                auto last = r->disconnectAll();
                const bool in = await(last);
                g_input->setEnabled(true);
                QObject::disconnect(count);
                out({"store", in ? QString::number(made) : QStringLiteral("timeout"), QString::number(refused)});
                continue;
            }
            if (cmd == QLatin1String("password")) {
                password = w.value(1);
                out({"password", "done"});
                continue;
            }
            if (cmd == QLatin1String("pin")) {
                pin = w.value(1);
                laterPin = w.value(2);
                out({"pin", "done"});
                continue;
            }
            if (cmd == QLatin1String("answerPin")) {
                const qint64 id = w.value(1).toLongLong();
                const bool asked = lastToken.contains(id);
                if (asked)
                    r->replyPasswordToken(id, lastToken.value(id), w.value(2));
                out({"answerPin", asked ? QStringLiteral("sent") : QStringLiteral("none")});
                continue;
            }
            if (cmd == QLatin1String("quit")) {
                app.exit(0);
                return;
            }
            if (cmd == QLatin1String("connect"))
                r->connect(id);
            else if (cmd == QLatin1String("disconnect"))
                r->disconnect(id);
            else if (cmd == QLatin1String("uninitialize"))
                r->uninitialize(id);
            else if (cmd == QLatin1String("setConfig"))
                r->setConfig(id, w.value(2));
            else if (cmd == QLatin1String("setLog"))
                r->setLog(id, w.value(2));
            else if (cmd == QLatin1String("setupCrashPath"))
                r->setupCrashPath(w.value(1));
            else if (cmd == QLatin1String("uninitializeAll"))
                r->uninitializeAll();
            else if (cmd == QLatin1String("setDNSUsage"))
                r->setDNSUsage(w.value(1) == QLatin1String("1"));
            else if (cmd == QLatin1String("replyText"))
                r->replyText(id, w.value(2), w.value(3));
            else if (cmd == QLatin1String("replyPassword"))
                r->replyPassword(id, w.value(2));
            else if (cmd == QLatin1String("replyPin"))
                r->replyPasswordToken(id, w.value(2), w.value(3));
            else {
                out({"unknown", cmd});
                continue;
            }
            out({cmd, "sent"});
        }
    });
    out({"ready"});
    return app.exec();
}

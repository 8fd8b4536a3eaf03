// A server that does not answer, through the real service program and Debian's openvpn, as an
// ordinary user: openvpn holds before each new attempt and says how many seconds it would wait
// on its own (1 s at first, doubling from the fifth failure on); the service waits that long before
// releasing it, so a closed TCP port and a server name that does not resolve are tried once per
// hold's seconds, not thousands of times a second. The client hears each retry and its reason
// before the wait, the connection log stays small, and a disconnect during a wait ends the
// attempt at once.
//
// openvpn's default back-off is visible from the first retry, so a window of 8 s from each
// connection's first retry shows five or six waited retries of it (where releasing at once made
// thousands) without a configuration of its own; both connections run side by side.
#include "service_users.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <map>

using fakevpn::waitUntil;

namespace {

using svcusers::Client;

class RetryWait : public svcusers::Fixture {};

struct Attempts {
    QString id;
    std::vector<qint64> at; // ms of the test's clock, one per retry the client heard
    QStringList reasons;
};

// The seconds of each hold in a connection log, in order (the first is the start's own).
std::vector<int> holdSeconds(const QByteArray& log)
{
    static const QRegularExpression hold(QStringLiteral(">HOLD:\\S+ Waiting for hold release:(\\d+)"));
    std::vector<int> out;
    for (auto it = hold.globalMatch(QString::fromUtf8(log)); it.hasNext();)
        out.push_back(it.next().captured(1).toInt());
    return out;
}

} // namespace

TEST_F(RetryWait, AServerThatDoesNotAnswerIsTriedOncePerHoldsSeconds)
{
    // Nothing listens on TCP port 9 in the service's namespace; the name's domain never resolves
    // (RFC 6761) and the namespace reaches no name server.
    const struct {
        const char* name;
        QStringList lines;
        const char* reason;
    } servers[] = {
        {"closed", {"proto tcp-client", "remote 127.0.0.1 9"}, "connection-failed"},
        {"unresolved", {"proto udp", "remote no-such-server.invalid 1194"}, "Could not determine IPv4/IPv6 protocol"},
    };
    for (const QString& f : {QStringLiteral("ca.crt"), QStringLiteral("client.crt"), QStringLiteral("client.enc.key")})
        ASSERT_NO_FATAL_FAILURE(give(path(f), aliceHome, alice));
    for (const auto& s : servers) {
        const QString config = script(QString::fromLatin1(s.name) + QStringLiteral(".ovpn"),
                                      s.lines + QStringList{"client", "dev null", "nobind", "ca ca.crt", "cert client.crt",
                                                            "key client.enc.key", "remote-cert-tls server", "verb 3"});
        ASSERT_NO_FATAL_FAILURE(give(config, aliceHome, alice));
    }
    ASSERT_NO_FATAL_FAILURE(startService());

    Client a(socket, alice, group);
    ASSERT_FALSE(a.expect({"ready"}).isEmpty()) << a.lines().join('\n').toStdString();
    a.send({"password", realvpn::kKeyPassword});
    std::map<QString, Attempts> byId;
    std::vector<QString> order;
    for (const auto& s : servers) {
        a.send({"create"});
        const QString id = a.expect({"create"}).section(QLatin1Char('\t'), 1);
        ASSERT_FALSE(id.isEmpty());
        a.send({"setConfig", id, aliceHome + QLatin1Char('/') + QString::fromLatin1(s.name) + QStringLiteral(".ovpn")});
        a.send({"setLog", id, aliceHome + QLatin1Char('/') + QString::fromLatin1(s.name) + QStringLiteral(".log")});
        byId[id].id = id;
        order.push_back(id);
    }
    for (const QString& id : order)
        a.send({"connect", id});

    // Every retry the client hears, with the time it heard it. Each connection's window opens at
    // its first retry, the first event it counts: the start before it (the configuration's
    // check, the self-test, openvpn's own start) takes what a loaded machine gives it.
    constexpr qint64 kWindowMs = 8000;
    QElapsedTimer clock;
    clock.start();
    qsizetype seen = 0;
    QStringList ends;
    auto inWindow = [&](const Attempts& got) {
        return std::size_t(std::count_if(got.at.begin(), got.at.end(),
                                         [&](qint64 t) { return t - got.at.front() < kWindowMs; }));
    };
    const bool windowsEnded = waitUntil([&] {
        const QStringList lines = a.lines();
        for (; seen < lines.size(); ++seen) {
            const QStringList w = lines[seen].split(QLatin1Char('\t'));
            if (w.value(0) != QLatin1String("signal") || !byId.count(w.value(2)))
                continue;
            if (w.value(1) == QLatin1String("reconnecting")) {
                byId[w[2]].at.push_back(clock.elapsed());
                byId[w[2]].reasons << w.value(3);
            } else if (w.value(1) == QLatin1String("fatalError") || w.value(1) == QLatin1String("disconnected")) {
                ends << lines[seen];
            }
        }
        for (const auto& [id, got] : byId)
            if (got.at.empty() || clock.elapsed() - got.at.front() < kWindowMs)
                return !ends.isEmpty();
        return true;
    }, 120000);
    EXPECT_TRUE(ends.isEmpty()) << ends.join('\n').toStdString();
    ASSERT_TRUE(windowsEnded) << a.lines().join('\n').toStdString();

    for (std::size_t i = 0; i < order.size(); ++i) {
        const Attempts& got = byId[order[i]];
        const std::size_t n = inWindow(got);
        SCOPED_TRACE(servers[i].name);
        const QByteArray log = read(QStringLiteral("alice/%1.log").arg(QString::fromLatin1(servers[i].name)));
        const std::vector<int> holds = holdSeconds(log);
        // It does try again, each time for the reason openvpn gives, told before the wait.
        ASSERT_GE(n, 4u) << log.right(4000).constData();
        EXPECT_LE(n, std::size_t(kWindowMs / 1000 + 1));
        for (const QString& reason : got.reasons)
            EXPECT_TRUE(reason.contains(QStringLiteral(",RECONNECTING,") + QString::fromLatin1(servers[i].reason)))
                << reason.toStdString();
        // Retry k is followed by hold k + 1 (hold 0 is the start's); the next retry comes no
        // sooner than that hold's seconds. The times are those the client heard them at, so
        // each gap may look shorter by the delay of one signal (a loaded machine); their sum
        // only by that of two.
        ASSERT_GE(holds.size(), n);
        std::size_t k = 1;
        qint64 waited = 0;
        while (k < n && got.at[k] - got.at[k - 1] >= qint64(holds[k]) * 1000 - 500)
            waited += qint64(holds[k++]) * 1000;
        EXPECT_EQ(k, n) << "retry " << k << " came " << got.at[k] - got.at[k - 1] << " ms after the one "
                        << "before it, whose hold was " << holds[k] << " s";
        EXPECT_GE(got.at[n - 1] - got.at.front(), waited - 300);
        // Each attempt adds a few lines; the history of openvpn's log is not repeated per hold.
        EXPECT_LT(log.size(), 32 * 1024);
        EXPECT_EQ(log.count("SUCCESS: real-time log notification set to ON"), 1) << log.right(4000).constData();
    }

    // A disconnect during a wait ends the attempt: right after a retry is heard, long before the
    // hold that follows it (8 s by now) would end.
    const QString closed = order[0];
    const std::size_t before = byId[closed].at.size();
    ASSERT_TRUE(waitUntil([&] {
        const QStringList lines = a.lines();
        for (; seen < lines.size(); ++seen)
            if (lines[seen].startsWith(QStringLiteral("signal\treconnecting\t%1\t").arg(closed)))
                byId[closed].at.push_back(clock.elapsed());
        return byId[closed].at.size() > before;
    }, 20000));
    QElapsedTimer stop;
    stop.start();
    a.send({"disconnect", closed});
    ASSERT_FALSE(a.expect({"signal", "disconnected", closed}, 10000).isEmpty()) << a.lines().join('\n').toStdString();
    const std::vector<int> holds = holdSeconds(closedLog(QStringLiteral("alice/closed.log")));
    ASSERT_GE(holds.size(), byId[closed].at.size() + 1);
    const int pending = holds[byId[closed].at.size()];
    EXPECT_GE(pending, 4);
    EXPECT_LT(stop.elapsed(), qint64(pending) * 1000) << "the wait was " << pending << " s";
    a.send({"disconnect", order[1]});
    EXPECT_FALSE(a.expect({"signal", "disconnected", order[1]}, 10000).isEmpty());
}

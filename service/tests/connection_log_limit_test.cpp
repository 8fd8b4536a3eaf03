// The limit on what the VPN program's chatter adds to a connection's log: repeated lines are
// folded with a note of how many were dropped, all lines pass at a bounded rate, and no input
// gets more through than the stated bound.
#include "connection_log_limit.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

using Limit = ConnectionLogLimit;

struct Clock {
    qint64 now = 1000;
    std::function<qint64()> fn() { return [this] { return now; }; }
};

// What one line leaves in the log: its notes, then the line if it passed.
QStringList written(Limit& limit, const QString& line)
{
    const Limit::Outcome out = limit.admit(line);
    QStringList lines = out.notes;
    if (out.pass)
        lines << out.line;
    return lines;
}

const QString kRejected = QStringLiteral(
    ">LOG:ovpn 1734600000,W,TCP/UDP: Incoming packet rejected from [AF_INET]127.0.0.1:%1[2], expected peer address: "
    "[AF_INET]127.0.0.1:1194 (allow this incoming source address/port by removing --remote or adding --float)");

} // namespace

// Lines that differ only in their numbers, addresses and time stamps have one shape.
TEST(ConnectionLogLimit, ShapesIgnoreNumbersAndAddresses)
{
    struct Row {
        const char* a;
        const char* b;
        bool same;
    } rows[] = {
        {"2024-12-19 10:00:01 TLS Error: cannot locate HMAC in incoming packet from [AF_INET]10.0.0.1:5000",
         "2024-12-19 10:59:59 TLS Error: cannot locate HMAC in incoming packet from [AF_INET]192.168.1.200:61000", true},
        {">LOG:ovpn 1734600000,W,packet from [AF_INET6]fe80::1:5000", ">LOG:ovpn 1734600999,W,packet from [AF_INET6]dead:beef::cafe:1", true},
        {"Authenticate/Decrypt packet error: bad packet ID (may be a replay): [ #7 ]",
         "Authenticate/Decrypt packet error: bad packet ID (may be a replay): [ #12345 ]", true},
        {"TLS Error: cannot locate HMAC in incoming packet", "TLS Error: Unroutable control packet received", false},
        {"Initialization Sequence Completed", "Initialization Sequence Failed", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Limit::shapeOf(QString::fromUtf8(r.a)) == Limit::shapeOf(QString::fromUtf8(r.b)), r.same) << r.a;
}

// A flood of one shape: kRepeats lines pass, the rest are counted; a note says how many went,
// when the flood pauses and, while it goes on, every kNoteEveryMs. Other lines pass meanwhile.
TEST(ConnectionLogLimit, RepeatedLinesAreFoldedWithANote)
{
    Clock clock;
    Limit limit(clock.fn());
    int passed = 0;
    for (int i = 0; i < 1000; ++i) {
        const QStringList out = written(limit, kRejected.arg(40000 + i));
        passed += int(out.size());
    }
    EXPECT_EQ(passed, Limit::kRepeats);
    EXPECT_EQ(written(limit, QStringLiteral(">LOG:ovpn 1734600001,I,Initialization Sequence Completed")).size(), 1);

    // Still coming a minute later: one note of the 60 000 meanwhile, nothing else.
    QStringList notes;
    for (int i = 0; i < 60000; ++i) {
        clock.now += 1;
        notes += written(limit, kRejected.arg(i % 60000));
    }
    ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("%1 lines like the following were dropped").arg(990 + 59999)))
        << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains(QLatin1String("Incoming packet rejected"))) << notes[0].toStdString();

    // After a pause the rest is told, and the shape passes again.
    clock.now += Limit::kQuietMs;
    const QStringList after = written(limit, kRejected.arg(1));
    ASSERT_EQ(after.size(), 2) << after.join('\n').toStdString();
    EXPECT_TRUE(after[0].startsWith(QStringLiteral("1 lines like the following"))) << after[0].toStdString();
    EXPECT_EQ(after[1], kRejected.arg(1));

    // What is left untold when the log closes is told then.
    for (int i = 0; i < 50; ++i)
        written(limit, kRejected.arg(i));
    const QStringList last = limit.finish();
    ASSERT_EQ(last.size(), 1);
    EXPECT_TRUE(last[0].startsWith(QStringLiteral("%1 lines like the following").arg(50 - Limit::kRepeats + 1)))
        << last[0].toStdString();
}

// The lines the client's reasons read (as openvpn 2.6 writes them, here on every quick try of
// an attempt that cannot succeed) pass every time, between the lines of an outsider's flood,
// which is still folded.
TEST(ConnectionLogLimit, LinesReasonsReadPassOnEveryTry)
{
    const char* evidence[] = {
        ">LOG:1766932565,N,RESOLVE: Cannot resolve host address: no-such-host.invalid:1194 (Name or service not known)",
        "2026-12-28 14:36:05 RESOLVE: Cannot resolve host address: no-such-host.invalid:1194 (Name or service not known)",
        ">LOG:1766932571,N,read UDPv4 [ECONNREFUSED]: Connection refused (fd=4,code=111)",
        ">LOG:1766932576,N,TCP: connect to [AF_INET]127.0.0.1:21999 failed: Connection refused",
        ">LOG:1766932489,,VERIFY OK: depth=0, CN=server",
        ">LOG:1766932489,,VERIFY EKU OK",
        ">LOG:1766932489,,TLS: Initial packet from [AF_INET]127.0.0.1:21194, sid=5fe3c3ba 1b6fbd0a",
        ">LOG:1766932489,N,VERIFY ERROR: depth=0, error=certificate has expired: CN=server, serial=4096",
        ">LOG:1766932489,W,WARNING: Your certificate has expired!",
    };
    Clock clock;
    Limit limit(clock.fn());
    int rejected = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        clock.now += 500;
        for (const char* line : evidence) {
            const Limit::Outcome out = limit.admit(QString::fromUtf8(line));
            EXPECT_TRUE(out.pass) << "try " << attempt << ": " << line;
            for (int i = 0; i < 100; ++i)
                rejected += int(limit.admit(kRejected.arg(40000 + i)).pass);
        }
    }
    EXPECT_EQ(rejected, Limit::kRepeats);
}

// Tries that come quickly one after another fill the common rate with their other lines; the
// lines reasons read still pass, from a bucket of their own that each start fills: a flood of
// them within one start passes that bucket and then only the common rate. With her budget
// spent, they are relayed though not written.
TEST(ConnectionLogLimit, LinesReasonsReadPassWhenTheRateIsSpentWithinABoundOfTheirOwn)
{
    const QString verify = QStringLiteral(">LOG:1766932489,N,VERIFY ERROR: depth=0, error=self-signed certificate: CN=%1");
    Clock clock;
    Limit limit(clock.fn());
    const auto spendRate = [&] {
        for (int i = 0; i < 2 * int(Limit::kBurst); ++i)
            limit.admit(QStringLiteral("line %1 of its own shape ").arg(i) + QString(i % 50, QLatin1Char('x')));
    };
    spendRate();
    ASSERT_FALSE(limit.admit(QStringLiteral("an ordinary line")).pass);
    int passed = 0;
    for (int i = 0; i < 3 * int(Limit::kEvidenceBurst); ++i)
        passed += int(limit.admit(verify.arg(i)).pass);
    EXPECT_EQ(passed, int(Limit::kEvidenceBurst));
    // One second later: its rate, and the common rate's.
    clock.now += 1000;
    passed = 0;
    for (int i = 0; i < 3 * int(Limit::kEvidenceBurst); ++i)
        passed += int(limit.admit(verify.arg(i)).pass);
    EXPECT_EQ(passed, int(Limit::kEvidencePerSecond + Limit::kPerSecond));
    // The next start: the bucket is full again, while the common rate stays spent.
    limit.finish();
    limit.newAttempt();
    spendRate();
    passed = 0;
    for (int i = 0; i < 3 * int(Limit::kEvidenceBurst); ++i)
        passed += int(limit.admit(verify.arg(i)).pass);
    EXPECT_EQ(passed, int(Limit::kEvidenceBurst));

    constexpr ByteBudget::Limits kTiny{64, 64};
    Limit spent(clock.fn());
    spent.setBudget(std::make_shared<UserWriteBudget>(clock.fn(), kTiny));
    ASSERT_FALSE(spent.admit(QString(100, QLatin1Char('a'))).pass);
    const Limit::Outcome out = spent.admit(verify.arg(QStringLiteral("server")));
    EXPECT_TRUE(out.pass);
    EXPECT_FALSE(out.written);
    EXPECT_EQ(out.line, verify.arg(QStringLiteral("server")));
    EXPECT_FALSE(spent.admit(QStringLiteral("an ordinary line")).pass);
}

// Lines of ever new shapes pass at the rate after the burst, with a note of what the rate
// dropped; a line longer than the limit is cut at a character's start.
TEST(ConnectionLogLimit, AllLinesTogetherPassAtTheRate)
{
    Clock clock;
    Limit limit(clock.fn());
    const QString words[] = {QStringLiteral("alpha"), QStringLiteral("gamma"), QStringLiteral("omega"), QStringLiteral("sigma")};
    int passed = 0;
    QStringList notes;
    for (int i = 0; i < 5000; ++i) {
        // Distinct shapes: the words spell the number.
        QString line = QStringLiteral("line");
        for (int n = i; n > 0; n /= 4)
            line += QLatin1Char(' ') + words[n % 4];
        const Limit::Outcome out = limit.admit(line);
        passed += out.pass ? 1 : 0;
        notes += out.notes;
        if (i % 10 == 0)
            clock.now += 100; // 5000 lines in 50 s
    }
    const int expected = int(Limit::kBurst + Limit::kPerSecond * 50);
    EXPECT_LE(passed + int(notes.size()), expected + 1);
    EXPECT_GE(passed, expected - 30);
    // After a pause, the note of what the rate dropped.
    clock.now += Limit::kQuietMs;
    notes += written(limit, QStringLiteral("after the pause"));
    const QStringList told = notes.filter(QStringLiteral("lines were dropped (more than 20 a second)"));
    ASSERT_EQ(told.size(), 1) << notes.join('\n').toStdString();
    EXPECT_EQ(told[0].section(QLatin1Char(' '), 0, 0).toInt(), 5000 - passed);

    Limit fresh(clock.fn());
    const QString longLine = QString(Limit::kMaxLine, QChar(0x0416)); // two bytes each in UTF-8
    const Limit::Outcome out = fresh.admit(longLine);
    ASSERT_TRUE(out.pass);
    const QByteArray utf8 = out.line.toUtf8();
    EXPECT_LE(utf8.size(), Limit::kMaxLine);
    EXPECT_TRUE(utf8.endsWith("...")) << utf8.right(10).constData();
    EXPECT_EQ(QString::fromUtf8(utf8).toUtf8(), utf8); // no character cut in two
}

// Whatever comes, at whatever times: in any window of t seconds from the start, at most
// linesWithin(t) lines (notes among them) are written.
TEST(ConnectionLogLimit, NoInputPassesMoreThanTheBound)
{
    QRandomGenerator random(69);
    for (int round = 0; round < 20; ++round) {
        Clock clock;
        Limit limit(clock.fn());
        const qint64 start = clock.now;
        qint64 out = 0;
        const int shapes = 1 + int(random.bounded(200));
        for (int i = 0; i < 20000; ++i) {
            clock.now += random.bounded(4) == 0 ? qint64(random.bounded(3000)) : 0;
            QString line = QStringLiteral("shape");
            for (int n = int(random.bounded(shapes)) + 1; n > 0; n /= 2)
                line += n % 2 ? QStringLiteral(" one") : QStringLiteral(" zero");
            const Limit::Outcome o = limit.admit(line + QString::number(i));
            out += qint64(o.notes.size()) + (o.pass ? 1 : 0);
            const qint64 seconds = (clock.now - start) / 1000 + 1;
            ASSERT_LE(out, Limit::linesWithin(seconds)) << "round " << round << ", line " << i;
        }
        EXPECT_LE(qint64(limit.finish().size()), Limit::kShapes + 1);
    }
}

// A budget in bytes: its burst at once, then its rate, never more than the burst in store; a
// user's and a part's are taken together or not at all.
TEST(ConnectionLogLimit, ByteBudgetsRefillAtTheirRateUpToTheirBurst)
{
    Clock clock;
    constexpr ByteBudget::Limits kLimits{1000, 3600}; // a byte a second
    ByteBudget budget(kLimits, clock.fn());
    EXPECT_TRUE(budget.take(600));
    EXPECT_FALSE(budget.take(401));
    EXPECT_TRUE(budget.take(400));
    clock.now += 10 * 1000;
    EXPECT_FALSE(budget.take(11));
    EXPECT_TRUE(budget.take(10));
    clock.now += 100 * 3600 * 1000; // a long quiet time fills it to its burst only
    EXPECT_FALSE(budget.take(1001));
    EXPECT_TRUE(budget.take(1000));

    UserWriteBudget user(clock.fn(), {500, 0});
    ByteBudget part({300, 0}, clock.fn());
    EXPECT_FALSE(user.take(&part, 301)); // the part refuses: the user's is untouched
    EXPECT_TRUE(user.take(nullptr, 450));
    EXPECT_FALSE(user.take(&part, 100)); // the user's refuses: the part gets its bytes back
    EXPECT_TRUE(part.take(300));
}

// With her budget, what two connections' logs take over fifty starts each (their chatter, the
// notifications, the notes) stays within its bound in every window from the first line; the
// budget is used, not starved; and once it has room again the log says what went.
TEST(ConnectionLogLimit, HerBudgetHoldsAcrossStartsAndConnections)
{
    Clock clock;
    constexpr ByteBudget::Limits kSmall{8 << 10, 36 << 10}; // ten bytes a second after the burst
    auto budget = std::make_shared<UserWriteBudget>(clock.fn(), kSmall);
    Limit a(clock.fn()), b(clock.fn());
    a.setBudget(budget);
    b.setBudget(budget);
    const qint64 start = clock.now;
    qint64 bytes = 0;
    const auto count = [&](const QStringList& lines) {
        for (const QString& l : lines)
            bytes += l.toUtf8().size() + 1;
    };
    const auto outcome = [&](const Limit::Outcome& o) {
        count(o.notes);
        if (o.pass)
            count({o.line});
    };
    for (int run = 0; run < 50; ++run) {
        for (int i = 0; i < 200; ++i) {
            clock.now += 10;
            Limit& l = i % 2 ? a : b;
            outcome(l.admit(QStringLiteral("chatter of a kind of its own: ") + QString(i % 7 + 1, QLatin1Char('w'))));
            outcome(l.admitNotice(QStringLiteral(">STATE:w %1,WAIT,,,,,").arg(i)));
        }
        count(a.finish());
        count(b.finish());
        ASSERT_LE(bytes, kSmall.bytesWithin((clock.now - start) / 1000 + 1)) << "start " << run;
    }
    EXPECT_GE(bytes, kSmall.burst - 200);
    clock.now += 3600 * 1000;
    const Limit::Outcome later = a.admitNotice(QStringLiteral(">STATE:w 1,CONNECTED"));
    EXPECT_TRUE(later.pass);
    ASSERT_FALSE(later.notes.isEmpty());
    EXPECT_TRUE(later.notes.join('\n').contains(QLatin1String("were dropped: this user's logs passed")))
        << later.notes.join('\n').toStdString();
}

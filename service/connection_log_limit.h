#pragma once
// How much of what the VPN program says reaches a connection's log and its client. Anyone who
// can send datagrams to openvpn's port can make it log a line per datagram, so its chatter
// (log lines and its own output; never the notifications the connection runs on) is limited
// per connection: lines of one shape (the same text but for its numbers and addresses) pass
// kRepeats times in a row, as openvpn's own `mute` does, then are counted until kQuietMs pass
// without one (never the lines the client's reasons read, openvpn_evidence.h); and all of them
// together pass at kPerSecond after a burst of kBurst. The lines the client's reasons read are
// few in each try, so they pass apart from that rate, from a bucket of their own that each
// start fills (kEvidenceBurst, then kEvidencePerSecond); past it they share the common rate.
// Each line is cut to kMaxLine bytes. What was dropped is told in a note, which counts as a line.
// With a user's budget, every byte the log takes (chatter, notifications, the self-test report,
// the notes) also comes out of a bucket of the connection's own and out of the user's
// (UserWriteBudget): lines past it are counted and told in a note once the budget has room.
// Such a line is relayed also when the budget has no room to write it: relaying costs no disk.
// The limit lives as long as its connection's id, so starting again does not start it afresh,
// but for the bucket of the lines reasons read.
#include "write_budget.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

class ConnectionLogLimit {
public:
    static constexpr int kRepeats = 10;
    static constexpr qint64 kQuietMs = 10000;
    // A shape that keeps coming is told about this often.
    static constexpr qint64 kNoteEveryMs = 60000;
    static constexpr double kBurst = 500;
    static constexpr double kPerSecond = 20;
    static constexpr qsizetype kMaxLine = 4096;
    // Shapes followed at once; more are limited by the rate alone.
    static constexpr int kShapes = 64;
    // The lines reasons read (counted once on openvpn's output and once on the link).
    static constexpr double kEvidenceBurst = 200;
    static constexpr double kEvidencePerSecond = 2;

    // The most lines (notes among them) that pass in `seconds` of one start.
    static qint64 linesWithin(qint64 seconds)
    {
        return qint64(kBurst + kPerSecond * double(seconds) + kEvidenceBurst + kEvidencePerSecond * double(seconds));
    }

    // `nowMs` is a steady clock in milliseconds (tests move it); a monotonic clock by default.
    explicit ConnectionLogLimit(std::function<qint64()> nowMs = {});

    // What to write for one line: notes of what was dropped before it, then the line itself
    // (cut to kMaxLine) when it passes.
    struct Outcome {
        QStringList notes;
        bool pass = false; // relayed, and written if `written`
        bool written = true;
        QString line;
    };
    // `charged`: the line is to be written, so it draws from the budget.
    Outcome admit(const QString& line, bool charged = true);
    // The same for text that passes whatever its shape or rate (notifications the connection
    // runs on, the self-test report): only the budget holds it back.
    Outcome admitNotice(const QString& text);
    // Notes of everything dropped and not told yet (when the log closes), as far as the budget
    // takes them; the rest is told in the next log.
    QStringList finish();
    // A new start: the lines its reasons read have their bucket full again.
    void newAttempt();

    // Draws what passes from `user`'s budget too, and from a bucket of this connection's.
    void setBudget(std::shared_ptr<UserWriteBudget> user);
    const std::shared_ptr<UserWriteBudget>& budget() const { return m_budget; }

    // The line with every run of hexadecimal digits made one '#'.
    static QString shapeOf(const QString& line);

private:
    struct Series {
        int passed = 0;
        quint64 dropped = 0; // since the last note
        qint64 lastSeen = 0;
        qint64 lastNote = 0;
        QString example; // the last line dropped
    };
    // A rate: `burst` lines at once, then `perSecond`.
    struct Bucket {
        double burst, perSecond;
        double tokens = burst;
        qint64 at = 0;
        bool take(qint64 now); // one line's worth
    };
    bool take(qint64 now) { return m_rate.take(now); }
    // Whether `text` and its line end fit the budget (taken then); always without one.
    bool fits(const QString& text);
    // Adds `text` to `notes` if it fits.
    bool tell(QStringList& notes, const QString& text);
    void due(qint64 now, QStringList& notes, bool all);
    static QString note(const Series& s);

    std::function<qint64()> m_now;
    Bucket m_rate{kBurst, kPerSecond};
    Bucket m_evidence{kEvidenceBurst, kEvidencePerSecond}; // the lines reasons read
    bool m_started = false;
    qint64 m_lastDue = 0;
    QHash<QString, Series> m_series;
    quint64 m_overRate = 0; // lines the rate dropped, not told yet
    qint64 m_overRateAt = 0;   // when the rate last dropped one
    qint64 m_overRateNote = 0; // when the period of its next note began
    std::shared_ptr<UserWriteBudget> m_budget;
    std::unique_ptr<ByteBudget> m_own;
    quint64 m_overBudget = 0; // lines the budget dropped, not told yet
    quint64 m_overBudgetBytes = 0;
};

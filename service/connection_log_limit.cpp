#include "connection_log_limit.h"

#include "openvpn_evidence.h"

#include <QElapsedTimer>
#include <algorithm>

namespace {

// How much of a line is looked at for its shape, and shown of a dropped one in a note.
constexpr qsizetype kShapeChars = 512;
constexpr qsizetype kExampleBytes = 300;
// Series are looked over for notes that are due at most this often.
constexpr qint64 kDueEveryMs = 100;

QString cut(const QString& line, qsizetype maxBytes)
{
    if (line.size() * 3 <= maxBytes)
        return line;
    QByteArray utf8 = line.toUtf8();
    if (utf8.size() <= maxBytes)
        return line;
    qsizetype at = maxBytes - 3;
    while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
        --at;
    utf8.truncate(at);
    return QString::fromUtf8(utf8 + "...");
}

bool isHex(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

ConnectionLogLimit::ConnectionLogLimit(std::function<qint64()> nowMs) : m_now(std::move(nowMs))
{
    if (!m_now) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        m_now = [clock] { return clock->elapsed(); };
    }
}

QString ConnectionLogLimit::shapeOf(const QString& line)
{
    // Words of hexadecimal digits stand for anything, and so do runs of them joined by ':' or
    // '.' (addresses of either family, times, ports): numbers, addresses and time stamps
    // vary from line to line; the rest of the text is the shape.
    const QStringView text = QStringView(line).left(kShapeChars);
    const auto joiner = [](QChar c) { return c == QLatin1Char(':') || c == QLatin1Char('.'); };
    QString shape;
    shape.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text[i].isLetterOrNumber() && !joiner(text[i])) {
            shape += text[i++];
            continue;
        }
        qsizetype end = i;
        bool allHex = true, anyHex = false;
        while (end < text.size() && (text[end].isLetterOrNumber() || joiner(text[end]))) {
            if (text[end].isLetterOrNumber()) {
                allHex = allHex && isHex(text[end]);
                anyHex = true;
            }
            ++end;
        }
        const QStringView run = text.mid(i, end - i);
        if (allHex && anyHex) {
            shape += QLatin1Char('#');
        } else {
            // A word among the run's pieces stays; the hexadecimal ones between go.
            qsizetype p = 0;
            while (p < run.size()) {
                if (joiner(run[p])) {
                    shape += run[p++];
                    continue;
                }
                qsizetype q = p;
                bool hex = true;
                for (; q < run.size() && !joiner(run[q]); ++q)
                    hex = hex && isHex(run[q]);
                if (hex)
                    shape += QLatin1Char('#');
                else
                    shape += run.mid(p, q - p);
                p = q;
            }
        }
        i = end;
    }
    return shape;
}

bool ConnectionLogLimit::Bucket::take(qint64 now)
{
    tokens = std::min(burst, tokens + double(now - at) * perSecond / 1000.0);
    at = now;
    if (tokens < 1)
        return false;
    tokens -= 1;
    return true;
}

void ConnectionLogLimit::newAttempt()
{
    m_evidence.tokens = m_evidence.burst;
}

QString ConnectionLogLimit::note(const Series& s)
{
    return QStringLiteral("%1 lines like the following were dropped (more than %2 in a row): %3")
        .arg(s.dropped)
        .arg(kRepeats)
        .arg(s.example);
}

void ConnectionLogLimit::setBudget(std::shared_ptr<UserWriteBudget> user)
{
    m_budget = std::move(user);
    m_own = m_budget ? std::make_unique<ByteBudget>(UserWriteBudget::kConnection, m_budget->clock) : nullptr;
}

bool ConnectionLogLimit::fits(const QString& text)
{
    if (!m_budget)
        return true;
    return m_budget->take(m_own.get(), text.toUtf8().size() + 1);
}

bool ConnectionLogLimit::tell(QStringList& notes, const QString& text)
{
    if (!fits(text))
        return false;
    notes << text;
    return true;
}

void ConnectionLogLimit::due(qint64 now, QStringList& notes, bool all)
{
    if (m_overBudget > 0) {
        // The other notes wait behind this one: they are lines of the log too.
        if (!tell(notes, QStringLiteral("%1 lines (%2 bytes) were dropped: this user's logs passed what the service "
                                        "writes for her (%3 KiB an hour, %4 KiB for one connection)")
                             .arg(m_overBudget)
                             .arg(m_overBudgetBytes)
                             .arg(m_budget->writes.limits().perHour >> 10)
                             .arg(m_own->limits().perHour >> 10)))
            return;
        m_overBudget = 0;
        m_overBudgetBytes = 0;
    }
    for (auto it = m_series.begin(); it != m_series.end();) {
        Series& s = it.value();
        const bool quiet = now - s.lastSeen >= kQuietMs;
        if (s.dropped > 0 && (all || quiet || now - s.lastNote >= kNoteEveryMs) && (all || take(now)) &&
            tell(notes, note(s))) {
            s.dropped = 0;
            s.lastNote = now;
        }
        // A series that went quiet has ended: the shape's next line starts another.
        if (quiet && s.dropped == 0)
            it = m_series.erase(it);
        else
            ++it;
    }
    if (m_overRate > 0 && (all || now - m_overRateAt >= kQuietMs || now - m_overRateNote >= kNoteEveryMs) &&
        (all || take(now)) &&
        tell(notes, QStringLiteral("%1 lines were dropped (more than %2 a second)").arg(m_overRate).arg(kPerSecond)))
        m_overRate = 0;
}

ConnectionLogLimit::Outcome ConnectionLogLimit::admit(const QString& line, bool charged)
{
    const qint64 now = m_now();
    if (!m_started) {
        m_started = true;
        m_rate.at = now;
        m_evidence.at = now;
        m_lastDue = now;
    }
    Outcome out;
    if (now - m_lastDue >= kDueEveryMs) {
        m_lastDue = now;
        due(now, out.notes, false);
    }
    // A line the client's reasons read is never folded as a repeat: each try's is needed.
    const bool evidence = openvpnevidence::needed(line);
    const QString shape = evidence ? QString() : shapeOf(line);
    auto it = evidence ? m_series.end() : m_series.find(shape);
    if (it != m_series.end() && now - it->lastSeen >= kQuietMs && it->dropped == 0)
        it->passed = 0; // its series ended before the look-over found it
    if (!evidence && it == m_series.end() && m_series.size() < kShapes)
        it = m_series.insert(shape, Series{});
    if (it != m_series.end()) {
        Series& s = it.value();
        s.lastSeen = now;
        if (s.passed >= kRepeats) {
            if (s.dropped++ == 0)
                s.lastNote = now; // the period of the next note begins
            s.example = cut(line, kExampleBytes);
            return out;
        }
    }
    // The lines reasons read pass however much else came before them in this start.
    if (!(evidence && m_evidence.take(now)) && !take(now)) {
        if (m_overRate++ == 0)
            m_overRateNote = now;
        m_overRateAt = now;
        return out;
    }
    if (it != m_series.end())
        ++it->passed;
    out.line = cut(line, kMaxLine);
    // Once the budget has dropped lines, the note of them goes before any further line.
    out.pass = !charged || (m_overBudget == 0 && fits(out.line));
    if (!out.pass) {
        ++m_overBudget;
        m_overBudgetBytes += quint64(out.line.size());
        // Not written, but still relayed: the client reads the try's reason from it.
        out.pass = evidence;
        out.written = false;
        if (!evidence)
            out.line.clear();
    }
    return out;
}

ConnectionLogLimit::Outcome ConnectionLogLimit::admitNotice(const QString& text)
{
    Outcome out;
    const qint64 now = m_now();
    if (m_overBudget > 0 && now - m_lastDue >= kDueEveryMs) {
        m_lastDue = now;
        due(now, out.notes, false);
    }
    out.pass = m_overBudget == 0 && fits(text);
    if (out.pass) {
        out.line = text;
    } else {
        ++m_overBudget;
        m_overBudgetBytes += quint64(text.size());
    }
    return out;
}

QStringList ConnectionLogLimit::finish()
{
    // The rate and what the budget dropped carry on into the next start: only the series,
    // which say what came in a row, end with the log.
    QStringList notes;
    due(m_now(), notes, true);
    m_series.removeIf([](const auto& s) { return s.value().dropped == 0; });
    return notes;
}

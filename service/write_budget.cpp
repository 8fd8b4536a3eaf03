#include "write_budget.h"

#include <QElapsedTimer>
#include <algorithm>
#include <map>

ByteBudget::ByteBudget(Limits limits, std::function<qint64()> nowMs)
    : m_limits(limits), m_now(std::move(nowMs)), m_bytes(double(limits.burst))
{
    if (!m_now) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        m_now = [clock] { return clock->elapsed(); };
    }
    m_at = m_now();
}

void ByteBudget::refill()
{
    const qint64 now = m_now();
    if (now > m_at)
        m_bytes = std::min(double(m_limits.burst), m_bytes + double(now - m_at) * double(m_limits.perHour) / 3.6e6);
    m_at = std::max(m_at, now);
}

bool ByteBudget::take(qint64 bytes)
{
    QMutexLocker guard(&m_lock);
    refill();
    if (m_bytes < double(bytes))
        return false;
    m_bytes -= double(bytes);
    return true;
}

void ByteBudget::giveBack(qint64 bytes)
{
    QMutexLocker guard(&m_lock);
    m_bytes = std::min(double(m_limits.burst), m_bytes + double(bytes));
}

bool UserWriteBudget::take(ByteBudget* part, qint64 bytes)
{
    if (part && !part->take(bytes))
        return false;
    if (writes.take(bytes))
        return true;
    if (part)
        part->giveBack(bytes);
    return false;
}

std::shared_ptr<UserWriteBudget> UserWriteBudget::of(uid_t uid)
{
    // One per admitted user for the life of the service: a few hundred bytes each.
    static QMutex lock;
    static std::map<uid_t, std::shared_ptr<UserWriteBudget>> budgets;
    QMutexLocker guard(&lock);
    auto& budget = budgets[uid];
    if (!budget)
        budget = std::make_shared<UserWriteBudget>();
    return budget;
}

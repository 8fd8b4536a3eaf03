#pragma once
// What root writes for one user, in bytes: her connections' logs (the VPN program's lines and
// the self-test report of each start), the reports of her `checkCorrectness` calls and the
// lines her calls add to the service's own log. Each is a bucket of bytes that refills at a
// steady rate up to its burst, so that no window of `seconds` takes more than
// `bytesWithin(seconds)`. A user's budget is kept on her controller and outlives her starts
// and her links; a connection has a bucket of its own beside it, so one connection cannot
// take all of her budget.
#include <QMutex>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <sys/types.h>

class ByteBudget {
public:
    struct Limits {
        qint64 burst;   // bytes that may go at once
        qint64 perHour; // and then in every hour
        // The most bytes that pass in `seconds`.
        constexpr qint64 bytesWithin(qint64 seconds) const { return burst + perHour * seconds / 3600; }
    };

    // `nowMs` is a steady clock in milliseconds (tests move it); a monotonic clock by default.
    explicit ByteBudget(Limits limits, std::function<qint64()> nowMs = {});
    // Takes `bytes` when they fit; false (and nothing taken) when they do not.
    bool take(qint64 bytes);
    // Gives back bytes that were taken but not written.
    void giveBack(qint64 bytes);
    const Limits& limits() const { return m_limits; }

private:
    void refill(); // under the lock
    const Limits m_limits;
    std::function<qint64()> m_now;
    QMutex m_lock;
    double m_bytes;
    qint64 m_at;
};

struct UserWriteBudget {
    // Everything root writes for her in an hour, and at once.
    static constexpr ByteBudget::Limits kUser{4 << 20, 32 << 20};
    // Of it, what one of her connections' logs may take.
    static constexpr ByteBudget::Limits kConnection{1 << 20, 8 << 20};
    // Of it, the lines her calls add to the service's own log, which every user shares: small,
    // so that a flood by many users does not push the service's history out.
    static constexpr ByteBudget::Limits kServiceLog{256 << 10, 1 << 20};

    explicit UserWriteBudget(std::function<qint64()> nowMs = {}, ByteBudget::Limits user = kUser,
                             ByteBudget::Limits serviceLog = kServiceLog)
        : writes(user, nowMs), serviceLog(serviceLog, nowMs), clock(std::move(nowMs))
    {
    }
    // Takes `bytes` from `part` (a connection's bucket or the service-log share; may be null)
    // and from the user's; false, with nothing taken, unless both have room.
    bool take(ByteBudget* part, qint64 bytes);

    ByteBudget writes;
    ByteBudget serviceLog;
    std::function<qint64()> clock; // for the buckets made beside it (a connection's)

    // The budget of `uid` the service keeps while it runs (made on first use).
    static std::shared_ptr<UserWriteBudget> of(uid_t uid);
};

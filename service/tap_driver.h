#pragma once
// Creates and removes TAP adapters by running the TAP control tool that lies in the
// service's "driver/<architecture>" folder.
#include "tap_adapters.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <sys/types.h>

class TapDriver : public QObject {
    Q_OBJECT
public:
    static TapDriver* instance();

    // Adapters one ordinary user may hold.
    static constexpr int kAdaptersPerUser = tapadapters::kPerUser;

    // The new adapter's id ("{8-4-4-4-12}" hex), or empty on any failure. An ordinary user's
    // adapter belongs to them (only they and root may use or remove it), and a user holding
    // kAdaptersPerUser gets no more.
    QString createAdapter(uid_t owner = 0) { return createAdapter(tool(), owner); }
    // True when the tool removed the adapter: it finished in time with exit code 0 and printed
    // no failure. Ids that are not of GUID form are refused without running the tool; an
    // ordinary user removes only adapters of their own.
    bool deleteAdapter(const QString& guid, uid_t owner = 0) { return deleteAdapter(tool(), guid, owner); }

    // The tool and how long a run may take, as set now: the calls below run it on any thread.
    struct Tool {
        QString path;
        int timeoutMs = 30000;
        // Where an ordinary user's creation is noted until its id has reached her (empty: not
        // noted); see pendingNote and reconcile.
        QString journal;
    };
    Tool tool() const { return {tapctlPath(), m_timeoutMs, m_journal}; }
    static QString createAdapter(const Tool& tool, uid_t owner);
    static bool deleteAdapter(const Tool& tool, const QString& guid, uid_t owner);
    // The ids of `owner`'s adapters; empty on failure too (`ok` tells).
    static QStringList listAdapters(const Tool& tool, uid_t owner, bool* ok = nullptr);

    // An adapter made for a user whose id never reached her (the service ended in between)
    // would count against her adapters for good, and she could neither name nor remove it. A
    // creation is noted before the tool runs, with the adapters she held then; the note goes
    // once the id has been handed to her link (forgetCreation). At start, reconcile removes
    // the adapters that notes of runs that are gone do not list, and the notes. Returns how
    // many adapters it removed.
    void setJournal(const QString& folder) { m_journal = folder; }
    static void forgetCreation(const Tool& tool, uid_t owner);
    static int reconcile(const Tool& tool);

    static QString tapctlPath();
    static bool isAdapterId(const QString& text);

    // How long one run of the tool may take.
    void setTimeout(int ms) { m_timeoutMs = ms; }

private:
    TapDriver() = default;

    QString m_toolName = QStringLiteral("tapctl");
    int m_timeoutMs = 30000;
    QString m_journal;
};

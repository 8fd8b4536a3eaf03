#pragma once
// Creates and removes TAP adapters by running the TAP control tool that lies in the
// service's "driver/<architecture>" folder.
#include <QObject>
#include <QProcess>
#include <QString>
#include <sys/types.h>

class TapDriver : public QObject {
    Q_OBJECT
public:
    static TapDriver* instance();

    // Adapters one ordinary user may hold.
    static constexpr int kAdaptersPerUser = 8;

    // The new adapter's id ("{8-4-4-4-12}" hex), or empty on any failure. An ordinary user's
    // adapter belongs to them (only they and root may use or remove it), and a user holding
    // kAdaptersPerUser gets no more.
    QString createAdapter(uid_t owner = 0);
    // True when the tool removed the adapter: it finished in time with exit code 0 and printed
    // no failure. Ids that are not of GUID form are refused without running the tool; an
    // ordinary user removes only adapters of their own.
    bool deleteAdapter(const QString& guid, uid_t owner = 0);

    static QString tapctlPath();
    static bool isAdapterId(const QString& text);

    // How long one run of the tool may take.
    void setTimeout(int ms) { m_timeoutMs = ms; }

private slots:
    void readDriverData();

private:
    TapDriver();
    bool runTool(QProcess& process, const QStringList& arguments);
    // Judges one chunk of the tool's output; false when there was none.
    bool consume(QProcess& process);

    QProcess m_creation;
    QProcess m_removal;
    QString m_adapterId;
    bool m_removalSucceeded = false;
    QString m_toolName = QStringLiteral("tapctl");
    int m_timeoutMs = 30000;
};

#pragma once
// Asking the update server whether a newer client exists. The server answers a GET with
//   <versions><application name="..."><version/><download/><url/></application>...</versions>
// The fetch and parse run on a pool thread; the result travels back as a copy.
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <functional>

class QXmlStreamReader;

struct UpdateServerReply {
    QString name;
    QString version;
    QString url;
    QString download;
    QString error;
};
Q_DECLARE_METATYPE(UpdateServerReply)

struct UpdateApplication {
    QString name;
    QString version;
    QString url;
    QString download;
};

// Name → application; only "application" children of "versions" are entered.
QMap<QString, UpdateApplication> fetchUpdateInfo(const QString& address, int& networkError, int timeoutMs = 10000);
// Reads one child of "versions"; false (element skipped) when it is not an "application".
bool parseUpdateApplication(QXmlStreamReader& reader, QString& name, QString& version, QString& url,
                            QString& download);
// True when offered is a well-formed version above own (1.1.0.10 is above 1.1.0.5).
bool isNewerVersion(const QString& offered, const QString& own);

class CheckForUpdateTask : public QObject, public QRunnable {
    Q_OBJECT
public:
    explicit CheckForUpdateTask(const QString& address, const QString& ownVersion, QObject* parent = nullptr);
    void run() override;
    UpdateServerReply checkUpdate();
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

signals:
    void finished(UpdateServerReply replyResult);

private:
    QString m_address;
    QString m_ownVersion;
    int m_timeoutMs = 10000;
    UpdateServerReply m_reply;
};

// How a finished check is shown; the window supplies its message boxes.
struct UpdateOutcomeUi {
    std::function<void(const QString&)> showMessage;
    std::function<void(const QString&)> showWarning;
    std::function<bool(const QString&)> askYesNo;
};
// Shows the outcome and opens the download address (https only) when the user agrees.
void presentUpdateReply(const UpdateServerReply& reply, const UpdateOutcomeUi& ui);

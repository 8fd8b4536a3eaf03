#pragma once
// Client of the certificate service: JSON over HTTP(S). Sends a renewal letter and receives
// either the issued certificate, saved beside the letter, or the notice that an administrator
// will issue it. Every call waits for its reply in a local event loop.
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

enum IssueStatus : int {
    IssueRegistered = 0,
    IssueIssued = 1,
    IssueFailed = 2,
};

class QuarnClient : public QObject
{
    Q_OBJECT
public:
    explicit QuarnClient(QObject* parent = nullptr);

    bool checkHealth(const QString& address, QString& message);
    bool checkIssuingRestrictions(const QString& address, bool& enabled, QString& message);
    bool registerRequest(const QString& address, const QJsonDocument& request, QString& message);
    void issueCertificate(const QString& address, const QString& letterPath, QString& certificatePath, int& status,
                          QString& message);

    static QString certificatePathFor(const QString& letterPath);
    static bool isTrue(const QString& text);
    // Plain http to a host other than this machine: the subject's data would travel in clear.
    static bool isInsecureAddress(const QString& address);

    // A reply that does not finish in this time ends with a time-out error.
    void setTransferTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Asked before an existing certificate file is replaced; the default asks the user.
    void setOverwriteConfirmation(std::function<bool(const QString&)> confirm)
    {
        m_confirmOverwrite = std::move(confirm);
    }
    // Told once per address when it is insecure; the default shows a warning box.
    void setInsecureWarning(std::function<void(const QString&)> warn) { m_warnInsecure = std::move(warn); }

private:
    struct Reply {
        bool networkError = false;
        QString errorText; // the standard network-error text
        int httpStatus = 0;
        QString errorString;
        QJsonObject body() const;
        QByteArray data;
    };
    Reply send(const QUrl& url, const QByteArray* body);
    void warnIfInsecure(const QString& address);
    static QJsonDocument requestDocument(const QByteArray& letter);

    QNetworkAccessManager* m_manager;
    int m_timeoutMs = 60000;
    std::function<bool(const QString&)> m_confirmOverwrite;
    std::function<void(const QString&)> m_warnInsecure;
    QStringList m_warned;
};

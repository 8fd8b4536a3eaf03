#pragma once
// The questions a running connection asks through the service: the key password or PIN, a
// second factor, proxy credentials and the VPN program's confirmations and text lines. They
// arrive inside the remote-object packet handler, where no prompt may run: each is queued and
// asked later from the event loop, one at a time. An answer goes back only over the link it
// came on and only while its connection attempt still runs; a prompt whose link or connection
// ends is closed and the user is told why.
#include "configurationstate.h"
#include "windowprompts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TessalyInterfaceReplica;

class ConnectionPrompts : public QObject {
    Q_OBJECT
public:
    enum class Kind { KeyPassword, SecondFactor, ProxyCredentials, Confirmation, Text };
    struct Question {
        Kind kind = Kind::KeyPassword;
        qint64 id = -1;
        quint64 link = 0;   // the link generation the question came over
        QString detail;     // token name (key password) or the VPN program's kind of question
        QString message;    // the VPN program's text for the user, a server's challenge
        QString notice;     // why it is asked again, shown in the prompt (set when it is asked)
        // The most bytes the service takes of the answer (a second factor's, a key's password); -1:
        // not told.
        qsizetype bytes = -1;
    };

    // What the prompts take from the window.
    struct Hooks {
        std::function<TessalyInterfaceReplica*()> replica;      // null while no service is linked
        std::function<quint64()> linkGeneration;                // changes with every link
        std::function<ConfigurationStatePtr(qint64)> configuration;
        std::function<void(qint64)> stopAttempt;                // the user declined or nothing can answer
        std::function<void(WindowPrompts::Kind, const QString&)> tell;
        std::function<QString(const QString&)> readCachedPassword;
        std::function<void(const QString&, const QString&)> writeCachedPassword;
        std::function<void(const QString&)> deleteCachedPassword;
        std::function<QString(const QString&)> setting;         // proxy user and password
        std::function<void(bool)> waitingForUser;               // the window shows it waits for the user
        std::function<void(qint64)> userAsked;                  // a prompt of that connection opened
        std::function<void(qint64)> answered;                   // the user's answer goes to the service
        // Given the container password: true when the container holds only a request, whose
        // attempt is then stopped and the issued certificate offered instead.
        std::function<bool(qint64, const QString&)> onlyRequest;
        // The container password about to go to the service (not a token's PIN).
        std::function<void(qint64, const QString&)> containerPasswordGiven;
        // True when the client itself sees an initialised token of that label: a token the VPN
        // program asks to have inserted is then out of the service's reach, not missing.
        std::function<bool(const QString&)> tokenSeenHere;
        // What the token of that label tells of its PIN's remaining tries, in words; empty
        // when it tells nothing (or this session does not see it).
        std::function<QString(const QString&)> tokenPinNotice;
    };

    ConnectionPrompts(QWidget* parent, Hooks hooks);
    void setPrompts(std::shared_ptr<WindowPrompts> prompts) { m_prompts = std::move(prompts); }

    // Queues a question of the current link; it is asked once the event loop runs.
    void ask(Question question);
    // The link went away: queued questions are dropped, an open prompt is closed.
    void linkEnded();
    // The connection `id` ended or its attempt was stopped; `silently` when the cause is shown
    // to the user anyway.
    void connectionEnded(qint64 id, bool silently);
    // The last answer of that kind (key password or PIN, second factor) was refused. The reason
    // goes into the prompt that asks again, so that it is seen there and not in a box the new
    // prompt covers; a connection that ends without asking again tells it then.
    // `orDamaged`: her key password decrypted a part of her container into what it cannot read,
    // which a wrong password does now and then and a damaged container too: told both.
    void refused(qint64 id, Kind kind, bool orDamaged = false);
    // Connect started a new attempt of `id`: its stored password may be tried once again.
    void attemptStarted(qint64 id) { m_storedSent.remove(id); }
    // A password was stored anew under `key`: it is trusted again.
    void storedWritten(const QString& key) { m_storedRefused.remove(key); }
    // The refusal of `id` that no prompt repeated, in words (empty when none); taken once.
    QString takeRefusal(qint64 id);

    // True once after the user cancelled the insertion of the token of connection `id`: the
    // attempt's end is then told as a cancellation, not as a refused key.
    bool takeInsertionCancelled(qint64 id);

    bool busy() const { return m_current.has_value(); }
    int queued() const { return int(m_queue.size()); }

private:
    struct Answer;
    void askNext();
    bool stillWanted(const Question& q) const;
    QString connectionName(qint64 id) const;
    // Each runs the prompt of its kind; false when the user declined.
    bool askKeyPassword(const Question& q, Answer& a);
    bool askSecondFactor(const Question& q, Answer& a);
    bool askConfirmation(const Question& q, Answer& a);
    bool askText(const Question& q, Answer& a);
    void reply(TessalyInterfaceReplica* r, const Question& q, Answer& a);
    void closeOpenPrompt();
    QString refusalText(Kind kind, const QString& token) const;

    QPointer<QWidget> m_parent;
    Hooks m_hooks;
    std::shared_ptr<WindowPrompts> m_prompts;
    QList<Question> m_queue;
    std::optional<Question> m_current;
    bool m_closed = false;   // the open prompt's link or connection ended: nothing is sent
    QString m_closedBecause; // why, told once the prompt has returned
    bool m_scheduled = false;
    QSet<qint64> m_insertionCancelled;
    QHash<qint64, Kind> m_refusals; // refused answers whose prompt has not asked again yet
    // A stored password goes at most once per attempt, and never again once refused: the
    // keychain may fail to delete it, and its jobs run the event loop, in which the next
    // question can be asked before the deletion is done.
    QSet<qint64> m_storedSent;       // attempts whose stored password went
    QSet<QString> m_storedRefused;   // keys whose stored password was refused
    QSet<qint64> m_orDamaged;        // refused key passwords her container may be at fault for
};

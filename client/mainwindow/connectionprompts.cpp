#include "connectionprompts.h"

#include "configkeyoptions.h"
#include "ovpnoptions.h"
#include "rep_TessalyInterface_replica.h"
#include "secret_wipe.h"
#include "secretbound.h"

#include <QDir>
#include <algorithm>
#include <utility>
#include <QTimer>
#include <QWidget>

namespace {

// The openvpn kind of question that asks for a PKCS#11 id: only a token listing could answer it.
const QLatin1String kIdRequest("pkcs11-id-request");
const QLatin1String kTokenInsertion("token-insertion-request");

// openvpn names a token by its label and the word "token".
QString tokenLabelOf(const QString& detail)
{
    QString label = detail;
    if (label.endsWith(QLatin1String(" token")))
        label.chop(6);
    return label;
}

} // namespace

struct ConnectionPrompts::Answer {
    QString user;
    QString secret;
    bool ok = false;
    ~Answer()
    {
        secret::wipe(user);
        secret::wipe(secret);
    }
};

ConnectionPrompts::ConnectionPrompts(QWidget* parent, Hooks hooks)
    : QObject(parent), m_parent(parent), m_hooks(std::move(hooks))
{
}

void ConnectionPrompts::ask(Question question)
{
    question.link = m_hooks.linkGeneration();
    m_queue.append(std::move(question));
    if (m_scheduled || busy())
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        askNext();
    });
}

QString ConnectionPrompts::connectionName(qint64 id) const
{
    const ConfigurationStatePtr c = m_hooks.configuration(id);
    return c ? c->name() : QString();
}

bool ConnectionPrompts::stillWanted(const Question& q) const
{
    if (q.link == 0 || q.link != m_hooks.linkGeneration() || !m_hooks.replica())
        return false;
    const ConfigurationStatePtr c = m_hooks.configuration(q.id);
    return c && c->state != ConfigurationState::Idle;
}

void ConnectionPrompts::askNext()
{
    if (busy())
        return; // the running prompt asks the next one when it is done
    const QPointer<ConnectionPrompts> alive(this);
    while (!m_queue.isEmpty()) {
        Question q = m_queue.takeFirst();
        if (!stillWanted(q))
            continue;
        if (const auto refusal = m_refusals.constFind(q.id); refusal != m_refusals.cend() && *refusal == q.kind) {
            q.notice = m_orDamaged.remove(q.id) && q.kind == Kind::KeyPassword && q.detail.isEmpty()
                           ? tr("This password does not open the key container, or the container is damaged. Enter it "
                                "again.")
                           : refusalText(q.kind, q.detail);
            m_refusals.erase(refusal);
        }
        m_current = q;
        m_closedBecause.clear();
        m_closed = false;
        m_hooks.waitingForUser(true);
        Answer answer;
        bool given = false;
        switch (q.kind) {
        case Kind::KeyPassword: given = askKeyPassword(q, answer); break;
        case Kind::SecondFactor: given = askSecondFactor(q, answer); break;
        case Kind::Confirmation: given = askConfirmation(q, answer); break;
        case Kind::Text: given = askText(q, answer); break;
        case Kind::ProxyCredentials:
            answer.user = m_hooks.setting(QStringLiteral("ProxyUser"));
            answer.secret = m_hooks.setting(QStringLiteral("ProxyPassword"));
            given = true;
            break;
        }
        if (!alive)
            return; // the window went while the prompt was open
        m_current.reset();
        m_hooks.waitingForUser(false);
        const QString closedBecause = std::exchange(m_closedBecause, QString());
        if (std::exchange(m_closed, false)) {
            if (!closedBecause.isEmpty())
                m_hooks.tell(WindowPrompts::Kind::Warning, closedBecause);
            continue;
        }
        if (!stillWanted(q)) {
            // Ended in a way nobody told us of (the prompt could not be closed): nothing is sent.
            if (q.link != m_hooks.linkGeneration() || !m_hooks.replica())
                m_hooks.tell(WindowPrompts::Kind::Warning,
                             tr("The link to the VPN service was lost while the connection \"%1\" was asking; nothing "
                                "was sent.")
                                 .arg(connectionName(q.id)));
            continue;
        }
        if (given && q.kind == Kind::KeyPassword && q.detail.isEmpty() && m_hooks.onlyRequest &&
            m_hooks.onlyRequest(q.id, answer.secret)) {
            secret::wipe(answer.secret);
            if (!alive)
                return;
            continue;
        }
        if (given)
            reply(m_hooks.replica(), q, answer);
        else
            m_hooks.stopAttempt(q.id);
        if (!alive)
            return;
    }
}

void ConnectionPrompts::reply(TessalyInterfaceReplica* r, const Question& q, Answer& a)
{
    if (m_hooks.answered)
        m_hooks.answered(q.id);
    switch (q.kind) {
    case Kind::KeyPassword:
        if (q.detail.isEmpty() && m_hooks.containerPasswordGiven)
            m_hooks.containerPasswordGiven(q.id, a.secret);
        if (q.detail.isEmpty())
            r->replyPassword(q.id, a.secret);
        else
            r->replyPasswordToken(q.id, q.detail, a.secret);
        break;
    case Kind::SecondFactor: r->reply2fa(q.id, QStringLiteral("bluefinch"), a.secret); break;
    case Kind::ProxyCredentials: r->replyProxyCredentials(q.id, a.user, a.secret); break;
    case Kind::Confirmation: r->replyConfirmation(q.id, q.detail, a.ok); break;
    case Kind::Text: r->replyText(q.id, q.detail, a.secret); break;
    }
}

void ConnectionPrompts::closeOpenPrompt()
{
    if (!m_prompts)
        return;
    if (m_prompts->containerPromptVisible())
        m_prompts->closeContainerPrompt();
    m_prompts->closeQuestionPrompts();
}

QString ConnectionPrompts::refusalText(Kind kind, const QString& token) const
{
    if (kind == Kind::SecondFactor)
        return tr("The server did not accept the 2FA code. Enter a new code.");
    if (!token.isEmpty())
        return tr("The token \"%1\" did not accept the PIN. Enter it again.").arg(tokenLabelOf(token));
    return tr("The key container did not accept the password. Enter it again.");
}

void ConnectionPrompts::refused(qint64 id, Kind kind, bool orDamaged)
{
    m_refusals.insert(id, kind);
    // Whatever the keychain then does with it, what it holds for this key is not sent again.
    if (const ConfigurationStatePtr c = m_hooks.configuration(id); c && kind == Kind::KeyPassword)
        m_storedRefused.insert(c->nativePath());
    if (orDamaged)
        m_orDamaged.insert(id);
    else
        m_orDamaged.remove(id);
}

QString ConnectionPrompts::takeRefusal(qint64 id)
{
    m_orDamaged.remove(id);
    const auto refusal = m_refusals.constFind(id);
    if (refusal == m_refusals.cend())
        return {};
    const QString text =
        *refusal == Kind::SecondFactor
            ? tr("The server did not accept the 2FA code of the connection \"%1\".").arg(connectionName(id))
            : tr("The password or PIN of the connection \"%1\" was not accepted.").arg(connectionName(id));
    m_refusals.erase(refusal);
    return text;
}

void ConnectionPrompts::linkEnded()
{
    m_queue.clear();
    m_refusals.clear();
    m_orDamaged.clear();
    if (!m_current)
        return;
    m_closed = true;
    m_closedBecause = tr("The link to the VPN service was lost while the connection \"%1\" was asking; the question "
                         "was closed and nothing was sent.")
                          .arg(connectionName(m_current->id));
    closeOpenPrompt();
}

bool ConnectionPrompts::takeInsertionCancelled(qint64 id)
{
    return m_insertionCancelled.remove(id);
}

void ConnectionPrompts::connectionEnded(qint64 id, bool silently)
{
    m_insertionCancelled.remove(id);
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), [id](const Question& q) { return q.id == id; }),
                  m_queue.end());
    // A refusal that no prompt repeated: the attempt ended on it. Told once the window has
    // taken in the end (its row, its other prompts).
    if (const QString text = takeRefusal(id); !text.isEmpty() && !silently)
        QTimer::singleShot(0, this, [this, text] { m_hooks.tell(WindowPrompts::Kind::Warning, text); });
    if (!m_current || m_current->id != id)
        return;
    // A silent close still sends nothing: the attempt it belonged to is over.
    m_closed = true;
    m_closedBecause = silently ? QString()
                               : tr("The connection \"%1\" ended while it was asking; the question was closed.")
                                     .arg(connectionName(id));
    closeOpenPrompt();
}

bool ConnectionPrompts::askKeyPassword(const Question& q, Answer& a)
{
    const ConfigurationStatePtr c = m_hooks.configuration(q.id);
    const QString key = c->nativePath();
    if (!m_storedSent.contains(q.id) && !m_storedRefused.contains(key)) {
        a.secret = m_hooks.readCachedPassword(key);
        if (!a.secret.isEmpty()) {
            m_storedSent.insert(q.id);
            return true;
        }
    }
    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(c->file.absoluteFilePath());
    if (!parsed.ok) {
        m_hooks.tell(WindowPrompts::Kind::Error,
                     tr("The configuration file %1 cannot be read: %2")
                         .arg(QDir::toNativeSeparators(c->file.absoluteFilePath()), parsed.error));
        return false;
    }
    ContainerChoice choice;
    // Her inline container is in her configuration: the prompt names that file, never the one
    // the dialog showed last.
    choice.containerPath = configkeys::keyIsInlineContainer(c->file.absoluteFilePath())
                               ? QDir::toNativeSeparators(c->file.absoluteFilePath())
                               : configkeys::containerFileOf(c->file.absoluteFilePath(), parsed.options);
    choice.containerType = configkeys::containerTypeOf(parsed.options);
    choice.connectionName = c->name();
    choice.notice = q.notice;
    // openvpn asks for a token's PIN: an empty one would count towards locking the token, and
    // the token's own count of wrong ones is told before the user types.
    choice.secretRequired = !q.detail.isEmpty();
    // The service tells what the reader of her key's password takes (her agent a container's,
    // openvpn the key it opens itself); one of an earlier build holds it to openvpn's word.
    if (choice.containerType == ContainerChoice::File && q.detail.isEmpty())
        choice.secretBytes = q.bytes >= 0 ? q.bytes : secretbound::kOpenvpnWordBytes;
    choice.askedToken = tokenLabelOf(q.detail);
    if (choice.secretRequired && m_hooks.tokenPinNotice) {
        const QString tries = m_hooks.tokenPinNotice(tokenLabelOf(q.detail));
        if (!tries.isEmpty())
            choice.notice = choice.notice.isEmpty() ? tries : choice.notice + QLatin1Char('\n') + tries;
    }
    const QPointer<ConnectionPrompts> alive(this);
    if (m_hooks.userAsked)
        m_hooks.userAsked(q.id);
    const bool chosen = m_prompts->chooseContainer(m_parent, choice);
    a.secret = choice.password;
    secret::wipe(choice.password);
    if (!alive || !chosen || (choice.secretRequired && a.secret.isEmpty()))
        return false;
    if (choice.savePassword) {
        m_storedRefused.remove(key);
        m_hooks.writeCachedPassword(key, a.secret);
    } else {
        m_hooks.deleteCachedPassword(key);
    }
    return true;
}

bool ConnectionPrompts::askSecondFactor(const Question& q, Answer& a)
{
    QString label = tr("Connection \"%1\"").arg(connectionName(q.id));
    if (!q.message.trimmed().isEmpty())
        label += QLatin1Char('\n') + tr("The server says: %1").arg(q.message.trimmed());
    label += QLatin1Char('\n') + tr("Enter 2FA verification code:");
    if (m_hooks.userAsked)
        m_hooks.userAsked(q.id);
    // Not told by an earlier service: one word of openvpn's, as a static challenge's answer goes.
    const qsizetype bytes = q.bytes >= 0 ? q.bytes : secretbound::kOpenvpnWordBytes;
    return m_prompts->askSecondFactor(m_parent, q.notice, label, bytes, a.secret);
}

bool ConnectionPrompts::askConfirmation(const Question& q, Answer& a)
{
    const QString name = connectionName(q.id);
    // openvpn's pkcs11 layer asks "Please insert LABEL token" for a token the service's module
    // does not list. When this session lists it, inserting it again cannot help (a SoftHSM2
    // token kept in the user's own folder, say): stop with the reason instead of asking.
    const QString message = q.message.trimmed();
    const QLatin1String before("Please insert "), after(" token");
    QString label;
    if (q.detail == kTokenInsertion && message.startsWith(before) && message.endsWith(after))
        label = message.mid(before.size(), message.size() - before.size() - after.size()).trimmed();
    if (!label.isEmpty() && m_hooks.tokenSeenHere && m_hooks.tokenSeenHere(label)) {
        m_hooks.tell(WindowPrompts::Kind::Error,
                     tr("The connection \"%1\" was stopped: the token \"%2\" is present for you, but the VPN "
                        "service cannot see it. A SoftHSM2 token kept in a folder of your own (SOFTHSM2_CONF) is "
                        "out of the service's reach: create it in the system's token folder as a member of the "
                        "softhsm group.")
                         .arg(name, label));
        return false;
    }
    QString text;
    if (!label.isEmpty()) // openvpn's own words are English: said in the user's, naming the token
        text = tr("The connection \"%1\" needs the token \"%2\": insert it and press OK, or Cancel to stop.")
                   .arg(name, label);
    else if (q.detail == kTokenInsertion)
        text = tr("The connection \"%1\" needs its token: insert it and press OK, or Cancel to stop.").arg(name);
    else
        text = tr("The connection \"%1\" asks for a confirmation (%2).").arg(name, q.detail);
    if (label.isEmpty() && !message.isEmpty())
        text += QLatin1Char('\n') + tr("The VPN program says: %1").arg(message);
    a.ok = m_prompts->askConfirmation(m_parent, tr("Orvane-VPN Client"), text);
    // Cancel is an answer too: the VPN program then gives up on what it asked. Its end then
    // reads as a refused key; the window says instead that the insertion was cancelled.
    if (q.detail == kTokenInsertion && !a.ok)
        m_insertionCancelled.insert(q.id);
    return true;
}

bool ConnectionPrompts::askText(const Question& q, Answer& a)
{
    const QString name = connectionName(q.id);
    if (q.detail == kIdRequest) {
        // The configuration leaves the choice of the token's key to the client, which has no
        // list to answer from here: stop rather than let the attempt wait for ever.
        m_hooks.tell(WindowPrompts::Kind::Error,
                     tr("The connection \"%1\" asks which key of the token to use; choose the key with \"Select "
                        "key\" and connect again.")
                         .arg(name));
        return false;
    }
    QString text = tr("The connection \"%1\" asks for a text (%2).").arg(name, q.detail);
    if (!q.message.trimmed().isEmpty())
        text += QLatin1Char('\n') + tr("The VPN program says: %1").arg(q.message.trimmed());
    return m_prompts->askText(m_parent, tr("Orvane-VPN Client"), text, a.secret);
}

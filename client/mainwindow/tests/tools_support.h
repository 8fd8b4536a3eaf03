/*
 * The server and the recorders work inside the test's own process: sockets are served from the Qt
 * event loop, so a test must keep that loop running while it waits for a reply. Prompts return at
 * once and leave a line such as "error|text" to compare. WindowHarness gives such a recorder to a
 * real window made in its private home.
 */
#pragma once
// Helpers of the tools tests: a one-reply HTTP server, a recorder of desktop URL launches,
// a window with recorded prompts in a private home, and file helpers.
#include "mainwindow.h"
#include "mainwindowtools.h"
#include "test_support.h"
#include "windowprompts.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace toolstest {

// Answers every request with one fixed reply; `silent` accepts and never answers.
class OneReplyServer : public QObject {
public:
    OneReplyServer(QByteArray status, QByteArray body, bool silent = false)
        : m_status(std::move(status)), m_body(std::move(body)), m_silent(silent)
    {
        // No port is given, so the system picks a free one; url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
    }
    QString url(const QString& path = QStringLiteral("/versions.xml")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    int requests = 0;

private:
    void serve(QTcpSocket* s)
    {
        // A request may arrive in pieces; they are gathered until the blank line that ends the
        // headers, and only then is it counted, also when silent.
        m_request += s->readAll();
        if (!m_request.contains("\r\n\r\n"))
            return;
        m_request.clear();
        ++requests;
        if (m_silent)
            return;
        s->write("HTTP/1.1 " + m_status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                 QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
        // Closes once the pending bytes are written, in keeping with the Connection: close header.
        s->disconnectFromHost();
    }
    QTcpServer m_server;
    QByteArray m_status, m_body, m_request;
    bool m_silent;
};

// Catches what the desktop would open, per scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QString& scheme) : m_scheme(scheme)
    {
        // Qt calls the handler by its name through the meta-object, so open must stay a slot
        // taking one QUrl.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Qt keeps a plain pointer to the handler, so it must be taken back before this object is
    // gone.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }

private:
    QString m_scheme;
};

class RecordedPrompts : public WindowPrompts {
public:
    void message(QWidget*, Kind kind, const QString&, const QString& text) override
    {
        shown << QString::fromLatin1(kind == Kind::Error ? "error|" : kind == Kind::Warning ? "warning|" : "info|") + text;
    }
    bool askYesNo(QWidget*, const QString&, const QString& text) override
    {
        shown << QStringLiteral("question|") + text;
        return yes;
    }
    // This and the other questions below are refused, as if the user had cancelled; askYesNo alone
    // follows the yes field.
    bool chooseContainer(QWidget*, ContainerChoice&) override { return false; }
    bool containerPromptVisible() const override { return false; }
    void closeContainerPrompt() override {}
    bool askSecondFactor(QWidget*, const QString&, const QString&, qsizetype, QString&) override { return false; }
    bool askConfirmation(QWidget*, const QString&, const QString&) override { return false; }
    bool askText(QWidget*, const QString&, const QString&, QString&) override { return false; }
    void closeQuestionPrompts() override {}
    void balloon(QSystemTrayIcon*, const QString&, const QString& text, int ms) override
    {
        shown << QStringLiteral("balloon|%1|%2").arg(text).arg(ms);
    }
    QStringList shown;
    bool yes = true;
};

// A window without a service link, in its own home, its prompts recorded.
struct WindowHarness {
    // Declared first so that the home exists before the window is built and outlives it.
    IsolatedHome home;
    std::shared_ptr<RecordedPrompts> prompts = std::make_shared<RecordedPrompts>();
    std::unique_ptr<MainWindow> window;
    WindowHarness()
    {
        window = std::make_unique<MainWindow>(nullptr);
        // The window shares the recorder; anything shown while it was being constructed is not
        // recorded.
        window->setPrompts(prompts);
    }
};

inline void writeText(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

// Runs python3 with a script and arguments; returns its standard output.
inline QString python(const QString& script, const QStringList& args, int* exitCode = nullptr)
{
    // Blocks for up to 20 seconds without running the event loop, so a OneReplyServer in this
    // thread cannot answer the script.
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    p.waitForFinished(20000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace toolstest

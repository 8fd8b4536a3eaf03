// The update check against a local HTTP server, and what the user is shown and offered.
#include "orxappsettings.h"
#include "tools_support.h"
#include "updatecheck.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace toolstest;

namespace {
// Wraps the inner markup in an XML declaration and the versions root. Given an empty argument it
// yields a root without children, which is the "no children" row and must end in kInvalid, not in
// "no update".
QByteArray versions(const QByteArray& inner)
{
    return "<?xml version=\"1.0\"?>\n<versions>" + inner + "</versions>";
}
QByteArray app(const QByteArray& name, const QByteArray& version, const QByteArray& download)
{
    return "<application name=\"" + name + "\"><url>https://example.org/info</url><version>" + version +
           "</version><extra><version>9.9</version></extra><download>" + download + "</download></application>";
}

struct ReplyCase {
    const char* what;
    QByteArray status;
    QByteArray body;
    QString version;  // offered version expected in the reply, empty: no update
    QString error;    // expected error text
};

// The text shared by replies that cannot be used as a version list (no XML, another root, no
// entries, XML broken off) and by the server that does not answer in time.
const QString kInvalid = QStringLiteral("Invalid server entered. No versions available");

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override { qputenv("no_proxy", "127.0.0.1,localhost"); }
};
} // namespace

TEST(UpdateVersions, ComparedAsVersionNumbers)
{
    EXPECT_TRUE(isNewerVersion(QStringLiteral("1.1.0.10"), QStringLiteral("1.1.0.5")));
    EXPECT_TRUE(isNewerVersion(QStringLiteral("1.1.1.0"), QStringLiteral("1.1.0.5")));
    EXPECT_TRUE(isNewerVersion(QStringLiteral("2"), QStringLiteral("1.9.9")));
    EXPECT_FALSE(isNewerVersion(QStringLiteral("1.1.0.5"), QStringLiteral("1.1.0.5")));
    EXPECT_FALSE(isNewerVersion(QStringLiteral("1.1.0"), QStringLiteral("1.1.0.5")));
    EXPECT_FALSE(isNewerVersion(QStringLiteral("1.1.0.9"), QStringLiteral("1.1.0.10")));
    // A text that is not made of numbers and dots alone is not newer, even where it begins with a
    // higher number: "1.2.x" and "1.2.3-beta" are both refused against 1.0. A malformed entry can
    // therefore not be offered.
    for (const char* bad : {"", "abc", "1.2.x", "1.2.3-beta", "v2"})
        EXPECT_FALSE(isNewerVersion(QString::fromLatin1(bad), QStringLiteral("1.0"))) << bad;
}

TEST_F(UpdateCheck, RepliesOfTheServer)
{
    const QByteArray dl = "https://example.org/orvane-1.msi";
    const ReplyCase cases[] = {
        {"newer", "200 OK", versions(app("client", "1.1.0.10", dl)), "1.1.0.10", {}},
        {"same", "200 OK", versions(app("client", "1.1.0.5", dl)), {}, {}},
        {"older", "200 OK", versions(app("client", "1.0.99", dl)), {}, {}},
        {"another element first hides nothing", "200 OK",
         versions("<notice>maintenance</notice><application>x</application>" + app("client", "1.2", dl)), "1.2", {}},
        {"the newest of two applications", "200 OK",
         versions(app("a", "1.1.0.6", dl) + app("b", "1.3.0.0", dl) + app("c", "1.2", dl)), "1.3.0.0", {}},
        {"malformed version only", "200 OK", versions(app("client", "next", dl)), {}, {}},
        {"not xml", "200 OK", "this is not xml", {}, kInvalid},
        {"empty body", "200 OK", "", {}, kInvalid},
        {"other root", "200 OK", "<releases>" + app("client", "9.0", dl) + "</releases>", {}, kInvalid},
        {"no children", "200 OK", versions(""), {}, kInvalid},
        {"broken xml after an entry", "200 OK", "<versions>" + app("client", "9.0", dl) + "<appl", {}, kInvalid},
        {"not found", "404 Not Found", "", {}, QStringLiteral("Double-check entered server url")},
        {"server error", "500 Internal Server Error", "", {},
         QStringLiteral("Check your internet connection or entered server url")},
    };
    for (const ReplyCase& c : cases) {
        // Each row gets its own server, so the count of one request below belongs to this row
        // alone and shows that the check did not ask twice, not even after a 404 or 500.
        OneReplyServer server(c.status, c.body);
        CheckForUpdateTask task(server.url(), QStringLiteral("1.1.0.5"));
        // The task lives on the stack, so no thread pool may delete it. checkUpdate() is called
        // directly and runs on the test's own thread.
        task.setAutoDelete(false);
        const UpdateServerReply reply = task.checkUpdate();
        EXPECT_EQ(server.requests, 1) << c.what;
        EXPECT_EQ(reply.version, c.version) << c.what;
        EXPECT_EQ(reply.error, c.error) << c.what;
        if (!c.version.isEmpty()) {
            EXPECT_EQ(reply.download, QString::fromLatin1(dl)) << c.what;
            EXPECT_EQ(reply.url, QStringLiteral("https://example.org/info")) << c.what;
        }
    }
}

TEST_F(UpdateCheck, UnreachableAndSilentServers)
{
    // Takes a port the system picks and closes it again, so that nothing listens there and the
    // connection is refused at once, without a wait for a timeout.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    CheckForUpdateTask refused(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(port), QStringLiteral("1.0"));
    refused.setAutoDelete(false);
    EXPECT_EQ(refused.checkUpdate().error, QStringLiteral("Check your internet connection or entered server url"));

    // The top-level domain .invalid is reserved and does not resolve. A host that cannot be found
    // gets the same text as a 404: in both cases the address itself is doubtful.
    CheckForUpdateTask badHost(QStringLiteral("http://no-such-host.invalid/v.xml"), QStringLiteral("1.0"));
    badHost.setAutoDelete(false);
    EXPECT_EQ(badHost.checkUpdate().error, QStringLiteral("Double-check entered server url"));

    OneReplyServer silent("200 OK", "", true);
    CheckForUpdateTask waiting(silent.url(), QStringLiteral("1.0"));
    waiting.setAutoDelete(false);
    // With the wait cut to 300 ms the check has to give up by itself. Its text is that of an
    // unusable reply, not that of a failed connection.
    waiting.setTimeoutMs(300);
    EXPECT_EQ(waiting.checkUpdate().error, kInvalid);
}

TEST_F(UpdateCheck, PoolTaskDeliversItsReply)
{
    // The reply crosses from the pool's thread to this one in a queued call, for which Qt needs
    // the argument's type registered.
    qRegisterMetaType<UpdateServerReply>();
    OneReplyServer server("200 OK", versions(app("client", "2.0", "https://example.org/d")));
    // Made on the heap with auto-delete left on: the pool deletes the task after it has run, so
    // the test does not touch the pointer once the task is started. Both connections are made
    // before the start, or a fast reply could be missed.
    auto* task = new CheckForUpdateTask(server.url(), QStringLiteral("1.0"));
    QObject receiver;
    UpdateServerReply got;
    QObject::connect(task, &CheckForUpdateTask::finished, &receiver, [&](UpdateServerReply r) { got = r; });
    QSignalSpy spy(task, &CheckForUpdateTask::finished);
    QThreadPool::globalInstance()->start(task);
    ASSERT_TRUE(spy.wait(10000));
    // The spy's wait may end before the queued call to the receiver has run; this delivers it, so
    // that `got` is filled.
    QCoreApplication::processEvents();
    EXPECT_EQ(got.version, QStringLiteral("2.0"));
}

TEST(UpdateOutcome, WhatTheUserSeesAndWhatOpens)
{
    struct Case {
        const char* what;
        // The rows fill the reply by position: the second field is the version, the fourth the
        // download address and the fifth the error. A reply with a version but no download address
        // counts as no update.
        UpdateServerReply reply;
        bool answer;
        QString shownPrefix;
        QString opened;
    };
    const Case cases[] = {
        {"error", {{}, {}, {}, {}, QStringLiteral("Double-check entered server url")}, true,
         QStringLiteral("error|Double-check entered server url"), {}},
        {"nothing newer", {}, true, QStringLiteral("warning|No updates available"), {}},
        {"newer without download", {QStringLiteral("c"), QStringLiteral("2.0"), {}, {}, {}}, true,
         QStringLiteral("warning|No updates available"), {}},
        {"newer, accepted", {QStringLiteral("c"), QStringLiteral("2.0"), {}, QStringLiteral("https://example.org/d.deb"), {}},
         true, QStringLiteral("question|New version available 2.0\nDownload ?\nhttps://example.org/d.deb"),
         QStringLiteral("https://example.org/d.deb")},
        {"newer, declined", {QStringLiteral("c"), QStringLiteral("2.0"), {}, QStringLiteral("https://example.org/d.deb"), {}},
         false, QStringLiteral("question|New version available 2.0"), {}},
        {"plain http address", {QStringLiteral("c"), QStringLiteral("2.0"), {}, QStringLiteral("http://example.org/d.deb"), {}},
         true, QStringLiteral("error|New version 2.0 is available, but its download address is not a secure"), {}},
        {"file address", {QStringLiteral("c"), QStringLiteral("2.0"), {}, QStringLiteral("file:///etc/passwd"), {}}, true,
         QStringLiteral("error|New version 2.0 is available"), {}},
    };
    for (const Case& c : cases) {
        // One recorder for each scheme catches what is opened. The http and file ones must stay
        // empty in every row, so an address of another scheme than https is noticed even if the
        // user answered yes.
        UrlRecorder https(QStringLiteral("https"));
        UrlRecorder http(QStringLiteral("http"));
        UrlRecorder file(QStringLiteral("file"));
        QStringList shown;
        UpdateOutcomeUi ui;
        ui.showMessage = [&](const QString& t) { shown << QStringLiteral("error|") + t; };
        ui.showWarning = [&](const QString& t) { shown << QStringLiteral("warning|") + t; };
        ui.askYesNo = [&](const QString& t) {
            shown << QStringLiteral("question|") + t;
            return c.answer;
        };
        presentUpdateReply(c.reply, ui);
        // Exactly one message for each reply. The assertion also guards the access to shown[0]
        // below.
        ASSERT_EQ(shown.size(), 1) << c.what;
        EXPECT_TRUE(shown[0].startsWith(c.shownPrefix)) << c.what << ": " << shown[0].toStdString();
        EXPECT_TRUE(http.opened.isEmpty() && file.opened.isEmpty()) << c.what;
        if (c.opened.isEmpty())
            EXPECT_TRUE(https.opened.isEmpty()) << c.what;
        else
            EXPECT_EQ(https.opened, QList<QUrl>{QUrl(c.opened)}) << c.what;
    }
}

TEST_F(UpdateCheck, WindowChecksTheStoredAddressAndReenablesTheButton)
{
    WindowHarness h;
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0.5"));
    ORXAppSettings* settings = ORXAppSettings::instance();
    QSignalSpy enabled(settings, &ORXAppSettings::enableUpdateButton);
    QSignalSpy disabled(settings, &ORXAppSettings::disableUpdateButton);

    // An empty address is told at once and the button is not disabled: no check starts, so nothing
    // would enable it again.
    settings->values()[QStringLiteral("UpdateServer")] = QString();
    h.window->checkForUpdates();
    EXPECT_EQ(h.prompts->shown, QStringList{QStringLiteral("error|Server update can not be empty")});
    EXPECT_EQ(disabled.count(), 0);

    UrlRecorder https(QStringLiteral("https"));
    OneReplyServer server("200 OK", versions(app("client", "1.1.0.10", "https://example.org/new.deb")));
    settings->values()[QStringLiteral("UpdateServer")] = server.url();
    h.prompts->shown.clear();
    h.window->checkForUpdates();
    EXPECT_EQ(disabled.count(), 1);
    // The signal that enables the button marks the end of the check. The prompt is compared right
    // after it without another wait, so the reply has to be presented by then.
    ASSERT_TRUE(enabled.wait(10000));
    EXPECT_EQ(h.prompts->shown,
              QStringList{QStringLiteral("question|New version available 1.1.0.10\nDownload ?\nhttps://example.org/new.deb")});
    EXPECT_EQ(https.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/new.deb"))});
}


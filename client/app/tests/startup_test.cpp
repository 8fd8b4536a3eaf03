// The client's start-up run as real processes of the test host, each in a private home.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/processes.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using testprocs::childrenOf;
using testprocs::running;

// Gives each test its own folder tree and an environment that is handed to the started processes
// only; the environment of the test process is left alone.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
        // Qt expects the runtime folder to be accessible to its owner alone and complains about
        // wider permissions.
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // An inherited hint could move the settings out of the private home, where dataDir() looks
        // for them.
        m_env.remove(QStringLiteral("OrvaneInstallerConfigsPath"));
        // LANGUAGE is consulted ahead of the locale variables when interface languages are chosen,
        // so it has to go before LC_ALL can fix the locale on every machine.
        m_env.remove(QStringLiteral("LANGUAGE"));
        m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }

    // The program folder as installed: the host, and optionally the engine and translation.
    QString install(bool engine, bool translation)
    {
        const QString dir = m_home.filePath(QStringLiteral("program"));
        QDir().mkpath(dir);
        const QString program = dir + QStringLiteral("/orvanevpn");
        // QFile::copy() does not overwrite, so install() can be used once per home; a second call
        // would fail this check.
        EXPECT_TRUE(QFile::copy(QStringLiteral(TESTHOST), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Leaving the engine or the translation out is how tests produce an incomplete
        // installation.
        if (engine) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(ORVANE_ENGINE_MODULE), dir + QStringLiteral("/orvane_engine.so")));
        }
        if (translation) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(ORVANEVPN_QM), dir + QStringLiteral("/orvanevpn_uk.qm")));
        }
        return program;
    }

    void start(QProcess& p, const QString& program, const QStringList& args)
    {
        // The process gets the environment as it is now. Later changes to m_env affect only
        // processes started afterwards, which the display test uses.
        p.setProcessEnvironment(m_env);
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Collects standard output in the caller's buffer until the text appears, the process ends or
    // the time is up. Passing the same buffer to the next wait matters: if "READY" and "RAISED"
    // arrive in one chunk, the second call finds its text at once instead of waiting for output
    // already consumed.
    bool waitForOutput(QProcess& p, const QByteArray& text, QByteArray& seen, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (!seen.contains(text) && t.elapsed() < ms) {
            // Short waits let the loop look at the clock and the process state even while the
            // process prints nothing.
            p.waitForReadyRead(100);
            seen += p.readAllStandardOutput();
            if (p.state() == QProcess::NotRunning) {
                // Output can still be buffered when the process has ended, so it is read once more
                // before giving up.
                seen += p.readAllStandardOutput();
                break;
            }
        }
        return seen.contains(text);
    }

    QString dataDir() const { return m_home.filePath(QStringLiteral("data/Orvane/Tessaly_Client")); }
    // A missing log and an empty one both give an empty array, so isEmpty() can stand for "no log
    // written".
    QByteArray log() const
    {
        QFile f(dataDir() + QStringLiteral("/Tessaly_Client.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Call it before start(): it only places the file that the client is to find when it comes up.
    void writeSettings(const QByteArray& body)
    {
        QDir().mkpath(dataDir());
        QFile f(dataDir() + QStringLiteral("/application.config"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><application version=\"1.0\">" + body + "</application>");
    }

    // QProcess objects are locals of the test bodies, and their destructors end a process that is
    // still running, so this happens before the home is removed.
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
};

// The client takes Qt's options and none of its own: anything else is told and ends it with 2
// before it starts (no log, no window).
TEST_F(StartupTest, AnArgumentTheClientDoesNotKnowIsToldAndEndsIt)
{
    // In the second case Qt takes "-platform offscreen" for itself and the file name is left over.
    // In both cases the last argument is the one the message has to name.
    for (const QStringList& args : {QStringList{"--bogus"}, QStringList{"-platform", "offscreen", "office.ovpn"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess p;
        // Runs the client program itself, where the other tests run the host copied by install().
        start(p, QStringLiteral(ORVANE_CLIENT), args);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        EXPECT_TRUE(err.contains("Unknown argument \"" + args.last().toUtf8() + '"')) << err.constData();
        EXPECT_TRUE(log().isEmpty());
    }
}

TEST_F(StartupTest, StartsLogsAndLoadsTheEngineFromTheProgramFolder)
{
    const QString program = install(true, true);
    QProcess p;
    start(p, program, {QStringLiteral("--quit-when-ready")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.constData();
    EXPECT_TRUE(out.contains("READY visible=1")) << out.constData();
    EXPECT_FALSE(err.contains("PROMPT")) << err.constData();

    // The first start applies "Ukrainian", so the start text is already translated.
    const QByteArray text = log();
    // The start text is looked for after the line of 78 stars, so a match earlier in the log would
    // not count.
    const QByteArray stars = QByteArray(78, '*');
    const int at = text.indexOf("INF : " + stars + "\n");
    ASSERT_GE(at, 0) << text.constData();
    // The searched text ends with a line break, so one is certain to be found from `at` on, and
    // `next` is the first character of the following line.
    const int next = text.indexOf('\n', at) + 1;
    EXPECT_TRUE(text.mid(next).contains("INF : \"Запуск клієнта OrvaneVPN...\"\n")) << text.constData();

    // Settings folders, the crash folder and the file associations are in place.
    for (const char* sub : {"Configs", "Logs", "Crashes"})
        EXPECT_TRUE(QDir(dataDir()).exists(QLatin1String(sub))) << sub;
    QFile mime(m_home.filePath(QStringLiteral("data/mime/packages/orvanevpn.xml")));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QByteArray mimeText = mime.readAll();
    EXPECT_TRUE(mimeText.contains("pattern=\"*.tessaly\""));
    EXPECT_TRUE(mimeText.contains("pattern=\"*.orvn\""));
    // The language choice is remembered per user.
    QFile lang(m_home.filePath(QStringLiteral("config/Orvane/Tessaly_Client.conf")));
    ASSERT_TRUE(lang.open(QIODevice::ReadOnly));
    EXPECT_TRUE(lang.readAll().contains("Language=Ukrainian"));
}

TEST_F(StartupTest, MissingEngineEndsWithExitCodeOne)
{
    const QString program = install(false, true);
    QProcess p;
    start(p, program, {QStringLiteral("--quit-when-ready")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // Tells this failure apart from an unknown argument, which ends with 2.
    EXPECT_EQ(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    // The Ukrainian translation is active, so the message is shown translated.
    EXPECT_TRUE(err.contains("PROMPT error|Помилка|Бібліотеку orvane_engine не знайдено. Перевстановіть програму"))
        << err.constData();
    EXPECT_FALSE(p.readAllStandardOutput().contains("READY"));
    const QByteArray text = log();
    // The log entry stays in English although the prompt for the same failure is translated.
    EXPECT_TRUE(text.contains(" CRT : Orvane engine is invalid\n")) << text.constData();
}

TEST_F(StartupTest, MissingTranslationsWarnAndStartInEnglish)
{
    const QString program = install(true, false);
    QProcess p;
    start(p, program, {QStringLiteral("--quit-when-ready")});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Missing translations cost a warning only, whereas the missing engine above stops the start.
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("PROMPT warning|Warning|VarnQtLocaleLanguageManager: There are no translations available"))
        << err.constData();
    EXPECT_TRUE(log().contains("INF : \"Starting OrvaneVPN Client...\"\n"));
}

TEST_F(StartupTest, SecondStartRaisesTheFirstAndExitsZero)
{
    // Has to be written before the first process starts, since that is what makes it come up
    // hidden.
    writeSettings("<MinimizeToTray>true</MinimizeToTray>");
    const QString program = install(true, true);
    QProcess first;
    // This option keeps the first process alive until another start reaches it; with
    // --quit-when-ready it would be gone before the second one runs.
    start(first, program, {QStringLiteral("--quit-when-raised")});
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(first, "READY", seen)) << first.readAllStandardError().constData();
    // Minimised to the tray: started hidden.
    EXPECT_TRUE(seen.contains("READY visible=0")) << seen.constData();

    QProcess second;
    start(second, program, {});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.readAllStandardOutput().contains("READY"));

    ASSERT_TRUE(waitForOutput(first, "RAISED", seen)) << seen.constData();
    // The window was hidden at READY, so visible=1 shows that raising also brings it out of the
    // tray.
    EXPECT_TRUE(seen.contains("RAISED visible=1"));
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);

    // The lock went with the first process: a new start becomes the primary again.
    QProcess third;
    start(third, program, {QStringLiteral("--quit-when-ready")});
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_TRUE(third.readAllStandardOutput().contains("READY"));
    EXPECT_EQ(third.exitCode(), 0);
}

// A second login of the same user on another display: the first client cannot be seen from
// there, so the new start says where it runs (and ends with 0) and the first one stays as it
// is; a start on the first one's display still raises it.
TEST_F(StartupTest, AStartOnAnotherDisplayIsToldWhereTheClientRuns)
{
    writeSettings("<MinimizeToTray>true</MinimizeToTray>");
    const QString program = install(true, true);
    // An inherited Wayland display would also describe the session; without it, DISPLAY alone
    // tells the starts apart.
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // No X server is needed for :71 or :72, because the processes run on the offscreen platform
    // and the value serves only as a name.
    m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":71"));
    QProcess first;
    start(first, program, {QStringLiteral("--quit-when-raised")});
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(first, "READY", seen)) << first.readAllStandardError().constData();

    m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":72"));
    QProcess elsewhere;
    start(elsewhere, program, {});
    ASSERT_TRUE(elsewhere.waitForFinished(15000));
    EXPECT_EQ(elsewhere.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(elsewhere.exitCode(), 0);
    const QByteArray told = elsewhere.readAllStandardOutput();
    EXPECT_TRUE(told.contains("OTHER SESSION display=:71")) << told.constData();
    EXPECT_FALSE(told.contains("READY"));

    m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":71.0")); // the same display, its first screen
    QProcess here;
    start(here, program, {});
    ASSERT_TRUE(here.waitForFinished(15000));
    EXPECT_FALSE(here.readAllStandardOutput().contains("OTHER SESSION"));
    ASSERT_TRUE(waitForOutput(first, "RAISED", seen)) << seen.constData();
    ASSERT_TRUE(first.waitForFinished(15000));
    // Reads what was printed after the wait ended, so that the count below covers the whole
    // output.
    seen += first.readAllStandardOutput();
    // Two starts came after the first, from :72 and from :71.0, and just one of them may have
    // raised it.
    EXPECT_EQ(seen.count("RAISED"), 1) << "raised for its own display only: " << seen.constData();
}

TEST_F(StartupTest, KilledPrimaryDoesNotBlockTheNextStart)
{
    const QString program = install(true, true);
    QProcess first;
    // Started without a quit option, so it runs until it is killed.
    start(first, program, {});
    QByteArray seen;
    ASSERT_TRUE(waitForOutput(first, "READY", seen));
    // What it started (the MIME database update) outlives a kill: it is waited for, so that it
    // writes nothing into the home after the test has removed it.
    const QList<qint64> started = childrenOf(first.processId());
    // A kill cannot be handled, so the process gets no chance to clean up, and the next start has
    // to cope with what remains.
    first.kill();
    first.waitForFinished(5000);
    QDeadlineTimer deadline(60000);
    while (std::any_of(started.begin(), started.end(), running) && !deadline.hasExpired())
        QThread::msleep(20);
    // The loop also ends when the 60 seconds are over, so this tells a finished child from a
    // timeout.
    EXPECT_FALSE(std::any_of(started.begin(), started.end(), running));

    QProcess next;
    start(next, program, {QStringLiteral("--quit-when-ready")});
    ASSERT_TRUE(next.waitForFinished(30000));
    EXPECT_TRUE(next.readAllStandardOutput().contains("READY"));
    EXPECT_EQ(next.exitCode(), 0);
}

} // namespace

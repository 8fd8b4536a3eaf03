#pragma once
// The main window against the real service controller: the controller is published on a
// local socket in a temporary folder, its VPN program is the scriptable fake, the window's
// prompts answer from a script and the settings live in a private home.
#include "correctness_check.h"
#include "engineloader.h"
#include "fake_vpn_fixture.h"
#include "management_interface.h"
#include "mainwindow.h"
#include "orxappsettings.h"
#include "service_control/service_control.h"
#include "service_paths.h"
#include "tessaly.h"
#include "test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QPushButton>
#include <QTest>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QRemoteObjectHost>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace windowtest {

using fakevpn::passingSelfTest;
using fakevpn::waitUntil;

class FakeServiceControl : public ServiceControl {
public:
    bool installed() override { return isInstalled; }
    bool running() override { return isRunning; }
    bool start() override
    {
        ++starts;
        return startable;
    }
    QString backendName() const override { return QStringLiteral("systemd"); }
    QString serviceName() const override { return QStringLiteral("OrvaneVPNSvc"); }

    bool isInstalled = true;
    bool isRunning = true;
    bool startable = true;
    int starts = 0;
};

class ScriptedPrompts : public WindowPrompts {
public:
    void message(QWidget*, Kind kind, const QString&, const QString& text) override
    {
        const char* k = kind == Kind::Error ? "error" : kind == Kind::Warning ? "warning" : "info";
        shown << QString::fromLatin1(k) + QLatin1Char('|') + text;
    }
    bool askYesNo(QWidget*, const QString&, const QString& text) override
    {
        shown << QStringLiteral("question|") + text;
        return yes;
    }
    bool chooseContainer(QWidget*, ContainerChoice& choice) override
    {
        requests << choice;
        open = true;
        bool answer = false;
        if (onContainer)
            answer = onContainer(choice);
        const bool closed = closedByWindow;
        open = false;
        closedByWindow = false;
        return answer && !closed;
    }
    bool containerPromptVisible() const override { return open; }
    void closeContainerPrompt() override { closedByWindow = true; }
    bool askSecondFactor(QWidget*, const QString& notice, const QString& label, qsizetype bytes, QString& code) override
    {
        secondFactorNotices << notice;
        secondFactorBytes << bytes;
        secondFactorLabels << label;
        return question([&] { return onSecondFactor ? onSecondFactor(code) : false; });
    }
    bool askConfirmation(QWidget*, const QString&, const QString& text) override
    {
        questions << text;
        return question([&] { return onConfirmation ? onConfirmation(text) : false; });
    }
    bool askText(QWidget*, const QString&, const QString& label, QString& text) override
    {
        questions << label;
        return question([&] { return onText ? onText(text) : false; });
    }
    void closeQuestionPrompts() override { closedByWindow = open; }
    // Runs a question's answer as if its dialog were open; one the window closed is cancelled.
    bool question(const std::function<bool()>& answer)
    {
        open = true;
        const bool given = answer();
        const bool closed = closedByWindow;
        open = false;
        closedByWindow = false;
        return given && !closed;
    }
    void balloon(QSystemTrayIcon*, const QString&, const QString& text, int) override { balloons << text; }
    QString openFile(QWidget*, const QString& caption, const QString&) override
    {
        fileCaptions << caption;
        return files.isEmpty() ? QString() : files.takeFirst();
    }

    int chooseItem(QWidget*, const QString&, const QString&, const QStringList& items) override
    {
        itemLists << items;
        return onChooseItem ? onChooseItem(items) : -1;
    }

    QList<QStringList> itemLists; // the lists offered to choose from
    std::function<int(const QStringList&)> onChooseItem;
    QStringList files; // answers of the open-file dialogs, in order
    QStringList fileCaptions;
    QStringList shown;
    QStringList balloons;
    QList<ContainerChoice> requests;
    QStringList secondFactorLabels;
    QStringList secondFactorNotices;
    QList<qsizetype> secondFactorBytes; // the bound each second-factor prompt was given
    QStringList questions; // texts of the confirmation and text prompts
    std::function<bool(ContainerChoice&)> onContainer;
    std::function<bool(QString&)> onSecondFactor;
    std::function<bool(const QString&)> onConfirmation;
    std::function<bool(QString&)> onText;
    bool yes = true;
    bool open = false;
    bool closedByWindow = false;
};

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.path().size() > 0);
        store = std::make_shared<MemoryCredentialStore>();
        setDefaultCredentialStore(store);
        QDir().mkpath(configDir());
        QDir().mkpath(logsDir());
        QDir().mkpath(serviceDir());
        auto& v = ORXAppSettings::instance()->values();
        for (const char* key : {"UseProxy", "UseSystemProxy", "ProxyServer", "ProxyPort", "ProxyUser", "ProxyPassword",
                                "StartupConfigs", "ConnectionTimeout", "Debug", "UseDNS", "RedirectGateway",
                                "SelfOCSPCheck", "AutoArchivingLogs", "CheckForUpdatesAtStartup"})
            v.remove(QString::fromLatin1(key));
        v[QStringLiteral("ConfigPath")] = configDir();
        v[QStringLiteral("LogsPath")] = logsDir();

        servicepaths::setProgramDir(serviceDir());
        ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_FAKE_VPN), servicepaths::vpnProgramPath()));
        setSelfTestFunction(passingSelfTest);
        controller = std::make_unique<Tessaly>(nullptr);
        controller->setConnectionSetup([](ManagementInterface& c) { c.setConnectBudget(5, 2000); });
        ASSERT_TRUE(host.setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":tessaly")),
                                    QRemoteObjectHost::AllowExternalRegistration));
        server = std::make_unique<rolocal::LocalHostServer>(&host, rolocal::sameUser());
        ASSERT_TRUE(server->listen(socketPath())) << server->errorString().toStdString();
        ASSERT_TRUE(host.enableRemoting(controller.get()));

        control = std::make_shared<FakeServiceControl>();
        prompts = std::make_shared<ScriptedPrompts>();
    }

    void TearDown() override
    {
        window.reset();
        host.disableRemoting(controller.get());
        server.reset();
        controller.reset();
        setSelfTestFunction(nullptr);
        servicepaths::setProgramDir(QString());
        setDefaultCredentialStore(nullptr);
    }

    QString configDir() const { return home.path(QStringLiteral("configs")); }
    QString logsDir() const { return home.path(QStringLiteral("logs")); }
    QString serviceDir() const { return home.path(QStringLiteral("service")); }
    QString socketPath() const { return home.path(QStringLiteral("tessaly.sock")); }

    MainWindow::Timing fastTiming() const
    {
        MainWindow::Timing t;
        t.replyWaitMs = 5000;
        t.minuteMs = 400;
        t.quitWaitMs = 3000;
        t.timeoutMessageDelayMs = 10;
        return t;
    }

    // A window linked to the controller (start-up checks not yet run).
    MainWindow& makeWindow()
    {
        window = std::make_unique<MainWindow>(nullptr);
        window->setServiceLink({control, socketPath(), rolocal::sameUser()});
        window->setTiming(fastTiming());
        window->setPrompts(prompts);
        return *window;
    }

    // A window linked to the controller with its start-up checks run (their notices cleared),
    // and the row of the configuration `name` written before; null when it has none.
    ConfigurationStatePtr windowWithRow(const QString& name)
    {
        MainWindow& w = makeWindow();
        if (!w.startupChecks())
            return {};
        prompts->shown.clear(); // the start-up's own notices (no TAP adapters here)
        return byName(name);
    }

    // A configuration that the client accepts (its key container exists) and whose lines are
    // also the fake VPN program's script.
    QString config(const QString& name, const QStringList& script, const QString& extra = QString())
    {
        writeFile(home.path(QStringLiteral("key.p12")), "not a real container");
        QStringList lines{QStringLiteral("pkcs12 ") + home.path(QStringLiteral("key.p12"))};
        if (!extra.isEmpty())
            lines << extra;
        lines << script;
        const QString path = configDir() + QLatin1Char('/') + name;
        writeFile(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        return path;
    }

    // The fake program reaches the hold, is released and reports itself connected.
    static QStringList connectingScript(const QStringList& beforeConnected = {},
                                        const QString& result = QStringLiteral("SUCCESS"))
    {
        QStringList s{"listen", "accept", "send >HOLD:w Waiting for hold release:0", "expect hold release"};
        s << beforeConnected;
        s << QStringList{QStringLiteral("send >STATE:w 1700000000,CONNECTED,%1,10.8.0.6,198.51.100.7,1194").arg(result),
                         "send >BYTECOUNT:w 1536,0", "serve"};
        return s;
    }

    // Reaches the hold and then waits for the end without connecting.
    static QStringList silentScript() { return {"listen", "accept", "send >HOLD:w Waiting:0", "serve"}; }

    ConfigurationStatePtr byName(const QString& name) const
    {
        for (const auto& c : window->configurations())
            if (c->name() == name)
                return c;
        return {};
    }

    QStringList commands() const
    {
        return QString::fromUtf8(readFile(configDir() + QStringLiteral("/commands.log"))).split('\n', Qt::SkipEmptyParts);
    }

    IsolatedHome home;
    std::shared_ptr<MemoryCredentialStore> store;
    std::unique_ptr<Tessaly> controller;
    QRemoteObjectHost host;
    std::unique_ptr<rolocal::LocalHostServer> server;
    std::shared_ptr<FakeServiceControl> control;
    std::shared_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<MainWindow> window;
};

// The engine in this test program, loaded once for every test that needs it (a second load
// is refused): the password change writes its containers with the engine's algorithms.
inline bool engineLoaded()
{
    static EngineHandle* engine = nullptr; // kept to the end of the process
    if (!engine) {
        engine = new EngineHandle;
        QString error;
        *engine = loadCryptoEngine(error, QStringLiteral(ORVANE_ENGINE_MODULE));
    }
    return bool(*engine);
}

// A self-signed PEM certificate of its own, as the openssl tool writes it: a certificate chain
// openvpn can load. Empty when the tool fails.
inline QByteArray testCertificate(const QString& commonName)
{
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("openssl"), {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                        "-keyout", "k.pem", "-out", "c.pem", "-subj", "/CN=" + commonName, "-days", "2"});
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return readFile(dir.filePath(QStringLiteral("c.pem")));
}

// The Ukrainian interface for as long as this lives.
struct UkrainianInterface {
    UkrainianInterface() { loaded = translator.load(QStringLiteral(ORVANEVPN_QM)) && QCoreApplication::installTranslator(&translator); }
    ~UkrainianInterface() { QCoreApplication::removeTranslator(&translator); }
    QTranslator translator;
    bool loaded = false;
};

// Acts on the modal dialog of type D once the window has opened it, as a user would.
template <class D>
void whenModalOpens(std::function<void(D&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

} // namespace windowtest

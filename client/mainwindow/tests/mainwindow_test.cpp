/*
 * Runs a MainWindow against a Tessaly service in the same test program and checks what the user
 * gets to see: rows, tray submenus, prompts and balloons. A typical test writes configuration
 * files with a script for the VPN program's side, builds a window, lets startupChecks() link it
 * and list the rows, then clicks a row's button. Window and service talk over a local socket, so
 * their effects are awaited with waitUntil() and not read right after a click. Prompts pile up as
 * "kind|text" strings that are compared whole, so a test clears them before the step it measures.
 * Timing, service link and settings have to be in place before the call that reads them, and the
 * window has to go before a service that is local to a test.
 */
#include "window_fixture.h"

#include "configeditor.h"
#include "logfilterproxymodel.h"
#include "orxappsettingsdlg.h"
#include "orxxmlfilestorage.h"
#include "selectconfigtoconnectonstratupdialog.h"
#include "mainwindowtools.h"
#include "netns.h"
#include "tap_driver.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListWidget>
#include <QRegularExpression>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <QElapsedTimer>
#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <optional>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace windowtest;

namespace {

// Separators become "-", so comparing one list checks the entries, their order and their grouping
// together. Two dashes side by side in an expected list stand for two separators in a row in the
// menu.
QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// Plain actions without a menu are passed over, and the title has to match exactly. The result is
// nullptr when no submenu fits. The window rebuilds these submenus on a refresh, so look the
// pointer up again after one and do not keep it.
QMenu* submenu(QMenu* tray, const QString& title)
{
    for (QAction* a : tray->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

// The first action of a configuration's tray submenu as the user would see it.
QString trayConnectText(QMenu* tray, const QString& title)
{
    QMenu* m = submenu(tray, title);
    if (!m)
        return QString();
    // Qt raises this signal just before a menu opens. Here the menu is not opened, so the signal
    // is sent by hand to let the window bring the first entry up to date before its text is read.
    // The menu needs at least one action, since first() on an empty list is not allowed.
    emit m->aboutToShow();
    return m->actions().first()->text();
}

} // namespace

using StartupChecks = WindowFixture;

TEST_F(StartupChecks, RefusalsEndTheStartWithTheirMessage)
{
    // With no installed service reported, startupChecks() has to return false with one error. The
    // prompt list is compared whole, so a second message would fail the test as well.
    control->isInstalled = false;
    EXPECT_FALSE(makeWindow().startupChecks());
    EXPECT_EQ(prompts->shown, QStringList{"error|Service not installed \"OrvaneVPNSvc\" with backend \"systemd\""});

    // A service that is not the trusted one gets nothing, not even a connection attempt.
    control->isInstalled = true;
    prompts->shown.clear();
    MainWindow& w = makeWindow();
    // The third member of the link judges the peer by its uid and gid; this one turns everybody
    // down. The socket is the one the fixture's service listens on, so the failure comes from the
    // policy and not from a missing listener.
    w.setServiceLink({control, socketPath(), [](uid_t, gid_t) { return false; }});
    EXPECT_FALSE(w.startupChecks());
    EXPECT_EQ(prompts->shown, QStringList{"error|Integration broken, no further use, call administrator"});
    EXPECT_EQ(w.replica(), nullptr);

}

// The service closes the link of a process it does not admit (her account no longer in its
// socket's group, though her session still holds the group), or of a member for another cause
// (her links at their bound): she is told so at once, in her language, not "Integration broken"
// after the reply's wait; the window does not start.
TEST_F(StartupChecks, ALinkTheServiceRefusesIsToldAtOnceByItsCause)
{
    const QString refusing = home.path(QStringLiteral("refusing.sock"));
    // This listener is real but its policy admits nobody, so the client finds a socket it can
    // reach and then has its link closed by the other side. That differs from an absent service,
    // which a later test expects to be waited for.
    rolocal::LocalHostServer closer(&host, [](uid_t, gid_t) { return false; });
    ASSERT_TRUE(closer.listen(refusing));
    // The message has to name a group, and the expected name is read from the socket file itself:
    // stat() gives the file's gid and getgrgid() its name. The test therefore holds under whatever
    // group it is run.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(refusing).constData(), &st), 0);
    const struct group* g = ::getgrgid(st.st_gid);
    ASSERT_TRUE(g);
    const QString group = QString::fromLocal8Bit(g->gr_name);
    // The account goes into the link as its fourth member and decides how the same refusal is
    // worded. With 65534 the text about the lost group membership is expected, in either language;
    // with 0 it is the text about too many links.
    const struct {
        uid_t account; // nobody is in no group of the test's
        bool ukrainian;
        QString told;
    } cases[] = {
        {65534, false,
         QStringLiteral("error|The VPN service refused this program: your account is no longer a member of the group \"%1\" "
                        "whose members may use the service (this session still holds the group from your log-in). Ask your "
                        "administrator to add you to it again, then log in again")
             .arg(group)},
        {65534, true,
         QStringLiteral("error|Служба VPN відмовила цій програмі: ваш обліковий запис більше не входить до групи «%1», членам "
                        "якої дозволено користуватися службою (цей сеанс ще має цю групу з часу вашого входу). Попросіть "
                        "адміністратора знову додати вас до неї, а тоді увійдіть знову")
             .arg(group)},
        {0, false,
         QStringLiteral("error|The VPN service refused this program's link: your programs may already hold as many links to "
                        "it as it allows. Close other windows of the client and start it again")},
    };
    for (const auto& [account, ukrainian, told] : cases) {
        SCOPED_TRACE(told.toStdString());
        // The translation lives for one round of the loop. It is put in place before the window is
        // built and removed when the optional goes out of scope, so the English case that follows
        // the Ukrainian one gets English text again.
        std::optional<UkrainianInterface> uk;
        if (ukrainian) {
            uk.emplace();
            ASSERT_TRUE(uk->loaded);
        }
        prompts->shown.clear();
        MainWindow& w = makeWindow();
        MainWindow::Timing t = fastTiming();
        // The reply wait is raised to 30 s so that the 5 s bound below can tell two behaviours
        // apart. A client that sat out the wait would need 30000 ms; one that reacts to the closed
        // link is done long before 5000.
        t.replyWaitMs = 30000;
        w.setTiming(t);
        w.setServiceLink({control, refusing, rolocal::sameUser(), account});
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(w.startupChecks());
        EXPECT_LT(clock.elapsed(), 5000) << "told on the reply's wait, not at the refusal";
        EXPECT_EQ(prompts->shown, QStringList{told});
        EXPECT_EQ(w.replica(), nullptr);
    }
}

// Without systemd (no systemctl at all), the client links to the service that answers on the
// system socket, whoever started it.
TEST_F(StartupChecks, AServiceOnTheSystemSocketIsLinkedWithoutSystemd)
{
    // The second argument is the path of systemctl. It points to a file that does not exist, which
    // is how a machine without systemd is played on one that may have it.
    MainWindow::ServiceLink link = MainWindow::systemServiceLink(socketPath(), home.path(QStringLiteral("no/systemctl")));
    if (::geteuid() != 0)
        link.policy = rolocal::sameUser(); // the test's own service does not run as root then
    MainWindow& w = makeWindow();
    w.setServiceLink(link);
    EXPECT_TRUE(w.startupChecks());
    EXPECT_NE(w.replica(), nullptr);
    EXPECT_EQ(prompts->shown, QStringList());

    // Nothing on the socket and no systemd: nothing is installed, as before.
    prompts->shown.clear();
    MainWindow& gone = makeWindow();
    gone.setServiceLink(MainWindow::systemServiceLink(home.path(QStringLiteral("nobody.sock")),
                                                      home.path(QStringLiteral("no/systemctl"))));
    EXPECT_FALSE(gone.startupChecks());
    EXPECT_EQ(prompts->shown, QStringList{"error|Service not installed \"OrvaneVPNSvc\" with backend \"systemd\""});
}

// Started before the service (not running and not startable by this user, or nobody listening
// yet): the client says so and waits; it does not end.
TEST_F(StartupChecks, AServiceNotThereYetIsWaitedFor)
{
    const QString waiting = QStringLiteral(
        "warning|The VPN service is not running yet; the client links to it as soon as it starts");
    control->isRunning = false;
    control->startable = false;
    MainWindow& w = makeWindow();
    w.setServiceLink({control, home.path(QStringLiteral("nobody.sock")), rolocal::sameUser()});
    // True means that the program may go on, not that it is linked: the replica is still null
    // here. Code that runs after startupChecks() has to cope with having no service yet.
    EXPECT_TRUE(w.startupChecks());
    // One attempt to start the service is made. It fails, because the control is marked as not
    // startable, and this leads to the warning and not to the end of the program.
    EXPECT_EQ(control->starts, 1);
    EXPECT_EQ(prompts->shown, QStringList{waiting});
    EXPECT_EQ(w.replica(), nullptr);

    // The second way of not being there: the service counts as running, but nobody listens on the
    // socket. The user gets the same warning, and the start goes on as before.
    control->isRunning = true;
    prompts->shown.clear();
    MainWindow& w2 = makeWindow();
    w2.setServiceLink({control, home.path(QStringLiteral("nobody.sock")), rolocal::sameUser()});
    EXPECT_TRUE(w2.startupChecks());
    EXPECT_EQ(prompts->shown, QStringList{waiting});
    EXPECT_EQ(w2.replica(), nullptr);
}

// The service comes after the client, into a folder that did not exist yet: the socket's
// appearance links the client (the retry interval is far longer than the test), the rows come
// and the start-up connection is made.
TEST_F(StartupChecks, AClientStartedBeforeTheServiceLinksWhenItComes)
{
    config(QStringLiteral("office.ovpn"), connectingScript());
    ORXAppSettings::instance()->values()[QStringLiteral("StartupConfigs")] = QStringList{QStringLiteral("office")};
    const QString later = home.path(QStringLiteral("run/later/tessaly.sock"));
    MainWindow& w = makeWindow();
    MainWindow::Timing t = fastTiming();
    t.relinkIntervalMs = 600000;
    w.setTiming(t);
    w.setServiceLink({control, later, rolocal::sameUser()});
    // The spy is attached before startupChecks(), so it also records link changes made during the
    // start.
    QSignalSpy link(&w, &MainWindow::serviceLinkChanged);
    ASSERT_TRUE(w.startupChecks());
    EXPECT_EQ(w.replica(), nullptr);
    EXPECT_TRUE(w.configurations().isEmpty());
    w.autoConnect(); // as main does; it waits for the service

    // The late service is built entirely inside the test: its own controller, host and socket
    // listener. The window may outlive these locals because it belongs to the fixture, which is
    // why the end of the test takes it down by hand.
    Tessaly late(nullptr);
    late.setConnectionSetup([](ManagementInterface& m) { m.setConnectBudget(5, 2000); });
    QRemoteObjectHost host2;
    // The URL uses a scheme that Qt Remote Objects does not know by itself, and setHostUrl()
    // accepts such a scheme with AllowExternalRegistration. The name after the colon sets this
    // host apart from the fixture's own.
    ASSERT_TRUE(host2.setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":tessalylate")),
                                 QRemoteObjectHost::AllowExternalRegistration));
    rolocal::LocalHostServer server2(&host2, rolocal::sameUser());
    // The folder is made only now, after the client has begun to wait, so the client cannot have
    // relied on it being there at the start. listen() needs the folder to place its socket file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(later).absolutePath()));
    ASSERT_TRUE(server2.listen(later));
    ASSERT_TRUE(host2.enableRemoting(&late));
    ASSERT_TRUE(waitUntil([&] { return w.replica() != nullptr && byName(QStringLiteral("office")); }, 10000));
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    // The start-up connection's calls arrive after the link, on the service's own time.
    EXPECT_TRUE(waitUntil([&] { return late.connection(c->id) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    // The number of link changes has a floor of two and no fixed value; what counts is that the
    // last one reports a link.
    ASSERT_GE(link.size(), 2);
    EXPECT_EQ(link.last()[0].toBool(), true);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    // ORXAppSettings::instance() is one object for the whole program. The start-up entry is taken
    // out so that it does not stay behind for the tests that follow.
    ORXAppSettings::instance()->values().remove(QStringLiteral("StartupConfigs"));
    // The window is destroyed while the late service still exists. The locals of this function end
    // before the fixture does, so without this line the window would live on, linked to objects
    // that are gone.
    window.reset();
    host2.disableRemoting(&late);
}

// The files show what counts as a configuration: the endings ovpn, orvn and tessaly, in upper or
// lower case. A text file, a hidden file and a folder that merely bears the right ending are left
// out. "Beta" stands before "alpha" because the order distinguishes case, and capitals sort first.
TEST_F(StartupChecks, DiscoveryListsRowsAndTraySubmenusInNameOrder)
{
    config(QStringLiteral("office.OVPN"), {});
    config(QStringLiteral("office.tessaly"), {}); // same base name: a row of its own, told apart
    config(QStringLiteral("Beta.orvn"), {});
    config(QStringLiteral("alpha.ovpn"), {});
    writeFile(configDir() + QStringLiteral("/notes.txt"), "x");
    writeFile(configDir() + QStringLiteral("/.hidden.ovpn"), "x");
    QDir(configDir()).mkdir(QStringLiteral("vpn.ovpn"));

    MainWindow& w = makeWindow();
    QStringList scanned;
    for (const QFileInfo& f : w.scanConfigurations())
        scanned << f.fileName();
    EXPECT_EQ(scanned, (QStringList{"Beta.orvn", "alpha.ovpn", "office.OVPN", "office.tessaly"}));

    ASSERT_TRUE(w.startupChecks());
    ASSERT_EQ(w.configurations().size(), 4);
    // The map's keys are the service's ids. A fresh service counts from 0, so four configurations
    // give 0 to 3.
    EXPECT_EQ(w.configurations().keys(), (QList<qint64>{0, 1, 2, 3}));
    // A row is looked up by the name it shows. "office.OVPN" and "office.tessaly" share the base
    // name "office", so both show their full file names; "alpha.ovpn" has no such rival and shows
    // as "alpha".
    EXPECT_EQ(byName(QStringLiteral("office.OVPN"))->file.fileName(), QStringLiteral("office.OVPN"));
    EXPECT_EQ(byName(QStringLiteral("office.tessaly"))->file.fileName(), QStringLiteral("office.tessaly"));
    // The tap adapters could not be created here: the start goes on after a warning.
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("warning|TAP adapter(s) not installed")));

    EXPECT_EQ(menuTexts(w.trayMenu()),
              (QStringList{"Beta", "alpha", "office.OVPN", "office.tessaly", "-", "&Status", "-", "-", "&Import...", "Preferences", "-",
                           "&About...", "-", "&Check for updates...", "-", "&Quit"}));
    EXPECT_EQ(menuTexts(submenu(w.trayMenu(), QStringLiteral("alpha"))),
              (QStringList{"Connect", "Reconnect", "Show log...", "Configuration settings...", "Select key..."}));

    // Rows: one per configuration in name order, the status icon first and the name second.
    auto* grid = qobject_cast<QGridLayout*>(w.findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents"))->layout());
    ASSERT_NE(grid, nullptr);
    QStringList rows;
    for (int r = 0; r < 4; ++r)
        rows << qobject_cast<QLabel*>(grid->itemAtPosition(r, 1)->widget())->text();
    EXPECT_EQ(rows, (QStringList{"<html><b>Beta</b></html>", "<html><b>alpha</b></html>",
                                 "<html><b>office.OVPN</b></html>", "<html><b>office.tessaly</b></html>"}));
    // A second build from the same map has to replace the old widgets. Four rows fill grid rows 0
    // to 3, so anything in row 4 would be a second set. QGridLayout does not shrink its row count
    // when items leave, so the cell is tested and not the exact count.
    w.rebuildRows(w.configurations());
    EXPECT_EQ(grid->rowCount() >= 4 && grid->itemAtPosition(4, 1) == nullptr, true); // still one set of rows
}

// An ordinary user with twelve configurations starts the client for the first time, with the
// real TAP tool (in a network namespace of the test's own): the client asks for the adapters
// the service grants a user and warns of nothing, then or at the next start.
TEST_F(StartupChecks, TwelveConfigurationsOnAFreshStartGiveNoAdapterWarning)
{
    // unavailable() returns the reason when no network namespace can be made here, and an empty
    // text when one can. The reason becomes the skip message, so a machine without the means does
    // not count as a failure.
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    netns::Namespace ns(QStringLiteral("tapwin"));
    ASSERT_TRUE(ns.ok());
    QTemporaryDir ids;
    qputenv("ORVANE_TAP_MAP", QFile::encodeName(ids.filePath(QStringLiteral("ids"))));
    // Declared after the namespace, this object is destroyed before it: the test steps out of the
    // namespace first and the namespace is taken down afterwards.
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());
    // The driver looks for the tool at a fixed path, so a link to the real one is placed there.
    // The folder may be missing and is made first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(TapDriver::tapctlPath()).path()));
    ASSERT_TRUE(QFile::link(QStringLiteral(ORVANE_TAPCTL), TapDriver::tapctlPath()));
    // The service as an ordinary user's.
    const uid_t user = 65534;
    // The order matters: the old controller is withdrawn from the host before the assignment
    // destroys it, and the new one is offered once it is in place. The new controller works for
    // uid 65534 and not for the account that runs the test.
    host.disableRemoting(controller.get());
    controller = std::make_unique<Tessaly>(std::make_shared<ConnectionRegistry>(), user, nullptr);
    ASSERT_TRUE(host.enableRemoting(controller.get()));
    // The number is padded to two digits with zeros: i = 1 gives "site01.ovpn" and i = 12 gives
    // "site12.ovpn". The names therefore sort in the order of their numbers.
    for (int i = 1; i <= 12; ++i)
        config(QStringLiteral("site%1.ovpn").arg(i, 2, 10, QLatin1Char('0')), {});

    QStringList made;
    // The first round starts with no adapters, the second with those the first has left. Both must
    // stay without the warning, and both must end with the same number of stored adapters, so a
    // second start may not add more.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        prompts->shown.clear();
        MainWindow& w = makeWindow();
        ASSERT_TRUE(w.startupChecks());
        EXPECT_EQ(w.configurations().size(), 12);
        EXPECT_FALSE(prompts->shown.contains(QStringLiteral("warning|TAP adapter(s) not installed")))
            << prompts->shown.join('\n').toStdString();
        EXPECT_TRUE(w.tapAdaptersInstalled());
        // The client keeps the adapters it was given under "Configs", with an adapter's id as the
        // value. The list is filled anew in each round, so after the loop it holds the ids of the
        // last start, and those are the ones to delete.
        QSettings store;
        store.beginGroup(QStringLiteral("Configs"));
        made.clear();
        for (const QString& key : store.childKeys())
            made << store.value(key).toString();
        EXPECT_EQ(made.size(), TapDriver::kAdaptersPerUser);
        // Dropping the window ends this start of the client; the next round builds a new one that
        // knows the adapters from the settings alone.
        window.reset();
    }
    // The adapters belong to the user they were made for, so they are deleted under the same uid.
    // This happens while the test is still inside the namespace, before its locals are destroyed.
    for (const QString& id : std::as_const(made))
        EXPECT_TRUE(TapDriver::instance()->deleteAdapter(id, user)) << id.toStdString();
    qunsetenv("ORVANE_TAP_MAP");
}

TEST_F(StartupChecks, ValidationAndProxyDecisions)
{
    MainWindow& w = makeWindow();
    const QString key = home.path(QStringLiteral("key.p12"));
    const QString module = home.path(QStringLiteral("module.so"));
    writeFile(key, "k");
    writeFile(module, "m");
    // The result code tells how far a file got: 4 is accepted, 3 is a problem with the key
    // container, 2 a missing token module, and 0 a file that cannot be read properly or names no
    // key at all. The container is judged before the module: the case with both paths missing
    // gives 3, not 2.
    const struct {
        const char* text;
        int code;
        const char* error;
    } cases[] = {
        {"pkcs12 KEY\n", 4, ""},
        {"pkcs12 RELATIVE\n", 4, ""}, // from the configuration's folder, where openvpn reads it
        {"pkcs12 key.p12\n", 3, "Pkcs12 file (key container) does not exist"},
        {"pkcs11-id 'abc'\n", 4, ""},
        {"pkcs11-providers MODULE\npkcs11-id '@'\n", 4, ""},
        {"pkcs12 /missing.p12\npkcs11-providers /missing.so\n", 3, "Pkcs12 file (key container) does not exist"},
        {"pkcs11-providers /missing.so\n", 2, "Pkcs11 provider does not exist"},
        {"remote a\n", 0, "Configuration file filled incorrectly"},
        {"", 0, "Configuration file filled incorrectly"},
        {"pkcs12\n", 3, "Pkcs12 file"},
        {"pkcs12 KEY\n<ca>\nnever closed\n", 0, "is not closed"},
        // As openvpn reads them: quoted names with blanks, a comment after a closing tag.
        {"pkcs12 'my key.p12'\n", 4, ""},
        {"--pkcs12 \"my key.p12\"\n", 4, ""},
        {"<ca>\nx\n</ca> # the CA\npkcs12 my\\ key.p12\n", 4, ""},
    };
    // This key lies in the configuration's own folder, so the quoted and escaped names in the
    // table are found by a relative path. The plain "key.p12" has no such file beside the
    // configuration and is refused with 3.
    writeFile(configDir() + QStringLiteral("/my key.p12"), "k");
    const QString path = configDir() + QStringLiteral("/v.ovpn");
    for (const auto& c : cases) {
        // The capital placeholders become real paths here. The replacement distinguishes case, so
        // "pkcs12 key.p12" in lower case passes through unchanged and stays a relative name.
        writeFile(path, QString::fromUtf8(c.text).replace("KEY", key).replace("MODULE", module).replace("RELATIVE", QDir(configDir()).relativeFilePath(key)).toUtf8());
        QString error;
        EXPECT_EQ(w.validateConfiguration(path, error), c.code) << c.text;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.text << " -> " << error.toStdString();
    }
    QString error;
    // A file that does not exist gets the same code as one that cannot be read properly.
    EXPECT_EQ(w.validateConfiguration(configDir() + QStringLiteral("/none.ovpn"), error), 0);

    // A proxy goes with tcp and tcp-client, compared as whole words and with case: "TCP",
    // "tcp4-client" and "tcp-client-and-more" are turned down. A tcp-client line counts even after
    // a udp one. The last case has a fitting proto line but an inline block that is left open, and
    // such a file allows no proxy.
    const struct {
        const char* text;
        bool allowed;
    } protos[] = {{"proto tcp\n", true},         {"proto udp\nproto tcp-client\n", true},
                  {"proto TCP\n", false},        {"proto tcp4-client\n", false},
                  {"remote a\n", false},         {"proto tcp-client-and-more\n", false},
                  {"proto tcp\n<x>\n", false}};
    for (const auto& p : protos) {
        writeFile(path, p.text);
        EXPECT_EQ(w.isProxyAllowed(path), p.allowed) << p.text;
    }
}

// The keys are pinned as exact decimal texts because a name has to yield the same key in every
// run. If one of these values changes, keys made earlier no longer match their names. Case counts:
// "office" and "Office" differ. The last name checks letters outside ASCII.
TEST(TapAdapterKey, PublishedAndDerivedValues)
{
    EXPECT_EQ(tapAdapterKey(QStringLiteral("abc")), QStringLiteral("7419588093795856616"));
    EXPECT_EQ(tapAdapterKey(QStringLiteral("office")), QStringLiteral("3348380583098961247"));
    EXPECT_EQ(tapAdapterKey(QStringLiteral("Office")), QStringLiteral("5427250985898245239"));
    EXPECT_EQ(tapAdapterKey(QString()), QStringLiteral("4439851323553804410"));
    EXPECT_EQ(tapAdapterKey(QStringLiteral("\u0442\u0435\u0441\u0442")), QStringLiteral("6491482384227701662"));
}

using Connections = WindowFixture;

TEST_F(Connections, ConnectAndDisconnectFollowEveryStateInRowAndTray)
{
    config(QStringLiteral("office.ovpn"), connectingScript(), QStringLiteral("proto tcp-client"));
    // This setting is what raises the verbosity to the "6" looked for among the program's
    // arguments below. It is set before the click, since the arguments carry the settings of that
    // moment.
    ORXAppSettings::instance()->values()[QStringLiteral("Debug")] = true;
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    EXPECT_EQ(w.trayIcon()->icon().cacheKey() != 0, true);
    EXPECT_EQ(trayConnectText(w.trayMenu(), QStringLiteral("office")), QStringLiteral("Connect"));

    c->connectButton->click();
    // The row changes state within the click itself, before any answer from the service. The
    // checks up to the next waitUntil() rely on this: they see the step between Idle and Connected
    // because no events have been handled yet.
    EXPECT_EQ(c->state, ConfigurationState::InProgress);
    // The window sums up its rows in one number: 3 while a connection is being made, 1 once one is
    // up, and 0 when none is.
    EXPECT_EQ(w.windowConnectionState(), 3);
    EXPECT_FALSE(c->connectButton->isEnabled());
    EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("buttonCancelConnection"))->isVisibleTo(&w));

    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_EQ(w.windowConnectionState(), 1);
    EXPECT_EQ(c->nameLabel->text(), QStringLiteral("<html><b>office <font color=\"green\">(10.8.0.6)</font></b></html>"));
    EXPECT_EQ(c->connectButton->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(c->reconnectButton->isEnabled());
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("buttonImport"))->isEnabled());
    EXPECT_EQ(trayConnectText(w.trayMenu(), QStringLiteral("office")), QStringLiteral("Disconnect"));
    EXPECT_TRUE(submenu(w.trayMenu(), QStringLiteral("office"))->actions()[1]->isEnabled());
    // The byte counts arrive by themselves after the row has become Connected, so the incoming one
    // is awaited. The outgoing count is read straight after it.
    ASSERT_TRUE(waitUntil([&] { return c->bytesInLabel->text().contains(QLatin1String("1.50 KB")); }));
    EXPECT_TRUE(c->bytesOutLabel->text().contains(QLatin1String("0.00 KB")));
    EXPECT_EQ(prompts->balloons, QStringList{"Connected"}); // the window is hidden

    // The parameters went in their order with the settings of the moment.
    const QStringList argv = QString::fromUtf8(readFile(configDir() + QStringLiteral("/argv.txt"))).split('\n');
    EXPECT_TRUE(argv.contains(QStringLiteral("6"))); // verbose
    // The log's name is the configuration's full file name followed by a dash. The log list of a
    // row picks its files by that beginning, as a later test relies on.
    const QString log = controller->connection(c->id)->logPath;
    EXPECT_TRUE(QFileInfo(log).fileName().startsWith(QStringLiteral("office.ovpn-")));
    EXPECT_EQ(QFileInfo(log).absolutePath(), QFileInfo(logsDir()).absoluteFilePath());

    // Disconnect from the tray submenu.
    submenu(w.trayMenu(), QStringLiteral("office"))->actions().first()->trigger();
    EXPECT_EQ(c->state, ConfigurationState::InProgress);
    // Ending a connection uses the same InProgress state as making one, but there is no attempt to
    // cancel, so the button for it has to be hidden.
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("buttonCancelConnection"))->isVisibleTo(&w));
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    EXPECT_EQ(w.windowConnectionState(), 0);
    EXPECT_EQ(c->nameLabel->text(), QStringLiteral("<html><b>office</b></html>"));
    EXPECT_EQ(c->connectButton->text(), QStringLiteral("Connect"));
    EXPECT_FALSE(c->reconnectButton->isEnabled());
    // The program is asked to end by a command on its management link, and the script has recorded
    // that command. This shows that the row became Idle through an orderly stop.
    EXPECT_TRUE(commands().contains(QStringLiteral("signal SIGTERM")));
    EXPECT_EQ(prompts->balloons, (QStringList{"Connected", "Disconnected: office"}));
    EXPECT_TRUE(prompts->shown.filter(QStringLiteral("error|")).isEmpty()) << prompts->shown.join(';').toStdString();
}

TEST_F(Connections, ARefusedConfigurationSendsNothing)
{
    const QString path = configDir() + QStringLiteral("/broken.ovpn");
    writeFile(path, "pkcs12 /nowhere/key.p12\nlisten\n");
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("broken"));
    // The window checks the file before it calls the service, and this key container does not
    // exist. The refusal is complete when click() returns, so the state and the prompt are read
    // without waiting.
    c->connectButton->click();
    EXPECT_EQ(c->state, ConfigurationState::Idle);
    EXPECT_EQ(prompts->shown.last(),
              QStringLiteral("error|Pkcs12 file (key container) does not exist or incorrect value in configuration file"));
    EXPECT_FALSE(controller->connection(c->id)); // its id holds nothing in the service
}

TEST_F(Connections, ServerTextsAreShownAsTheyCame)
{
    // The script plays the program: it takes the link, waits for the hold to be released and then
    // reports CONNECTED with markup in the field where the tunnel's address stands. The name label
    // shows rich text, so the window has to escape that field; otherwise the label would treat it
    // as an image tag.
    config(QStringLiteral("office.ovpn"),
           {"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release",
            "send >STATE:w 1,CONNECTED,SUCCESS,<img src=x>,1", "serve"});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_EQ(c->nameLabel->text(),
              QStringLiteral("<html><b>office <font color=\"green\">(&lt;img src=x&gt;)</font></b></html>"));
}

TEST_F(Connections, ARouteErrorIsAWorkingTunnelWithANotice)
{
    config(QStringLiteral("office.ovpn"), connectingScript({}, QStringLiteral("ROUTE_ERROR")));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_TRUE(prompts->shown.contains(
        QStringLiteral("warning|Connected, but some routes could not be set; see the connection log")));
}

// Told on her auth-user-pass line (a name alone in her file asks for both), as the import tells it.
TEST_F(Connections, ARequestTheClientCannotAnswerEndsTheAttemptOnHerLine)
{
    config(QStringLiteral("office.ovpn"),
           {"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release",
            "send >PASSWORD:w Need 'Auth' username/password", "serve"},
           QStringLiteral("auth-user-pass"));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] {
        return prompts->shown.contains(QStringLiteral(
            "error|Connection \"office\": The VPN server asks for credentials this client cannot supply (Auth) (line 2)"));
    })) << prompts->shown.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
}

TEST_F(Connections, RefreshKeepsRunningConnectionsAndGivesNewFilesAnId)
{
    config(QStringLiteral("office.ovpn"), connectingScript());
    config(QStringLiteral("home.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr office = byName(QStringLiteral("office"));
    const qint64 officeId = office->id;
    office->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return office->state == ConfigurationState::Connected; }));

    // Three changes are made before a single signal: an idle row's file goes, a new file comes,
    // and the file of a running connection goes. One reading of the folder has to sort out all
    // three.
    QFile::remove(configDir() + QStringLiteral("/home.ovpn"));
    config(QStringLiteral("new.ovpn"), {});
    QFile::remove(configDir() + QStringLiteral("/office.ovpn")); // gone while connected
    emit w.configurationsChanged();

    ASSERT_TRUE(byName(QStringLiteral("office")));
    // The very same record is expected, not an equal one. The record carries the row's state and
    // buttons, so replacing it during a refresh would cut the running connection off from its row.
    EXPECT_EQ(byName(QStringLiteral("office")), office);
    EXPECT_EQ(office->state, ConfigurationState::Connected);
    EXPECT_FALSE(byName(QStringLiteral("home")));
    ASSERT_TRUE(byName(QStringLiteral("new")));
    // The new file's id has to lie above that of the running connection, so the two cannot be
    // confused in the service.
    EXPECT_GT(byName(QStringLiteral("new"))->id, officeId);
    EXPECT_EQ(controller->connection(officeId)->configPath.isEmpty(), false);
    EXPECT_EQ(trayConnectText(w.trayMenu(), QStringLiteral("office")), QStringLiteral("Disconnect"));

    // Still under the user's control: it disconnects, and the next refresh drops it.
    office->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return office->state == ConfigurationState::Idle; }));
    emit w.configurationsChanged();
    EXPECT_FALSE(byName(QStringLiteral("office")));
    // Dropping the row also gives its id back: the service no longer knows the connection.
    EXPECT_EQ(controller->connection(officeId), nullptr);
}

TEST_F(Connections, StartupConfigurationsConnectOneAfterAnother)
{
    // Alpha is held back by 300 ms and beta is not. If both were started together, beta would be
    // on its way or up by the time alpha connects; beta still being Idle then shows that it waited
    // its turn.
    config(QStringLiteral("alpha.ovpn"), connectingScript({"sleep 300"}));
    config(QStringLiteral("beta.ovpn"), connectingScript());
    writeFile(configDir() + QStringLiteral("/broken.ovpn"), "remote a\n");
    // The setting names beta before alpha, yet alpha is expected first: the order of the rows
    // decides, not that of the list. "broken" is refused by the check and "missing" has no file;
    // neither may stop the rest.
    ORXAppSettings::instance()->values()[QStringLiteral("StartupConfigs")] =
        QStringList{"broken", "beta", "missing", "alpha"};
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr alpha = byName(QStringLiteral("alpha"));
    const ConfigurationStatePtr beta = byName(QStringLiteral("beta"));
    QList<int> betaStateWhenAlphaConnected;
    QObject::connect(&w, &MainWindow::connectedWithConfig, &w, [&] {
        // The signal also comes for beta later on. The check for an empty list keeps the first
        // reading, taken at the moment alpha connected.
        if (alpha->state == ConfigurationState::Connected && betaStateWhenAlphaConnected.isEmpty())
            betaStateWhenAlphaConnected << beta->state;
    });
    w.autoConnect();
    ASSERT_TRUE(waitUntil([&] {
        return alpha->state == ConfigurationState::Connected && beta->state == ConfigurationState::Connected;
    }));
    EXPECT_EQ(betaStateWhenAlphaConnected, QList<int>{ConfigurationState::Idle});
    // The refused configuration was reported and did not hold up the others.
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral(
        "error|Configuration file filled incorrectly, please check\nIt names no key container (pkcs12) and no token "
        "(pkcs11-id): choose its key with \"Select key\".")));
}

TEST_F(Connections, EachConnectionHasItsOwnTimeout)
{
    config(QStringLiteral("slow.ovpn"), silentScript());
    config(QStringLiteral("quick.ovpn"), connectingScript());
    ORXAppSettings::instance()->values()[QStringLiteral("ConnectionTimeout")] = 1; // one "minute" of 1.5 s
    MainWindow& w = makeWindow();
    auto timing = fastTiming();
    // A "minute" of 1500 ms turns the configured time-out of 1 into one and a half seconds. Slow
    // starts first and quick about 150 ms later, so slow has to end about 1500 ms after its own
    // start although it was not the last one started.
    timing.minuteMs = 1500;
    w.setTiming(timing);
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr slow = byName(QStringLiteral("slow"));
    const ConfigurationStatePtr quick = byName(QStringLiteral("quick"));
    slow->connectButton->click();
    QTest::qWait(150);
    w.connectConfiguration(quick->id, quick->nativePath()); // started last
    ASSERT_TRUE(waitUntil([&] { return slow->state == ConfigurationState::Idle; }, 5000));
    ASSERT_TRUE(waitUntil([&] {
        return prompts->shown.contains(QStringLiteral("error|Connection \"slow\": Can't establish connection to server due timed out"));
    }));
    ASSERT_TRUE(waitUntil([&] { return quick->state == ConfigurationState::Connected; }));
    QTest::qWait(1600); // past the quick one's own time-out: it was stopped when it connected
    EXPECT_EQ(quick->state, ConfigurationState::Connected);
    // One time-out message in all: slow's. A second would mean that quick's timer had gone on
    // running after it connected.
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("timed out")).size(), 1);
}

TEST_F(Connections, CancelStopsTheLastStartedAttempt)
{
    config(QStringLiteral("slow.ovpn"), silentScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr slow = byName(QStringLiteral("slow"));
    slow->connectButton->click();
    // The file appears once the program's side is at work, so the cancel meets an attempt that is
    // really running and not one that is still being prepared.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(configDir() + QStringLiteral("/commands.log")); }));
    w.findChild<QPushButton*>(QStringLiteral("buttonCancelConnection"))->click();
    ASSERT_TRUE(waitUntil([&] { return slow->state == ConfigurationState::Idle; }));
    EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("buttonCancelConnection"))->isVisibleTo(&w));
}

TEST_F(Connections, QuitWithConnectionsOpenStopsThemAndEnds)
{
    config(QStringLiteral("office.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    // The quit ends on the service's reply, not on its deadline: one far beyond any loaded
    // machine's reply tells the two apart.
    MainWindow::Timing timing = fastTiming();
    timing.quitWaitMs = 60000;
    w.setTiming(timing);
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    prompts->balloons.clear();
    QElapsedTimer t;
    t.start();
    // The call returns when the service has answered or when quitWaitMs has passed, whichever
    // comes first. The time measured around it tells which of the two it was.
    w.performQuit();
    EXPECT_LT(t.elapsed(), timing.quitWaitMs) << "the quit waited out its deadline";
    // The stop is under way when the call returns; the program reads it soon after.
    EXPECT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGTERM")); }));
    // The result is left unchecked on purpose: the wait gives the end of the connection time to
    // reach the window, so that a balloon raised by it would be caught by the next line.
    waitUntil([&] { return c->state == ConfigurationState::Idle; }, 2000);
    EXPECT_TRUE(prompts->balloons.isEmpty()); // no notices while quitting
    EXPECT_FALSE(w.isVisible());
}

TEST_F(Connections, QuitWaitIsBoundedWhenTheServiceIsGone)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    // The controller stops answering but the link stays up.
    host.disableRemoting(controller.get());
    QElapsedTimer t;
    t.start();
    w.performQuit();
    EXPECT_LT(t.elapsed(), 4500);
}

TEST_F(Connections, TheApplicationsQuitIsNotHeldUpByTheWindow)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    // The window has to be open for this test: closing it normally hides it to the tray, and that
    // must not count as a refusal when the whole program is quitting.
    w.show();
    // A quit closes every window first; one that refuses would keep the program running.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    // The watchdog ends with this test: an exit() that fires later, outside exec(), would end
    // every event loop of the tests that follow.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(3000);
    // exec() returns 0 when the quit went through. If the window held it up, the watchdog would
    // end the loop after 3 s with 7, and the test would fail without hanging.
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

using KeyOptionsInWindow = WindowFixture;

TEST_F(KeyOptionsInWindow, StoredConfigurationsLandInTheFolderAndAskBeforeOverwriting)
{
    const QString source = home.path(QStringLiteral("incoming.ovpn"));
    writeFile(source, "client\npkcs11-id 'old'\nremote a\n");
    MainWindow& w = makeWindow();
    const QString target = QDir::toNativeSeparators(configDir() + QStringLiteral("/incoming.ovpn"));
    EXPECT_EQ(w.storeConfigurationWithPkcs12(source, QStringLiteral("/keys/my key.p12"), {}, false), target);
    // The key lines change where they stand or are left blank: the lines keep their numbers.
    EXPECT_EQ(readFile(target), QByteArray("client\n\nremote a\npkcs12 \"/keys/my key.p12\"\n"));

    // This sets the answer to the questions that follow. The target exists by now, so the window
    // asks; a no is reported to the caller as an empty path.
    prompts->yes = false;
    EXPECT_TRUE(w.storeConfigurationWithToken(source, QStringLiteral("@"), {}, false).isEmpty());
    EXPECT_EQ(prompts->shown.last(), QStringLiteral("question|File already exists, overwrite ?"));
    prompts->yes = true;
    // The module path from the settings ends up in the stored file as its pkcs11-providers line.
    ORXAppSettings::instance()->values()[QStringLiteral("Pkcs11ModulePath")] = QStringLiteral("/usr/lib/m.so");
    EXPECT_EQ(w.storeConfigurationWithToken(source, QStringLiteral("@"), {}, false), target);
    EXPECT_EQ(readFile(target),
              QByteArray("client\n\nremote a\nP12storage #\npkcs11-id-management \npkcs11-providers \"/usr/lib/m.so\"\n"));
    EXPECT_EQ(w.storeConfigurationWithToken(source, QStringLiteral("pkcs11:id=1"), {}, true), target);
    EXPECT_EQ(readFile(target), QByteArray("client\npkcs11-id 'pkcs11:id=1'\nremote a\npkcs11-providers \"/usr/lib/m.so\"\n"));

    // A source the reader rejects changes nothing.
    writeFile(source, "client\n<ca>\nnot closed\n");
    // The prompts are cleared so that the first one belongs to this call. The target afterwards
    // has to hold the same bytes as after the last successful store: the source is read and judged
    // before anything is written.
    prompts->shown.clear();
    EXPECT_TRUE(w.storeConfigurationWithPkcs12(source, QStringLiteral("/k.p12"), {}, true).isEmpty());
    EXPECT_TRUE(prompts->shown.first().contains(QLatin1String("is not closed")));
    EXPECT_EQ(readFile(target), QByteArray("client\npkcs11-id 'pkcs11:id=1'\nremote a\npkcs11-providers \"/usr/lib/m.so\"\n"));
}

using Frame = WindowFixture;

TEST_F(Frame, TrayBringsTheWindowBackAndClosingHidesIt)
{
    config(QStringLiteral("office.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    EXPECT_FALSE(w.isVisible()); // built hidden
    // A context click belongs to the tray menu and must not bring the window up; a click or a
    // double click does.
    emit w.trayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(w.isVisible());
    emit w.trayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(w.isVisible());
    w.findChild<QPushButton*>(QStringLiteral("buttonClose"))->click();
    EXPECT_FALSE(w.isVisible());
    emit w.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(w.isVisible());
    w.hide();
    w.performStatus();
    EXPECT_TRUE(w.isVisible());

    // Closing remembers the size for the next start.
    w.resize(720, 300);
    w.close();
    // The size is kept in QSettings, which is where the next start can find it. Here closing hides
    // the window without destroying it, so the size has to be written at the close itself.
    EXPECT_FALSE(QSettings().value(QStringLiteral("geometry")).toByteArray().isEmpty());

    // A language change renames the row's menu entries.
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    // The entry starts with one wording and takes another when the window handles the language
    // change. This makes the renaming visible without loading a translation.
    EXPECT_EQ(c->logAction->text(), QStringLiteral("View log..."));
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers the event before it returns, so the new texts can be read on the next
    // line.
    QApplication::sendEvent(&w, &change);
    EXPECT_EQ(c->logAction->text(), QStringLiteral("Show log..."));
    EXPECT_EQ(c->passwordAction->text(), QStringLiteral("Change key container password"));

    // The tray menu's submenus are rebuilt, not piled up, by refreshes.
    for (int i = 0; i < 3; ++i)
        emit w.configurationsChanged();
    // Menus given up with deleteLater() remain children of the tray menu until their delete events
    // are handled. Without this call they would be counted, although the refreshes had replaced
    // them properly. One configuration leaves one submenu.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.trayMenu()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

TEST_F(Connections, AnUnansweredCreateGivesNoRecord)
{
    config(QStringLiteral("first.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const qint64 firstId = byName(QStringLiteral("first"))->id;
    EXPECT_EQ(firstId, 0);
    // The link stays up but calls get no reply. A refresh that asks for a new id then has to give
    // up after replyWaitMs, set to 300 ms below so that the test is short.
    host.disableRemoting(controller.get()); // no more answers
    auto timing = fastTiming();
    timing.replyWaitMs = 300;
    w.setTiming(timing);
    config(QStringLiteral("second.ovpn"), {});
    // The signal is handled directly, so the whole refresh, including the wait for the id, is over
    // when emit returns. Without an id there can be no row for "second", while "first" keeps its
    // record and id.
    emit w.configurationsChanged();
    EXPECT_FALSE(byName(QStringLiteral("second")));
    ASSERT_TRUE(byName(QStringLiteral("first")));
    EXPECT_EQ(byName(QStringLiteral("first"))->id, firstId);
    EXPECT_EQ(w.configurations().size(), 1);
}

TEST_F(Connections, ALostServiceLeavesNoRowConnectedAndARestartedOneIsFoundAgain)
{
    config(QStringLiteral("office.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    MainWindow::Timing t = fastTiming();
    // A short retry interval lets the window find the restarted service soon after it listens.
    t.relinkIntervalMs = 200;
    w.setTiming(t);
    ASSERT_TRUE(w.startupChecks());
    ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));

    // The spy starts after the first link was made, so it sees two changes in all: the loss of the
    // service and the new link.
    QSignalSpy link(&w, &MainWindow::serviceLinkChanged);
    server->closeAll(); // the service is gone
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    EXPECT_EQ(w.windowConnectionState(), 0);
    EXPECT_EQ(w.replica(), nullptr);
    EXPECT_EQ(c->connectButton->text(), QStringLiteral("Connect"));
    // The click is refused within the window, so the state is Idle again as soon as click()
    // returns.
    c->connectButton->click(); // no service: nothing to send, nothing blocks, the user is told
    EXPECT_EQ(c->state, ConfigurationState::Idle);
    EXPECT_TRUE(prompts->shown.contains(
        QStringLiteral("warning|The VPN service is not available; the connection can be made once it is back")));

    // A new service comes up on the same socket.
    Tessaly restarted(nullptr);
    restarted.setConnectionSetup([](ManagementInterface& m) { m.setConnectBudget(5, 2000); });
    QRemoteObjectHost host2;
    ASSERT_TRUE(host2.setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":tessaly2")),
                                 QRemoteObjectHost::AllowExternalRegistration));
    rolocal::LocalHostServer server2(&host2, rolocal::sameUser());
    ASSERT_TRUE(server2.listen(socketPath()));
    ASSERT_TRUE(host2.enableRemoting(&restarted));
    ASSERT_TRUE(waitUntil([&] { return w.replica() != nullptr; }, 10000));
    EXPECT_EQ(link.size(), 2);
    // The row is fetched again because the window has asked the new service for ids. The record
    // held from before the loss belongs to the old service's numbering.
    c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    EXPECT_EQ(restarted.idCount(), 1u); // the id is the new service's
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    // As the new service is local to this test, the window is taken down first, while the objects
    // behind its link still exist.
    window.reset();
    host2.disableRemoting(&restarted);
}

// A service killed (SIGKILL, as an OOM kill does) while a process it started still holds its
// end of her link (so the link's socket never ends): her window sees it gone within a few
// seconds, its connection ended and told. The service is this test run again in a process of
// its own (ORVT_KILLED_HOST names its socket), which forks that keeper once she has linked.
TEST_F(Connections, AServiceKilledIsSeenGoneAtOnceThoughItsLinkStaysOpen)
{
    const char* hostMode = "ORVT_KILLED_HOST";
    // The test program runs this test twice. The copy started further down finds the variable set,
    // plays the service in this branch and returns from it; the first run goes past it and plays
    // the client.
    if (qEnvironmentVariableIsSet(hostMode)) {
        rolocal::LocalHostServer served(&host, rolocal::sameUser());
        ASSERT_TRUE(served.listen(qEnvironmentVariable(hostMode)));
        // The fork has to wait for her link: a child gets copies of the descriptors that are open
        // at that moment, so forking earlier would leave the keeper without the end it is meant to
        // hold.
        ASSERT_TRUE(waitUntil([&] { return served.openLinks(::getuid()) > 0; }, 20000));
        const pid_t keeper = ::fork();
        // The keeper does nothing but exist. It runs no other program and closes nothing, so its
        // copy of the link stays open after the service has been killed.
        if (keeper == 0) {
            ::alarm(60); // its end, should the test not end it
            for (;;)
                ::pause();
        }
        // Its SIGKILL leaves its private home: the test removes it.
        std::printf("home %s\nkeeper %d\n", qPrintable(home.path()), int(keeper));
        // Output to a pipe is held in a buffer, and a process ended by SIGKILL does not write its
        // buffer out. Without the flush the other run would not learn the keeper's process id.
        std::fflush(stdout);
        QTest::qWait(60000); // killed before
        return;
    }
    config(QStringLiteral("office.ovpn"), connectingScript());
    const QString killedSocket = home.path(QStringLiteral("killed.sock"));
    QProcess service;
    // The copy gets the whole environment plus the one variable that selects the service's part.
    // The filter below limits it to this single test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(hostMode), killedSocket);
    service.setProcessEnvironment(env);
    service.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=Connections.AServiceKilledIsSeenGoneAtOnceThoughItsLinkStaysOpen")});
    // 0 means that the keeper is not known yet. The cleanup below tests for this, because kill()
    // with 0 would signal the test's own process group.
    pid_t keeper = 0;
    QString serviceHome;
    // The guard runs however the test ends, also when an ASSERT returns early, and before the
    // QProcess is destroyed because it is declared later. The keeper is killed by its own id,
    // since killing the service does not end it.
    const auto ended = qScopeGuard([&] {
        if (keeper > 0)
            ::kill(keeper, SIGKILL);
        service.kill();
        service.waitForFinished(5000);
        // The path comes from parsed output and is then removed with all its contents, so it has
        // to lie below the temporary folder. An incomplete or missing answer does not pass this
        // test.
        if (serviceHome.startsWith(QDir::tempPath() + QLatin1Char('/')))
            QDir(serviceHome).removeRecursively();
    });
    // The socket file appears when the other process listens, so its existence is the sign that
    // the window may be started.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(killedSocket); }, 20000));
    MainWindow& w = makeWindow();
    w.setServiceLink({control, killedSocket, rolocal::sameUser()});
    w.show();
    ASSERT_TRUE(w.startupChecks());
    // The service prints its two lines after a window has linked, hence this wait comes after
    // startupChecks(). Other test output may precede them, so the words are searched for: in
    // "keeper 4321" plus a newline, the number starts 7 characters in and ends at the newline.
    ASSERT_TRUE(waitUntil([&] {
        const QByteArray out = service.readAllStandardOutput();
        if (const qsizetype at = out.indexOf("home "); at >= 0)
            serviceHome = QString::fromLocal8Bit(out.mid(at + 5, out.indexOf('\n', at) - at - 5));
        if (const qsizetype at = out.indexOf("keeper "); at >= 0)
            keeper = pid_t(out.mid(at + 7, out.indexOf('\n', at) - at - 7).toInt());
        return keeper > 0;
    }, 20000));
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 20000));
    prompts->shown.clear();

    QElapsedTimer clock;
    clock.start();
    // SIGKILL gives the service no chance to close anything, and the keeper still holds the other
    // end. The window therefore gets no end of the link and has to learn of the loss in another
    // way.
    ASSERT_EQ(::kill(pid_t(service.processId()), SIGKILL), 0);
    // The wait allows 30 s although 3 s is the limit. A slow detection then fails on the measured
    // time, which says more than a wait that merely ran out.
    EXPECT_TRUE(waitUntil([&] { return w.replica() == nullptr && c->state == ConfigurationState::Idle; }, 30000));
    EXPECT_LT(clock.elapsed(), 3000) << "the killed service was not seen gone within a few seconds";
    EXPECT_TRUE(waitUntil([&] { return !prompts->shown.isEmpty(); }));
    EXPECT_EQ(prompts->shown,
              QStringList{"warning|The VPN service stopped; it ended these connections: office. The client links to the "
                          "service again as soon as it is back; then connect again."});
}

// The service going away ends its tunnels: the user is told so whether the window is open
// (a warning naming them) or hidden (the balloon).
class StoppedService : public WindowFixture, public ::testing::WithParamInterface<bool> {};
// The test runs twice, with false and with true. The parameter says whether the window is open
// when the service stops.
INSTANTIATE_TEST_SUITE_P(WindowOpenOrHidden, StoppedService, ::testing::Bool());

TEST_P(StoppedService, IsToldToTheUser)
{
    const bool open = GetParam();
    config(QStringLiteral("office.ovpn"), connectingScript());
    config(QStringLiteral("branch.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    if (open)
        w.show();
    const ConfigurationStatePtr office = byName(QStringLiteral("office"));
    const ConfigurationStatePtr branch = byName(QStringLiteral("branch"));
    // Office connects first and branch second, yet the message has to read "branch, office": the
    // names come in order of name, not of connecting.
    office->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return office->state == ConfigurationState::Connected; }));
    branch->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return branch->state == ConfigurationState::Connected; }));
    prompts->shown.clear();
    prompts->balloons.clear();
    server->closeAll();
    ASSERT_TRUE(waitUntil([&] { return office->state == ConfigurationState::Idle && w.replica() == nullptr; }));
    // The warning comes once the window shows the rows ended, after the link's end.
    ASSERT_TRUE(waitUntil([&] { return !(open ? prompts->shown : prompts->balloons).isEmpty(); }));
    QTest::qWait(100); // and nothing else comes
    const QString told = QStringLiteral("warning|The VPN service stopped; it ended these connections: branch, office. The "
                                        "client links to the service again as soon as it is back; then connect again.");
    // One channel carries the news and the other has to stay empty. A user with the window open
    // gets no balloon as well, and one with the window hidden gets no warning.
    EXPECT_EQ(prompts->shown, open ? QStringList{told} : QStringList{});
    EXPECT_EQ(prompts->balloons,
              open ? QStringList{} : QStringList{"The VPN service stopped; it ended these connections: branch, office"});
}

TEST_F(Connections, EditConfigurationOpensTheRowsFileInTheEditor)
{
    config(QStringLiteral("office.ovpn"), connectingScript(), QStringLiteral("pkcs12 key.p12"));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c && c->configButton);
    // The button shows its default action, so triggering that action takes the same path as a
    // press on the button.
    c->configButton->defaultAction()->trigger();
    ConfigEditorMainWindow* editor = w.tools()->configEditor();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->currentFile(), c->nativePath());
    // The extra line in the file names a pkcs12 container, which the editor reports as kind 2.
    EXPECT_EQ(editor->keyContainerKind(), 2);
    EXPECT_EQ(editor->windowModality(), Qt::ApplicationModal);
    // The editor is modal for the whole program, so it is hidden before the test ends and does not
    // block the windows of later tests.
    editor->hide();
}

// Reconnect restarts openvpn from the copy the service checked at Connect: after an edit the
// user is told that the edit waits for the next Connect.
TEST_F(Connections, ReconnectAfterAnEditSaysTheEditWaitsForConnect)
{
    const QString path = config(QStringLiteral("office.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    prompts->shown.clear();
    // The first reconnect runs on an unchanged file and sends SIGUSR1 without a word to the user.
    // It is the counterpart to the second one, which has to bring the notice.
    c->reconnectButton->click();
    EXPECT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGUSR1")); }));
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    // A comment line changes no option, but the file differs from the one used at Connect, and
    // this is enough for the notice.
    writeFile(path, readFile(path) + "# edited\n");
    c->reconnectButton->click();
    EXPECT_EQ(prompts->shown,
              QStringList{"info|The configuration \"office\" was changed after it was connected. \"Reconnect\" restarts "
                          "the connection as it was started; the changes apply at the next \"Connect\"."});
}

// The service's bounds set low. Its refusals reach the window once, in her language; nothing in
// the window answers them with another call, and the rows stay usable.
namespace {

// The controller, counting the calls a round of refusals would repeat.
class CountingTessaly : public Tessaly {
public:
    using Tessaly::Tessaly;
    // These overrides add to the count and then pass the call on, so the service behaves as usual.
    // Calls to other methods do not show in the count.
    qint64 create() override
    {
        ++calls;
        return Tessaly::create();
    }
    void connect(qint64 id) override
    {
        ++calls;
        Tessaly::connect(id);
    }
    void reinitialize(qint64 id) override
    {
        ++calls;
        Tessaly::reinitialize(id);
    }
    void uninitialize(qint64 id) override
    {
        ++calls;
        Tessaly::uninitialize(id);
    }
    int calls = 0;
};

class ServiceBounds : public WindowFixture {
protected:
    // The window's next service: `next` in place of the fixture's controller.
    CountingTessaly& serve(std::unique_ptr<CountingTessaly> next)
    {
        // The order keeps live objects behind live links: first the window that uses the service,
        // then the old controller's place in the host, then the controller itself. The new one
        // gets its connection setup before it is offered.
        window.reset();
        host.disableRemoting(controller.get());
        next->setConnectionSetup([](ManagementInterface& c) { c.setConnectBudget(5, 2000); });
        // The reference is taken before the move, after which `next` is empty. The object itself
        // stays where it is, owned by `controller`, so the reference holds until the next call of
        // serve().
        CountingTessaly& t = *next;
        controller = std::move(next);
        EXPECT_TRUE(host.enableRemoting(controller.get()));
        return t;
    }
    // `body` in English and in Ukrainian, given the text each language words the refusal in.
    void inEachLanguage(const char* english, const char* ukrainian, const std::function<void(const QString&)>& body)
    {
        // The body runs twice within one test, on the same folder and the same prompts. It has to
        // bring its own fresh service and put back any file it changes, or the second round starts
        // from what the first one left.
        for (const bool inUkrainian : {false, true}) {
            SCOPED_TRACE(inUkrainian ? "Ukrainian" : "English");
            std::optional<UkrainianInterface> translation;
            if (inUkrainian) {
                translation.emplace();
                ASSERT_TRUE(translation->loaded);
            }
            body(QString::fromUtf8(inUkrainian ? ukrainian : english));
        }
    }
    QStringList listed() const
    {
        QStringList names;
        for (const auto& c : window->configurations())
            names << c->baseName();
        // Sorting makes the comparison independent of the order in which the window keeps its
        // rows.
        names.sort();
        return names;
    }
    ::testing::AssertionResult connectsAndEnds(const QString& name)
    {
        // The row's one button both connects and disconnects, depending on its state, so each
        // click is followed by a wait. The result carries the reason for a failure, together with
        // the prompts shown, and the caller's EXPECT or ASSERT prints it.
        const ConfigurationStatePtr c = byName(name);
        if (!c)
            return ::testing::AssertionFailure() << name.toStdString() << " is not listed";
        c->connectButton->click();
        if (!waitUntil([&] { return c->state == ConfigurationState::Connected; }))
            return ::testing::AssertionFailure() << name.toStdString() << " did not connect: "
                                                 << prompts->shown.join('\n').toStdString();
        c->connectButton->click();
        if (!waitUntil([&] { return c->state == ConfigurationState::Idle; }))
            return ::testing::AssertionFailure() << name.toStdString() << " did not end";
        return ::testing::AssertionSuccess();
    }
};

} // namespace

TEST_F(ServiceBounds, MoreConfigurationsThanHerIdsAreToldOnceAndTheListedOnesConnect)
{
    for (const char* name : {"a", "b", "c", "d", "e"})
        config(QString::fromLatin1(name) + QStringLiteral(".ovpn"), connectingScript());
    inEachLanguage("The VPN service takes at most 3 configurations of one user: the others are not listed",
                   "Служба VPN приймає щонайбільше 3 конфігурацій одного користувача: решту не показано",
                   [&](const QString& text) {
        auto next = std::make_unique<CountingTessaly>(nullptr);
        next->setIdLimit(3);
        CountingTessaly& t = serve(std::move(next));
        // This counts refusals at their source. Together with the prompts it shows that a single
        // refusal went out and a single message was shown, and not several that the window merged.
        QSignalSpy errors(&t, &Tessaly::error);
        prompts->shown.clear();
        MainWindow& w = makeWindow();
        ASSERT_TRUE(w.startupChecks());
        // What a round of refusals would send comes well within this.
        waitUntil([] { return false; }, 500);
        const QString told = QStringLiteral("error|") + text;
        // Other kinds of prompt, such as a warning about TAP adapters, are left out of the
        // comparison.
        EXPECT_EQ(prompts->shown.filter(QStringLiteral("error|")), QStringList{told});
        EXPECT_EQ(listed(), (QStringList{"a", "b", "c"}));
        EXPECT_EQ(errors.size(), 1);
        // With a limit of 3, a, b and c get their ids and d is refused. The window stops asking
        // there, so e causes no call: 3 + 1 = 4.
        EXPECT_EQ(t.calls, 4) << "three ids and the refused one";

        // The folder changes: each reading of it asks once more, refused without a word (the
        // window reads it on its own signal and on the watcher's).
        config(QStringLiteral("f.ovpn"), connectingScript());
        emit w.configurationsChanged();
        waitUntil([] { return false; }, 300);
        // Four calls were made so far. One reading of the folder adds one, two readings add two,
        // hence 5 or 6; more would mean that a refusal had led to another attempt.
        EXPECT_GE(t.calls, 5);
        EXPECT_LE(t.calls, 6);

        // Her listed rows connect; the refusal is not told again, and nothing keeps calling.
        ASSERT_TRUE(connectsAndEnds(QStringLiteral("c")));
        waitUntil([] { return false; }, 300);
        // The count is taken once things are quiet and again half a second later. Equal values
        // show that no timer or reply keeps calling the service.
        const int settled = t.calls;
        waitUntil([] { return false; }, 500);
        EXPECT_EQ(t.calls, settled);
        EXPECT_EQ(prompts->shown.filter(QStringLiteral("error|")), QStringList{told});
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(listed(), (QStringList{"a", "b", "c"}));
        // The file added in this round is removed so that the round in the other language starts
        // from the same five configurations.
        QFile::remove(configDir() + QStringLiteral("/f.ovpn"));
    });
}

TEST_F(ServiceBounds, AStartBeyondHerRunningConnectionsIsToldOnceAndTheRowStaysUsable)
{
    config(QStringLiteral("a.ovpn"), connectingScript());
    config(QStringLiteral("b.ovpn"), connectingScript());
    inEachLanguage("At most 1 of your connections can run at a time: end one of them to start another",
                   "Одночасно можуть працювати щонайбільше 1 ваших з'єднань: завершіть одне з них, щоб розпочати інше",
                   [&](const QString& text) {
        auto next = std::make_unique<CountingTessaly>(nullptr);
        next->setConnectionLimit(1);
        CountingTessaly& t = serve(std::move(next));
        const ConfigurationStatePtr a = windowWithRow(QStringLiteral("a"));
        const ConfigurationStatePtr b = byName(QStringLiteral("b"));
        ASSERT_TRUE(a && b);
        a->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return a->state == ConfigurationState::Connected; }));
        // Counted from here, the calls made for the rows and for the first connection drop out.
        // What remains is what b's refused start costs.
        const int before = t.calls;
        QSignalSpy ended(&t, &Tessaly::disconnected);
        b->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return b->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }));
        // The extra wait leaves room for a second end or a second message, which the exact counts
        // below would then catch.
        waitUntil([] { return false; }, 300);
        // The refusal ends the attempt, and her window's stop after it tells no second end.
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended[0][0].toLongLong(), b->id);
        // The frame of the message goes through the same translation context as the window's own
        // text, so one expectation serves both languages. The refusal itself is passed in already
        // worded.
        const QString told = QCoreApplication::translate("MainWindow", "Connection \"%1\": %2")
                                 .arg(QStringLiteral("b"), text);
        EXPECT_EQ(prompts->shown, QStringList{QStringLiteral("error|") + told});
        EXPECT_EQ(t.calls - before, 2) << "its connect and the reinitialize after the refusal";
        EXPECT_EQ(a->state, ConfigurationState::Connected);

        // Ending a frees the single place, and b then connects from the row that was refused
        // before. This shows that the refusal left the row usable.
        a->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return a->state == ConfigurationState::Idle; }));
        prompts->shown.clear();
        EXPECT_TRUE(connectsAndEnds(QStringLiteral("b")));
        EXPECT_TRUE(prompts->shown.filter(QStringLiteral("error|")).isEmpty()) << prompts->shown.join('\n').toStdString();
    });
}

// Another client of hers starts and clears her ids in the service: the next use of a row is
// told once, and her rows take new ids and connect.
TEST_F(ServiceBounds, RowsWhoseIdsTheServiceForgotAreToldOnceAndTakeNewOnes)
{
    config(QStringLiteral("office.ovpn"), connectingScript());
    config(QStringLiteral("home.ovpn"), connectingScript());
    const ConfigurationStatePtr c = windowWithRow(QStringLiteral("office"));
    ASSERT_TRUE(c);
    const qint64 old = c->id;
    // The ids vanish on the service's side without the window being told, so its rows go on
    // holding ids that mean nothing any more. The click below is the first to notice.
    controller->uninitializeAll();
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return !prompts->shown.isEmpty(); }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(prompts->shown,
              QStringList{QStringLiteral("error|Connection \"office\": The VPN service no longer holds this connection "
                                         "(another client of yours may have started since); the list was read again: "
                                         "connect once more")});
    // The window has read its list again, so the row is fetched anew; the record held from before
    // still carries the old id.
    const ConfigurationStatePtr again = byName(QStringLiteral("office"));
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, old);
    EXPECT_EQ(again->state, ConfigurationState::Idle);
    // Both rows have new ids, not just the one that was clicked: the whole list was read again.
    EXPECT_EQ(controller->idCount(), 2u);
    prompts->shown.clear();
    EXPECT_TRUE(connectsAndEnds(QStringLiteral("office")));
    EXPECT_TRUE(connectsAndEnds(QStringLiteral("home")));
    EXPECT_TRUE(prompts->shown.filter(QStringLiteral("error|")).isEmpty()) << prompts->shown.join('\n').toStdString();
}

using KeptByName = WindowFixture;

// Each configuration's log list holds its own logs only: a name that ends another's
// ("office" in "branch-office") takes none of them.
TEST_F(KeptByName, EachLogListHoldsItsOwnLogsOnly)
{
    // Two kinds of overlap are covered: "office" ends "branch-office" after a dash, and "vpn" ends
    // "myvpn" with nothing in between. A filter that looks for the name anywhere in a log's name
    // would mix up both pairs.
    const QStringList files{"office.ovpn", "branch-office.ovpn", "vpn.ovpn", "myvpn.ovpn"};
    for (const QString& f : files)
        config(f, connectingScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    for (const QString& f : files) {
        const ConfigurationStatePtr c = byName(QFileInfo(f).baseName());
        ASSERT_TRUE(c) << f.toStdString();
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; })) << f.toStdString();
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; })) << f.toStdString();
    }
    const QStringList logs = QDir(logsDir()).entryList(QDir::Files);
    // One connection per configuration leaves one log each, so four files are expected before the
    // lists are compared.
    ASSERT_EQ(logs.size(), files.size()) << logs.join(' ').toStdString();
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        QStringList listed;
        // The window hands its log dialog to this hook, so the test can read what the list would
        // offer through the dialog's own filter model.
        w.tools()->runLogDialog = [&](QFileDialog& d) {
            auto* proxy = qobject_cast<LogFilterProxyModel*>(d.proxyModel());
            auto* source = proxy ? qobject_cast<QFileSystemModel*>(proxy->sourceModel()) : nullptr;
            if (!source)
                return false;
            const QModelIndex folder = source->index(logsDir());
            // QFileSystemModel reads a folder in the background, so its rows are awaited. Reading
            // at once could give an empty list that says nothing about the filter.
            waitUntil([&] { return source->rowCount(folder) == logs.size(); });
            // The folder's index is translated into the filter model's terms; its children there
            // are the logs that pass the filter.
            const QModelIndex shown = proxy->mapFromSource(folder);
            for (int row = 0; row < proxy->rowCount(shown); ++row)
                listed << proxy->index(row, 0, shown).data().toString();
            return false;
        };
        byName(QFileInfo(f).baseName())->logAction->trigger();
        // The expectation is anchored at the beginning and has the dot escaped. For "office.ovpn"
        // it takes names beginning with "office.ovpn-" and thus leaves "branch-office.ovpn-" out.
        EXPECT_EQ(listed, logs.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(f) + QLatin1Char('-'))));
        EXPECT_EQ(listed.size(), 1) << listed.join(' ').toStdString();
    }
}

// A start-up entry whose name holds a comma is kept whole in the settings file: read again it
// connects at start and shows ticked, among the others in the order of their names.
TEST_F(KeptByName, AStartupEntryWithACommaConnectsAndShowsTicked)
{
    const QString kyiv = QStringLiteral("Київ, офіс.ovpn");
    for (const QString& f : {kyiv, QStringLiteral("office.ovpn"), QStringLiteral("Альфа.ovpn"), QStringLiteral("zeta.ovpn")})
        config(f, connectingScript());
    ORXAppSettings* settings = ORXAppSettings::instance();
    // Through the settings file, as the next start reads it.
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, store.get());
    // Saved and loaded again, the entry has to come back as a list with one element. If the comma
    // were taken as a separator, it would return as two names, neither of which has a file.
    ASSERT_TRUE(storage.save({{QStringLiteral("StartupConfigs"), QStringList{kyiv}}}));
    QMap<QString, QVariant> read;
    ASSERT_TRUE(storage.load(read));
    settings->values()[QStringLiteral("StartupConfigs")] = read.value(QStringLiteral("StartupConfigs"));
    ASSERT_EQ(settings->startupConfigs(), QStringList{kyiv});

    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    w.autoConnect();
    const ConfigurationStatePtr c = byName(QStringLiteral("Київ, офіс"));
    ASSERT_TRUE(c);
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    // Office is not in the start-up list, so it must not have been started along with the other.
    EXPECT_EQ(byName(QStringLiteral("office"))->state, ConfigurationState::Idle);

    QStringList rows, ticked;
    // Handlers are registered before the dialogs exist, because opening a modal dialog blocks the
    // caller until it closes. The inner one is registered inside the outer one, just before the
    // click that opens the list.
    whenModalOpens<ORXAppSettingsDlg>([&](ORXAppSettingsDlg& d) {
        whenModalOpens<SelectConfigToConnectOnStratupDialog>([&](SelectConfigToConnectOnStratupDialog& s) {
            const auto* list = s.findChild<QListWidget*>();
            for (int i = 0; i < list->count(); ++i) {
                rows << list->item(i)->text();
                if (list->item(i)->checkState() == Qt::Checked)
                    ticked << list->item(i)->text();
            }
            // Both dialogs are left by reject(), so looking at the list changes no setting.
            s.reject();
        });
        d.findChild<QPushButton*>(QStringLiteral("m_SetConnectionsOnAppStartupButton"))->click();
        d.reject();
    });
    w.settingsClicked();
    EXPECT_EQ(ticked, QStringList{kyiv});
    // The expected order is worked out by a collator and not written down, since the order of
    // Cyrillic and Latin names depends on the locale. Numeric mode compares runs of digits as
    // numbers, which puts 2 before 10.
    QCollator order;
    order.setNumericMode(true);
    QStringList sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) { return order.compare(a, b) < 0; });
    EXPECT_EQ(rows, sorted);
    EXPECT_EQ(rows.size(), 4);
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    settings->values().remove(QStringLiteral("StartupConfigs"));
}

// A start-up entry whose file is away when she opens the start-up list (a drive not mounted
// yet) is not hers to drop: Cancel there and OK in Preferences keep it, OK with another row
// ticked keeps it too, and once the file is back it connects at the next start.
TEST_F(KeptByName, AStartupEntryWhoseFileIsAwayStaysThroughPreferences)
{
    const QString away = QStringLiteral("Філія, склад.ovpn");
    const QString awayPath = config(away, connectingScript());
    config(QStringLiteral("office.ovpn"), connectingScript());
    const QString parked = home.path(QStringLiteral("parked.ovpn"));
    // The file is moved out of the folder before the window is built, so the start-up entry names
    // a configuration for which there is no row.
    ASSERT_TRUE(QFile::rename(awayPath, parked));
    ORXAppSettings* settings = ORXAppSettings::instance();
    settings->values()[QStringLiteral("StartupConfigs")] = QStringList{away};

    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    ASSERT_FALSE(byName(QStringLiteral("Філія, склад")));
    // Opens Preferences, opens the start-up list from there, ticks every row and leaves the list
    // by OK or Cancel; Preferences itself is left by OK both times. It returns the rows the list
    // offered.
    auto preferences = [&](bool okInList) {
        QStringList rows;
        whenModalOpens<ORXAppSettingsDlg>([&](ORXAppSettingsDlg& d) {
            whenModalOpens<SelectConfigToConnectOnStratupDialog>([&](SelectConfigToConnectOnStratupDialog& s) {
                auto* list = s.findChild<QListWidget*>();
                for (int i = 0; i < list->count(); ++i) {
                    rows << list->item(i)->text();
                    // The rows are ticked before Cancel as well, so Cancel has something to
                    // discard: office must not turn up in the setting afterwards.
                    list->item(i)->setCheckState(Qt::Checked);
                }
                if (okInList)
                    s.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                else
                    s.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
            });
            // The click returns after the inner list has closed, so the OK of Preferences comes
            // second and saves what the list left behind.
            d.findChild<QPushButton*>(QStringLiteral("m_SetConnectionsOnAppStartupButton"))->click();
            d.findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
        });
        w.settingsClicked();
        return rows;
    };
    // The list offers office alone, since the other file is away. The setting still holds the
    // absent entry afterwards, although no row stood for it.
    EXPECT_EQ(preferences(false), QStringList{QStringLiteral("office.ovpn")});
    EXPECT_EQ(settings->startupConfigs(), QStringList{away});
    EXPECT_EQ(preferences(true), QStringList{QStringLiteral("office.ovpn")});
    // The absent entry is kept and the newly ticked one comes after it. Building the setting from
    // the visible rows alone would lose the first.
    EXPECT_EQ(settings->startupConfigs(), (QStringList{away, QStringLiteral("office.ovpn")}));

    // Through the settings file, as the next start reads it, with the file back.
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, store.get());
    ASSERT_TRUE(storage.save({{QStringLiteral("StartupConfigs"), settings->startupConfigs()}}));
    QMap<QString, QVariant> read;
    ASSERT_TRUE(storage.load(read));
    settings->values()[QStringLiteral("StartupConfigs")] = read.value(QStringLiteral("StartupConfigs"));
    // The file returns before the next window reads the folder, so this start finds a row for the
    // kept entry.
    ASSERT_TRUE(QFile::rename(parked, awayPath));
    window.reset();
    MainWindow& next = makeWindow();
    ASSERT_TRUE(next.startupChecks());
    next.autoConnect();
    const ConfigurationStatePtr back = byName(QStringLiteral("Філія, склад"));
    const ConfigurationStatePtr office = byName(QStringLiteral("office"));
    ASSERT_TRUE(back && office);
    // Both are awaited together because start-up connections are made one after another; the
    // second begins after the first is up.
    EXPECT_TRUE(waitUntil([&] {
        return back->state == ConfigurationState::Connected && office->state == ConfigurationState::Connected;
    }));
    for (const ConfigurationStatePtr& c : {back, office}) {
        c->connectButton->click();
        EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    }
    // The settings object outlives this test, so the start-up list is emptied for the tests that
    // follow.
    settings->values().remove(QStringLiteral("StartupConfigs"));
}

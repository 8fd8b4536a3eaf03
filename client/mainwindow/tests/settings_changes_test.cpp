/*
 * Drives the window's answer to changed application settings. A test writes configuration files,
 * opens the window, puts new values into the shared ORXAppSettings map and then names the changed
 * keys to processAppSettingChanges. The results are read from outside: the rows, the recorded
 * prompts, the desktop's autostart file, and the arguments of the connections the controller
 * holds. Signal spies are attached after the first connects, so they count restarts alone. The
 * last test leaves settings changes aside and checks the stored adapter records around start-up.
 */
#include "window_fixture.h"

#include "xdg_desktop.h"

#include <QSettings>
#include <QSignalSpy>

using namespace windowtest;

using SettingsChanges = WindowFixture;

namespace {

// Connects the configuration and waits until it is.
void connectAndWait(MainWindow& w, const ConfigurationStatePtr& c)
{
    // The state is polled rather than read once, as the connection may still be on its way when
    // the call returns. A fatal failure here returns from this helper, not from the test that
    // called it.
    w.connectConfiguration(c->id, c->nativePath());
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
}

// Counts the entries that contain configName anywhere, so a full path counts too: two starts that
// each pass .../tcp.ovpn once give 2.
int starts(const QStringList& argv, const QString& configName)
{
    return int(argv.filter(configName).size());
}

} // namespace

TEST_F(SettingsChanges, ANewConfigurationFolderReplacesTheRows)
{
    config(QStringLiteral("old.ovpn"), {});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const QString other = home.path(QStringLiteral("other"));
    QDir().mkpath(other);
    writeFile(other + QStringLiteral("/new.ovpn"), "pkcs11-id 'x'\n");
    ORXAppSettings::instance()->values()[QStringLiteral("ConfigPath")] = other;
    w.processAppSettingChanges({QStringLiteral("ConfigPath")});
    // Exactly one row shows that old.ovpn's was dropped and not merely joined by the new one.
    ASSERT_EQ(w.configurations().size(), 1);
    EXPECT_EQ(w.configurations().first()->baseName(), QStringLiteral("new"));
    EXPECT_NE(w.configurations().first()->connectButton, nullptr);
}

TEST_F(SettingsChanges, StartWithTheSessionIsAnAutostartEntry)
{
    MainWindow& w = makeWindow();
    auto& v = ORXAppSettings::instance()->values();
    v[QStringLiteral("IsAutorun")] = true;
    w.processAppSettingChanges({QStringLiteral("IsAutorun")});
    // The same change applied again must rewrite the entry, not add to it, which the single Exec=
    // below proves.
    w.processAppSettingChanges({QStringLiteral("IsAutorun")});
    ASSERT_TRUE(xdg::isAutostartEnabled(QStringLiteral("orvanevpn")));
    const QByteArray entry = readFile(xdg::autostartFile(QStringLiteral("orvanevpn")));
    EXPECT_TRUE(entry.contains(QCoreApplication::applicationFilePath().toUtf8())) << entry.constData();
    EXPECT_EQ(entry.count("Exec="), 1);
    v[QStringLiteral("IsAutorun")] = false;
    w.processAppSettingChanges({QStringLiteral("IsAutorun")});
    // Looks for the file itself: switching off has to delete it, and an entry kept but marked
    // disabled would fail here.
    EXPECT_FALSE(QFileInfo::exists(xdg::autostartFile(QStringLiteral("orvanevpn"))));
}

TEST_F(SettingsChanges, IncompleteProxySettingsAreSwitchedOff)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    auto& v = ORXAppSettings::instance()->values();
    v[QStringLiteral("UseProxy")] = true;
    v[QStringLiteral("UseSystemProxy")] = false;
    // With the system proxy off, a server and a port are both needed; the port alone, 3128, leaves
    // the settings incomplete.
    v[QStringLiteral("ProxyServer")] = QString();
    v[QStringLiteral("ProxyPort")] = 3128;
    EXPECT_FALSE(w.proxySettingsUsable());
    prompts->shown.clear();
    // Two changed keys still give one message, and the window writes UseProxy back to false in the
    // shared map that v refers to.
    w.processAppSettingChanges({QStringLiteral("UseProxy"), QStringLiteral("ProxyServer")});
    EXPECT_FALSE(v.value(QStringLiteral("UseProxy")).toBool());
    EXPECT_EQ(prompts->shown, QStringList{"error|Use system proxy or fill proxy settings - server and port"});
}

TEST_F(SettingsChanges, ProxyOnRestartsOnlyConnectedTcpConfigurationsOnce)
{
    config(QStringLiteral("tcp.ovpn"), connectingScript(), QStringLiteral("proto tcp-client"));
    config(QStringLiteral("udp.ovpn"), connectingScript(), QStringLiteral("proto udp"));
    // Right by protocol but not connected, so it must stay idle; udp.ovpn is the opposite case,
    // connected but with a protocol the proxy setting leaves alone.
    config(QStringLiteral("idle.ovpn"), connectingScript(), QStringLiteral("proto tcp"));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr tcp = byName(QStringLiteral("tcp"));
    const ConfigurationStatePtr udp = byName(QStringLiteral("udp"));
    connectAndWait(w, tcp);
    connectAndWait(w, udp);

    auto& v = ORXAppSettings::instance()->values();
    v[QStringLiteral("UseProxy")] = true;
    v[QStringLiteral("ProxyServer")] = QStringLiteral("127.0.0.1");
    v[QStringLiteral("ProxyPort")] = 3128;
    QSignalSpy connected(&w, &MainWindow::connectedWithConfig);
    w.processAppSettingChanges({QStringLiteral("UseProxy")});
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 1; }));
    // The wait above ends at the first reconnection; this pause gives a second, unwanted one time
    // to show before the count is checked.
    QTest::qWait(300);
    EXPECT_EQ(connected.size(), 1);
    EXPECT_EQ(tcp->state, ConfigurationState::Connected);
    EXPECT_EQ(udp->state, ConfigurationState::Connected);
    EXPECT_TRUE(controller->connection(tcp->id)->arguments().contains(QStringLiteral("--http-proxy")));
    EXPECT_FALSE(controller->connection(udp->id)->arguments().contains(QStringLiteral("--http-proxy")));
    EXPECT_EQ(byName(QStringLiteral("idle"))->state, ConfigurationState::Idle);
    // The file gathers arguments across starts, so it also reveals a restart that the signal count
    // could miss.
    const QStringList argv = QString::fromUtf8(readFile(configDir() + QStringLiteral("/argv.txt"))).split('\n');
    EXPECT_EQ(starts(argv, QStringLiteral("tcp.ovpn")), 2); // the first start and one restart
    EXPECT_EQ(starts(argv, QStringLiteral("udp.ovpn")), 1);

    // Proxy off again: only the configuration that went through the proxy restarts.
    v[QStringLiteral("UseProxy")] = false;
    // Without this the count would still be 1 from the first restart and the wait below would pass
    // at once.
    connected.clear();
    w.processAppSettingChanges({QStringLiteral("UseProxy")});
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 1; }));
    EXPECT_FALSE(controller->connection(tcp->id)->arguments().contains(QStringLiteral("--http-proxy")));
}

TEST_F(SettingsChanges, GatewayRedirectionRestartsEveryConnectedConfiguration)
{
    config(QStringLiteral("a.ovpn"), connectingScript());
    config(QStringLiteral("b.ovpn"), connectingScript());
    config(QStringLiteral("c.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    connectAndWait(w, byName(QStringLiteral("a")));
    connectAndWait(w, byName(QStringLiteral("b")));
    ORXAppSettings::instance()->values()[QStringLiteral("RedirectGateway")] = true;
    QSignalSpy connected(&w, &MainWindow::connectedWithConfig);
    w.processAppSettingChanges({QStringLiteral("RedirectGateway")});
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 2; }));
    for (const char* name : {"a", "b"}) {
        const ConfigurationStatePtr c = byName(QString::fromLatin1(name));
        EXPECT_EQ(c->state, ConfigurationState::Connected) << name;
        EXPECT_TRUE(controller->connection(c->id)->arguments().contains(QStringLiteral("--redirect-gateway"))) << name;
    }
    EXPECT_EQ(byName(QStringLiteral("c"))->state, ConfigurationState::Idle);
}

// The client keeps no key password of a running connection (the answer is wiped once sent), so
// a restart for a settings change asks again unless the user had it remembered.
TEST_F(SettingsChanges, ARestartAsksForTheKeyPasswordOnlyWhenItIsNotRemembered)
{
    // The password is s3cr\et; openvpn's management protocol escapes a backslash inside quotes, so
    // the script expects s3cr\\et, which takes four backslashes in this literal.
    const QStringList keyPassword{"send >PASSWORD:w Need 'Private Key' password",
                                  "expect password 'Private Key' \"s3cr\\\\et\""};
    config(QStringLiteral("asked.ovpn"), connectingScript(keyPassword));
    const QString kept = config(QStringLiteral("kept.ovpn"), connectingScript(keyPassword));
    store->entries[QDir::toNativeSeparators(kept)] = QStringLiteral("s3cr\\et");
    prompts->onContainer = [](ContainerChoice& choice) {
        // savePassword is left as it came, so the answer serves one connection and the restart has
        // to ask again.
        choice.password = QStringLiteral("s3cr\\et");
        return true;
    };
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    connectAndWait(w, byName(QStringLiteral("asked")));
    connectAndWait(w, byName(QStringLiteral("kept")));
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].connectionName, QStringLiteral("asked"));

    ORXAppSettings::instance()->values()[QStringLiteral("RedirectGateway")] = true;
    QSignalSpy connected(&w, &MainWindow::connectedWithConfig);
    w.processAppSettingChanges({QStringLiteral("RedirectGateway")});
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 2; }));
    ASSERT_EQ(prompts->requests.size(), 2);
    EXPECT_EQ(prompts->requests[1].connectionName, QStringLiteral("asked"));
    EXPECT_EQ(store->entries.value(QDir::toNativeSeparators(kept)), QStringLiteral("s3cr\\et"));
}

TEST_F(SettingsChanges, TapAdapterRecordsFollowTheConfigurations)
{
    config(QStringLiteral("kept.ovpn"), {});
    {
        QSettings store;
        store.beginGroup(QStringLiteral("Configs"));
        // An empty key removes everything in the current group, so the two records below are the
        // only ones. The block then ends store, which writes them out before the window reads
        // them.
        store.remove(QString());
        store.setValue(tapAdapterKey(QStringLiteral("kept")), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        // No configuration has this name, so the record must be gone after start-up.
        store.setValue(tapAdapterKey(QStringLiteral("gone")), QStringLiteral("{66666666-2222-3333-4444-555555555555}"));
    }
    MainWindow& w = makeWindow();
    EXPECT_TRUE(w.tapAdaptersInstalled());
    ASSERT_TRUE(w.startupChecks());
    QSettings store;
    store.beginGroup(QStringLiteral("Configs"));
    // Earlier builds kept it under the base name: it is now the file's, the same adapter.
    EXPECT_EQ(store.childKeys(), QStringList{tapAdapterKey(QStringLiteral("kept.ovpn"))});
    EXPECT_EQ(store.value(tapAdapterKey(QStringLiteral("kept.ovpn"))).toString(),
              QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(prompts->shown.contains(QStringLiteral("warning|TAP adapter(s) not installed")));
}

// Our TAP control tool for real, inside a private network namespace: the service's driver
// creates an adapter (a persistent TAP device whose id is kept in a root-only folder), lists
// and removes it; failures print what the driver looks for.
#include "netns.h"
#include "real_openvpn.h"
#include "service_paths.h"
#include "config_check.h"
#include "tap_driver.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// The tool keeps the adapters' ids in a folder of this test's own.
class IdFolder {
public:
    IdFolder() : m_path(m_dir.filePath(QStringLiteral("ids"))) { qputenv("ORVANE_TAP_MAP", QFile::encodeName(m_path)); }
    ~IdFolder() { qunsetenv("ORVANE_TAP_MAP"); }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

QByteArray links()
{
    QByteArray out;
    realvpn::run(QStringLiteral("ip"), {"-o", "link", "show"}, &out);
    return out;
}

} // namespace

TEST(TapTool, CreatesListsAndDeletesAdaptersInAPrivateNamespace)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testApp();
    netns::Namespace ns(QStringLiteral("tap"));
    ASSERT_TRUE(ns.ok());
    const IdFolder ids;
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());
    // The driver finds the tool where the build puts it beside the service program.
    servicepaths::setProgramDir(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).path());
    ASSERT_EQ(TapDriver::tapctlPath(), QFileInfo(QStringLiteral(ORVANE_TAPCTL)).absoluteFilePath());

    const QString first = TapDriver::instance()->createAdapter();
    const QString second = TapDriver::instance()->createAdapter();
    ASSERT_TRUE(TapDriver::isAdapterId(first)) << first.toStdString();
    ASSERT_TRUE(TapDriver::isAdapterId(second));
    EXPECT_NE(first, second);
    // The ids are nowhere another user could read them: not on the interfaces, only in the
    // root-only folder.
    const QByteArray shown = links();
    EXPECT_FALSE(shown.contains(first.toUtf8()) || shown.contains(second.toUtf8()) || shown.contains("alias"))
        << shown.constData();
    EXPECT_TRUE(shown.contains("otap0") && shown.contains("otap1"));
    EXPECT_EQ(modeOf(ids.path()), mode_t(0700));
    EXPECT_EQ(modeOf(ids.path() + QLatin1Char('/') + first), mode_t(0600));
    QByteArray listed;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list"}, &listed), 0);
    EXPECT_TRUE(listed.contains(first.toUtf8() + "\totap0")) << listed.constData();

    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(first));
    EXPECT_FALSE(links().contains("otap0"));
    EXPECT_FALSE(QFile::exists(ids.path() + QLatin1Char('/') + first));
    EXPECT_TRUE(links().contains("otap1"));
    // Gone already: the tool says so and the driver reports the failure.
    EXPECT_FALSE(TapDriver::instance()->deleteAdapter(first));
    QByteArray out;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"delete", first}, &out), 1);
    EXPECT_TRUE(out.startsWith("Deleting adapter " + first.toUtf8() + " failed")) << out.constData();
    // Only the TAP-Windows hardware id is known; nothing starting with "{" is printed.
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"create", "--hwid", "wintun"}, &out), 1);
    EXPECT_FALSE(out.startsWith('{'));
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"delete", "otap1"}, &out), 1);
    EXPECT_TRUE(links().contains("otap1"));

    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(second));
    EXPECT_FALSE(links().contains("otap"));

    // An adapter of an earlier version, its id the interface's alias, is still found, and its id
    // moves to the folder.
    const QString old = QStringLiteral("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}");
    ASSERT_EQ(realvpn::run(QStringLiteral("ip"), {"tuntap", "add", "dev", "otap7", "mode", "tap"}), 0);
    ASSERT_EQ(realvpn::run(QStringLiteral("ip"), {"link", "set", "dev", "otap7", "alias", old}), 0);
    listed.clear();
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list"}, &listed), 0);
    EXPECT_TRUE(listed.contains(old.toUtf8() + "\totap7")) << listed.constData();
    EXPECT_FALSE(links().contains(old.toUtf8())) << links().constData();
    EXPECT_EQ(modeOf(ids.path() + QLatin1Char('/') + old), mode_t(0600));
    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(old));
    EXPECT_FALSE(links().contains("otap7"));
    servicepaths::setProgramDir(QString());
}

// An ordinary user's adapters are theirs: a limited number, listed, removed and used by them
// (and root) only.
TEST(TapTool, AdaptersBelongToTheUserWhoMadeThem)
{
    if (const QString why = netns::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    testApp();
    netns::Namespace ns(QStringLiteral("tapown"));
    ASSERT_TRUE(ns.ok());
    const IdFolder ids;
    netns::Enter inside(ns);
    ASSERT_TRUE(inside.ok());
    servicepaths::setProgramDir(QFileInfo(QStringLiteral(ORVANE_SERVICE_PROGRAM)).path());
    const uid_t alice = 65534, bob = 65533;
    QStringList own;
    for (int i = 0; i < TapDriver::kAdaptersPerUser; ++i)
        own << TapDriver::instance()->createAdapter(alice);
    for (const QString& id : own)
        ASSERT_TRUE(TapDriver::isAdapterId(id)) << id.toStdString();
    EXPECT_TRUE(TapDriver::instance()->createAdapter(alice).isEmpty());
    const QString bobs = TapDriver::instance()->createAdapter(bob);
    ASSERT_TRUE(TapDriver::isAdapterId(bobs));
    QByteArray listed;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list", "--owner", QString::number(bob)}, &listed), 0);
    EXPECT_EQ(listed.count('\n'), 1) << listed.constData();
    EXPECT_TRUE(listed.startsWith(bobs.toUtf8()));

    EXPECT_FALSE(TapDriver::instance()->deleteAdapter(own[0], bob));
    EXPECT_TRUE(QFile::exists(ids.path() + QLatin1Char('/') + own[0]));
    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(own[0], alice));
    EXPECT_FALSE(TapDriver::instance()->deleteAdapter(own[0], alice));
    // Room for one again.
    own[0] = TapDriver::instance()->createAdapter(alice);
    EXPECT_TRUE(TapDriver::isAdapterId(own[0]));
    // Root removes any.
    for (const QString& id : own + QStringList{bobs})
        EXPECT_TRUE(TapDriver::instance()->deleteAdapter(id, 0)) << id.toStdString();
    EXPECT_FALSE(links().contains("otap"));
    servicepaths::setProgramDir(QString());
}

// A user's configuration may not name another user's TAP device.
TEST(TapTool, ConfigurationsNameOnlyTheUsersOwnDevices)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a TAP device";
    const QString name = QStringLiteral("orvt%1").arg(::getpid() % 100000);
    QByteArray out;
    if (realvpn::run(QStringLiteral("ip"), {"tuntap", "add", "dev", name, "mode", "tap", "user", "65533"}, &out) != 0)
        GTEST_SKIP() << "cannot make a TAP device here: " << out.constData();
    EXPECT_TRUE(deviceOfUser(name, 65533));
    EXPECT_FALSE(deviceOfUser(name, 65534));
    EXPECT_TRUE(deviceOfUser(QStringLiteral("lo"), 65534));
    EXPECT_TRUE(deviceOfUser(QStringLiteral("tap"), 65534));
    realvpn::run(QStringLiteral("ip"), {"tuntap", "del", "dev", name, "mode", "tap"});
}

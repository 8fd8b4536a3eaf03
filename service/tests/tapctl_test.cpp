// Our TAP control tool for real, inside a private network namespace: the service's driver
// creates an adapter (a persistent TAP device whose alias is the printed id), lists and
// removes it; failures print what the driver looks for.
#include "netns.h"
#include "real_openvpn.h"
#include "service_paths.h"
#include "tap_driver.h"

#include <QFileInfo>

namespace {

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
    const QByteArray shown = links();
    EXPECT_TRUE(shown.contains("alias " + first.toUtf8())) << shown.constData();
    EXPECT_TRUE(shown.contains("otap0") && shown.contains("otap1"));
    QByteArray listed;
    EXPECT_EQ(realvpn::run(QStringLiteral(ORVANE_TAPCTL), {"list"}, &listed), 0);
    EXPECT_TRUE(listed.contains(first.toUtf8() + "\totap0")) << listed.constData();

    EXPECT_TRUE(TapDriver::instance()->deleteAdapter(first));
    EXPECT_FALSE(links().contains(first.toUtf8()));
    EXPECT_TRUE(links().contains(second.toUtf8()));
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
    servicepaths::setProgramDir(QString());
}

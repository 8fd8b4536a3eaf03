#include "xdg_desktop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class XdgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toUtf8());
    }
    QTemporaryDir m_home;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(XdgTest, MimePackageDeclaresTypeAndGlobs)
{
    xdg::MimeType mime{QStringLiteral("orvanevpn"), QStringLiteral("application/x-orvanevpn-config"),
                       QStringLiteral("OrvaneVPNClient"), QStringLiteral("orvanevpn"),
                       {QStringLiteral("*.tessaly"), QStringLiteral("*.orvn")}};
    QString error;
    ASSERT_TRUE(xdg::writeMimePackage(mime, &error, false)) << qPrintable(error);
    const QString file = xdg::mimePackageFile(QStringLiteral("orvanevpn"));
    EXPECT_TRUE(file.startsWith(m_home.path() + QStringLiteral("/data/mime/packages/")));

    QXmlStreamReader r(readAll(file));
    QStringList globs;
    QString type, icon;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == QLatin1String("mime-type"))
            type = r.attributes().value(QLatin1String("type")).toString();
        else if (r.name() == QLatin1String("glob"))
            globs << r.attributes().value(QLatin1String("pattern")).toString();
        else if (r.name() == QLatin1String("icon"))
            icon = r.attributes().value(QLatin1String("name")).toString();
    }
    ASSERT_FALSE(r.hasError()) << qPrintable(r.errorString());
    EXPECT_EQ(type, QStringLiteral("application/x-orvanevpn-config"));
    EXPECT_EQ(icon, QStringLiteral("orvanevpn"));
    EXPECT_EQ(globs, (QStringList{QStringLiteral("*.tessaly"), QStringLiteral("*.orvn")}));
    // Rewriting is idempotent.
    ASSERT_TRUE(xdg::writeMimePackage(mime, &error, false));
}

// The database update is this process's child: once waited for, it has done its work (the
// stand-in takes its time first), so nothing of it writes on after its caller.
TEST_F(XdgTest, TheMimeDatabaseUpdateIsWaitedFor)
{
    const QString bin = m_home.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile tool(bin + QStringLiteral("/update-mime-database"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\nsleep 0.5\necho \"$1\" > \"$1/updated\"\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    xdg::MimeType mime{QStringLiteral("orvanevpn"), QStringLiteral("application/x-orvanevpn-config"),
                       QStringLiteral("OrvaneVPNClient"), QString(), {QStringLiteral("*.orvn")}};
    QString error;
    EXPECT_TRUE(xdg::writeMimePackage(mime, &error)) << qPrintable(error);
    EXPECT_TRUE(xdg::waitForMimeDatabaseUpdate(60000));
    qputenv("PATH", path);
    const QString mimeDir = m_home.filePath(QStringLiteral("data/mime"));
    EXPECT_EQ(readAll(mimeDir + QStringLiteral("/updated")), QFile::encodeName(mimeDir) + '\n');
    EXPECT_TRUE(xdg::waitForMimeDatabaseUpdate(0)); // nothing left to wait for
}

TEST_F(XdgTest, AutostartEntryIsWrittenQuotedAndRemoved)
{
    xdg::AutostartEntry e{QStringLiteral("orvanevpn"), QStringLiteral("Orvane VPN"),
                          QStringLiteral("/opt/orvane vpn/orvanevpn"), {QStringLiteral("--x=$HOME%")}};
    EXPECT_FALSE(xdg::isAutostartEnabled(e.entry));
    ASSERT_TRUE(xdg::setAutostart(e, true));
    EXPECT_TRUE(xdg::isAutostartEnabled(e.entry));
    const QByteArray text = readAll(xdg::autostartFile(e.entry));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/orvane vpn/orvanevpn\" \"--x=\\$HOME%%\"\n")) << text.constData();
    ASSERT_TRUE(xdg::setAutostart(e, false));
    EXPECT_FALSE(xdg::isAutostartEnabled(e.entry));
    // Disabling twice is fine.
    EXPECT_TRUE(xdg::setAutostart(e, false));
}

TEST_F(XdgTest, LineBreakInEntryIsRefused)
{
    xdg::AutostartEntry e{QStringLiteral("bad"), QStringLiteral("x"), QStringLiteral("/bin/x\nExec=/bin/evil"), {}};
    QString error;
    EXPECT_FALSE(xdg::setAutostart(e, true, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(xdg::isAutostartEnabled(QStringLiteral("bad")));
}

} // namespace

#include "xdg_desktop.h"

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

/*
 * Exercises the settings at two levels: the generic load and save over a storage double, and the
 * application settings over real XML files in an isolated home. An AppSettingsTest case prepares
 * the file or the installer variable before it calls make(), because the new object already shows
 * the stored values and default folders without a load() from the test. Changes made through
 * values() reach the disk with save(), and a second object from make() reads them back. The last
 * test leaves this path and goes through the process-wide instance() with a default credential
 * store.
 */
#include "orxappsettings.h"
#include "test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

namespace {

using Map = QMap<QString, QVariant>;

// A storage that hands out a fixed map, or fails.
class FakeStorage : public QObject, public IORXVariantMapStorage {
public:
    QObject* connectionObject() override { return this; }
    // Does nothing, so a refused load or save shows only in its return value.
    void eventAppeared(EventDataContainer) override {}
    bool load(Map& map) override
    {
        if (failLoad)
            return false;
        // Merges into the caller's map instead of replacing it: names that `content` lacks stay as
        // they were, which is how "Mine" survives the second load below.
        for (auto it = content.cbegin(); it != content.cend(); ++it)
            map.insert(it.key(), it.value());
        return true;
    }
    bool save(const Map& map) override
    {
        // The map is taken over even when failSave is set; only the result reports the failure.
        content = map;
        return !failSave;
    }
    Map content;
    bool failLoad = false;
    bool failSave = false;
};

TEST(ORXSettingsTest, LoadAnnouncesEveryNameAndKeepsOldEntries)
{
    FakeStorage storage;
    ORXSettings settings(&storage);
    // The spy is attached before the first load, so that load is counted as well.
    QSignalSpy changed(&settings, &ORXSettings::valuesChanged);

    ASSERT_TRUE(settings.load());
    ASSERT_EQ(changed.size(), 1);
    // An empty storage is still announced, with an empty list. takeFirst() also empties the spy,
    // so later size checks start again from zero.
    EXPECT_EQ(changed.takeFirst().front().toStringList(), QStringList());

    // Inserting through values() emits nothing: an extra signal here would be the one taken after
    // the next load, and the count of 0 further down would fail.
    settings.values().insert(QStringLiteral("Mine"), 1);
    storage.content = {{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("A"), QStringLiteral("1")}};
    ASSERT_TRUE(settings.load());
    // The signal carries the names of the whole merged map, not just the two loaded ones. They
    // come in key order, where upper case sorts before lower case: A, Mine, b.
    EXPECT_EQ(changed.takeFirst().front().toStringList(),
              (QStringList{QStringLiteral("A"), QStringLiteral("Mine"), QStringLiteral("b")}));

    storage.failLoad = true;
    EXPECT_FALSE(settings.load());
    EXPECT_EQ(changed.size(), 0);
    // The three entries from the load before are still there, since a failed load neither clears
    // nor announces anything.
    EXPECT_EQ(settings.values().size(), 3);

    storage.failSave = true;
    EXPECT_FALSE(settings.save());
}

// The home is a member, so the environment points into it before a test body runs, and settings
// objects held as locals in the body are gone before it is removed.
class AppSettingsTest : public ::testing::Test {
protected:
    // The credential store stays with the fixture. Objects made one after another in a test share
    // it, so a password saved by the first can be read by the second.
    std::unique_ptr<ORXAppSettings> make() { return std::make_unique<ORXAppSettings>(nullptr, &m_store); }
    QString file() const { return m_home.perUserDataDir() + QStringLiteral("/application.config"); }
    void writeConfig(const QByteArray& body)
    {
        // A fatal failure in a helper ends only the helper, not the calling test. The body is
        // pasted in unchanged, so callers must pass well-formed XML.
        ASSERT_TRUE(writeFile(file(), "<?xml version=\"1.0\"?><application version=\"1.0\">" + body + "</application>"));
    }
    IsolatedHome m_home;
    MemoryCredentialStore m_store;
};

TEST_F(AppSettingsTest, FirstStartFillsDefaultFolders)
{
    auto s = make();
    const QString base = m_home.perUserDataDir();
    EXPECT_EQ(s->configPath(), base + QStringLiteral("/Configs"));
    EXPECT_EQ(s->logsPath(), base + QStringLiteral("/Logs"));
    EXPECT_EQ(s->crashPath(), base + QStringLiteral("/Crashes"));
    EXPECT_EQ(s->clientLogDirPath(), base);
    for (const char* sub : {"Configs", "Logs", "Crashes"})
        EXPECT_TRUE(QDir(base).exists(QLatin1String(sub))) << sub;
    // Nothing is saved by itself; the next save writes the folders.
    EXPECT_FALSE(QFile::exists(file()));
    ASSERT_TRUE(s->save());
    // The path is compared without XML escaping, which holds as long as the temporary folder's
    // name has no markup characters.
    EXPECT_TRUE(readFile(file()).contains("<ClientLogDirPath>" + base.toUtf8() + "</ClientLogDirPath>"));
}

TEST_F(AppSettingsTest, StoredFoldersAreKeptAndInstallerHintIsDropped)
{
    // The three folders given are enough to keep the stored set. ClientLogDirPath is left out, and
    // its absence does not trigger the default folders as the missing CrashPath does in the next
    // test.
    writeConfig("<ConfigPath>/c</ConfigPath><LogsPath>/l</LogsPath><CrashPath>/k</CrashPath>");
    // Has to be set before make(): building the object uses the hint to find the file and then
    // removes it from the environment.
    qputenv("OrvaneInstallerConfigsPath", (m_home.commonDir() + QStringLiteral("/Configs")).toUtf8());
    // The hint named the common folder, so that is where the file is looked for.
    writeFile(m_home.commonDir() + QStringLiteral("/application.config"),
              readFile(file()));
    auto s = make();
    EXPECT_EQ(s->configPath(), QStringLiteral("/c"));
    EXPECT_EQ(s->logsPath(), QStringLiteral("/l"));
    EXPECT_EQ(s->crashPath(), QStringLiteral("/k"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("OrvaneInstallerConfigsPath"));
    // No ClientLogDirPath stored: the fallback, which is not stored.
    EXPECT_EQ(s->clientLogDirPath(), m_home.commonDir() + QStringLiteral("/"));
    EXPECT_TRUE(s->values().value(QStringLiteral("ClientLogDirPath")).toString().isEmpty());
}

TEST_F(AppSettingsTest, OneEmptyFolderReplacesAllFour)
{
    // CrashPath is the missing one, yet the stored /c and /x are given up too, so the folders
    // never end up as a mix of stored and default places.
    writeConfig("<ConfigPath>/c</ConfigPath><LogsPath>/l</LogsPath><ClientLogDirPath>/x</ClientLogDirPath>");
    auto s = make();
    const QString base = m_home.perUserDataDir();
    EXPECT_EQ(s->configPath(), base + QStringLiteral("/Configs"));
    EXPECT_EQ(s->clientLogDirPath(), base);
}

TEST_F(AppSettingsTest, InstallerHintChoosesCommonFoldersOnFirstStart)
{
    // The hint names the Configs folder itself; its parent becomes the base, so Crashes is created
    // beside it.
    qputenv("OrvaneInstallerConfigsPath", (m_home.commonDir() + QStringLiteral("/Configs")).toUtf8());
    auto s = make();
    EXPECT_EQ(s->configPath(), m_home.commonDir() + QStringLiteral("/Configs"));
    EXPECT_TRUE(QDir(m_home.commonDir()).exists(QStringLiteral("Crashes")));
    qunsetenv("OrvaneInstallerConfigsPath");
}

TEST_F(AppSettingsTest, EverySettingSurvivesSaveAndLoad)
{
    const Map all{
        {QStringLiteral("ArchivingDaysInterval"), 3},
        {QStringLiteral("AutoArchivingLogs"), true},
        {QStringLiteral("CertDaysExpire"), 14},
        {QStringLiteral("CheckForUpdatesAtStartup"), true},
        {QStringLiteral("ClientLogDirPath"), QStringLiteral("/var/log/me")},
        {QStringLiteral("ConfigPath"), QStringLiteral("/cfg")},
        {QStringLiteral("ConnectionTimeout"), 10},
        {QStringLiteral("CrashPath"), QStringLiteral("/crash")},
        {QStringLiteral("Debug"), true},
        {QStringLiteral("IsAutorun"), true},
        {QStringLiteral("Language"), QStringLiteral("Українська")},
        {QStringLiteral("LogsPath"), QStringLiteral("/logs")},
        {QStringLiteral("MinimizeToTray"), true},
        {QStringLiteral("NotFirstRun"), true},
        {QStringLiteral("ProxyPassword"), QStringLiteral("p&<ss>")},
        {QStringLiteral("ProxyPort"), 3128},
        {QStringLiteral("ProxyServer"), QStringLiteral("proxy.local")},
        {QStringLiteral("ProxyUser"), QStringLiteral("user")},
        {QStringLiteral("RedirectGateway"), true},
        {QStringLiteral("SelfOCSPCheck"), true},
        {QStringLiteral("StartupConfigs"), QStringList{QStringLiteral("office"), QStringLiteral("home")}},
        {QStringLiteral("StatusRemember"), true},
        {QStringLiteral("UpdateServer"), QStringLiteral("https://u.example/v.xml")},
        {QStringLiteral("UseDNS"), true},
        {QStringLiteral("UseProxy"), true},
        {QStringLiteral("UseSystemProxy"), true},
        {QStringLiteral("quarnUrl"), QStringLiteral("https://q.example/")},
    };
    // A name listed twice would collapse into one map entry, giving 26 here instead of a setting
    // that silently goes unchecked.
    ASSERT_EQ(all.size(), 27);
    {
        // The block destroys the writing object before the reading one is made, so what is
        // compared below came from the file and the credential store.
        auto s = make();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            s->values()[it.key()] = it.value();
        ASSERT_TRUE(s->save());
    }
    // "p&" matches the password both as typed and in XML-escaped form, where it would start with
    // "p&amp;". Neither may be in the file.
    EXPECT_FALSE(readFile(file()).contains("p&"));
    auto s = make();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QVariant loaded = s->values().value(it.key());
        // Loaded values are text; read through the conversion of the stored kind.
        switch (it.value().typeId()) {
        case QMetaType::Bool: EXPECT_EQ(loaded.toBool(), it.value().toBool()) << qPrintable(it.key()); break;
        case QMetaType::Int: EXPECT_EQ(loaded.toInt(), it.value().toInt()) << qPrintable(it.key()); break;
        // A plain text converts to a list of one item, so the two names also show that the value
        // came back as a list.
        case QMetaType::QStringList:
            EXPECT_EQ(loaded.toStringList(), it.value().toStringList()) << qPrintable(it.key());
            break;
        default: EXPECT_EQ(loaded.toString(), it.value().toString()) << qPrintable(it.key());
        }
        EXPECT_TRUE(loaded.typeId() == QMetaType::QString || loaded.typeId() == QMetaType::QStringList)
            << qPrintable(it.key());
    }
    // A stored 14 wins over the default of 7.
    EXPECT_EQ(s->certDaysExpire(), 14);
    EXPECT_EQ(s->crashPath(), QStringLiteral("/crash"));
    EXPECT_EQ(s->clientLogDirPath(), QStringLiteral("/var/log/me"));
}

TEST_F(AppSettingsTest, AccessorsConvertStoredText)
{
    // Mixes well-formed values with one that is not a number, and leaves out
    // CheckForUpdatesAtStartup and AutoArchivingLogs to show what absent names give.
    writeConfig("<Debug>true</Debug><MinimizeToTray>false</MinimizeToTray><ConnectionTimeout>5</ConnectionTimeout>"
                "<ArchivingDaysInterval>abc</ArchivingDaysInterval><SelfOCSPCheck>1</SelfOCSPCheck>"
                "<StartupConfigs>STRING_LIST,office,home</StartupConfigs><quarnUrl>https://q/</quarnUrl>");
    auto s = make();
    EXPECT_TRUE(s->debug());
    EXPECT_FALSE(s->minimizeToTray());
    EXPECT_FALSE(s->checkForUpdatesAtStartup());
    EXPECT_TRUE(s->selfOCSPCheck());
    EXPECT_EQ(s->connectionTimeout(), 5);
    // "abc" does not convert to an integer; the accessor gives 0 and reports nothing.
    EXPECT_EQ(s->archivingDaysInterval(), 0);
    EXPECT_EQ(s->startupConfigs(), (QStringList{QStringLiteral("office"), QStringLiteral("home")}));
    EXPECT_EQ(s->quarnUrl(), QStringLiteral("https://q/"));
    // An absent name read through an accessor is left as an invalid entry, never written.
    EXPECT_FALSE(s->autoArchivingLogs());
    EXPECT_TRUE(s->values().contains(QStringLiteral("AutoArchivingLogs")));
    // Reading adds the name to the map, so contains() does not tell whether a value was stored;
    // isValid() does.
    EXPECT_FALSE(s->values().value(QStringLiteral("AutoArchivingLogs")).isValid());
    ASSERT_TRUE(s->save());
    EXPECT_FALSE(readFile(file()).contains("AutoArchivingLogs"));
}

TEST_F(AppSettingsTest, CertDaysExpireDefaultsToSevenAndIsSaved)
{
    auto s = make();
    EXPECT_EQ(s->certDaysExpire(), 7);
    ASSERT_TRUE(s->save());
    // Unlike AutoArchivingLogs above, this absent value turns into a real entry, and save() writes
    // it.
    EXPECT_TRUE(readFile(file()).contains("<CertDaysExpire>7</CertDaysExpire>"));
}

TEST_F(AppSettingsTest, ClearedFolderReadsTheFallbackAndIsNotWritten)
{
    auto s = make();
    s->values()[QStringLiteral("ConfigPath")] = QString();
    // The fallback lies in the common folder and ends with a slash. It is not the per-user default
    // that the first start filled in.
    EXPECT_EQ(s->configPath(), m_home.commonDir() + QStringLiteral("/Configs/"));
    ASSERT_TRUE(s->save());
    EXPECT_FALSE(readFile(file()).contains("<ConfigPath>"));
}

TEST_F(AppSettingsTest, ProxyUsageAndUpdateButtonRelays)
{
    auto s = make();
    QSignalSpy enable(s.get(), &ORXAppSettings::enableUpdateButton);
    QSignalSpy disable(s.get(), &ORXAppSettings::disableUpdateButton);
    s->setUpdateButtonEnabled(false);
    s->setUpdateButtonEnabled(true);
    EXPECT_EQ(enable.size(), 1);
    EXPECT_EQ(disable.size(), 1);

    s->clearProxyUsage();
    // The entries are set to false, not removed: a missing name would give an invalid value, which
    // does not equal QVariant(false).
    EXPECT_EQ(s->values().value(QStringLiteral("UseProxy")), QVariant(false));
    EXPECT_EQ(s->values().value(QStringLiteral("UseSystemProxy")), QVariant(false));

    QSignalSpy archive(s.get(), &ORXAppSettings::archivebateLogsNowClicked);
    s->onArchivebateLogsNowClicked();
    EXPECT_TRUE(s->isArchivingInProgress());
    EXPECT_EQ(archive.size(), 1);
    // Nothing archives here, so the test sends the closing signal itself. The flag drops within
    // the emit, with no event loop running.
    emit s->allArchivingFinished();
    EXPECT_FALSE(s->isArchivingInProgress());
}

TEST_F(AppSettingsTest, InstanceIsCreatedOnceAcrossThreads)
{
    // instance() takes no store argument, so the default one is put in place before the first
    // call.
    setDefaultCredentialStore(std::make_shared<MemoryCredentialStore>());
    ORXAppSettings* seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread writes to its own array element, so the threads share no slot and need no lock
    // for the results.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = ORXAppSettings::instance(); });
    // Joining first makes the reads of `seen` below well defined.
    for (auto& t : threads)
        t.join();
    // Without this check four null pointers would pass as equal.
    ASSERT_NE(seen[0], nullptr);
    for (ORXAppSettings* p : seen)
        EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(ORXAppSettings::instance(), seen[0]);
}

} // namespace

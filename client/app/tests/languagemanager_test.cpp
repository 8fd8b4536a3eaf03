#include "languagemanager.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QString hello()
{
    return QCoreApplication::translate("Probe", "Hello");
}

// A search folder holding copies of the named translation files built for the tests.
class LanguageTest : public ::testing::Test {
protected:
    QString folderWith(const QStringList& files, const QStringList& renamed = {})
    {
        const QString dir = m_home.path(QStringLiteral("qm"));
        QDir().mkpath(dir);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString target = dir + QLatin1Char('/') + (i < renamed.size() ? renamed[i] : files[i]);
            EXPECT_TRUE(QFile::copy(QStringLiteral(CLIENT_TEST_QM_DIR "/") + files[i], target)) << qPrintable(files[i]);
        }
        return dir;
    }
    QtLocaleLanguageManagerPtr manager(const QString& folder)
    {
        auto m = std::make_shared<QtLocaleLanguageManager>();
        m->setDefaultLanguage(QLocale::English, QLocale::AnyTerritory);
        m->setSearchFolder(folder);
        m_settings = std::make_shared<QSettings>(m_home.path(QStringLiteral("lang.ini")), QSettings::IniFormat);
        m->setSettings(m_settings);
        return m;
    }
    QString stored() const { return m_settings->value(QStringLiteral("Locale/Language")).toString(); }

    IsolatedHome m_home;
    std::shared_ptr<QSettings> m_settings;
};

TEST(QtLanguageTest, CodesFromTheSystem)
{
    struct Case {
        const char* code;
        bool ok;
        QLocale::Language language;
        const char* country;
    };
    const Case cases[] = {
        {"uk-UA", true, QLocale::Ukrainian, "UA"}, {"uk_UA", true, QLocale::Ukrainian, "UA"},
        {"uk", true, QLocale::Ukrainian, ""},      {"zh-Hans-CN", true, QLocale::Chinese, "CN"},
        {"en", true, QLocale::English, ""},        {"xx", false, QLocale::C, ""},
        {"uk-US", false, QLocale::C, ""},          {"a-b-c-d", false, QLocale::C, ""},
    };
    for (const Case& c : cases) {
        QtLanguage language;
        QString error;
        EXPECT_EQ(language.setFromCode(QString::fromLatin1(c.code), &error), c.ok) << c.code;
        EXPECT_EQ(language.language(), c.language) << c.code;
        EXPECT_EQ(language.countryCode(), QLatin1String(c.country)) << c.code;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.code;
    }
    QtLanguage language;
    QString error;
    EXPECT_FALSE(language.setFromCode(QStringLiteral("a-b-c-d"), &error));
    EXPECT_EQ(error, QStringLiteral("VarnQtLanguage: The Language-Script-Country Code do not follow the standard: a-b-c-d"));
    EXPECT_THROW(language.setFromCode(QStringLiteral("xx")), std::runtime_error);
}

TEST(QtLanguageTest, TranslationFileNames)
{
    struct Case {
        const char* file;
        bool ok;
        QLocale::Language language;
        const char* nativeDisplay;
        const char* englishDisplay;
    };
    const Case cases[] = {
        {"client_uk.qm", true, QLocale::Ukrainian, "українська", "Ukrainian"},
        {"client_en_US.qm", true, QLocale::English, "American English (US)", "English (US)"},
        {"client_ab_uk.qm", true, QLocale::Ukrainian, "українська", "Ukrainian"},
        {"client_en.qm", true, QLocale::English, "English", "English"},
        {"client.qm", false, QLocale::C, "", ""},
        {"client_ukr.qm", false, QLocale::C, "", ""},
        {"client_xx.qm", false, QLocale::C, "", ""},
    };
    for (const Case& c : cases) {
        QtLanguage language;
        QString error;
        EXPECT_EQ(language.setFromQmFileName(QString::fromLatin1(c.file), &error), c.ok) << c.file;
        EXPECT_EQ(language.language(), c.language) << c.file;
        EXPECT_EQ(language.nativeDisplayName(), QString::fromUtf8(c.nativeDisplay)) << c.file;
        EXPECT_EQ(language.englishDisplayName(), QString::fromUtf8(c.englishDisplay)) << c.file;
        EXPECT_EQ(language.fileName(), c.ok ? QString::fromLatin1(c.file) : QString()) << c.file;
        if (!c.ok) {
            EXPECT_TRUE(error.endsWith(QString::fromLatin1(c.file))) << qPrintable(error);
        }
    }
    QString error;
    QtLanguage().setFromQmFileName(QStringLiteral("client.qm"), &error);
    EXPECT_EQ(error, QStringLiteral("VarnQtLocaleLanguageManager: The name of the following .qm file do not follow "
                                    "the standard: client.qm"));
}

TEST_F(LanguageTest, ListsAndSwitchesLanguages)
{
    auto m = manager(folderWith({QStringLiteral("probe_uk.qm"), QStringLiteral("probe_en_US.qm")}));
    QString error;
    ASSERT_TRUE(m->loadLanguages(&error)) << qPrintable(error);
    EXPECT_EQ(m->languageList(false), (QStringList{QStringLiteral("American English (US)"), QStringLiteral("English"),
                                                   QStringLiteral("українська")}));

    ASSERT_TRUE(m->setLanguage(QStringLiteral("українська"), &error)) << qPrintable(error);
    EXPECT_EQ(hello(), QStringLiteral("Привіт"));
    EXPECT_EQ(stored(), QStringLiteral("Ukrainian"));
    EXPECT_EQ(QLocale().language(), QLocale::Ukrainian);
    EXPECT_EQ(m->currentLanguageNativeName(), QStringLiteral("українська"));

    // Display names match by their English form too.
    ASSERT_TRUE(m->setLanguage(QStringLiteral("English (US)"), &error));
    EXPECT_EQ(hello(), QStringLiteral("Howdy"));
    EXPECT_EQ(stored(), QStringLiteral("English (US)"));

    ASSERT_TRUE(m->setLanguage(QStringLiteral("English"), &error));
    EXPECT_EQ(hello(), QStringLiteral("Hello"));
    EXPECT_EQ(stored(), QStringLiteral("English"));

    EXPECT_FALSE(m->setLanguage(QStringLiteral("Deutsch"), &error));
    EXPECT_EQ(error, QStringLiteral("The translation file (.qm) of the language Deutsch is not available"));
    EXPECT_EQ(stored(), QStringLiteral("English"));
    EXPECT_THROW(m->setLanguage(QStringLiteral("Deutsch")), std::runtime_error);
}

// Qt's own dialogs (the file dialog, standard buttons) follow the chosen language where Qt's
// translation is installed (Debian's qt6-translations-l10n).
TEST_F(LanguageTest, QtsOwnDialogsFollowTheLanguage)
{
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(qtFolder + QStringLiteral("/qtbase_uk.qm")))
        GTEST_SKIP() << "Qt's Ukrainian translation is not installed in " << qtFolder.toStdString();
    auto m = manager(folderWith({QStringLiteral("probe_uk.qm")}));
    QString error;
    ASSERT_TRUE(m->loadLanguages(&error)) << qPrintable(error);
    const QString english = QStringLiteral("Look in:");
    ASSERT_TRUE(m->setLanguage(QStringLiteral("українська"), &error)) << qPrintable(error);
    const QString ukrainian = QCoreApplication::translate("QFileDialog", "Look in:");
    EXPECT_NE(ukrainian, english);
    EXPECT_FALSE(ukrainian.isEmpty());
    ASSERT_TRUE(m->setLanguage(QStringLiteral("English"), &error));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), english);
}

TEST_F(LanguageTest, RememberedChoiceIsApplied)
{
    auto m = manager(folderWith({QStringLiteral("probe_uk.qm")}));
    ASSERT_TRUE(m->loadLanguages());
    QString error;
    ASSERT_TRUE(m->translateAppToUserSettingsLanguage(&error)) << qPrintable(error); // nothing stored yet
    EXPECT_EQ(hello(), QStringLiteral("Hello"));
    m_settings->setValue(QStringLiteral("Locale/Language"), QStringLiteral("Ukrainian"));
    ASSERT_TRUE(m->translateAppToUserSettingsLanguage(&error));
    EXPECT_EQ(hello(), QStringLiteral("Привіт"));

    m_settings->setValue(QStringLiteral("Locale/Language"), QStringLiteral("SYSTEM"));
    if (!m->isSystemLanguageAvailable()) {
        // "SYSTEM" stands for no language here: the empty name is not available.
        EXPECT_FALSE(m->translateAppToUserSettingsLanguage(&error));
        EXPECT_EQ(error, QStringLiteral("The translation file (.qm) of the language  is not available"));
        EXPECT_EQ(stored(), QStringLiteral("SYSTEM"));
        EXPECT_FALSE(m->setLanguage(QStringLiteral("SYSTEM (English)"), &error));
        EXPECT_EQ(error, QStringLiteral("VarnQtLocaleLanguageManager: incorrect use of the class "
                                        "VarnQtLocaleLanguageManager, System language is not available"));
    }
    m->setSettings(nullptr);
    EXPECT_FALSE(m->translateAppToUserSettingsLanguage(&error));
    EXPECT_EQ(error, QStringLiteral("VarnQtLocaleLanguageManager: QSetting has not been set before "
                                    "translateAppToUserSettingsLanguage()"));
}

TEST_F(LanguageTest, DeletedTranslationFallsBackToBuiltInTexts)
{
    const QString folder = folderWith({QStringLiteral("probe_uk.qm")});
    auto m = manager(folder);
    ASSERT_TRUE(m->loadLanguages());
    ASSERT_TRUE(m->setLanguage(QStringLiteral("українська")));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/probe_uk.qm")));
    QString error;
    EXPECT_FALSE(m->setLanguage(QStringLiteral("українська"), &error));
    EXPECT_EQ(error, QStringLiteral("VarnQtLocaleLanguageManager/QTranslator.load(): .qm file load error: probe_uk.qm"));
    EXPECT_EQ(hello(), QStringLiteral("Hello"));
}

TEST_F(LanguageTest, FolderProblems)
{
    QString error;
    auto missing = manager(m_home.path(QStringLiteral("nowhere")));
    EXPECT_FALSE(missing->loadLanguages(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("VarnQtLocaleLanguageManager: The translation file (.qm) search "
                                                "folder doesn't exist.\nFolder: ")));

    QDir().mkpath(m_home.path(QStringLiteral("empty")));
    auto empty = manager(m_home.path(QStringLiteral("empty")));
    EXPECT_FALSE(empty->loadLanguages(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("VarnQtLocaleLanguageManager: There are no translations available, "
                                                "any .qm file found.\nSearch Folder: ")));

    auto mixed = manager(folderWith({QStringLiteral("probe_uk.qm"), QStringLiteral("probe_uk.qm")},
                                    {QStringLiteral("probe_uk.qm"), QStringLiteral("readme.qm")}));
    EXPECT_FALSE(mixed->loadLanguages(&error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("readme.qm")));
    EXPECT_EQ(mixed->languageList(false), (QStringList{QStringLiteral("English"), QStringLiteral("українська")}));
}

TEST_F(LanguageTest, StartupWarnsAndKeepsBuiltInTexts)
{
    auto prompts = std::make_shared<RecordingPrompts>();
    setUserPrompts(prompts);
    auto m = manager(QString());
    EXPECT_FALSE(initLanguageManager(m, m_home.path(QStringLiteral("nowhere"))));
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_TRUE(prompts->shown.front().startsWith(QStringLiteral("warning|Warning|VarnQtLocaleLanguageManager:")));
    EXPECT_TRUE(prompts->shown.front().endsWith(QStringLiteral("\nIs the application correctly installed?")));
    // The first start remembers "Ukrainian".
    EXPECT_EQ(stored(), QStringLiteral("Ukrainian"));

    // With the Ukrainian file present the remembered choice applies without a warning.
    prompts->shown.clear();
    auto ok = manager(QString());
    m_settings->setValue(QStringLiteral("Locale/Language"), QStringLiteral("Ukrainian"));
    EXPECT_TRUE(initLanguageManager(ok, folderWith({QStringLiteral("probe_uk.qm")})));
    EXPECT_TRUE(prompts->shown.isEmpty());
    EXPECT_EQ(hello(), QStringLiteral("Привіт"));
    setUserPrompts(nullptr);
}

// The system language is read once per process, so this case runs in a child process
// started with a Ukrainian environment.
TEST_F(LanguageTest, SystemLanguageFollowsTheEnvironment)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qputenv("LANGUAGE", "uk");
    qputenv("LC_ALL", "uk_UA.UTF-8");
    const QString folder = folderWith({QStringLiteral("probe_uk.qm"), QStringLiteral("probe_en_US.qm")});
    EXPECT_EXIT(
        {
            auto m = manager(folder);
            m->loadLanguages();
            m_settings->setValue(QStringLiteral("Locale/Language"), QStringLiteral("SYSTEM"));
            const bool ok = m->isSystemLanguageAvailable() &&
                            m->languageList(true).front() == QStringLiteral("SYSTEM (українська)") &&
                            m->translateAppToUserSettingsLanguage() && hello() == QStringLiteral("Привіт") &&
                            m->isCurrentSystem() && stored() == QStringLiteral("SYSTEM");
            // The child's own home: std::exit runs no destructor that would remove it.
            QDir(m_home.path()).removeRecursively();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

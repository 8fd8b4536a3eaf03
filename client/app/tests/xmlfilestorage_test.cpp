/*
 * Checks the XML settings storage against real files: the text it writes, what it reads back, and
 * what it leaves alone when a load or save fails. Typed values go out and come back as text or
 * string lists, while ProxyPassword takes a separate path into the credential store. loadText()
 * feeds hand-written XML through a fresh storage; round trips use one storage for both save and
 * load. The folder follows the process environment set up by IsolatedHome, which therefore has to
 * exist before a path is worked out.
 */
#include "orxxmlfilestorage.h"
#include "test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {

using Map = QMap<QString, QVariant>;

class XmlFileStorageTest : public ::testing::Test {
protected:
    QString file() const { return m_home.perUserDataDir() + QStringLiteral("/application.config"); }
    // Writes the text to the settings file and loads it through a new storage, so nothing
    // remembered from an earlier load plays a part. The credential store is the fixture's, and its
    // entries do carry over from call to call.
    bool loadText(const QByteArray& xml, Map& map)
    {
        // A fatal check is only possible in functions that return void, so a failed write is noted
        // here and the load goes on.
        EXPECT_TRUE(writeFile(file(), xml));
        ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
        return storage.load(map);
    }
    IsolatedHome m_home;
    MemoryCredentialStore m_store;
};

TEST_F(XmlFileStorageTest, SavesTheDocumentedLayout)
{
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    EXPECT_EQ(storage.filePath(), file());
    // Debug comes first here but second in the file: the map sorts by key, and the elements follow
    // that order.
    const Map map{{QStringLiteral("Debug"), true},
                  {QStringLiteral("ConfigPath"), QStringLiteral("/home/u/Configs")},
                  {QStringLiteral("StartupConfigs"), QStringList{QStringLiteral("office"), QStringLiteral("home")}}};
    ASSERT_TRUE(storage.save(map));
    // Compared as a whole, so the indent of four spaces, the XML declaration and the final line
    // break are all part of the format.
    EXPECT_EQ(readFile(file()), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                           "<application version=\"1.0\">\n"
                                           "    <ConfigPath>/home/u/Configs</ConfigPath>\n"
                                           "    <Debug>true</Debug>\n"
                                           "    <StartupConfigs>STRING_LIST,office,home</StartupConfigs>\n"
                                           "</application>\n"));
}

TEST_F(XmlFileStorageTest, EverySettingComesBackAsText)
{
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    // Covers a negative number, markup characters together with "]]>", Cyrillic text, a comma
    // inside a list item, and the two kinds of value that are not written.
    const Map saved{{QStringLiteral("ArchivingDaysInterval"), 3},
                    {QStringLiteral("ConnectionTimeout"), -2},
                    {QStringLiteral("UseProxy"), false},
                    {QStringLiteral("MinimizeToTray"), true},
                    {QStringLiteral("ProxyServer"), QStringLiteral("<proxy> & \"quotes\" 'x' ]]>")},
                    {QStringLiteral("LogsPath"), QStringLiteral("/home/користувач/Журнали")},
                    {QStringLiteral("StartupConfigs"), QStringList{QStringLiteral("a,b"), QStringLiteral("c")}},
                    {QStringLiteral("quarnUrl"), QStringLiteral("https://q.example/")},
                    {QStringLiteral("Empty"), QString()},
                    {QStringLiteral("Invalid"), QVariant()}};
    ASSERT_TRUE(storage.save(saved));
    const QByteArray text = readFile(file());
    // The comma is U+002C and becomes "/002C". One such item changes the marker for the whole
    // list, while "c" itself stays as it was.
    EXPECT_TRUE(text.contains("<StartupConfigs>STRING_LIST_ESCAPED,a/002Cb,c</StartupConfigs>"));
    EXPECT_FALSE(text.contains("Empty"));
    EXPECT_FALSE(text.contains("Invalid"));
    // Upper-case names sort before "quarnUrl".
    EXPECT_LT(text.indexOf("StartupConfigs"), text.indexOf("quarnUrl"));

    // Starts empty, so each value found below has come from the file.
    Map loaded;
    ASSERT_TRUE(storage.load(loaded));
    // The number returns as the text "3"; turning it back into an integer is left to the reader of
    // the map.
    EXPECT_EQ(loaded.value(QStringLiteral("ArchivingDaysInterval")), QVariant(QStringLiteral("3")));
    EXPECT_EQ(loaded.value(QStringLiteral("ArchivingDaysInterval")).toInt(), 3);
    EXPECT_EQ(loaded.value(QStringLiteral("ConnectionTimeout")).toInt(), -2);
    EXPECT_EQ(loaded.value(QStringLiteral("UseProxy")), QVariant(QStringLiteral("false")));
    EXPECT_FALSE(loaded.value(QStringLiteral("UseProxy")).toBool());
    EXPECT_TRUE(loaded.value(QStringLiteral("MinimizeToTray")).toBool());
    EXPECT_EQ(loaded.value(QStringLiteral("ProxyServer")).toString(), saved.value(QStringLiteral("ProxyServer")).toString());
    EXPECT_EQ(loaded.value(QStringLiteral("LogsPath")).toString(), saved.value(QStringLiteral("LogsPath")).toString());
    // A comma inside an item is kept.
    EXPECT_EQ(loaded.value(QStringLiteral("StartupConfigs")).toStringList(),
              (QStringList{QStringLiteral("a,b"), QStringLiteral("c")}));
    // A cleared setting is absent after the round trip, not present with an empty value.
    EXPECT_FALSE(loaded.contains(QStringLiteral("Empty")));
    EXPECT_FALSE(loaded.contains(QStringLiteral("Invalid")));
}

TEST_F(XmlFileStorageTest, LoadEdgeCases)
{
    struct Case {
        const char* body;
        const char* name;
        QVariant expected; // invalid: the name keeps its earlier value
    };
    // An empty element, plain or as CDATA, counts as no value, and spaces are kept. The marker
    // makes a list wherever it stands among the pieces, and the first piece is dropped:
    // "a,STRING_LIST" gives one item, "STRING_LIST", and "STRING_LIST," gives one empty item. With
    // repeated elements the last one wins.
    const Case cases[] = {
        {"<Debug>false</Debug>", "Debug", QStringLiteral("false")},
        {"<Debug>0</Debug>", "Debug", QStringLiteral("0")},
        {"<Debug></Debug>", "Debug", QVariant()},
        {"<Debug><![CDATA[]]></Debug>", "Debug", QVariant()},
        {"<Debug> x </Debug>", "Debug", QStringLiteral(" x ")},
        {"<X>a,STRING_LIST</X>", "X", QStringList{QStringLiteral("STRING_LIST")}},
        {"<X>STRING_LIST,</X>", "X", QStringList{QString()}},
        {"<X>one</X><X>two</X>", "X", QStringLiteral("two")},
        {"<X><![CDATA[a<b]]>&amp;c</X>", "X", QStringLiteral("a<b&c")},
        {"<!-- note --><X>v</X>", "X", QStringLiteral("v")},
    };
    for (const Case& c : cases) {
        // The earlier value lets the test tell an element that was skipped from one that was
        // loaded as empty.
        Map map{{QString::fromLatin1(c.name), QStringLiteral("before")}};
        const QByteArray xml = QByteArray("<?xml version=\"1.0\"?><application version=\"1.0\">") + c.body +
                               "</application>";
        ASSERT_TRUE(loadText(xml, map)) << c.body;
        const QVariant expected = c.expected.isValid() ? c.expected : QVariant(QStringLiteral("before"));
        EXPECT_EQ(map.value(QString::fromLatin1(c.name)), expected) << c.body;
    }
    // These fix the conversion that boolean settings depend on, as they are loaded as text: empty,
    // "0" and "false" are false, other text is true.
    EXPECT_FALSE(QVariant(QStringLiteral("false")).toBool());
    EXPECT_FALSE(QVariant(QStringLiteral("0")).toBool());
    EXPECT_FALSE(QVariant(QString()).toBool());
    EXPECT_TRUE(QVariant(QStringLiteral("yes")).toBool());
}

// How earlier builds read a list: split at every comma, the first piece dropped.
QStringList earlierBuildsList(const QString& text)
{
    // Empty parts are kept so that "STRING_LIST," still yields its one empty item.
    QStringList items = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // Drops the marker without looking at it, so the escaped form passes too. split() returns at
    // least one piece, which removeFirst() needs.
    items.removeFirst();
    return items;
}

// A list keeps every name as it is, and reads the form earlier builds wrote; they read what
// is written now as well as they could: every name without a comma.
TEST_F(XmlFileStorageTest, StartupListKeepsEveryNameAndMeetsEarlierBuilds)
{
    const QString kyiv = QStringLiteral("Київ, офіс.ovpn");
    // An item with a comma, a slash, a control character or a surrogate switches the list to the
    // escaped form, where each such character becomes a slash and four hex digits. The slash needs
    // this itself: the literal name "/002C" is written "/002F002C" and so cannot be taken for a
    // comma. Percent signs, spaces and markup characters leave the plain form in use, and XML
    // escaping deals with the markup. The lone surrogate in the last row has no valid UTF-8 form,
    // so it could not be written as it is.
    const struct {
        QStringList items;
        const char* written; // the element's text
    } lists[] = {
        {{QStringLiteral("office.ovpn"), QStringLiteral("home")}, "STRING_LIST,office.ovpn,home"},
        {{QString()}, "STRING_LIST,"},
        {{QStringLiteral("100%.ovpn"), QStringLiteral("a b&<c>.ovpn")}, "STRING_LIST,100%.ovpn,a b&amp;&lt;c&gt;.ovpn"},
        {{kyiv, QStringLiteral("office.ovpn")}, "STRING_LIST_ESCAPED,Київ/002C офіс.ovpn,office.ovpn"},
        {{QStringLiteral(",,"), QString(), QStringLiteral("/002C")}, "STRING_LIST_ESCAPED,/002C/002C,,/002F002C"},
        {{QStringLiteral("tab\tline\nret\r.ovpn")},
         "STRING_LIST_ESCAPED,tab/0009line/000Aret/000D.ovpn"},
        {{QString(QChar(0xD800)) + QStringLiteral("x")}, "STRING_LIST_ESCAPED,/D800x"},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.written);
        ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
        ASSERT_TRUE(storage.save({{QStringLiteral("StartupConfigs"), l.items}}));
        const QByteArray text = readFile(file());
        // The table holds the text after XML escaping, so it is compared with the raw bytes of the
        // file.
        EXPECT_TRUE(text.contains("<StartupConfigs>" + QByteArray(l.written) + "</StartupConfigs>")) << text.toStdString();
        Map loaded;
        ASSERT_TRUE(storage.load(loaded));
        EXPECT_EQ(loaded.value(QStringLiteral("StartupConfigs")).toStringList(), l.items);
        // Earlier builds read every name that holds nothing the escaped form escapes as it is.
        const QStringList earlier = earlierBuildsList(
            QString::fromUtf8(QByteArray(l.written).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")));
        for (const QString& item : l.items) {
            // Repeats the rule for characters that need escaping, for one item at a time. In the
            // list with the Kyiv name, "office.ovpn" passes and has to be readable by the earlier
            // splitting, although its neighbour is escaped.
            const bool escaped = std::any_of(item.begin(), item.end(), [](QChar c) {
                return c == QLatin1Char(',') || c == QLatin1Char('/') || c.unicode() < 0x20 || c.isSurrogate();
            });
            if (!escaped) {
                EXPECT_TRUE(earlier.contains(item)) << item.toStdString();
            }
        }
    }
    // Files earlier builds wrote read as they did.
    Map old;
    // The comma at the end is not ignored; it stands for a third, empty name.
    ASSERT_TRUE(loadText("<application version=\"1.0\"><StartupConfigs>STRING_LIST,office,Київ офіс.ovpn,"
                         "</StartupConfigs></application>",
                         old));
    EXPECT_EQ(old.value(QStringLiteral("StartupConfigs")).toStringList(),
              (QStringList{QStringLiteral("office"), QStringLiteral("Київ офіс.ovpn"), QString()}));
}

TEST_F(XmlFileStorageTest, ForeignRootLoadsNothingButSucceeds)
{
    Map map{{QStringLiteral("Debug"), QStringLiteral("true")}};
    // The root has another name, so its Debug element is not applied and the earlier "true" stays.
    // The document is well formed, so the load still reports success.
    ASSERT_TRUE(loadText("<settings><Debug>false</Debug></settings>", map));
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.value(QStringLiteral("Debug")), QVariant(QStringLiteral("true")));
}

TEST_F(XmlFileStorageTest, FailedLoadsReportAndKeepTheMap)
{
    struct Case {
        const char* label;
        // Brings the settings path into the state to be tested; "missing" leaves it alone.
        std::function<void(const QString&)> prepare;
        const char* message;
    };
    // A folder at the file's path exists but cannot be opened as a file, which sets "unreadable"
    // apart from "missing". The empty and the malformed file both fail in parsing and share one
    // message.
    const Case cases[] = {
        {"missing", [](const QString&) {}, "Отсутствует файл [Application Data]\\application.config"},
        {"unreadable", [](const QString& f) { QDir().mkpath(f); },
         "Ошибка при открытии файла [Application Data]\\application.config"},
        {"empty", [](const QString& f) { writeFile(f, QByteArray()); },
         "Ошибка при инициализации XML документа, файл [Application Data]\\application.config"},
        {"malformed", [](const QString& f) { writeFile(f, "<application><Debug>true</Debg></application>"); },
         "Ошибка при инициализации XML документа, файл [Application Data]\\application.config"},
    };
    for (const Case& c : cases) {
        // Takes the environment over from the fixture's home, so what one case leaves at the
        // settings path cannot reach the next.
        IsolatedHome home;
        c.prepare(home.perUserDataDir() + QStringLiteral("/application.config"));
        ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
        QSignalSpy events(&storage, &ORXXmlFileStorage::eventAppeared);
        Map map{{QStringLiteral("Kept"), 1}};
        EXPECT_FALSE(storage.load(map)) << c.label;
        EXPECT_EQ(map, (Map{{QStringLiteral("Kept"), 1}})) << c.label;
        // Exactly one event per failed load, so a failure is neither silent nor told twice.
        ASSERT_EQ(events.size(), 1) << c.label;
        // The first emission's first argument is the container with the event's data.
        const auto data = events.front().front().value<IORXEventInformant::EventDataContainer>();
        // The value under 1 is the same for all four failures; the text under 2 is what tells them
        // apart.
        EXPECT_EQ(data.value(1).toInt(), 2) << c.label;
        EXPECT_EQ(data.value(2).toString(), QString::fromUtf8(c.message)) << c.label;
    }
}

TEST_F(XmlFileStorageTest, MalformedFileIsKeptAsideBeforeTheNextSave)
{
    // Cut off inside the closing tag, as a file would be that was only partly written.
    const QByteArray broken = "<application><ProxyServer>p</ProxyServer";
    ASSERT_TRUE(writeFile(file(), broken));
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    Map map;
    EXPECT_FALSE(storage.load(map));
    // Uses the same storage that has just failed to load the file. Saving replaces the broken
    // file, so its content must have been put aside by the time this returns.
    ASSERT_TRUE(storage.save(Map{{QStringLiteral("Debug"), true}}));
    // The copy has to match byte for byte, so that settings can still be recovered from it by
    // hand.
    EXPECT_EQ(readFile(storage.keptBrokenFilePath()), broken);
    EXPECT_TRUE(readFile(file()).contains("<Debug>true</Debug>"));
}

TEST_F(XmlFileStorageTest, UnusableDataFolderFailsWithoutEvent)
{
    // A file where the data folder's parent should be.
    ASSERT_TRUE(writeFile(m_home.path(QStringLiteral("data/Orvane")), "x"));
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    QSignalSpy events(&storage, &ORXXmlFileStorage::eventAppeared);
    Map map;
    EXPECT_FALSE(storage.load(map));
    EXPECT_FALSE(storage.save(Map{{QStringLiteral("Debug"), true}}));
    // Differs from the failed loads above: without a usable folder both calls just return false.
    EXPECT_EQ(events.size(), 0);
}

TEST_F(XmlFileStorageTest, FailedSaveKeepsTheOldFile)
{
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    ASSERT_TRUE(storage.save(Map{{QStringLiteral("ConfigPath"), QStringLiteral("/old")}}));
    const QByteArray before = readFile(file());

    // A disk that fills up while writing: the file size limit makes writes fail part-way.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Starts from the present limits so that the hard limit stays as it is; only the soft one is
    // lowered, and it can be raised again without special rights.
    rlimit small = old;
    // 64 bytes are far less than the 500 characters saved below, so the write cannot complete.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = storage.save(Map{{QStringLiteral("ConfigPath"), QString(500, QLatin1Char('n'))}});
    // The limit holds for every file this process writes, so it is lifted before the checks run.
    // The signal handler comes back after it, when writes can no longer run into the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(file()), before);
    // Only the settings file is listed, so the failed save has left no partial file beside it
    // under a visible name.
    EXPECT_EQ(QDir(m_home.perUserDataDir()).entryList(QDir::Files), QStringList{QStringLiteral("application.config")});
}

TEST_F(XmlFileStorageTest, ProxyPasswordLivesInTheCredentialStoreOnly)
{
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    ASSERT_TRUE(storage.save(Map{{QStringLiteral("ProxyPassword"), QStringLiteral("s3cret")},
                                 {QStringLiteral("ProxyUser"), QStringLiteral("u")}}));
    // Looks for the value and for the name, since an empty ProxyPassword element would also be
    // wrong.
    EXPECT_FALSE(readFile(file()).contains("s3cret"));
    EXPECT_FALSE(readFile(file()).contains("ProxyPassword"));
    EXPECT_EQ(m_store.entries.value(QStringLiteral("ProxyPassword")), QStringLiteral("s3cret"));

    Map loaded;
    // Loading puts the stored password into the map beside the values from the file, so callers
    // need not know where it came from.
    ASSERT_TRUE(storage.load(loaded));
    EXPECT_EQ(loaded.value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("s3cret"));

    // An invalid value leaves the store alone; an empty text deletes the entry.
    ASSERT_TRUE(storage.save(Map{{QStringLiteral("ProxyPassword"), QVariant()}}));
    EXPECT_TRUE(m_store.entries.contains(QStringLiteral("ProxyPassword")));
    ASSERT_TRUE(storage.save(Map{{QStringLiteral("ProxyPassword"), QString()}}));
    EXPECT_FALSE(m_store.entries.contains(QStringLiteral("ProxyPassword")));

    // Even when the file is missing, the stored password is loaded.
    m_store.entries.insert(QStringLiteral("ProxyPassword"), QStringLiteral("again"));
    QFile::remove(file());
    Map afterMissing;
    // The load reports failure and still fills in the password, so a false result does not mean
    // that the map is unchanged. The failing cases above keep their map because their store is
    // empty.
    EXPECT_FALSE(storage.load(afterMissing));
    EXPECT_EQ(afterMissing.value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("again"));
}

TEST_F(XmlFileStorageTest, PasswordFromAnOldFileMovesToTheStore)
{
    Map map;
    // The store has no entry yet, so the value in the file is used.
    ASSERT_TRUE(loadText("<application version=\"1.0\"><ProxyPassword>old</ProxyPassword></application>", map));
    EXPECT_EQ(map.value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("old"));
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    // Saving the loaded map is what moves the password: it goes to the store, and the file is
    // written again without it.
    ASSERT_TRUE(storage.save(map));
    EXPECT_FALSE(readFile(file()).contains("old"));
    EXPECT_EQ(m_store.entries.value(QStringLiteral("ProxyPassword")), QStringLiteral("old"));

    // A store that fails changes nothing else: the save still succeeds, the load keeps the file's value.
    m_store.failing = true;
    // A password that could not be stored does not show in the result, so true here says nothing
    // about the credential store.
    EXPECT_TRUE(storage.save(Map{{QStringLiteral("ProxyPassword"), QStringLiteral("new")}}));
    Map fromFile;
    ASSERT_TRUE(loadText("<application><ProxyPassword>file</ProxyPassword></application>", fromFile));
    EXPECT_EQ(fromFile.value(QStringLiteral("ProxyPassword")).toString(), QStringLiteral("file"));
}

TEST_F(XmlFileStorageTest, InstallerVariableChoosesTheFolder)
{
    struct Case {
        QString value;
        bool common;
    };
    const QString common = m_home.commonDir();
    // Only the common folder followed by "/Configs" selects that folder. The match is exact in
    // letter case, so the upper-case path gives the per-user folder, as do another last part and
    // an unrelated path.
    const Case cases[] = {
        {QString(), false},
        {common + QStringLiteral("/Configs"), true},
        {common.toUpper() + QStringLiteral("/Configs"), false},
        {common + QStringLiteral("/Other"), false},
        {QStringLiteral("/Cfg"), false},
    };
    for (const Case& c : cases) {
        qputenv("OrvaneInstallerConfigsPath", c.value.toUtf8());
        // The variable is read again at each call, so changing it between calls is enough and no
        // object has to be rebuilt.
        EXPECT_EQ(dataDirPath(), c.common ? common : m_home.perUserDataDir()) << qPrintable(c.value);
    }
    qputenv("OrvaneInstallerConfigsPath", (common + QStringLiteral("/Configs")).toUtf8());
    // Made after the variable is set, so the storage works in the common folder; the save also
    // creates that folder, which did not exist yet.
    ORXXmlFileStorage storage(QStringLiteral("application.config"), nullptr, &m_store);
    ASSERT_TRUE(storage.save(Map{{QStringLiteral("Debug"), true}}));
    EXPECT_TRUE(QFile::exists(common + QStringLiteral("/application.config")));
    // The environment belongs to the whole process, so the hint is cleared instead of being left
    // for code that runs later.
    qunsetenv("OrvaneInstallerConfigsPath");
}

} // namespace

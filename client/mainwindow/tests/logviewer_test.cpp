// The open-log filter, the archive viewer and the About box.
#include "aboutdialog.h"
#include "archivingmanager.h"
#include "configeditor.h"
#include "logfilterproxymodel.h"
#include "tools_support.h"
#include "zipviewerdlg.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>

#include "orxappsettings.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace toolstest;

// A row is judged by counting the children left under the folder: one if the file shows, none if
// the filter hides it.
TEST(LogFilter, ConfigurationNamesAreLiteral)
{
    struct Case {
        const char* base;
        const char* file;
        bool shown;
    };
    // Names with regular expression characters come with a file that an unescaped pattern would
    // judge wrongly. Read as an expression, "a+b" would match "aab" and miss the literal "a+b",
    // and "[x]" would match a plain "x".
    const Case cases[] = {
        {"office", "office-2024_05_01_08_00_00.log", true},
        {"office", "office-2024_05_01_08_00_00.log.zip", true},
        {"office", "office-2024_05_01_08_00_00.txt", false},
        {"office", "myoffice-2024_05_01_08_00_00.log", false}, // the whole name: not another's
        {"office", "branch-office-2024_05_01_08_00_00.log", false},
        {"office", "office-2024_05_01_08_00_00.log.zip.log", false},
        {"office", "office-notes.log", false},                // a connection's: its time stamp
        {"office", "Office-2024_05_01_08_00_00.log", false},  // case matters
        {"office (2)", "office (2)-2024_05_01_08_00_00.log", true},
        {"a.b", "axb-2024_05_01_08_00_00.log", false},        // a dot is a dot
        {"a+b", "a+b-2024_05_01_08_00_00.log.zip", true},
        {"a+b", "aab-2024_05_01_08_00_00.log.zip", false},
        {"[x]", "x-2024_05_01_08_00_00.log", false},
    };
    for (const Case& c : cases) {
        QStandardItemModel source;
        // The file has to sit one level down, because top-level rows show whatever the filter is
        // and a file placed there could not be seen to be hidden.
        auto* folder = new QStandardItem(QStringLiteral("logs"));
        source.appendRow(folder);
        folder->appendRow(new QStandardItem(QString::fromUtf8(c.file)));
        LogFilterProxyModel proxy;
        proxy.setSourceModel(&source);
        proxy.setFilterExpression(LogFilterProxyModel::configurationPattern(QString::fromUtf8(c.base)));
        EXPECT_EQ(proxy.rowCount(proxy.index(0, 0)), c.shown ? 1 : 0) << c.base << " / " << c.file;
        // The same proxy gets a second expression, so this also checks that rows already filtered
        // are judged again when the expression changes.
        proxy.setFilterExpression(LogFilterProxyModel::allLogsPattern());
        // The expectation comes from the suffix and not from the shown column, as the two can
        // differ: "office-notes.log" is hidden for the configuration but belongs to the list of
        // all logs. Among these cases just the .txt file is hidden here.
        const bool isLog = QString::fromUtf8(c.file).endsWith(QLatin1String(".log")) ||
                           QString::fromUtf8(c.file).endsWith(QLatin1String(".zip"));
        EXPECT_EQ(proxy.rowCount(proxy.index(0, 0)), isLog ? 1 : 0) << c.file;
        // If the folder were hidden, proxy.index(0, 0) would be invalid and the count above would
        // be that of the top level, saying nothing about the file.
        EXPECT_EQ(proxy.rowCount(), 1); // the top level always shows
    }
}

// A configuration's logs are kept under its file name; the one earlier builds listed under its
// base name also shows the logs they wrote, and no other file's.
TEST(LogFilter, AFilesLogsAndThoseEarlierBuildsWroteUnderItsBaseName)
{
    // The hidden rows are near misses of one of the two names: "vpn.lviv.ovpn-..." begins with
    // "vpn", but a dot follows where the dash and time stamp must come, and
    // "vpn.kyiv.ovpn.bak-..." fails in the same way after the full file name.
    const struct {
        const char* file;
        bool shown;
    } cases[] = {
        {"vpn.kyiv.ovpn-2026_12_29_19_00_00.log", true},
        {"vpn.kyiv.ovpn-2026_12_29_19_00_00.log.zip", true},
        {"vpn-2024_05_01_08_00_00.log", true},
        {"vpn-2024_05_01_08_00_00.log.zip", true},
        {"vpn.lviv.ovpn-2026_12_29_19_00_00.log", false},
        {"vpn2-2024_05_01_08_00_00.log", false},
        {"myvpn-2024_05_01_08_00_00.log", false},
        {"myvpn.kyiv.ovpn-2026_12_29_19_00_00.log", false},
        {"vpn.kyiv.ovpn.bak-2026_12_29_19_00_00.log", false},
    };
    for (const auto& c : cases) {
        QStandardItemModel source;
        auto* folder = new QStandardItem(QStringLiteral("logs"));
        source.appendRow(folder);
        folder->appendRow(new QStandardItem(QString::fromUtf8(c.file)));
        LogFilterProxyModel proxy;
        proxy.setSourceModel(&source);
        // The first argument is the full file name and the second the older base name; a log shows
        // if either one, followed by a time stamp, makes up its whole name.
        proxy.setFilterExpression(LogFilterProxyModel::configurationPattern(QStringLiteral("vpn.kyiv.ovpn"), QStringLiteral("vpn")));
        EXPECT_EQ(proxy.rowCount(proxy.index(0, 0)), c.shown ? 1 : 0) << c.file;
    }
}

namespace {
// Runs ChosenLogHandler without a user: the callbacks record messages and drive the archive
// dialog. The lambdas hold this and the handler points at viewer, so a harness must not be copied
// or moved.
struct ViewerHarness {
    IsolatedHome home;
    QTemporaryDir dir;
    // Kept apart from dir, where the tests put their input, so that whatever appears here was
    // extracted by the handler.
    QTemporaryDir tmp;
    ConfigEditorMainWindow viewer{0};
    // Both lists grow over successive open() calls; a test that compares them exactly after
    // several calls has to clear them in between.
    QStringList messages;
    QStringList listed;
    int choose = 0; // row to pick; -1 cancels
    ChosenLogHandler handler;

    ViewerHarness()
    {
        // Qt takes its temporary folder from TMPDIR on Unix, so this must be set before the first
        // open() for extracted copies to land in tmp.
        qputenv("TMPDIR", tmp.path().toUtf8());
        handler.viewer = &viewer;
        handler.showMessage = [this](const QString& t) { messages << t; };
        handler.runDialog = [this](ZipViewerDlg& d) {
            for (int i = 0; i < d.listWidget()->count(); ++i)
                listed << d.listWidget()->item(i)->text();
            QPushButton* ok = d.buttonBox()->button(QDialogButtonBox::Ok);
            // An empty list also ends here with the default choice, since row 0 is not below a
            // count of 0. Nothing is selected, so OK has to stay disabled.
            if (choose < 0 || choose >= d.listWidget()->count()) {
                EXPECT_FALSE(ok->isEnabled());
                return false;
            }
            EXPECT_FALSE(ok->isEnabled());
            d.listWidget()->setCurrentRow(choose);
            EXPECT_TRUE(ok->isEnabled());
            // Clicking the real button tests its connection as well: if it did not accept the
            // dialog, result() would stay at Rejected and the handler would see a cancel.
            ok->click();
            return d.result() == QDialog::Accepted;
        };
    }
    // The body runs before the members are destroyed, so TMPDIR is dropped while the folder it
    // names still exists.
    ~ViewerHarness() { qunsetenv("TMPDIR"); }
};
} // namespace

TEST(ArchiveViewer, OpensAnArchivedLogAndAPlainOne)
{
    ViewerHarness h;
    const QString log = h.dir.filePath(QStringLiteral("office-2024_05_01_08_00_00.log"));
    // The Cyrillic line shows that the text survives compression, extraction and loading as UTF-8.
    writeText(log, "first line\nсписок\n");
    const QString plain = h.dir.filePath(QStringLiteral("office-2024_05_02_08_00_00.log"));
    writeText(plain, "plain log\n");
    ASSERT_TRUE(JlCompress::compressFile(log + QStringLiteral(".zip"), log));

    h.handler.open(nullptr, log + QStringLiteral(".zip"));
    EXPECT_TRUE(h.messages.isEmpty()) << h.messages.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(h.listed, QStringList{"office-2024_05_01_08_00_00.log"});
    EXPECT_EQ(h.viewer.editor()->toPlainText(), QStringLiteral("first line\nсписок\n"));
    // The path ends in a dot because the temporary copy has a further suffix after the entry's
    // name. The viewer keeps this path even though the file is removed once loaded.
    EXPECT_TRUE(h.viewer.currentFile().startsWith(h.tmp.path() + QStringLiteral("/office-2024_05_01_08_00_00.log.")));
    EXPECT_FALSE(QFile::exists(h.viewer.currentFile())); // the temporary copy is gone
    EXPECT_TRUE(h.viewer.isVisible());
    EXPECT_EQ(h.viewer.windowModality(), Qt::ApplicationModal);

    h.handler.open(nullptr, plain);
    EXPECT_EQ(h.viewer.editor()->toPlainText(), QStringLiteral("plain log\n"));
    // A plain log is opened in place, so the viewer holds its real path and not one in the
    // temporary folder.
    EXPECT_EQ(h.viewer.currentFile(), plain);
}

TEST(ArchiveViewer, CancelEmptyAndBrokenArchives)
{
    ViewerHarness h;
    const QString plain = h.dir.filePath(QStringLiteral("a.log"));
    writeText(plain, "kept\n");
    // Loads a text first, so that the checks below can tell an untouched editor from one that a
    // cancelled or failed open has cleared.
    h.handler.open(nullptr, plain);

    const QString log = h.dir.filePath(QStringLiteral("b.log"));
    writeText(log, "other\n");
    ASSERT_TRUE(JlCompress::compressFile(log + QStringLiteral(".zip"), log));
    h.choose = -1;
    h.handler.open(nullptr, log + QStringLiteral(".zip"));
    EXPECT_EQ(h.viewer.editor()->toPlainText(), QStringLiteral("kept\n"));

    const QString empty = h.dir.filePath(QStringLiteral("empty.zip"));
    writeText(empty, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')); // end record only
    // QuaZip refuses an archive without entries: it is reported like any unreadable one.
    h.handler.open(nullptr, empty);
    // The exact comparison also covers the cancelled open before it: had that reported anything,
    // the list would hold two messages.
    EXPECT_EQ(h.messages, QStringList{QStringLiteral("Cannot open archive with logs:\n") + empty});
    h.messages.clear();

    // With an upper-case suffix the file is not taken for a plain log: it goes the archive way and
    // fails there, as the message shows.
    const QString upper = h.dir.filePath(QStringLiteral("c.LOG"));
    writeText(upper, "not a zip\n");
    h.handler.open(nullptr, upper);
    EXPECT_EQ(h.messages, QStringList{QStringLiteral("Cannot open archive with logs:\n") + upper});
    EXPECT_EQ(h.viewer.editor()->toPlainText(), QStringLiteral("kept\n"));
}

TEST(ArchiveViewer, EntryNamesStayInsideTheTemporaryFolder)
{
    ViewerHarness h;
    const QString archive = h.dir.filePath(QStringLiteral("evil.zip"));
    {
        // The entry is closed before the archive, because closing the archive writes the directory
        // that lists it. The block ends before the handler opens the file.
        QuaZip zip(archive);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile entry(&zip);
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly, QuaZipNewInfo(QStringLiteral("../../escape/out.log"))));
        entry.write("escaped?\n");
        entry.close();
        zip.close();
    }
    h.handler.open(nullptr, archive);
    EXPECT_TRUE(h.messages.isEmpty()) << h.messages.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(h.viewer.editor()->toPlainText(), QStringLiteral("escaped?\n"));
    // The folder part of the entry name is dropped and not followed: "../../escape/out.log" is
    // extracted as "out.log." plus a suffix, directly in the temporary folder, and its text is
    // still shown.
    EXPECT_EQ(QFileInfo(h.viewer.currentFile()).absolutePath(), QDir(h.tmp.path()).absolutePath());
    EXPECT_TRUE(QFileInfo(h.viewer.currentFile()).fileName().startsWith(QStringLiteral("out.log.")));
}

TEST(AboutBox, VersionAndUserManual)
{
    IsolatedHome home;
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0.5"));
    QTemporaryDir dir;
    // The folder does not exist yet, so the first click finds no manual. The spaces and Cyrillic
    // letters test how the path is turned into a link.
    const QString manual = dir.filePath(QStringLiteral("Мій каталог/Керівництво користувача.pdf"));
    QStringList messages;
    AboutDialog about(nullptr, manual, [&](const QString& t) { messages << t; });
    EXPECT_EQ(about.objectName(), QStringLiteral("ORXAbout"));
    EXPECT_EQ(about.versionLabel()->text(), QStringLiteral("1.1.0.5"));

    UrlRecorder files(QStringLiteral("file"));
    // The link's own text plays no part: the dialog opens the path it was constructed with.
    emit about.manualLabel()->linkActivated(QStringLiteral("ignored"));
    EXPECT_EQ(messages, QStringList{"Cannot find user manual"});
    EXPECT_TRUE(files.opened.isEmpty());

    QDir().mkpath(QFileInfo(manual).absolutePath());
    writeText(manual, "%PDF-1.4\n");
    // The same dialog now finds the file, so its existence is checked at each click and not once
    // at construction.
    emit about.manualLabel()->linkActivated(QStringLiteral("ignored"));
    ASSERT_EQ(files.opened.size(), 1);
    EXPECT_EQ(files.opened[0].toLocalFile(), manual);
    // The link is percent-encoded UTF-8: "Мій " gives %D0%9C, %D1%96, %D0%B9 and %20 for the
    // space.
    EXPECT_TRUE(about.manualLabel()->text().contains(QStringLiteral("%D0%9C%D1%96%D0%B9%20")));
}

TEST(AboutBox, WindowShowsItsVersion)
{
    WindowHarness h;
    // Set after the window is built, so the box must read the version when it opens.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.4"));
    QString shown;
    bool picture = false;
    h.window->tools()->runAbout = [&](AboutDialog& d) {
        shown = d.versionLabel()->text();
        for (const QLabel* l : d.findChildren<QLabel*>())
            picture = picture || !l->pixmap().isNull();
    };
    h.window->performAbout();
    EXPECT_EQ(shown, QStringLiteral("2.3.4"));
    EXPECT_TRUE(picture);
}

TEST(Resources, EveryImageTheWindowAndEditorNameIsBuiltIn)
{
    WindowHarness h; // loads the window's resources
    for (const char* name : {"main.png", "editor/new.png", "editor/open.png", "editor/save.png", "editor/cut.png",
                             "editor/copy.png", "editor/paste.png", "editor/delete-256.png", "editor/recovery.png",
                             "editor/revoke.png"}) {
        SCOPED_TRACE(name);
        // QPixmap gives a null image for a missing resource without failing, so a wrong name would
        // otherwise show up just as a blank icon.
        EXPECT_FALSE(QPixmap(QStringLiteral(":/images/") + QLatin1String(name)).isNull());
    }
}

TEST(LogView, DialogOffersTheConfigurationsLogsAndOpensThePick)
{
    WindowHarness h;
    const QString logs = ORXAppSettings::instance()->logsPath();
    QDir().mkpath(logs);
    const QString log = logs + QStringLiteral("/office (2)-2024_05_01_08_00_00.log");
    writeText(log, "connected\n");
    QStringList seen;
    h.window->tools()->runLogDialog = [&](QFileDialog& d) {
        seen << d.windowTitle() << d.nameFilters() << QDir(d.directory()).absolutePath();
        // The proxy model works only in Qt's own dialog; a native one would ignore it and list the
        // logs unfiltered.
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_NE(qobject_cast<LogFilterProxyModel*>(d.proxyModel()), nullptr);
        d.selectFile(log);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(&d, "accept");
        return true;
    };
    ConfigurationState office;
    // The file need not exist: the dialog takes just the name from it, and "office (2)" appears in
    // the first name filter.
    office.file = QFileInfo(QStringLiteral("/configs/office (2).ovpn"));
    h.window->showLogFileDialog(office);
    EXPECT_EQ(seen, (QStringList{"Open log file", "office (2) Log Files (*.log *.zip)", "All Log Files (*.log *.zip)",
                                 QDir(logs).absolutePath()}));
    EXPECT_EQ(h.window->tools()->logViewer()->editor()->toPlainText(), QStringLiteral("connected\n"));
    EXPECT_TRUE(h.prompts->shown.isEmpty());
}

TEST(ArchiveViewer, OversizedEntryIsNotExtracted)
{
    ViewerHarness h;
    const QString archive = h.dir.filePath(QStringLiteral("big.zip"));
    // An entry whose directory record claims 4 GB: refused before anything is written.
    int code = -1;
    // Writes a valid archive with 100 bytes of text, then patches the uncompressed size, the four
    // little-endian bytes at offset 24 of the entry's directory record. 0xFFFFFFF0 stays below
    // 0xFFFFFFFF, which would mean that the size is held in a ZIP64 field.
    python(QStringLiteral("import sys,zipfile\n"
                          "zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED).writestr('big.log','x'*100)\n"
                          "d=bytearray(open(sys.argv[1],'rb').read())\n"
                          "c=d.rfind(b'PK\\x01\\x02')\n"
                          "d[c+24:c+28]=(0xFFFFFFF0).to_bytes(4,'little')\n"
                          "open(sys.argv[1],'wb').write(d)\n"),
           {archive}, &code);
    ASSERT_EQ(code, 0);
    h.handler.open(nullptr, archive);
    // The entry is still listed and can be picked; the refusal comes at extraction, hence a
    // different message from that of an unreadable archive.
    EXPECT_EQ(h.listed, QStringList{"big.log"});
    EXPECT_EQ(h.messages, QStringList{QStringLiteral("Cannot extract log file from:\n") + archive});
    EXPECT_TRUE(QDir(h.tmp.path()).isEmpty());
    EXPECT_TRUE(h.viewer.editor()->toPlainText().isEmpty());
}

// The configuration editor and log viewer, and the highlighting rules.
#include "configeditor.h"
#include "myhighlighter.h"
#include "tools_support.h"

#include <QApplication>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace toolstest;

namespace {
// An editor window whose questions are answered by the test instead of by dialogs. Each prompt is
// logged in "asked" and answered from the fields at the moment it is raised, so a test can change
// an answer between two steps. The window is the last member and so is destroyed first, while the
// fields that its callbacks reach through "this" still exist.
struct EditorHarness {
    IsolatedHome home;
    QTemporaryDir dir;
    // Entries read "question|text", "save?" or "warning|title|text", in the order raised.
    QStringList asked;
    // True saves the changes, false discards them.
    bool saveAnswer = true;
    bool yesAnswer = true;
    QString saveAsPath;
    std::unique_ptr<ConfigEditorMainWindow> window;

    // The tests use mode 1 for the editor and 0 for the read-only log viewer. The window is built
    // before its prompts are replaced, so nothing it asks during construction would be recorded.
    explicit EditorHarness(int mode) : window(std::make_unique<ConfigEditorMainWindow>(mode))
    {
        ConfigEditorMainWindow::Prompts p;
        p.askYesNo = [this](QWidget*, const QString& q) {
            asked << QStringLiteral("question|") + q;
            return yesAnswer;
        };
        p.askSave = [this](QWidget*) {
            asked << QStringLiteral("save?");
            return saveAnswer;
        };
        p.warning = [this](QWidget*, const QString& title, const QString& text) {
            asked << QStringLiteral("warning|") + title + QLatin1Char('|') + text;
        };
        // No test opens a file through the dialog; they call showFile() with a path.
        p.openFileName = [](QWidget*) { return QString(); };
        p.saveFileName = [this](QWidget*) { return saveAsPath; };
        window->setPrompts(p);
    }
    // Writes the bytes as given, so a test controls encoding and line ends, and returns the full
    // path in the temporary folder.
    QString file(const char* name, const QByteArray& data)
    {
        const QString path = dir.filePath(QLatin1String(name));
        writeText(path, data);
        return path;
    }
};
} // namespace

TEST(ConfigEditorWindow, LoadEditSave)
{
    EditorHarness h(1);
    const QString path = h.file("office.ovpn", "client\nremote vpn.example 1194\n");
    h.window->showFile(path);
    ConfigEditor* e = h.window->editor();
    EXPECT_EQ(e->toPlainText(), QStringLiteral("client\nremote vpn.example 1194\n"));
    EXPECT_EQ(h.window->currentFile(), path);
    EXPECT_FALSE(e->isReadOnly());
    // Loading fills the document but must not count as a change.
    EXPECT_FALSE(h.window->isWindowModified());

    // The loaded text ends with a newline, so its last block is empty. appendPlainText adds a new
    // block after that one, which is why the saved file has two newlines before the comment.
    e->appendPlainText(QStringLiteral("# коментар"));
    EXPECT_TRUE(h.window->isWindowModified());
    ASSERT_TRUE(h.window->save());
    // Compared as bytes: the Cyrillic text is written as UTF-8 and no newline is added at the end.
    EXPECT_EQ(readFile(path), QByteArray("client\nremote vpn.example 1194\n\n# коментар"));
    EXPECT_FALSE(h.window->isWindowModified());
    // Saving to a file that already has a name asks nothing.
    EXPECT_TRUE(h.asked.isEmpty());
    // Nothing but the file itself is left in the folder: the write went through a temporary beside it.
    EXPECT_EQ(QDir(h.dir.path()).entryList(QDir::Files), QStringList{"office.ovpn"});
}

TEST(ConfigEditorWindow, FailedSaveKeepsOldFileAndChanges)
{
    EditorHarness h(1);
    const QString path = h.file("office.ovpn", "client\n");
    h.window->showFile(path);
    h.window->editor()->setPlainText(QStringLiteral("changed"));
    // setPlainText resets the modified flag, so it is set by hand to stand for an unsaved edit.
    h.window->editor()->document()->setModified(true);
    // The folder turned into a read-only place for the new file: a directory blocks the target name.
    h.saveAsPath = h.dir.filePath(QStringLiteral("sub"));
    // A file cannot be written over an existing directory, so the save fails whatever rights the
    // user running the test has.
    QDir().mkpath(h.saveAsPath);
    EXPECT_FALSE(h.window->saveAs());
    ASSERT_EQ(h.asked.size(), 1);
    // Only the beginning is compared, so the message may go on after the path.
    EXPECT_TRUE(h.asked[0].startsWith(QStringLiteral("warning|Orvane-Vpn Client|Cannot write file ") + h.saveAsPath));
    EXPECT_TRUE(h.window->editor()->document()->isModified());
    // A failed Save As must not adopt the new name, or the next plain save would go to the wrong
    // place.
    EXPECT_EQ(h.window->currentFile(), path);
    EXPECT_EQ(readFile(path), QByteArray("client\n"));

    // Unreadable file: a warning, and the text and file stay.
    h.asked.clear();
    h.window->showFile(h.dir.filePath(QStringLiteral("missing.ovpn")));
    ASSERT_EQ(h.asked.size(), 1);
    EXPECT_TRUE(h.asked[0].startsWith(QStringLiteral("warning|Orvane-VPN Client|Cannot read file ")));
    // The text from before the failed load is still there; the editor is not cleared first.
    EXPECT_EQ(h.window->editor()->toPlainText(), QStringLiteral("changed"));
}

TEST(ConfigEditorWindow, Windows1251TextIsReadAndSavedAsUtf8)
{
    EditorHarness h(1);
    // These bytes are not valid UTF-8: 0xCF starts a two-byte sequence, but 0xF0 cannot continue
    // one. That lets the reader tell the two encodings apart.
    const QByteArray cp1251("# \xCF\xF0\xE8\xE2\xB3\xF2\nclient\n"); // "Привіт"
    const QString path = h.file("legacy.ovpn", cp1251);
    h.window->showFile(path);
    EXPECT_EQ(h.window->editor()->toPlainText(), QStringLiteral("# Привіт\nclient\n"));
    // Marks the document as changed without touching its text, so the new file differs from the
    // old one only in encoding.
    h.window->editor()->document()->setModified(true);
    ASSERT_TRUE(h.window->save());
    // Each of the six Cyrillic letters goes from one byte to two, so the file grows by six bytes.
    EXPECT_EQ(readFile(path), QStringLiteral("# Привіт\nclient\n").toUtf8());
}

// Mode 0 drops everything meant for editing: the menu, the tool bars, the line highlight and the
// effect of typing.
TEST(ConfigEditorWindow, ReadOnlyViewerForLogs)
{
    EditorHarness h(0);
    const QString path = h.file("office-2024_05_01_08_00_00.log", "line 1\nline 2\n");
    h.window->showFile(path);
    ConfigEditor* e = h.window->editor();
    EXPECT_TRUE(e->isReadOnly());
    EXPECT_TRUE(e->extraSelections().isEmpty());
    EXPECT_TRUE(h.window->menuBar()->actions().isEmpty());
    EXPECT_TRUE(h.window->findChildren<QToolBar*>().isEmpty());
    EXPECT_EQ(e->styleSheet(), QStringLiteral("background:#CDC5BF;"));
    QTest::keyClicks(e, QStringLiteral("typed"));
    EXPECT_EQ(e->toPlainText(), QStringLiteral("line 1\nline 2\n"));

    // The same check in mode 1, for contrast: there the editor carries exactly one extra
    // selection, with a pale yellow background.
    EditorHarness editable(1);
    EXPECT_EQ(editable.window->editor()->extraSelections().size(), 1);
    EXPECT_EQ(editable.window->editor()->extraSelections()[0].format.background().color(), QColor(0xFF, 0xFF, 0x99));
}

TEST(ConfigEditorWindow, GutterWidensWithDigits)
{
    EditorHarness h(1);
    ConfigEditor* e = h.window->editor();
    const int digit = e->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Joining n items gives exactly n blocks. A newline at the end would add one more, and the
    // case of 9 lines would already need two digits.
    auto lines = [](int n) { return QStringList(n, QStringLiteral("x")).join(QLatin1Char('\n')); };
    // The counts sit on both sides of each change in digits. With a digit 7 pixels wide, 99 lines
    // give 15 + 14 = 29 and 100 lines give 15 + 21 = 36. The first element names the pair type so
    // that the others can be plain braces.
    for (auto [count, digits] : {std::pair{1, 1}, {9, 1}, {10, 2}, {99, 2}, {100, 3}}) {
        e->setPlainText(lines(count));
        EXPECT_EQ(e->numberAreaWidth(), 15 + digits * digit) << count;
    }
}

TEST(ConfigEditorWindow, DeleteActionsFollowTheKeyContainerKind)
{
    EditorHarness h(1);
    const QString path = h.file("office.ovpn", "pkcs12 key.p12\n");
    h.window->showFile(path);
    // Looked up by name at each use and never kept, since setKeyContainerKind() decides which
    // actions exist. A missing action gives nullptr.
    auto action = [&](const char* name) { return h.window->findChild<QAction*>(QLatin1String(name)); };
    // Kind 0 offers no key container to delete, kind 2 a pkcs12 file and kind 1 a key container on
    // a token.
    h.window->setKeyContainerKind(0);
    EXPECT_NE(action("deleteConfiguration"), nullptr);
    EXPECT_EQ(action("deleteKeyContainer"), nullptr);

    QSignalSpy p12(h.window.get(), &ConfigEditorMainWindow::deletePkcs12File);
    QSignalSpy token(h.window.get(), &ConfigEditorMainWindow::deletePkcs11KeyContainer);
    h.window->setKeyContainerKind(2);
    h.window->show();
    // A refusal must stop at the question, with no signal sent.
    h.yesAnswer = false;
    action("deleteKeyContainer")->trigger();
    EXPECT_EQ(p12.count(), 0);
    h.yesAnswer = true;
    action("deleteKeyContainer")->trigger();
    // The same question twice: once for the refusal and once for the consent.
    EXPECT_EQ(h.asked, (QStringList{"question|Are you sure to delete pkcs12 file (key container) ?",
                                    "question|Are you sure to delete pkcs12 file (key container) ?"}));
    ASSERT_EQ(p12.count(), 1);
    // The signal carries the path of the configuration, not that of key.p12. The window only asks
    // and reports; whoever receives the signal does the deleting.
    EXPECT_EQ(p12[0][0].toString(), path);
    EXPECT_FALSE(h.window->isVisible());

    h.asked.clear();
    h.window->setKeyContainerKind(1);
    action("deleteKeyContainer")->trigger();
    EXPECT_EQ(h.asked, QStringList{"question|Are you sure to delete key container?"});
    // yesAnswer is still true from above, so one trigger gives one signal, this time the token
    // one.
    EXPECT_EQ(token.count(), 1);
}

TEST(ConfigEditorWindow, ClosingAsksAboutChangesAndOnlyHides)
{
    EditorHarness h(1);
    const QString path = h.file("office.ovpn", "client\n");
    h.window->showFile(path);
    h.window->show();
    h.window->editor()->appendPlainText(QStringLiteral("dev tun"));
    h.saveAnswer = false; // discard
    // close() returns false because the window refuses the close event and hides itself instead.
    // The object stays alive and can be shown again.
    EXPECT_FALSE(h.window->close());
    EXPECT_FALSE(h.window->isVisible());
    EXPECT_EQ(h.asked, QStringList{"save?"});
    EXPECT_EQ(readFile(path), QByteArray("client\n"));
    // The geometry is stored on closing even when the changes are discarded.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("geometryConfigEditorMainWindow")));

    h.asked.clear();
    h.saveAnswer = true;
    // The edit is still in the hidden editor and still counts as unsaved, so the second close asks
    // again and this time writes it.
    h.window->show();
    h.window->close();
    EXPECT_EQ(readFile(path), QByteArray("client\n\ndev tun"));
}

// Escape in the text closes the window as Close does: unsaved changes are asked about first,
// in the editor and in the log viewer alike.
TEST(ConfigEditorWindow, EscapeClosesLikeClose)
{
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        EditorHarness h(mode);
        const QString path = h.file("office.ovpn", "client\n");
        h.window->showFile(path);
        h.window->show();
        // Keyboard focus takes effect only in the active window, so the window is activated and
        // waited for before any key is sent.
        QApplication::setActiveWindow(h.window.get());
        h.window->editor()->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h.window.get()));
        if (mode == 1)
            QTest::keyClicks(h.window->editor(), QStringLiteral("dev tun"));
        QTest::keyClick(h.window->editor(), Qt::Key_Escape);
        EXPECT_FALSE(h.window->isVisible());
        // The viewer has nothing to save, so it closes without asking; the editor asks once.
        EXPECT_EQ(h.asked, mode == 1 ? QStringList{"save?"} : QStringList());
    }
}

TEST(ConfigEditorWindow, LanguageFromThePath)
{
    // 1 stands for C and C++, 2 for Java, 3 for Python and 10 for everything else, the empty path
    // included. The match is case sensitive, so MAIN.CPP gives 10, and it is not limited to the
    // last suffix, so settings.config.ovpn gives 1.
    const std::pair<const char*, int> cases[] = {
        {"/x/main.cpp", 1}, {"/x/a.h", 1}, {"/x/settings.config.ovpn", 1}, {"/x/tool.py", 3},
        {"/x/App.java", 2}, {"/x/office.ovpn", 10}, {"", 10}, {"/x/MAIN.CPP", 10}};
    for (auto [path, language] : cases)
        EXPECT_EQ(ConfigEditorMainWindow::languageForPath(QString::fromLatin1(path)), language) << path;
}

// ---------------------------------------------------------------------------------------
// Highlighting

namespace {
enum class Look { Plain, Keyword, Comment, Quote, Include, Function };

// Turns the colours at one character back into the rule that set them, so the table below can name
// rules instead of formats.
Look lookAt(const QTextBlock& block, int pos)
{
    QTextCharFormat f;
    // A range covers start up to but not including start + length: start 0 and length 3 cover 0, 1
    // and 2. Where ranges overlap, the last one in the list wins.
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (pos >= r.start && pos < r.start + r.length)
            f = r.format;
    const QColor c = f.foreground().color();
    // Without a foreground brush the colour read above means nothing, so this test comes before
    // any comparison.
    if (f.foreground().style() == Qt::NoBrush)
        return Look::Plain;
    // The weight is part of the match: the keyword colour without bold falls through to Plain, as
    // the function colour does without italics.
    if (c == QColor(0x00, 0x00, 0x80) && f.fontWeight() == QFont::Bold)
        return Look::Keyword;
    if (c == QColor(0xC0, 0xC0, 0xC0))
        return Look::Comment;
    if (c == QColor(0x00, 0x80, 0x00))
        return Look::Quote;
    if (c == QColor(0xFF, 0x00, 0x00))
        return Look::Include;
    if (c == QColor(0x00, 0x00, 0xFF) && f.fontItalic())
        return Look::Function;
    return Look::Plain;
}
} // namespace

TEST(Highlighting, RulesOnATableOfLines)
{
    struct Case {
        int language;
        const char* text;
        // The block number, counted from 0; pos is the character offset within that block, not
        // within the whole text.
        int line;
        int pos;
        Look look;
    };
    // Most rows pick a spot where two rules meet or a rule ends. In the row with "x" and "y",
    // position 6 is the bare b between them, which takes the quote colour because one match runs
    // from the first quote to the last. The rows with an open block comment check that its state
    // passes from line to line and ends after the closing mark, so the int at 7 to 9 is a keyword
    // again.
    const Case cases[] = {
        {1, "int x; // note", 0, 0, Look::Keyword},
        {1, "int x; // note", 0, 4, Look::Plain},
        {1, "int x; // note", 0, 9, Look::Comment},
        {1, "interval = 1", 0, 0, Look::Plain},              // no keyword inside a word
        {1, "x = \"int\" + 'c'", 0, 5, Look::Quote},           // keyword inside quotes
        {1, "// say \"hi\"", 0, 8, Look::Quote},               // quote inside a comment
        {1, "a \"x\" b \"y\"", 0, 6, Look::Quote},             // first to last quote
        {1, "#include <vector>", 0, 10, Look::Include},
        {1, "call(1)", 0, 0, Look::Function},
        {1, "call(1)", 0, 4, Look::Plain},
        {10, "# not a comment", 0, 2, Look::Plain},
        {10, "remote host // tail", 0, 14, Look::Comment},
        {10, "int x", 0, 0, Look::Plain},                     // no keywords
        {10, "this is important stuff", 0, 0, Look::Include}, // any line with "import"
        {10, "this is important stuff", 0, 22, Look::Include},
        {3, "# comment", 0, 3, Look::Comment},
        {3, "x // y", 0, 4, Look::Plain},
        {3, "def f(x):", 0, 0, Look::Keyword},
        {2, "public class A", 0, 0, Look::Keyword},
        {1, "a /* open\nstill inside\nend */ int", 1, 2, Look::Comment},
        {1, "a /* open\nstill inside\nend */ int", 2, 2, Look::Comment},
        {1, "a /* open\nstill inside\nend */ int", 2, 8, Look::Keyword},
        {1, "a /* open\nstill inside\nend */ int", 0, 0, Look::Plain},
        {10, "a /* b */", 0, 4, Look::Plain},                 // no block comments outside C and Java
    };
    for (const Case& c : cases) {
        // A new document for each case, so no block state or format is left over from the one
        // before.
        QTextDocument doc;
        doc.setPlainText(QString::fromUtf8(c.text));
        (new MyHighLighter(&doc, c.language))->rehighlight(); // attaching colours on the next event loop turn
        // EXPECT lets the rest of the table run after a failure, and the message identifies the
        // row.
        EXPECT_EQ(lookAt(doc.findBlockByNumber(c.line), c.pos), c.look)
            << c.language << " '" << c.text << "' line " << c.line << " pos " << c.pos;
    }
}

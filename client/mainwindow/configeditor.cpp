/*
 * Loads a text file into a plain-text editor with painted line numbers, tracks unsaved changes and
 * writes the text back. In the editor, Qt's signals for block count, scrolling and cursor moves
 * run slots that resize, repaint or highlight. The window keeps one current path beside the
 * document's modified flag; loading, clearing and saving end in rememberFileName, which sets both
 * together. New, Open and closing go through askSaveChanges before they act. Deletions are only
 * signalled with the current path, for a connected object to carry out.
 */
#include "configeditor.h"

#include "myhighlighter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCodec>
#include <QToolBar>

// ---------------------------------------------------------------------------------------
// ConfigEditor

ConfigEditor::ConfigEditor(QWidget* parent) : QPlainTextEdit(parent), m_lineNumberArea(new LineNumberArea(this))
{
    // These two connections keep the gutter in step with the text: a new block count may need more
    // digits, and an update request means the text area scrolled or was repainted.
    connect(this, SIGNAL(blockCountChanged(int)), this, SLOT(updateLineNumberAreaWidth()));
    connect(this, SIGNAL(updateRequest(QRect,int)), this, SLOT(updateLineNumberArea(QRect,int)));
    connect(this, SIGNAL(cursorPositionChanged()), this, SLOT(highlightCurrentLine()));
    setViewportMargins(numberAreaWidth(), 0, 0, 0);
    setReadOnly(true);
    setStyleSheet(QStringLiteral("background:#CDC5BF;"));
    highlightCurrentLine();
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() + 1);
    setFont(f);
}

// Switches between editing (1) and reading (0) with a background for each; any other value leaves
// the editor as it was. The highlight is refreshed by hand at the end because a change of mode
// does not move the cursor, so cursorPositionChanged would not do it.
void ConfigEditor::setEditMode(int mode)
{
    if (mode == 1) {
        setReadOnly(false);
        setStyleSheet(QStringLiteral("background:#FFF5EE;"));
    } else if (mode == 0) {
        setReadOnly(true);
        setStyleSheet(QStringLiteral("background:#CDC5BF;"));
    } else {
        return;
    }
    highlightCurrentLine();
}

// Width in pixels for the largest line number plus a fixed 15. The loop divides by ten to count
// digits: 120 lines go 120, 12, 1 and give 3 digits, so with a zero 8 pixels wide the result is 15
// + 24 = 39. The margin, the gutter's geometry and its repaints all use this value and must agree.
int ConfigEditor::numberAreaWidth()
{
    int digits = 1;
    for (int max = qMax(1, blockCount()); max >= 10; max /= 10)
        ++digits;
    return 15 + digits * fontMetrics().horizontalAdvance(QLatin1Char('0'));
}

void ConfigEditor::updateLineNumberAreaWidth()
{
    setViewportMargins(numberAreaWidth(), 0, 0, 0);
}

void ConfigEditor::updateLineNumberArea(QRect rect, int dy)
{
    // A non-zero dy is a scroll, so the pixels already painted are moved; otherwise just the strip
    // beside the changed text is repainted.
    if (dy)
        m_lineNumberArea->scroll(0, dy);
    else
        m_lineNumberArea->update(0, rect.y(), numberAreaWidth(), rect.height());
    // A request covering the whole viewport can follow a change of layout or font, so the margin
    // is computed again.
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth();
}

void ConfigEditor::resizeEvent(QResizeEvent* event)
{
    // The base class lays out its viewport and scroll bars first; the gutter is then placed over
    // the left margin that setViewportMargins reserved.
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    m_lineNumberArea->setGeometry(QRect(cr.left(), cr.top(), numberAreaWidth(), cr.height()));
}

// Draws the numbers for the gutter widget, which forwards its paint event here because the block
// geometry is reachable only from inside the editor. It walks from the first visible block down
// and stops below the area to repaint. A wrapped block gets a single number, at its top.
void ConfigEditor::paintLineNumbers(QPaintEvent* event)
{
    QPainter painter(m_lineNumberArea);
    painter.fillRect(event->rect(), QColor(0xC0, 0xC0, 0xC0));
    QTextBlock block = firstVisibleBlock();
    int index = block.blockNumber();
    // Block geometry is in document coordinates; contentOffset shifts it to the viewport's, which
    // share their vertical origin with the gutter.
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        if (block.isVisible() && bottom >= event->rect().top()) {
            painter.setPen(Qt::black);
            // The text rectangle is as wide as the gutter but starts at -7, so right-aligned
            // digits end 7 pixels before the gutter's right edge. Block numbers count from 0,
            // hence the + 1.
            painter.drawText(-7, top, m_lineNumberArea->width(), fontMetrics().height(), Qt::AlignRight,
                             QString::number(index + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
        // Counted for hidden blocks too, so the numbers after them still match the document.
        ++index;
    }
}

void ConfigEditor::highlightCurrentLine()
{
    // The list stays empty in read-only mode, and setting it below then removes a highlight left
    // from editing. The call replaces the whole list, so extra selections set elsewhere are lost
    // at the next cursor move.
    QList<QTextEdit::ExtraSelection> selections;
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(QColor(Qt::yellow).lighter(160));
        // With the selection cleared, this property paints the full width of the cursor's line;
        // without it an empty selection would show nothing.
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        selection.cursor.clearSelection();
        selections.append(selection);
    }
    setExtraSelections(selections);
}

// ---------------------------------------------------------------------------------------
// ConfigEditorMainWindow

namespace {
// Shared by the windows of the process and not stored: a new window starts with the language that
// the last Open chose.
int g_lastLanguage = 1;
// The name under which closeEvent stores the geometry and restoreWindowGeometry looks it up;
// changing it drops the positions users have saved.
const char* const kGeometryKey = "geometryConfigEditorMainWindow";

// The real dialogs, used until setPrompts replaces them. Their results are reduced to a bool or a
// path, so the window's logic does not depend on QMessageBox or QFileDialog.
ConfigEditorMainWindow::Prompts defaultPrompts()
{
    ConfigEditorMainWindow::Prompts p;
    p.askYesNo = [](QWidget* parent, const QString& question) {
        QMessageBox box(QMessageBox::Question, ConfigEditorMainWindow::tr("Orvane-VPN Client"), question,
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.button(QMessageBox::Yes)->setText(ConfigEditorMainWindow::tr("Yes"));
        box.button(QMessageBox::No)->setText(ConfigEditorMainWindow::tr("No"));
        // Whatever ends the box other than Yes counts as no, so a dismissed question deletes
        // nothing.
        return box.exec() == QMessageBox::Yes;
    };
    p.askSave = [](QWidget* parent) {
        QMessageBox box(QMessageBox::Warning, ConfigEditorMainWindow::tr("Save"),
                        ConfigEditorMainWindow::tr("Save changes in document?"), QMessageBox::Save | QMessageBox::Discard,
                        parent);
        box.button(QMessageBox::Save)->setText(ConfigEditorMainWindow::tr("Save"));
        box.button(QMessageBox::Discard)->setText(ConfigEditorMainWindow::tr("Discard"));
        return box.exec() == QMessageBox::Save;
    };
    p.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    p.openFileName = [](QWidget* parent) { return QFileDialog::getOpenFileName(parent); };
    p.saveFileName = [](QWidget* parent) {
        QFileDialog dialog(parent);
        dialog.setWindowModality(Qt::WindowModal);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // An empty string means cancelled, which saveAs turns into false.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    return p;
}
} // namespace

// Matches a case-sensitive substring anywhere in the path, folders included, in the order tested
// here: "a.py" gives 3, "a.java" gives 2 and "client.ovpn" falls through to 10. The number is
// passed on to MyHighLighter.
int ConfigEditorMainWindow::languageForPath(const QString& path)
{
    for (const char* cpp : {".cpp", ".h", ".c"})
        if (path.contains(QLatin1String(cpp)))
            return 1;
    if (path.contains(QLatin1String(".py")))
        return 3;
    if (path.contains(QLatin1String(".java")))
        return 2;
    return 10;
}

ConfigEditorMainWindow::ConfigEditorMainWindow(int mode)
    : QMainWindow(nullptr), m_editor(new ConfigEditor), m_mode(mode), m_prompts(defaultPrompts())
{
    // The mode is fixed for the window's life: it sets the editor's state here and later decides
    // in buildMenus whether there are menus at all.
    m_editor->setEditMode(mode);
    setCentralWidget(m_editor);
    setLanguage(g_lastLanguage);
    buildMenus();
    // Escape closes the window as its Close does (asking about unsaved changes first); the
    // action lives on the window, not in the menus that are rebuilt.
    auto* escape = new QAction(this);
    escape->setObjectName(QStringLiteral("closeOnEscape"));
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    connect(escape, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only while its action belongs to a widget, so the action is added to the
    // window itself.
    addAction(escape);
    statusBar()->showMessage(tr("Edit document..."));
    restoreWindowGeometry();
    connect(m_editor->document(), &QTextDocument::contentsChanged, this, &ConfigEditorMainWindow::documentWasModified);
    // Lets the window ask about unsaved text when the desktop session ends; the cast skips this
    // where the application object is not a GUI one.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &ConfigEditorMainWindow::commitData);
    setWindowIcon(QIcon(QStringLiteral(":/images/main.ico")));
    // Starts as an untitled, unmodified document, whatever the setup above did to the modified
    // flag.
    rememberFileName(QString());
}

ConfigEditorMainWindow::~ConfigEditorMainWindow() = default;

void ConfigEditorMainWindow::setLanguage(int language)
{
    // The old highlighter goes first so that two are never attached to the same document, where
    // each would set its own formats.
    delete m_highlighter;
    m_highlighter = new MyHighLighter(m_editor->document(), language);
}

void ConfigEditorMainWindow::restoreWindowGeometry()
{
    QSettings store;
    const QByteArray geometry = store.value(QLatin1String(kGeometryKey)).toByteArray();
    // Both must hold: something was stored, and Qt accepts it. Otherwise the default size below
    // applies.
    if (!geometry.isEmpty() && restoreGeometry(geometry))
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        // A third of the width and half the height, then centred: an available area of 1920 x 1040
        // gives a window of 640 x 520 at 640, 260.
        resize(a.width() / 3, a.height() / 2);
        move((a.width() - width()) / 2, (a.height() - height()) / 2);
    }
}

// Menus are rebuilt because the entry for deleting a key container exists only for kinds 1 and 2,
// and its handler captures the kind at build time.
void ConfigEditorMainWindow::setKeyContainerKind(int kind)
{
    m_keyContainerKind = kind;
    buildMenus();
}

// Builds menus and tool bars from nothing, so it can run again after the key container kind
// changes. The editor and the mode must be set before the first call.
void ConfigEditorMainWindow::buildMenus()
{
    // Actions are children of the menu bar, so deleting it also removes them from the tool bars
    // and drops their connections; no old action can fire after a rebuild.
    delete menuBar();
    delete m_fileToolBar;
    delete m_editToolBar;
    // Cleared because the read-only mode returns just below without making new tool bars, and the
    // next rebuild would otherwise delete the old ones twice.
    m_fileToolBar = m_editToolBar = nullptr;
    setMenuBar(new QMenuBar(this));
    if (m_mode == 0)
        return;

    auto icon = [](const char* theme, const char* resource) {
        // The desktop theme's icon is preferred; the built-in resource is the fallback where the
        // theme has none.
        return QIcon::fromTheme(QLatin1String(theme), QIcon(QLatin1String(resource)));
    };
    auto action = [this](const QIcon& i, const QString& text, const QString& tip) {
        auto* a = new QAction(i, text, menuBar()); // rebuilt menus take their actions along
        a->setStatusTip(tip);
        return a;
    };
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_fileToolBar = addToolBar(tr("File"));
    QAction* newAct = action(icon("document-new", ":/images/editor/new.png"), tr("&New"), tr("New document"));
    newAct->setShortcuts(QKeySequence::New);
    connect(newAct, &QAction::triggered, this, &ConfigEditorMainWindow::newFile);
    QAction* openAct = action(icon("document-open", ":/images/editor/open.png"), tr("&Open..."), tr("Open document"));
    openAct->setShortcuts(QKeySequence::Open);
    connect(openAct, &QAction::triggered, this, &ConfigEditorMainWindow::open);
    QAction* saveAct = action(icon("document-save", ":/images/editor/save.png"), tr("&Save"), tr("Save"));
    saveAct->setShortcuts(QKeySequence::Save);
    connect(saveAct, &QAction::triggered, this, &ConfigEditorMainWindow::save);
    for (QAction* a : {newAct, openAct, saveAct}) {
        file->addAction(a);
        m_fileToolBar->addAction(a);
    }
    const QIcon deleteIcon = icon("edit-delete", ":/images/editor/delete-256.png");
    file->addSeparator();
    QAction* deleteConfig = action(deleteIcon, tr("&Delete configuration"), tr("Delete configuration"));
    deleteConfig->setObjectName(QStringLiteral("deleteConfiguration"));
    connect(deleteConfig, &QAction::triggered, this, [this] {
        if (askYesNo(tr("Are you sure to delete configuration ?"))) {
            // The path is sent before close, while the window still stands for that file. The
            // window removes nothing from disk itself.
            emit deleteConfiguration(m_currentFile);
            close();
        }
    });
    file->addAction(deleteConfig);
    m_fileToolBar->addSeparator();
    m_fileToolBar->addAction(deleteConfig);
    if (m_keyContainerKind == 1 || m_keyContainerKind == 2) {
        QAction* deleteKey = action(deleteIcon, tr("&Delete key container"), tr("Delete key container"));
        deleteKey->setObjectName(QStringLiteral("deleteKeyContainer"));
        // Copied for the lambda, so that the question asked and the signal emitted belong to the
        // kind this entry was built for.
        const int kind = m_keyContainerKind;
        connect(deleteKey, &QAction::triggered, this, [this, kind] {
            const QString question = kind == 2 ? tr("Are you sure to delete pkcs12 file (key container) ?")
                                               : tr("Are you sure to delete key container?");
            if (!askYesNo(question))
                return;
            if (kind == 2)
                emit deletePkcs12File(m_currentFile);
            else
                emit deletePkcs11KeyContainer(m_currentFile);
            close();
        });
        file->addAction(deleteKey);
    }
    file->addSeparator();
    file->addAction(tr("Close"), this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    m_editToolBar = addToolBar(tr("Edit"));
    // One table row for each edit command. The slots are stored as pointers to QPlainTextEdit
    // members, so a single loop can connect them and compare them.
    struct EditEntry {
        const char* theme;
        const char* resource;
        QString text;
        QString tip;
        QKeySequence::StandardKey key;
        void (QPlainTextEdit::*slot)();
    };
    const EditEntry entries[] = {
        {"edit-cut", ":/images/editor/cut.png", tr("Cu&t"), tr("Cut"), QKeySequence::Cut, &QPlainTextEdit::cut},
        {"edit-copy", ":/images/editor/copy.png", tr("&Copy"), tr("Copy"), QKeySequence::Copy, &QPlainTextEdit::copy},
        {"edit-paste", ":/images/editor/paste.png", tr("&Paste"), tr("Paste"), QKeySequence::Paste,
         &QPlainTextEdit::paste},
        {"edit-undo", ":/images/editor/revoke.png", tr("&Undo"), tr("Undo"), QKeySequence::Undo, &QPlainTextEdit::undo},
        {"edit-redo", ":/images/editor/recovery.png", tr("&Redo"), tr("Redo"), QKeySequence::Redo,
         &QPlainTextEdit::redo},
    };
    for (const EditEntry& e : entries) {
        QAction* a = action(icon(e.theme, e.resource), e.text, e.tip);
        a->setShortcuts(e.key);
        connect(a, &QAction::triggered, m_editor, e.slot);
        // Cut and Copy need a selection: they start disabled and follow copyAvailable, which the
        // editor emits when a selection appears or goes. Each connection ends when its action is
        // deleted.
        if (e.slot == &QPlainTextEdit::cut || e.slot == &QPlainTextEdit::copy) {
            a->setEnabled(false);
            connect(m_editor, &QPlainTextEdit::copyAvailable, a, &QAction::setEnabled);
        }
        edit->addAction(a);
        m_editToolBar->addAction(a);
    }
}

bool ConfigEditorMainWindow::askYesNo(const QString& question)
{
    return m_prompts.askYesNo(this, question);
}

// Returns true when the caller may go on. False comes only after Save was chosen and nothing was
// written, because the file dialog was cancelled or the write failed.
bool ConfigEditorMainWindow::askSaveChanges()
{
    if (!m_editor->document()->isModified())
        return true;
    // Discard goes on without saving; Save goes on only when the file was written.
    return m_prompts.askSave(this) ? save() : true;
}

void ConfigEditorMainWindow::newFile()
{
    if (!askSaveChanges())
        return;
    // Clearing emits contentsChanged, which may mark the window as modified; forgetting the name
    // afterwards resets that, so the order matters.
    m_editor->clear();
    rememberFileName(QString());
}

void ConfigEditorMainWindow::open()
{
    if (!askSaveChanges())
        return;
    const QString path = m_prompts.openFileName(this);
    g_lastLanguage = languageForPath(path);
    setLanguage(g_lastLanguage);
    if (!path.isEmpty())
        showFile(path);
}

// Replaces the text with the file's without asking about unsaved changes; open asks before it gets
// here, and other callers have to do so themselves. If the file cannot be opened, the old text and
// the current path stay.
void ConfigEditorMainWindow::showFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        m_prompts.warning(this, tr("Orvane-VPN Client"),
                          tr("Cannot read file %1:\n%2.").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QByteArray data = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding happens on the assignment to QString, so hasError means something only after this
    // line.
    QString text = utf8.decode(data);
    // Bytes that are not valid UTF-8 are read again as windows-1251: CF F0 fails as UTF-8 and
    // becomes two Cyrillic letters. Without that codec the first result stays, with replacement
    // characters. Saving writes UTF-8 whichever way the text was read.
    if (utf8.hasError()) {
        if (QTextCodec* cp1251 = QTextCodec::codecForName("windows-1251"))
            text = cp1251->toUnicode(data);
    }
    m_editor->setPlainText(text);
    QGuiApplication::restoreOverrideCursor();
    // Must follow setPlainText, so that the loaded text counts as unmodified.
    rememberFileName(path);
    statusBar()->showMessage(tr("File loaded"), 2000);
}

bool ConfigEditorMainWindow::save()
{
    // A document without a name goes through the file dialog; the result tells askSaveChanges
    // whether the text is on disk.
    return m_currentFile.isEmpty() ? saveAs() : writeFileTo(m_currentFile);
}

bool ConfigEditorMainWindow::saveAs()
{
    const QString path = m_prompts.saveFileName(this);
    return path.isEmpty() ? false : writeFileTo(path);
}

bool ConfigEditorMainWindow::writeFileTo(const QString& path)
{
    // Written beside the target and renamed over it: a failure leaves the old file whole.
    QSaveFile file(path);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = file.open(QFile::WriteOnly | QFile::Text);
    if (ok) {
        const QByteArray data = m_editor->toPlainText().toUtf8();
        // The commit is reached only when every byte was taken; without it QSaveFile discards its
        // temporary file and the target is not touched.
        ok = file.write(data) == data.size() && file.commit();
    }
    // Restored before the warning below, so that the box does not appear under a wait cursor.
    QGuiApplication::restoreOverrideCursor();
    if (!ok) {
        m_prompts.warning(this, tr("Orvane-Vpn Client"),
                          tr("Cannot write file %1:\n%2.").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    // Reached only on success: after a failed Save As the window keeps its former path and its
    // modified mark.
    rememberFileName(path);
    statusBar()->showMessage(tr("File saved"), 2000);
    return true;
}

void ConfigEditorMainWindow::rememberFileName(const QString& path)
{
    m_currentFile = path;
    m_editor->document()->setModified(false);
    // Set directly because the document's setModified does not emit contentsChanged, so
    // documentWasModified would not run.
    setWindowModified(false);
    setWindowFilePath(path.isEmpty() ? QStringLiteral("untitled.txt") : path);
}

void ConfigEditorMainWindow::documentWasModified()
{
    // Copies the document's flag instead of setting true, since contentsChanged is also emitted
    // for formatting, which a highlighter applies without any edit.
    setWindowModified(m_editor->document()->isModified());
}

void ConfigEditorMainWindow::closeEvent(QCloseEvent* event)
{
    if (askSaveChanges()) {
        QSettings store;
        store.setValue(QLatin1String(kGeometryKey), saveGeometry());
    }
    hide();
    // An ignored event keeps QWidget::close from destroying the window; it is only hidden and can
    // be shown again with the same object.
    event->ignore();
}

void ConfigEditorMainWindow::commitData(QSessionManager& manager)
{
    if (manager.allowsInteraction()) {
        // Cancelling stops the logout when the user chose Save but the text could not be written;
        // Discard lets it go on.
        if (!askSaveChanges())
            manager.cancel();
    } else if (m_editor->document()->isModified()) {
        save();
    }
}

/*
 * Declares an editor, its gutter and the window that holds them. The gutter widget has no logic of
 * its own: it asks the editor for its width and hands its paint events back to it, so numbers and
 * text use the same block geometry. The window passes each question and file choice through
 * replaceable callbacks and reports deletions as signals.
 */
#pragma once
// A plain-text editor with a line-number gutter and a highlighted current line, and the
// window around it: mode 1 edits configurations, mode 0 shows logs read-only.
#include <QMainWindow>
#include <QPlainTextEdit>

#include <functional>

// Declared ahead because the editor holds a pointer to it, while its inline methods need the
// complete ConfigEditor.
class LineNumberArea;
class MyHighLighter;
class QSessionManager;
class QToolBar;

class ConfigEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ConfigEditor(QWidget* parent = nullptr);
    void setEditMode(int mode);
    int numberAreaWidth();
    void paintLineNumbers(QPaintEvent* event);

public slots:
    void highlightCurrentLine();
    void updateLineNumberAreaWidth();
    void updateLineNumberArea(QRect rect, int dy);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // A child widget, deleted by Qt together with the editor.
    LineNumberArea* m_lineNumberArea;
};

class LineNumberArea : public QWidget {
public:
    explicit LineNumberArea(ConfigEditor* editor) : QWidget(editor), m_editor(editor) {}
    QSize sizeHint() const override { return QSize(m_editor->numberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->paintLineNumbers(event); }

private:
    // Also the parent widget, so it outlives this one.
    ConfigEditor* m_editor;
};

class ConfigEditorMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The boxes the window asks through; tests answer them.
    struct Prompts {
        // Every callback must be set: the window calls them unchecked, and an empty std::function
        // throws.
        std::function<bool(QWidget*, const QString&)> askYesNo;
        // true: save, false: discard.
        std::function<bool(QWidget*)> askSave;
        std::function<void(QWidget*, const QString& title, const QString& text)> warning;
        // Both file callbacks return an empty string when the user cancels.
        std::function<QString(QWidget*)> openFileName;
        std::function<QString(QWidget*)> saveFileName;
    };

    explicit ConfigEditorMainWindow(int mode);
    ~ConfigEditorMainWindow() override;

    void showFile(const QString& path);
    // 1 and 2 add a menu entry that emits deletePkcs11KeyContainer or deletePkcs12File; other
    // values add none.
    void setKeyContainerKind(int kind);
    void setPrompts(Prompts prompts) { m_prompts = std::move(prompts); }

    ConfigEditor* editor() const { return m_editor; }
    QString currentFile() const { return m_currentFile; }
    int mode() const { return m_mode; }
    int keyContainerKind() const { return m_keyContainerKind; }
    MyHighLighter* highlighter() const { return m_highlighter; }
    // The language Open picks for a path.
    static int languageForPath(const QString& path);

signals:
    // The three deletion signals carry the current path, which is empty for an untitled document.
    void deleteConfiguration(QString config);
    void deletePkcs11KeyContainer(QString config);
    void deletePkcs12File(QString config);

public slots:
    void newFile();
    void open();
    bool save();
    bool saveAs();
    void documentWasModified();
    void commitData(QSessionManager& manager);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool writeFileTo(const QString& path);
    bool askSaveChanges();
    void rememberFileName(const QString& path);
    void buildMenus();
    void restoreWindowGeometry();
    bool askYesNo(const QString& question);
    void setLanguage(int language);

    ConfigEditor* m_editor;
    QToolBar* m_fileToolBar = nullptr;
    QToolBar* m_editToolBar = nullptr;
    // Empty while untitled; save then asks for a path.
    QString m_currentFile;
    int m_mode;
    int m_keyContainerKind = 0;
    // Replaced whenever a language is set, so a pointer from highlighter() should not be kept.
    MyHighLighter* m_highlighter = nullptr;
    Prompts m_prompts;
};

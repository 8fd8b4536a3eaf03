#pragma once
// The window's tools beside the connection rows: the configuration editor and the log viewer,
// log archiving, the open-log dialog, the update check and the About box.
#include <QObject>

#include <functional>

class ArchivingManager;
class ConfigEditorMainWindow;
class MainWindow;
class QFileDialog;
class ZipViewerDlg;

class MainWindowTools : public QObject {
    Q_OBJECT
public:
    explicit MainWindowTools(MainWindow* window);
    ~MainWindowTools() override;

    ConfigEditorMainWindow* configEditor() const { return m_configEditor; }
    ConfigEditorMainWindow* logViewer() const { return m_logViewer; }
    ArchivingManager* archivingManager() const { return m_archivingManager; }

    // Seams for tests: how modal dialogs run (default: exec); true when accepted.
    std::function<bool(QFileDialog&)> runLogDialog;
    std::function<bool(ZipViewerDlg&)> runArchiveDialog;
    std::function<void(class AboutDialog&)> runAbout;
    std::function<void(class QDialog&)> runArchiveError;
    int updateTimeoutMs = 10000;

private:
    MainWindow* m_window;
    ConfigEditorMainWindow* m_configEditor;
    ConfigEditorMainWindow* m_logViewer;
    ArchivingManager* m_archivingManager;
};

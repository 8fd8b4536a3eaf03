#pragma once
// Lists the entries of a log archive; the chosen one is extracted for the log viewer.
#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QListWidget;

class ZipViewerDlg : public QDialog {
    Q_OBJECT
public:
    // Entries above this size are not extracted (a log is far smaller).
    static constexpr qint64 kMaxEntrySize = 512ll * 1024 * 1024;

    explicit ZipViewerDlg(QWidget* parent = nullptr);
    bool openArchive(const QString& path);
    bool extractChosenLog(const QString& destination);
    QString chosenLog() const { return m_chosenLog; }
    QListWidget* listWidget() const { return m_list; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

public slots:
    void onLogCliked(int row);
    void logChoosed();

private:
    QListWidget* m_list;
    QDialogButtonBox* m_buttons;
    QString m_chosenLog;
    QString m_archivePath;
};

class ConfigEditorMainWindow;

// What happens to a file picked in the open-log dialog: a ".log" shows in the viewer, anything
// else is listed as an archive and the chosen entry shows from a temporary copy.
struct ChosenLogHandler {
    ConfigEditorMainWindow* viewer = nullptr;
    std::function<void(const QString&)> showMessage;
    // Runs the entry dialog; true when accepted. The default runs it modally.
    std::function<bool(ZipViewerDlg&)> runDialog;
    void open(QWidget* parent, const QString& path) const;
};

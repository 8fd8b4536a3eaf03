#pragma once
// The About box: title, version, maker, description, links and the user manual beside the program.
#include <QDialog>

#include <functional>

class QLabel;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(QWidget* parent, const QString& manualPath, std::function<void(const QString&)> showMessage);
    QLabel* versionLabel() const { return m_version; }
    QLabel* manualLabel() const { return m_manual; }
    // Opens the manual with the desktop's viewer; failures are reported through showMessage.
    void openUserManual();
    static QString defaultManualPath();

private:
    QLabel* m_version;
    QLabel* m_manual;
    QString m_manualPath;
    std::function<void(const QString&)> m_showMessage;
};

#pragma once
// The smallest main window the start-up needs, until the real main window takes its place
// (a target named orvane_client_mainwindow replaces this one). It keeps the language manager,
// offers Preferences and Quit, and has no configurations to check or connect.
#include "languagemanager.h"

#include <QMainWindow>

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QtLocaleLanguageManagerPtr languageManager);

    bool startupChecks();
    void showMessage(const QString& text);
    void autoConnect();

private:
    QtLocaleLanguageManagerPtr m_languageManager;
};

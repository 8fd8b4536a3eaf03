/*
 * Gives the start-up a window whose Preferences entry saves the settings once showDialog returns,
 * whatever its outcome, and whose messages go both to the log and to a prompt.
 */
#include "mainwindow.h"

#include "orxappsettings.h"
#include "userprompts.h"

#include <QApplication>
#include <QMenuBar>

MainWindow::MainWindow(QtLocaleLanguageManagerPtr languageManager) : m_languageManager(std::move(languageManager))
{
    setWindowTitle(QStringLiteral("Orvane VPN"));
    QMenu* menu = menuBar()->addMenu(tr("&File"));
    menu->addAction(tr("Preferences"), this, [this] {
        ORXAppSettings* settings = ORXAppSettings::instance();
        settings->showDialog(m_languageManager, settings->startupConfigs(), this);
        settings->save();
    });
    menu->addAction(tr("Quit"), qApp, &QCoreApplication::quit);
}

bool MainWindow::startupChecks()
{
    // runClient shows the window and loads the engine only on true.
    return true;
}

void MainWindow::showMessage(const QString& text)
{
    qCritical() << tr("Showed on the screen") << text;
    userPrompts()->error(this, QStringLiteral("Error"), text);
}

void MainWindow::autoConnect() {}

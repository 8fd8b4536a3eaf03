/*
 * Creates the windows and the archiver that work beside the main window, and implements the
 * MainWindow methods that use them. The update check leaves the GUI thread through the global
 * thread pool and comes back as a signal, which ends in presentUpdateReply. Archiving runs from
 * the window's request signal to the manager, and its results return to the two archiving slots
 * here. The About, open-log and archiving-error dialogs live on the stack, and each runs through
 * its hook in m_tools if one is set, otherwise through exec().
 */
#include "mainwindowtools.h"

#include "aboutdialog.h"
#include "archivingmanager.h"
#include "configeditor.h"
#include "logfilterproxymodel.h"
#include "mainwindow.h"
#include "orxappsettings.h"
#include "updatecheck.h"
#include "zipviewerdlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QThreadPool>
#include <QVBoxLayout>

MainWindowTools::MainWindowTools(MainWindow* window)
    : QObject(window), m_window(window), m_configEditor(new ConfigEditorMainWindow(1)),
      m_logViewer(new ConfigEditorMainWindow(0)), m_archivingManager(new ArchivingManager(this))
{
    // The update reply is the argument of a signal from a task run on a pool thread. A queued
    // delivery copies its arguments through the meta-type system, so the type is made known first.
    qRegisterMetaType<UpdateServerReply>();
    connect(window, &MainWindow::archivingRequested, m_archivingManager, &ArchivingManager::onArchivingRequested);
    connect(m_archivingManager, &ArchivingManager::archivingFinished, window, &MainWindow::onArchivingFinished);
    connect(m_archivingManager, &ArchivingManager::allArchivingFinished, window, &MainWindow::onAllArchivingFinished);
}

MainWindowTools::~MainWindowTools()
{
    // Top-level windows without parent: they go with the main window.
    delete m_configEditor;
    // The archiving manager is not deleted here: it is a child of this object, and ~QObject
    // removes it.
    delete m_logViewer;
}

// ---------------------------------------------------------------------------------------
// MainWindow's side of the tools

void MainWindow::performAbout()
{
    AboutDialog dialog(this, AboutDialog::defaultManualPath(), [this](const QString& text) { showMessage(text); });
    if (m_tools->runAbout)
        m_tools->runAbout(dialog);
    else
        dialog.exec();
}

// Gives the update address to ask. While the settings dialog is shown, the address is the one a
// slot writes into the signal's argument, so an unsaved edit can count. Otherwise the stored
// "UpdateServer" value replaces whatever the signal brought.
QString MainWindow::updateServerUrl() const
{
    ORXAppSettings* settings = ORXAppSettings::instance();
    QString url;
    emit settings->getActualServerUpdate(url);
    if (!settings->isDialogShown())
        url = settings->values().value(QStringLiteral("UpdateServer")).toString();
    return url;
}

void MainWindow::checkForUpdates()
{
    const QString url = updateServerUrl();
    // This return comes before the button is disabled, since no reply would follow to enable it
    // again.
    if (url.isEmpty()) {
        showMessage(tr("Server update can not be empty"));
        return;
    }
    auto* task = new CheckForUpdateTask(url, QCoreApplication::applicationVersion());
    task->setTimeoutMs(m_tools->updateTimeoutMs);
    // Button, timeout and connection are all settled before start(): once the pool has the task,
    // it may finish at any moment.
    ORXAppSettings::instance()->setUpdateButtonEnabled(false);
    connect(task, &CheckForUpdateTask::finished, this, &MainWindow::checkForUpdatesFinished);
    QThreadPool::globalInstance()->start(task, 0);
}

void MainWindow::checkForUpdatesFinished(UpdateServerReply replyResult)
{
    UpdateOutcomeUi ui;
    ui.showMessage = [this](const QString& text) { showMessage(text); };
    ui.showWarning = [this](const QString& text) { showWarning(text); };
    ui.askYesNo = [this](const QString& text) { return askYesNo(text); };
    presentUpdateReply(replyResult, ui);
    // Enabled only after the outcome has been presented. askYesNo waits for an answer, so the
    // button cannot start a second check while that question is open.
    ORXAppSettings::instance()->setUpdateButtonEnabled(true);
}

void MainWindow::showLogFileDialog(const ConfigurationState& config)
{
    const QRegularExpression configPattern = LogFilterProxyModel::configurationPattern(config.key(), config.legacyName);
    QFileDialog dialog(this);
    // The proxy belongs to the dialog and is destroyed with it, so the lambda below can hold a
    // plain pointer to it.
    auto* proxy = new LogFilterProxyModel(&dialog);
    // Set by hand for the first showing, because filterSelected comes only when the user picks a
    // filter.
    proxy->setFilterExpression(configPattern);
    dialog.setLabelText(QFileDialog::LookIn, tr("Look in"));
    dialog.setLabelText(QFileDialog::FileName, tr("File name"));
    dialog.setLabelText(QFileDialog::FileType, tr("File type"));
    dialog.setLabelText(QFileDialog::Accept, tr("Accept"));
    dialog.setLabelText(QFileDialog::Reject, tr("Reject"));
    // Qt applies a proxy model only to its own file dialog; a native one would ignore it and list
    // every log.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(tr("Open log file"));
    dialog.setDirectory(ORXAppSettings::instance()->logsPath());
    dialog.setFilter(QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
    dialog.setProxyModel(proxy);
    // Both entries carry the same wildcards, so the name filter alone cannot tell them apart; the
    // proxy's expression makes the difference. For a configuration named "office" the first entry
    // reads "office Log Files (*.log *.zip)", and picking it restores that configuration's
    // pattern.
    const QStringList filters{tr("%1 Log Files (*.log *.zip)").arg(config.name()), tr("All Log Files (*.log *.zip)")};
    dialog.setNameFilters(filters);
    connect(&dialog, &QFileDialog::filterSelected, proxy, [proxy, filters, configPattern](const QString& filter) {
        proxy->setFilterExpression(filter == filters.first() ? configPattern : LogFilterProxyModel::allLogsPattern());
    });
    // fileSelected comes only for an accepted choice, so the result of the run below is not
    // needed.
    connect(&dialog, &QFileDialog::fileSelected, this, [this](const QString& path) { openChosenLog(path); });
    if (m_tools->runLogDialog)
        m_tools->runLogDialog(dialog);
    else
        dialog.exec();
}

void MainWindow::openChosenLog(const QString& path)
{
    ChosenLogHandler handler;
    handler.viewer = m_tools->logViewer();
    handler.showMessage = [this](const QString& text) { showMessage(text); };
    handler.runDialog = m_tools->runArchiveDialog;
    handler.open(this, path);
}

void MainWindow::onArchivingFinished(QString configName, bool success, QString msg, int archivedLogs)
{
    if (success) {
        // A successful run that found nothing to archive stays silent.
        if (archivedLogs > 0)
            m_prompts->balloon(m_trayIcon, tr("Orvane-VPN Client"),
                               tr("Successfully archived ") + QString::number(archivedLogs) + tr(" log(s) of ") +
                                   configName,
                               4000);
        return;
    }
    // Logged before the dialog opens, so the cause is on record while the dialog still waits for
    // the user.
    logged(QtCriticalMsg, msg);
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Error"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Some errors occurred while archiving logs for ") + configName + QLatin1Char(':'), &dialog));
    auto* text = new QPlainTextEdit(msg, &dialog);
    text->setReadOnly(true);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (m_tools->runArchiveError)
        m_tools->runArchiveError(dialog);
    else
        dialog.exec();
}

void MainWindow::onAllArchivingFinished()
{
    // Passed on through the settings object, so its listeners need no link to the archiving
    // manager.
    emit ORXAppSettings::instance()->allArchivingFinished();
}

// The configuration folder as seen on disk: a file that changes or appears is checked with the
// service's rule (and told as changed or added), one that appears is listed, and one that goes
// takes its row with it once its connection has ended.
#include "mainwindow.h"

#include "configurationrule.h"
#include "orxappsettings.h"
#include "userbytes.h"

#include <QApplication>
#include <QDir>
#include <QScopedValueRollback>
#include <QSet>
#include <QTimer>

#include <utility>

void MainWindow::watchConfigurations()
{
    const QString folder = QDir(ORXAppSettings::instance()->configPath()).absolutePath();
    if (!m_configWatch) {
        m_configWatch = new QFileSystemWatcher(this);
        m_configScan = new QTimer(this);
        m_configScan->setSingleShot(true);
        // Writers touch a file more than once (an editor's save, a copy): one look after them.
        m_configScan->setInterval(100);
        connect(m_configScan, &QTimer::timeout, this, &MainWindow::configurationFilesChanged);
        const auto later = [this] { m_configScan->start(); };
        connect(m_configWatch, &QFileSystemWatcher::directoryChanged, this, later);
        connect(m_configWatch, &QFileSystemWatcher::fileChanged, this, later);
    }
    const QFileInfoList files = scanConfigurations();
    // The files as they are when first listed, or when the folder is another, count as seen.
    if (folder != m_configFolder) {
        m_configFolder = folder;
        m_configFiles.clear();
        for (const QFileInfo& f : files)
            m_configFiles.insert(f.absoluteFilePath(), {fileDigest(f.absoluteFilePath()), {}});
    }
    // What is watched already stays watched: no change falls between a removal and an addition.
    QSet<QString> wanted;
    if (QFileInfo(folder).isDir()) { // a folder made later is watched from the next listing on
        wanted.insert(folder);
        for (const QFileInfo& f : files)
            wanted.insert(f.absoluteFilePath());
    }
    const QStringList watchedList = m_configWatch->directories() + m_configWatch->files();
    const QSet<QString> watched(watchedList.begin(), watchedList.end());
    const QStringList stale = (watched - wanted).values(), added = (wanted - watched).values();
    if (!stale.isEmpty())
        m_configWatch->removePaths(stale);
    if (!added.isEmpty())
        m_configWatch->addPaths(added);
}

void MainWindow::configurationFilesChanged()
{
    if (m_scanningConfigurations) {
        m_configScan->start(); // the last look is not over (a prompt of it may run an event loop)
        return;
    }
    const QScopedValueRollback<bool> scanning(m_scanningConfigurations, true);
    QHash<QString, SeenConfiguration> seen;
    QSet<QString> paths;
    QStringList told;
    QStringList unlistable;
    const QFileInfoList files = scanConfigurations(&unlistable);
    tellUnlistable(unlistable);
    const QList<ListedName> named = listedNames(files);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QFileInfo& f = files[i];
        const QString path = f.absoluteFilePath();
        SeenConfiguration& now = seen[path];
        const bool added = !m_configFiles.contains(path);
        now = m_configFiles.value(path);
        paths.insert(path);
        const QByteArray digest = fileDigest(path);
        if (now.digest == digest)
            continue;
        now.digest = digest;
        const QStringList refused = ConfigurationRule::refusals(path, path);
        // Saved again with the same refusals: told once.
        if (refused == std::exchange(now.refusals, refused) || refused.isEmpty())
            continue;
        const QString what =
            added ? tr("The configuration \"%1\" was added to the configuration folder: the service will refuse it at "
                       "Connect.")
                  : tr("The configuration \"%1\" was changed: the service will refuse it at Connect.");
        told << what.arg(userbytes::shown(named[i].title)) + QLatin1Char('\n') + refused.join(QLatin1Char('\n'));
    }
    m_configFiles = seen;
    bool relist = false;
    QList<ConfigurationStatePtr> removed;
    for (const auto& c : std::as_const(m_configurations)) {
        if (QFileInfo::exists(c->file.absoluteFilePath()))
            paths.remove(c->file.absoluteFilePath());
        else if (c->state == ConfigurationState::Idle)
            relist = true;
        else if (!c->removedTold)
            removed << c;
    }
    // A new file, or an idle row whose file is gone: the list as it is now.
    if (relist || !paths.isEmpty())
        relistWhenIdle();
    else
        watchConfigurations(); // a file replaced by a new one is watched anew
    for (const QString& text : std::as_const(told))
        showWarning(text);
    for (const ConfigurationStatePtr& c : std::as_const(removed))
        tellRemoved(*c);
}

void MainWindow::tellUnlistable(const QStringList& names)
{
    const QSet<QString> now(names.begin(), names.end());
    QStringList untold;
    for (const QString& name : names)
        if (!m_unlistableTold.contains(name))
            untold << name;
    // Told once while the file is there: renamed away and back, it is told again.
    m_unlistableTold = now;
    if (untold.isEmpty())
        return;
    untold.sort();
    m_unlistableUntold = tr("These files of the configuration folder cannot be listed: their names are not UTF-8 "
                            "text. Rename them to use them:") +
                         QLatin1Char('\n') + untold.join(QLatin1Char('\n'));
    tellUnlistableOnceShown();
}

void MainWindow::tellUnlistableOnceShown()
{
    // The box holds the window until it is read: opened on the window before it shows, it
    // would lie behind it. Told once the window is there.
    if (m_unlistableUntold.isEmpty() || !isVisible())
        return;
    showWarning(std::exchange(m_unlistableUntold, QString()));
}

void MainWindow::tellRemoved(ConfigurationState& c)
{
    c.removedTold = true;
    showInformation(tr("The configuration \"%1\" was removed from the configuration folder. Its connection runs on "
                       "as it was started until it is disconnected; its row goes then.")
                        .arg(c.name()));
}

bool MainWindow::dropIfRemoved(const ConfigurationState& c)
{
    if (QFileInfo::exists(c.file.absoluteFilePath()))
        return false;
    relistWhenIdle();
    return true;
}

void MainWindow::relistWhenIdle()
{
    // The rows are built anew: not from within the handler that led here, nor while a dialog or
    // menu opened from a row waits for the user. Several requests make one listing.
    if (!m_relist) {
        m_relist = new QTimer(this);
        m_relist->setSingleShot(true);
        connect(m_relist, &QTimer::timeout, this, [this] {
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
                m_relist->start(200);
            else
                onConfigurationsChanged();
        });
    }
    if (!m_relist->isActive())
        m_relist->start(0);
}

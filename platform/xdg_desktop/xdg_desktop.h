#pragma once
#include <QString>
#include <QStringList>

namespace xdg {

// $XDG_DATA_HOME/mime/packages/<package>.xml declaring one MIME type for the given globs
// (e.g. "*.tessaly"), with an icon name. Rewritten atomically on every call. The desktop's
// MIME database picks it up after update-mime-database, which starts in the background when
// present (a child of this process: waitForMimeDatabaseUpdate waits for it).
struct MimeType {
    QString package;   // file name without ".xml"
    QString type;      // e.g. "application/x-orvanevpn-config"
    QString comment;
    QString iconName;
    QStringList globs;
};
QString mimePackageFile(const QString& package);
bool writeMimePackage(const MimeType& mime, QString* error = nullptr, bool updateDatabase = true);
// Waits for the update the last writeMimePackage started (called from the same thread); true
// when none runs any more. A program waits for it before it ends, so that nothing of it
// writes on after the program (into a home that may be gone by then).
bool waitForMimeDatabaseUpdate(int waitMs = 30000);

// $XDG_CONFIG_HOME/autostart/<entry>.desktop: start the program with the user's session.
struct AutostartEntry {
    QString entry;     // file name without ".desktop"
    QString name;
    QString program;   // absolute path of the program file
    QStringList arguments;
};
QString autostartFile(const QString& entry);
bool setAutostart(const AutostartEntry& entry, bool enabled, QString* error = nullptr);
bool isAutostartEnabled(const QString& entry);

// Quotes one argument for the Exec key of a desktop entry.
QString quoteExecArgument(const QString& arg);

} // namespace xdg

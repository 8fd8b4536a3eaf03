#pragma once
// What the service would refuse in a configuration, found with the service's own rule
// (config_check) over the lines the client keeps of it, each in its place in the file. The key lines are the client's own,
// and the files the configuration names are the service's to read, as the user, at Connect:
// here only the text is judged.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

class ConfigurationRule final {
    // The texts are the main window's, where the user meets them.
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
public:
    // Every refusal of the lines of `path` but its key lines, each worded for the user, when
    // the service runs them from `copy` (the file in the configuration folder); the options
    // it does not allow come first, named together. Empty when the service would take them
    // (also for a file that cannot be read: that is said where it is read).
    static QStringList refusals(const QString& path, const QString& copy);
    // What the same rule finds in `path` beyond the refusal the service stopped at (`kind`,
    // `args`) when it was connected: every refusal when there are others, else none (also when
    // the service refused the file as a whole, unread).
    static QStringList besides(const QString& path, const QString& kind, const QStringList& args);

private:
    static QStringList worded(const QString& path);
};

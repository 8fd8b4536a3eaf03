#pragma once
// What the service would refuse in a configuration, found with the service's own rule
// (config_check) over the lines the client keeps of it, each named by its line of the file. The
// key lines are the client's own, and the files the configuration names are the service's to
// read, as the user, at Connect: here only the text is judged.
#include "service_reports.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <vector>

class ConfigurationRule final {
    // The texts are the main window's, where the user meets them.
    Q_DECLARE_TR_FUNCTIONS(MainWindow)
public:
    // Every refusal of the lines of `path` but its key lines, each worded for the user, when
    // the service runs them from `copy` (the file in the configuration folder); the options
    // it does not allow come first, named together. Empty when the service would take them
    // (also for a file that cannot be read: that is said where it is read).
    static QStringList refusals(const QString& path, const QString& copy);
    // The service's refusal at Connect (`kind`, `args`), stopped at when `path` was connected:
    // its line in `path`, where the same rule finds it (0 when the rule does not, or the
    // service refused the file as a whole, unread), and every refusal of the rule in words
    // when there are others beside it.
    struct AtConnect {
        int line = 0;
        QStringList besides;
    };
    static AtConnect atConnect(const QString& path, const QString& kind, const QStringList& args);
    // The lines of `path` the service leaves out of what it runs from `copy` (openvpn ignores
    // them on Linux, or the service does what they ask), each worded with its line; empty when
    // it runs the file as it stands or refuses it.
    static QStringList leftOut(const QString& path, const QString& copy);
    // Whether the service runs `copy` as it stands, unread (root's own file in root's own folder,
    // asked for by root): openvpn then reads its key itself.
    static bool runsAsItStands(const QString& copy);

private:
    static std::vector<reports::Report> refusalsOf(const QString& path, bool leftOut = false);
    static QStringList worded(const std::vector<reports::Report>& found);
};

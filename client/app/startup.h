#pragma once
// Start-up of the client program: one instance per user, identity, client log, translations,
// crash dumps, file associations, main window, engine, start-up connections, event loop.
#include "executabledir.h"

#include <QString>

#include <functional>

class MainWindow;

// Declares *.tessaly and *.orvn as the client's configuration files (XDG shared-MIME package).
bool registerFileAssociations(QString* error = nullptr);

struct ClientStartOptions {
    // The engine module; empty means the program's folder.
    QString engineModulePath;
    // Called once the event loop is about to start, and after a second start has shown,
    // activated and raised the window.
    std::function<void(MainWindow&)> beforeEventLoop;
    std::function<void(MainWindow&)> afterInstanceStarted;
    // Tells the user that the client runs on another display of theirs (a message box unless
    // set); the run then ends with 0.
    std::function<void(const QString& display)> otherSession;
};

// The whole client run; returns the process exit code (0 when the start-up checks refuse,
// 1 when the engine cannot be loaded, else the event loop's result).
int runClient(int argc, char** argv, const ClientStartOptions& options = {});

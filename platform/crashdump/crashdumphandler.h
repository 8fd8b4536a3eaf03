#pragma once
// Process-wide crash handler. Once a dump folder is set, a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) writes "<uuid>.dmp" into that folder, holding the signal and a
// backtrace, and is then raised again with its default action so the process still dies
// the way it would have.
#include <QString>

class CrashDumpHandler {
public:
    static CrashDumpHandler* instance();

    // Sets the folder (created if missing) and installs the handlers on first use.
    // Returns false when the folder cannot be used; the handlers then write nothing.
    bool setDumpPath(const QString& folder);
    // The same in two steps, for a caller that must not wait on the file system: openFolder
    // touches only the folder (creating it if missing; -1 when it cannot be used), from any
    // thread, and useFolder takes over its descriptor without looking at the path again.
    static int openFolder(const QString& folder);
    bool useFolder(const QString& folder, int fd);
    QString dumpPath() const { return m_folder; }
    // Full name of the file the next crash will write.
    QString nextDumpFile() const;

private:
    CrashDumpHandler() = default;
    QString m_folder;
};

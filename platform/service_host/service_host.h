#pragma once
// A small service framework in place of the Windows service kit: the program derives from
// svc::Service, implements the start and stop handlers and returns exec() from main.
//
// Command line: --backend systemd|standard ("windows" is taken as "standard", so a command
// line written for the Windows service still runs), --terminal (run in the foreground of a
// terminal: messages go to the terminal only, not to the service's logs). Arguments the
// framework does not know are left for the program (extraArguments()), which refuses those it
// does not know either (refuseCommandLine()).
//
// SIGTERM and SIGINT run the stop handler on the main thread; its exit code ends the loop.
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <memory>

namespace svc {

enum class CommandResult { Completed = 0, Pending = 1, Failed = 2, Exit = 3 };
enum class Backend { Standard, Systemd };

// Exit codes of exec() for start results and for a bad command line.
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;

struct Options {
    Backend backend = Backend::Standard;
    bool terminal = false;
    QStringList extra; // arguments for the program itself
    QString error;     // empty when the command line is valid
};
Options parseOptions(const QStringList& arguments);

class Service {
public:
    Service(int& argc, char** argv);
    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Runs the service: start handler, event loop until a stop, stop handler. Returns the
    // process exit code.
    int exec();

    // For a start handler that returned Pending: the final start result, when known.
    void reportStartResult(CommandResult result);

    const Options& options() const { return m_options; }
    QStringList extraArguments() const { return m_options.extra; }
    // The folder of the program's own path (its first argument), made absolute.
    QString programFolder() const { return m_programFolder; }

protected:
    virtual CommandResult onStart() = 0;
    virtual CommandResult onStop(int& exitCode) = 0;
    // Runs before the application object exists (log handler and the like). Not called
    // with --terminal.
    virtual void prepareLogging(const QString& programFolder) { (void)programFolder; }
    // For a program whose own arguments are wrong: exec() prints `why` and exits with
    // kExitUsage without starting. The first refusal stands.
    void refuseCommandLine(const QString& why)
    {
        if (m_options.error.isEmpty())
            m_options.error = why;
    }
    // The program's usage line: printed after any refusal of its command line, the framework's
    // own (--backend) included.
    void setUsage(const QString& usage) { m_usage = usage; }

private:
    void startRequested();
    void stopRequested();
    void notifySystemd(const char* state) const;

    int& m_argc;
    char** m_argv;
    Options m_options;
    QString m_usage;
    QString m_programFolder;
    QByteArray m_notifySocket; // taken out of the environment at once
    std::unique_ptr<QCoreApplication> m_app;
    bool m_started = false;
    bool m_stopping = false;
};

} // namespace svc

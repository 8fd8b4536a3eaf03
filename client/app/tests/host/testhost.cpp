// The client's start-up as a program for the start-up tests: prompts are written to standard
// error instead of being shown, the credential store is in memory, and the run reports its
// progress on standard output.
//   --quit-when-ready   end the event loop as soon as it would start
//   --quit-when-raised  end it after a second start has raised the window
#include "mainwindow.h"
#include "startup.h"
#include "test_support.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

void report(const char* what, const MainWindow& w)
{
    std::printf("%s visible=%d\n", what, w.isVisible() ? 1 : 0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bool quitWhenReady = false;
    bool quitWhenRaised = false;
    for (int i = 1; i < argc; ++i) {
        quitWhenReady |= std::strcmp(argv[i], "--quit-when-ready") == 0;
        quitWhenRaised |= std::strcmp(argv[i], "--quit-when-raised") == 0;
    }
    auto prompts = std::make_shared<RecordingPrompts>();
    prompts->echoToStderr = true;
    setUserPrompts(prompts);
    setDefaultCredentialStore(std::make_shared<MemoryCredentialStore>());

    ClientStartOptions options;
    options.beforeEventLoop = [quitWhenReady](MainWindow& w) {
        report("READY", w);
        if (quitWhenReady)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    options.afterInstanceStarted = [quitWhenRaised](MainWindow& w) {
        report("RAISED", w);
        if (quitWhenRaised)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return runClient(argc, argv, options);
}

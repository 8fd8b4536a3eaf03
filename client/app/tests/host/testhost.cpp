// The client's start-up as a program for the start-up tests: prompts are written to standard
// error instead of being shown, the credential store is in memory, the service is the real
// controller published in-process on a socket in the runtime folder, and the run reports its
// progress on standard output.
//   --quit-when-ready   end the event loop as soon as it would start
//   --quit-when-raised  end it after a second start has raised the window
#include "mainwindow.h"
#include "service_control/service_control.h"
#include "startup.h"
#include "tessaly.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QRemoteObjectHost>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

namespace {

void report(const char* what, const MainWindow& w)
{
    std::printf("%s visible=%d\n", what, w.isVisible() ? 1 : 0);
    std::fflush(stdout);
}

class RunningService : public ServiceControl {
public:
    bool installed() override { return true; }
    bool running() override { return true; }
    bool start() override { return true; }
    QString backendName() const override { return QStringLiteral("test"); }
    QString serviceName() const override { return QStringLiteral("OrvaneVPNSvc"); }
};

// The controller and its host, made when the first window asks for its link and ended with
// the application.
MainWindow::ServiceLink inProcessService()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                         QStringLiteral("/tessaly-testhost.sock");
    static bool hosted = false;
    if (!hosted) {
        hosted = true;
        auto* controller = new Tessaly(qApp);
        auto* host = new QRemoteObjectHost(qApp);
        auto* server = new rolocal::LocalHostServer(host, rolocal::sameUser(), host);
        host->setHostUrl(QUrl(rolocal::externalScheme() + QStringLiteral(":tessaly")),
                         QRemoteObjectHost::AllowExternalRegistration);
        if (!server->listen(path))
            std::fprintf(stderr, "cannot listen at %s\n", qPrintable(path));
        host->enableRemoting(controller);
    }
    return {std::make_shared<RunningService>(), path, rolocal::sameUser()};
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
    MainWindow::setServiceLinkFactory(inProcessService);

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
    options.otherSession = [](const QString& display) {
        std::printf("OTHER SESSION display=%s\n", qPrintable(display));
        std::fflush(stdout);
    };
    return runClient(1, argv, options); // the host's own flags are not the client's
}

/*
 * Carries one run of the client from process start to exit code. The instance role decides first:
 * a secondary start leaves at once, and one from another display leaves after telling the user.
 * The primary goes on to the window and the engine, which live in nested blocks, so the engine
 * handle goes out of scope first, then the window, then the language manager, and app last.
 * Several steps depend on what was set just before them, so their order matters: names before
 * settings, settings before the log, the engine before the curve and the connections.
 */
#include "startup.h"

#include "clientlog.h"
#include "crashdumphandler.h"
#include "engineloader.h"
#include "languagemanager.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "newkeyflow.h"
#include "certificate_replacement.h"
#include "renewal_requests.h"
#include "orxappsettings.h"
#include "request_container.h"
#include "singleapplication.h"
#include "uacurve.h"
#include "xdg_desktop.h"

#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTextCodec>

#include <cstdio>
#include <openssl/crypto.h>

// The result and the error text are those of writeMimePackage. runClient only logs a failure,
// since the client can work without the file types.
bool registerFileAssociations(QString* error)
{
    xdg::MimeType mime;
    mime.package = QStringLiteral("orvanevpn");
    mime.type = QStringLiteral("application/x-orvanevpnclient");
    mime.comment = QStringLiteral("OrvaneVPNClient");
    mime.iconName = QStringLiteral("orvanevpn");
    mime.globs = {QStringLiteral("*.tessaly"), QStringLiteral("*.orvn")};
    return xdg::writeMimePackage(mime, error);
}

int runClient(int argc, char** argv, const ClientStartOptions& options)
{
    // High-DPI scaling is always on in Qt 6; only the rounding policy and GL choice remain.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    // Like the rounding policy above, this has to be set before the application object is
    // constructed.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);

    // A second start by the same user on the same display wakes the first one and ends here
    // with 0; on another display (another login) it says where the client runs.
    SingleApplication app(argc, argv, 1000);
    // Qt has taken its own options (-platform, -style and the like); the client has none.
    if (const QStringList rest = QCoreApplication::arguments().mid(1); !rest.isEmpty()) {
        std::fprintf(stderr, "Unknown argument \"%s\"\nUsage: orvanevpn [Qt's options]\n", rest.first().toLocal8Bit().constData());
        return 2;
    }
    // Tested after the arguments, so an unknown argument gives 2 even when a client already runs.
    if (app.role() == SingleApplication::Role::Secondary)
        return 0;

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The names come before ORXAppSettings::instance() because the per-user folders are built from
    // them (Orvane/Tessaly_Client). They also come before the language manager, so that no
    // translation it loads can alter them and move those folders.
    QCoreApplication::setOrganizationName(QObject::tr("Orvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvane.example"));
    QCoreApplication::setApplicationName(QObject::tr("Tessaly_Client"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0.5"));
    // The window may be hidden in the tray, and closing the last visible window or dialog must not
    // end the event loop.
    QApplication::setQuitOnLastWindowClosed(false);

    ORXAppSettings* settings = ORXAppSettings::instance();
    // If the log can't be opened, Qt's own message handler stays in place and the start goes on.
    if (openClientLog(settings->clientLogDirPath() + QStringLiteral("/Tessaly_Client.log")))
        qInstallMessageHandler(logMessageHandler);

    QtLocaleLanguageManagerPtr languageManager = createLanguageManager(&app);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));

    // Handled only now, because the message needs the translations and the log line needs the
    // handler.
    if (app.role() == SingleApplication::Role::OtherSession) {
        const QString display = app.primaryDisplay().isEmpty() ? QObject::tr("(unnamed)") : app.primaryDisplay();
        qInfo().noquote() << QStringLiteral("The client already runs for this user on the display %1").arg(display);
        if (options.otherSession)
            options.otherSession(display);
        else
            QMessageBox::information(nullptr, QObject::tr("Orvane-VPN Client"),
                                     QObject::tr("The Orvane-VPN client already runs for you in another session, on "
                                                 "the display %1. One client runs per user: use it there, or quit it "
                                                 "there and start it here again.")
                                         .arg(display));
        return 0;
    }

    qInfo().noquote() << QString(78, QLatin1Char('*'));
    qInfo() << QObject::tr("Starting OrvaneVPN Client...");

    CrashDumpHandler::instance()->setDumpPath(settings->crashPath());
    QString associationError;
    if (!registerFileAssociations(&associationError))
        qWarning().noquote() << associationError;

    int exitCode = 0;
    // Stays false both when the start-up checks refuse (exit code 0) and when the engine fails to
    // load (exit code 1), so both paths reach waitUntilRead below while the window still exists.
    bool ranEventLoop = false;
    {
        installNewKeyFlow();
        MainWindow window(languageManager);
        window.setRequestCompleter([](const QString& certificate, const QString& container, const QString& password,
                                      QString& error) {
            // Zeroed, so that error becomes empty when the call writes no text.
            char text[1024] = {};
            QByteArray secret = password.toUtf8();
            const bool done = completeRequestContainer(QFile::encodeName(certificate).constData(),
                                                       QFile::encodeName(container).constData(), secret.constData(), text);
            // Wipes the UTF-8 copy made here before its memory is freed; unlike a plain memset,
            // this call isn't optimised away. The password string itself stays with the caller.
            OPENSSL_cleanse(secret.data(), secret.size());
            error = QString::fromUtf8(text);
            return done;
        });
        window.setTokenRenewal({[](QWidget* parent, long slot, QString& pin) {
                                    return readRequestForRenewal(int(slot), pin, parent);
                                },
                                [](QWidget* parent, const QString& pin) { replaceCertificateInContainer(parent, pin); }});
        if (window.startupChecks()) {
            QObject::connect(
                &app, &SingleApplication::instanceStarted, &app,
                [&window, &options] {
                    window.show();
                    // Clears only the minimised flag and keeps the others: a window that is
                    // maximised and minimised comes back maximised and active.
                    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
                    window.activateWindow();
                    window.raise();
                    if (options.afterInstanceStarted)
                        options.afterInstanceStarted(window);
                },
                Qt::DirectConnection);
            if (settings->minimizeToTray())
                window.hide();
            else
                window.show();

            // Registers OpenSSL's built-in engines before the client's own module is loaded.
            OPENSSL_init_crypto(OPENSSL_INIT_ENGINE_ALL_BUILTIN, nullptr);
            QString engineError;
            // The handle stays in scope through app.exec(), so the engine outlasts the connections
            // made in the event loop.
            EngineHandle engine = loadCryptoEngine(engineError, options.engineModulePath);
            if (engine) {
                // Has to follow the engine load, since it looks up the curve object that the
                // engine registers. The result is ignored because it is always 1.
                initUaCurve6();
                window.autoConnect();
                if (options.beforeEventLoop)
                    options.beforeEventLoop(window);
                ranEventLoop = true;
                exitCode = app.exec();
            } else {
                window.showMessage(engineError);
                qCritical("Orvane engine is invalid");
                exitCode = 1;
            }
        }
        // A client that ends before its event loop lets her read why first.
        if (!ranEventLoop)
            messageboxes::waitUntilRead();
    }
    // The window, which was given this pointer too, is already destroyed, while app, with which
    // the manager was created, still exists.
    languageManager.reset();
    // The MIME database update of the start ends with the client, not after it.
    if (!xdg::waitForMimeDatabaseUpdate())
        qWarning("update-mime-database did not end in time");
    return exitCode;
}

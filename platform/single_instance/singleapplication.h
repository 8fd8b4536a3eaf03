#pragma once
// A QApplication that lets one primary instance run per user. A later start of the same
// program by the same user notifies the primary through a local socket and exits with 0.
//
// The lock is a QLockFile and the socket a QLocalServer (user access only), both in the
// user's runtime folder ($XDG_RUNTIME_DIR, which is private to the user), named after the
// program and the user id.
#include <QApplication>
#include <QLockFile>
#include <memory>

class QLocalServer;

class SingleApplication : public QApplication {
    Q_OBJECT
public:
    // timeoutMs bounds how long a second start tries to reach the primary instance.
    SingleApplication(int& argc, char** argv, int timeoutMs = 1000);
    ~SingleApplication() override;

    // Path of the primary's socket (for diagnostics and tests).
    QString serverPath() const { return m_serverPath; }

signals:
    // Emitted in the primary instance whenever the program is started again.
    void instanceStarted();

private:
    void startPrimary();
    [[noreturn]] void notifyPrimaryAndExit(int timeoutMs);

    QString m_serverPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

#pragma once
// A QApplication that lets one primary instance run per user. A later start of the same
// program by the same user tells the primary through a local socket which display it runs on.
// On the same display the primary shows itself and the later start is a Secondary that ends;
// on another one (a second login of the same user) the primary cannot be seen from there, so
// the later start learns that it is an OtherSession and tells its user where the client runs.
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
    enum class Role { Primary, Secondary, OtherSession };

    // timeoutMs bounds how long a later start tries to reach the primary instance.
    SingleApplication(int& argc, char** argv, int timeoutMs = 1000);
    ~SingleApplication() override;

    Role role() const { return m_role; }
    // The display the primary runs on, as its environment names it (for an OtherSession).
    QString primaryDisplay() const { return m_primaryDisplay; }
    // Path of the primary's socket (for diagnostics and tests).
    QString serverPath() const { return m_serverPath; }

    // This process's display: the Wayland or X display it shows its windows on.
    static QString displayName();

signals:
    // Emitted in the primary instance whenever the program is started again on its display.
    void instanceStarted();

private:
    void startPrimary();
    void notifyPrimary(int timeoutMs);

    Role m_role = Role::Primary;
    QString m_primaryDisplay;
    QString m_serverPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

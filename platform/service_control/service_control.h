#pragma once
// The client's view of the VPN service as a system service: whether it is installed, whether
// it runs, and a request to start it. Behind an interface, so the main window can be tested
// without a service manager.
#include <QString>
#include <QStringList>
#include <memory>

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    // The service manager knows the service.
    virtual bool installed() = 0;
    virtual bool running() = 0;
    // Asks for a start without waiting for it; a running service counts as started.
    virtual bool start() = 0;
    virtual QString backendName() const = 0;
    virtual QString serviceName() const = 0;
};

// systemd through its command-line tool (`systemctl`, or another program with the same
// arguments and exit codes, which tests use).
class SystemdServiceControl : public ServiceControl {
public:
    static constexpr int kToolTimeoutMs = 10000;

    SystemdServiceControl(QString unit, QString serviceName, QString tool = QStringLiteral("systemctl"));

    bool installed() override;
    bool running() override;
    bool start() override;
    QString backendName() const override { return QStringLiteral("systemd"); }
    QString serviceName() const override { return m_serviceName; }

private:
    // Runs the tool; -1 when it could not be started or did not end in time.
    int run(const QStringList& args, QByteArray* out = nullptr) const;

    QString m_unit;
    QString m_serviceName;
    QString m_tool;
};

// A service started by hand (not by a service manager) that serves its interface on a known
// socket: it counts as installed, runs while its socket is there, and cannot be started
// from the client.
class SocketServiceControl : public ServiceControl {
public:
    SocketServiceControl(QString socketPath, QString serviceName);

    bool installed() override { return true; }
    bool running() override;
    bool start() override { return running(); }
    QString backendName() const override { return QStringLiteral("standard"); }
    QString serviceName() const override { return m_serviceName; }

private:
    QString m_socketPath;
    QString m_serviceName;
};

// Whether something listens on the Unix socket `socketPath` (a connection is taken at once).
bool serviceAnswers(const QString& socketPath);

// The service on its system socket, whoever started it: one that answers there is installed
// and running, whatever manages it (a container or chroot without systemd, a start by hand);
// only when nothing answers is the service manager asked about it and to start it.
class SocketFirstServiceControl final : public ServiceControl {
public:
    SocketFirstServiceControl(QString socketPath, std::shared_ptr<ServiceControl> manager);

    bool installed() override { return serviceAnswers(m_socketPath) || m_manager->installed(); }
    bool running() override { return serviceAnswers(m_socketPath) || m_manager->running(); }
    bool start() override { return serviceAnswers(m_socketPath) || m_manager->start(); }
    QString backendName() const override { return m_manager->backendName(); }
    QString serviceName() const override { return m_manager->serviceName(); }

private:
    QString m_socketPath;
    std::shared_ptr<ServiceControl> m_manager;
};

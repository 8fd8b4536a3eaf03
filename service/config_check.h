#pragma once
// The VPN program runs as root. A configuration that belongs to an ordinary user must not make
// it run programs, load modules, or read or write files that user could not: such options are
// refused, and every file the configuration names is read here on the user's behalf and put
// inline into a private copy, so the VPN program itself opens no file of the user.
// Configurations of root in a folder only root may write are used as they are.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <sys/types.h>

struct ConfigCheck {
    QString error;   // non-empty: the configuration is refused, with the reason
    bool trusted = false;
    QByteArray text; // for an untrusted configuration: the checked text to run instead
};

// `caller` is the user who named the configuration: someone else's configuration is refused
// unless the caller is root.
ConfigCheck checkConfiguration(const QString& path, uid_t caller);

// Folders whose root-owned modules a configuration may load as PKCS#11 providers.
QStringList allowedModuleFolders();

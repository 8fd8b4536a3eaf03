#pragma once
// Where the service finds its neighbours: everything lies in the service program's own folder.
#include <QString>

namespace servicepaths {

// The folder of the running program, unless the host or a test placed the service elsewhere.
QString programDir();
void setProgramDir(const QString& dir);

// The VPN program started for every connection.
QString vpnProgramPath();

// The service's own root-only folder for checked copies of users' configurations (they hold
// the users' keys inline). Made (mode 0700) when missing; empty when it is not a folder of
// this process's user that no one else may enter.
QString privateDir();
// The service's own root-only folder for its crash dumps (they may hold any user's secrets).
QString crashDir();
// Removes what a killed run left in privateDir() (configuration copies and management-socket
// folders of services no longer running).
void clearPrivateDir();

// The folder the socket at `socketPath` (absolute, or from the working folder) lies in, as it
// really lies: walked from / down, root's or the service's user's links on the way followed,
// every folder on the way is root's or the service's user's and no one else may write in it, or
// it is sticky (others may add entries but not move root's, and the next is checked as root's).
// The last one may be missing (it is then the service's to make); its own mode is the caller's
// to judge. Empty, with `refused` naming the folder or link and why, when it is not so; nothing
// is made or opened but root's folders' names.
QString socketFolder(const QString& socketPath, QString* refused);

// The engine module whose self-test guards every connection.
QString enginePath();
void setEnginePath(const QString& path);

} // namespace servicepaths

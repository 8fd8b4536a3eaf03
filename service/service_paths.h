#pragma once
// Where the service finds its neighbours: everything lies in the service program's own folder.
#include <QString>

namespace servicepaths {

// The folder of the running program, unless the host or a test placed the service elsewhere.
QString programDir();
void setProgramDir(const QString& dir);

// The VPN program started for every connection.
QString vpnProgramPath();

// The engine module whose self-test guards every connection.
QString enginePath();
void setEnginePath(const QString& path);

} // namespace servicepaths

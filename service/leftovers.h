#pragma once
// VPN programs a crashed run of the service left behind. Every VPN program the service starts
// carries the run's mark in its environment (pid and start time of the service); at start the
// service ends those whose run is gone, with everything they started.
#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace leftovers {

// The environment variable that carries the mark.
inline constexpr char kRunVariable[] = "ORVANE_SERVICE_RUN";

// This process's mark: "<pid>:<start time in clock ticks since boot>".
QByteArray runMark();
// Whether the run a mark names is still alive (the same pid with the same start time).
bool runAlive(const QByteArray& mark);

// Ends every process of this user running `program` whose mark names a run that is gone, and
// their descendants: SIGTERM to the VPN programs, then after `graceMs` SIGKILL, sweep after
// sweep, to all that is left of them (their holders last). Returns how many VPN programs it
// found (not counting their copies: keepers and holders).
int endLeftovers(const QString& program, int graceMs = 3000);

// After endLeftovers, at the service's start: the tree of cgroups that bounds users' attempts
// (heldprogram::setUpTree), with what a crashed run left in it ended and removed, handed to the
// VPN programs through their environment. The log says which bounds hold, and why there is no
// tree when there is none.
void prepareAttemptTree();

} // namespace leftovers

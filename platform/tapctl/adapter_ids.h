#pragma once
// Where the ids of the TAP adapters are kept: one file per adapter in a folder only root may
// enter, so that no other local user learns them (an interface alias, which held them before,
// is readable by everyone through `ip link`). Their users see them through the service.
// An entry names the network namespace, the interface index and the interface name.
#include <map>
#include <string>

namespace tapids {

struct Entry {
    int index = 0;
    std::string name;
};

// The folder: /run/orvanevpn-tap, or $ORVANE_TAP_MAP when set (the tests' own folders).
std::string folder();
// Makes the folder when missing; false (errno set) unless it is a folder of this user that
// no one else may enter.
bool prepare();
// The entries of this network namespace, by id.
std::map<std::string, Entry> read();
// Records `id` for the interface; an older entry for the same interface is dropped. 0 or an
// errno value.
int record(const std::string& id, const Entry& entry);
void drop(const std::string& id);

} // namespace tapids

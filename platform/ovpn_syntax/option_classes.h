#pragma once
// What the root service does with each option openvpn knows in an ordinary user's
// configuration, and why (openvpn_option_classes.inc, beside openvpn's own table).
#include "ovpn_syntax.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovpnsyntax {

enum class OptionClass {
    Take,   // taken as written
    Files,  // taken, the files it names read as the user and put inline
    Drop,   // left out of the checked text, and the user told
    Refuse, // refused for what it would do on root's behalf
};

enum class Cause {
    None,
    Ignored,    // Drop: openvpn ignores it on Linux
    Moot,       // Drop: the service does what it would do
    Environment, // Drop: a variable only the commands root's openvpn runs would see
    Rights,     // Drop: openvpn keeps the service's user and groups (root's)
    Priority,   // Drop: openvpn keeps the service's priority
    Memory,     // Drop: openvpn's memory is not locked
    Runs,       // a program or script
    Loads,      // code into root's openvpn
    Binds,      // a local port, address or device
    Writes,     // a file as root
    Reads,      // a file or folder as root
    System,     // changes root's openvpn's user, root folder, priority or the system's rules
    Server,     // a server's option: the service runs openvpn as a client
    Management, // the management link is the service's own
    Standalone, // does something else than connect
    Removed,    // openvpn 2.6 refuses it itself
};

struct OptionRule {
    std::string_view name;
    OptionClass kind = OptionClass::Refuse;
    Cause cause = Cause::None;
    std::string_view reason; // English, for the table's readers and the logs
};

// Sorted by name; nothing for a name openvpn does not know.
const std::vector<OptionRule>& optionRules();
std::optional<OptionRule> optionRule(std::string_view name);

// Whether openvpn's parser takes a line of `facts`' option with these arguments as that option:
// its count (facts.takes) and the conditions on a value its branches hold besides
// (openvpn_options.inc counts those as met).
bool parserTakes(const OptionFacts& facts, const std::vector<std::string>& args);

// The cause's stable name, as reports carry it ("runs", "loads", ...); empty for None.
const char* causeName(Cause cause);

} // namespace ovpnsyntax

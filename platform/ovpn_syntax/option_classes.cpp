/*
 * Builds a table of rules from the included list and answers lookups by option name from it.
 * optionRules() copies the table into a vector once, and optionRule() searches that vector.
 * parserTakes() and causeName() do not use the table: one judges the arguments of a line, the
 * other turns a cause into text.
 */
#include "option_classes.h"

#include <algorithm>

namespace ovpnsyntax {

namespace {

using C = OptionClass;
using enum Cause;
constexpr OptionClass Take = C::Take, Files = C::Files, Drop = C::Drop, Refuse = C::Refuse;

#define OVPN_CLASS(name, kind, cause, reason) {name, kind, cause, reason},
const OptionRule kRules[] = {
#include "openvpn_option_classes.inc"
};
#undef OVPN_CLASS

} // namespace

const std::vector<OptionRule>& optionRules()
{
    static const std::vector<OptionRule> all(std::begin(kRules), std::end(kRules));
    return all;
}

std::optional<OptionRule> optionRule(std::string_view name)
{
    const std::vector<OptionRule>& all = optionRules();
    // A binary search, so the included list must stay sorted by name in byte order; an entry out
    // of place could be missed.
    const auto it =
        std::lower_bound(all.begin(), all.end(), name, [](const OptionRule& r, std::string_view n) { return r.name < n; });
    if (it == all.end() || it->name != name)
        return std::nullopt;
    return *it;
}

bool parserTakes(const OptionFacts& facts, const std::vector<std::string>& args)
{
    // The count is checked first because the verify-x509-name branch reads args[0] without looking
    // at the size.
    if (!facts.takes(args.size()))
        return false;
    // openvpn takes no empty name to verify as one.
    if (facts.name == "verify-x509-name")
        return !args[0].empty();
    if (facts.name == "crl-verify")
        return args.size() < 2 || args[1] == "dir";
    // Only the form with one argument is tied to a fixed word; other accepted counts pass whatever
    // their values.
    if (facts.name == "server-bridge" && args.size() == 1)
        return args[0] == "nogw";
    return true;
}

const char* causeName(Cause cause)
{
    switch (cause) {
    case None:
        return "";
    case Ignored:
        return "ignored";
    case Moot:
        return "moot";
    case Environment:
        return "environment";
    case Rights:
        return "rights";
    case Priority:
        return "priority";
    case Memory:
        return "memory";
    case Runs:
        return "runs";
    case Loads:
        return "loads";
    case Binds:
        return "binds";
    case Writes:
        return "writes";
    case Reads:
        return "reads";
    case System:
        return "system";
    case Server:
        return "server";
    case Management:
        return "management";
    case Standalone:
        return "standalone";
    case Removed:
        return "removed";
    }
    return "";
}

} // namespace ovpnsyntax

// The option table taken from openvpn's source (openvpn_options.inc) against the installed
// openvpn: every name in it is one openvpn knows, every name Debian's build leaves out is one
// it does not, and every option its help names is in the table.
#include "support/temp_files.h"
#include "option_classes.h"
#include "ovpn_syntax.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using testfiles::TempDir;
using testfiles::readAll;

namespace {

// Lines that ask openvpn for `name` with no to kForms - 1 arguments. Behind "setenv opt" a name
// it does not know, or one given the wrong count, is only a warning naming the line, and reading
// goes on; the open quote at the end stops openvpn before it does anything with what it read.
constexpr int kForms = 7;
std::string forms(std::string_view name)
{
    std::string text;
    for (int args = 0; args < kForms; ++args) {
        text += "setenv opt " + std::string(name);
        for (int i = 0; i < args; ++i)
            text += " 1";
        text += '\n';
    }
    return text;
}
std::string probe(std::string_view name)
{
    return forms(name) + "stop \"\n";
}
// The same forms inside a connection block.
std::string probeInConnection(std::string_view name)
{
    return "<connection>\nremote 127.0.0.1\n" + forms(name) + "</connection>\nstop \"\n";
}

// Whether openvpn knew `name` in one of the forms: a form it did not take it names as
// unrecognized; it may stop at a form it took (a fatal value, "help").
bool knew(const std::string& out, std::string_view name)
{
    for (int line = 1; line <= kForms; ++line)
        if (out.find("probe.conf:" + std::to_string(line) + ": " + std::string(name) + " (") == std::string::npos)
            return true;
    return false;
}

// openvpn's output for the probe of each name, one folder each, eight at a time.
template <typename Text = std::string (*)(std::string_view)>
std::vector<std::string> probeAll(const std::vector<std::string_view>& names, Text text = probe)
{
    TempDir dir{"ovpn-options"};
    if (dir.path.empty())
        return {};
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path d = dir.path / std::to_string(i);
        fs::create_directory(d);
        std::ofstream(d / "probe.conf", std::ios::binary) << text(names[i]);
    }
    // Each run in its folder: an option read at once ("log") writes only there.
    const std::string command = "cd '" + dir.path.string() +
                                "' && ls | xargs -P 8 -I{} sh -c 'cd {} && timeout 30 openvpn --config probe.conf"
                                " >out.txt 2>&1 </dev/null; true'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::vector<std::string> out;
    for (size_t i = 0; i < names.size(); ++i)
        out.push_back(readAll(dir.path / std::to_string(i) / "out.txt"));
    return out;
}

} // namespace

TEST(OpenvpnOptionTable, NamesWhatTheInstalledOpenvpnKnows)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    std::vector<std::string_view> known;
    for (const ovpnsyntax::OptionFacts& o : ovpnsyntax::openvpnOptions())
        known.push_back(o.name);
    const std::vector<std::string_view>& leftOut = ovpnsyntax::leftOutOptions();
    std::vector<std::string_view> all = known;
    all.insert(all.end(), leftOut.begin(), leftOut.end());
    // Names openvpn never had.
    for (std::string_view never : {"P12storage", "no-such-option", "Remote"})
        all.push_back(never);
    const std::vector<std::string> out = probeAll(all);
    ASSERT_EQ(out.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(std::string(all[i]));
        // An empty output is openvpn's too: "daemon" and "syslog" send what follows to the system log.
        EXPECT_EQ(knew(out[i], all[i]), i < known.size()) << out[i];
        EXPECT_EQ(ovpnsyntax::openvpnOption(all[i]).has_value(), i < known.size());
    }
    EXPECT_TRUE(std::is_sorted(known.begin(), known.end()));
}

TEST(OpenvpnOptionTable, HoldsEveryOptionOfOpenvpnsHelp)
{
    FILE* p = ::popen("openvpn --help 2>&1", "r");
    ASSERT_NE(p, nullptr);
    std::string help;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        help.append(buf, n);
    ::pclose(p);
    std::set<std::string> named;
    for (size_t at = 0; (at = help.find("--", at)) != std::string::npos; at += 2) {
        if (at > 0 && !std::isspace(static_cast<unsigned char>(help[at - 1])))
            continue;
        size_t end = at + 2;
        while (end < help.size() && (std::islower(static_cast<unsigned char>(help[end])) ||
                                     std::isdigit(static_cast<unsigned char>(help[end])) || help[end] == '-'))
            ++end;
        // Not "--reneg-*", which stands for a family.
        if (end > at + 2 && std::islower(static_cast<unsigned char>(help[at + 2])) && help[end - 1] != '-')
            named.insert(help.substr(at + 2, end - at - 2));
    }
    ASSERT_GT(named.size(), 200u) << help;
    for (const std::string& name : named)
        EXPECT_TRUE(ovpnsyntax::openvpnOption(name).has_value()) << "--" << name;
}

// Inside a connection block openvpn refuses every option it knows but those of the block, in
// its own words; each name's form of the right count meets that rule.
TEST(OpenvpnOptionTable, ConnectionBlockContextsAsOpenvpnTellsThem)
{
    std::vector<std::string_view> names;
    for (const ovpnsyntax::OptionFacts& o : ovpnsyntax::openvpnOptions())
        names.push_back(o.name);
    const std::vector<std::string> out = probeAll(names, probeInConnection);
    ASSERT_EQ(out.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(std::string(names[i]));
        const bool refused = out[i].find("option '" + std::string(names[i]) + "' cannot be used in this context") !=
                             std::string::npos;
        EXPECT_EQ(refused, !ovpnsyntax::openvpnOption(names[i])->inConnection) << out[i];
    }
    EXPECT_FALSE(ovpnsyntax::openvpnOption("ca")->inConnection);
    EXPECT_TRUE(ovpnsyntax::openvpnOption("remote")->inConnection);
}

// The argument counts taken from openvpn's parser, with the conditions on values beside them,
// are the installed openvpn's: each name at 0 to 6 arguments "1", a run each, behind "setenv opt" (a count it does not take is a warning
// naming the line; one it takes may stop it at a value, or read on to the open quote).
TEST(OpenvpnOptionTable, ArgumentCountsAreTheInstalledOpenvpns)
{
    constexpr size_t kCounts = 7;
    std::vector<std::string_view> runs;
    for (const ovpnsyntax::OptionFacts& o : ovpnsyntax::openvpnOptions())
        for (size_t n = 0; n < kCounts; ++n)
            runs.push_back(o.name);
    size_t at = 0;
    const std::vector<std::string> out = probeAll(runs, [&at](std::string_view name) {
        std::string text = "setenv opt " + std::string(name);
        for (size_t i = 0; i < at % kCounts; ++i)
            text += " 1";
        ++at;
        return text + "\nstop \"\n";
    });
    ASSERT_EQ(out.size(), runs.size());
    int taken = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const size_t n = i % kCounts;
        const std::string unrecognized = "probe.conf:1: " + std::string(runs[i]) + " (";
        const bool takes = out[i].find(unrecognized) == std::string::npos;
        taken += takes ? 1 : 0;
        EXPECT_EQ(takes, ovpnsyntax::parserTakes(*ovpnsyntax::openvpnOption(runs[i]), std::vector<std::string>(n, "1")))
            << runs[i] << " with " << n << " arguments\n" << out[i];
    }
    EXPECT_GT(taken, int(runs.size() / 5));
}

// Every option openvpn knows has its class, and nothing else has one; each names why, and its
// cause fits its class.
TEST(OpenvpnOptionTable, EveryOptionHasItsClass)
{
    using ovpnsyntax::Cause;
    using ovpnsyntax::OptionClass;
    std::vector<std::string_view> classed;
    for (const ovpnsyntax::OptionRule& r : ovpnsyntax::optionRules()) {
        SCOPED_TRACE(std::string(r.name));
        classed.push_back(r.name);
        EXPECT_FALSE(r.reason.empty());
        switch (r.kind) {
        case OptionClass::Take:
        case OptionClass::Files:
            EXPECT_EQ(r.cause, Cause::None);
            break;
        case OptionClass::Drop:
            EXPECT_TRUE(r.cause == Cause::Ignored || r.cause == Cause::Moot || r.cause == Cause::Environment ||
                        r.cause == Cause::Rights || r.cause == Cause::Priority || r.cause == Cause::Memory);
            break;
        case OptionClass::Refuse:
            EXPECT_TRUE(r.cause != Cause::None && r.cause != Cause::Ignored && r.cause != Cause::Moot &&
                        r.cause != Cause::Environment && r.cause != Cause::Rights && r.cause != Cause::Priority &&
                        r.cause != Cause::Memory);
            EXPECT_NE(std::string(ovpnsyntax::causeName(r.cause)), "");
            break;
        }
        // The files of an option are put inline: only one openvpn takes inline has files.
        if (r.kind == OptionClass::Files) {
            EXPECT_TRUE(ovpnsyntax::openvpnOption(r.name)->inlineBlock);
        }
    }
    std::vector<std::string_view> known;
    for (const ovpnsyntax::OptionFacts& o : ovpnsyntax::openvpnOptions())
        known.push_back(o.name);
    EXPECT_EQ(classed, known);
}

// Debian's openvpn 2.6 reads every row of the table, and prints the options it took (--verb 4)
// before it stops at the key; the reader must give the same.
#include "support/temp_files.h"
#include "openvpn_rows.h"
#include "ovpn_syntax.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using testfiles::TempDir;
using testfiles::readAll;
using openvpnrows::Row;

namespace {

std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// openvpn's output for `text`, run in `dir`, where every file a row names exists (empty).
std::string openvpnReads(const fs::path& dir, const std::string& text, const std::vector<std::string>& files)
{
    for (const std::string& f : files)
        std::ofstream(dir / f).put('\0');
    std::ofstream(dir / "row.conf", std::ios::binary) << text;
    // It stops by itself at the empty container or the missing certificate; the limit is a guard.
    // A row's token module lists the test's own empty token folder, not the system's, where
    // root would open and write in other tests' and users' tokens.
    const fs::path softhsmConf = testfiles::privateSoftHsmConf(dir);
    if (softhsmConf.empty()) {
        ADD_FAILURE() << "cannot write a SoftHSM2 configuration in " << dir;
        return {};
    }
    const std::string command = "cd " + shellQuoted(dir.string()) + " && SOFTHSM2_CONF=" + shellQuoted(softhsmConf.string()) +
                                " timeout 30 openvpn --suppress-timestamps --verb 4 --config row.conf"
                                " >out.txt 2>&1 </dev/null";
    std::system(command.c_str());
    std::ifstream in(dir / "out.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last occurrence of the option, as the reader gives it.
const ovpnsyntax::Item* lastOption(const std::vector<ovpnsyntax::Item>& items, const std::string& name)
{
    const ovpnsyntax::Item* found = nullptr;
    for (const auto& i : items)
        if (i.kind == ovpnsyntax::Item::Kind::Option && i.name == name)
            found = &i;
    return found;
}

// The files the rows name: they must exist for openvpn to read on to its settings.
const std::vector<std::string> kRowFiles{"my key.p12", "my \"key\" \\1.p12", "dir\\key.p12", "a#b.p12", "my.p12",
                                         "pass file.txt", "other.p12", "wrong.p12", "ca.crt"};

} // namespace

TEST(OvpnSyntaxOracle, OpenvpnReadsEveryRowAsTheReader)
{
    ASSERT_EQ(std::system("command -v openvpn >/dev/null 2>&1"), 0) << "openvpn is not installed (scripts/setup.sh)";
    for (const Row& row : openvpnrows::rows()) {
        SCOPED_TRACE(row.what);
        TempDir dir{"ovpn-syntax"};
        ASSERT_FALSE(dir.path.empty());
        const std::string text = openvpnrows::kHead + row.text;
        const std::string out = openvpnReads(dir.path, text, kRowFiles);
        const auto items = ovpnsyntax::read(text);
        const ovpnsyntax::Item* option = lastOption(items, row.option);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->args.empty() ? std::string() : option->args[0], row.value);
        for (const auto& i : items)
            EXPECT_NE(i.kind, ovpnsyntax::Item::Kind::Fault) << i.line;
        if (row.unknownLine) {
            // openvpn does not know the option and names it with its line.
            const std::string said = "row.conf:" + std::to_string(row.unknownLine) + ": " + row.option + " (";
            EXPECT_NE(out.find(said), std::string::npos) << out;
            EXPECT_EQ(option->line, row.unknownLine);
        } else {
            const std::string said = std::string("\n  ") + row.setting + " = '" + row.value + "'\n";
            EXPECT_NE(out.find(said), std::string::npos) << said << out;
            EXPECT_EQ(out.find("Options error"), std::string::npos) << out;
        }
    }
}

// A byte order mark before the first option: openvpn skips it, and so does the reader.
TEST(OvpnSyntaxOracle, ByteOrderMark)
{
    TempDir dir{"ovpn-syntax"};
    ASSERT_FALSE(dir.path.empty());
    const Row row = openvpnrows::rows().front();
    const std::string text = openvpnrows::kBom + openvpnrows::kHead + row.text;
    const std::string out = openvpnReads(dir.path, text, kRowFiles);
    EXPECT_NE(out.find("\n  pkcs12_file = 'my key.p12'\n"), std::string::npos) << out;
    const auto items = ovpnsyntax::read(text);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().name, "client");
}

// What openvpn refuses, the reader refuses on the same line.
TEST(OvpnSyntaxOracle, RefusedLines)
{
    struct Case {
        std::string line;
        ovpnsyntax::Fault fault;
        const char* said; // openvpn's words for it
    };
    const std::vector<Case> cases = {
        {"pkcs12 \"my key.p12\n", ovpnsyntax::Fault::OpenQuote, "No closing quotation (\") in row.conf:4"},
        {"pkcs12 'my key.p12\n", ovpnsyntax::Fault::OpenSingleQuote, "No closing single quotation (') in row.conf:4"},
        {"pkcs12 c:\\key.p12\n", ovpnsyntax::Fault::BadBackslash, "Bad backslash ('\\') usage in row.conf:4"},
        {"setenv X " + std::string(250, 'a') + "\n", ovpnsyntax::Fault::LineTooLong,
         "In row.conf:4: Maximum option line length"},
        {"<ca>\nx\n</cax>\n", ovpnsyntax::Fault::OpenBlock, "Endtag </ca> missing"},
    };
    for (const auto& [line, fault, said] : cases) {
        SCOPED_TRACE(line);
        TempDir dir{"ovpn-syntax"};
        ASSERT_FALSE(dir.path.empty());
        const std::string text = openvpnrows::kHead + line;
        const std::string out = openvpnReads(dir.path, text, {});
        EXPECT_NE(out.find(said), std::string::npos) << out;
        EXPECT_EQ(out.find("Current Parameter Settings"), std::string::npos) << out;
        const auto items = ovpnsyntax::read(text);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(items.back().fault, fault);
        EXPECT_EQ(items.back().line, 4);
    }
}

// A connection block's long line as openvpn reads a text in memory: its first 255 bytes, then,
// two bytes on, a line of its own. openvpn takes the port from there; so does the reader.
TEST(OvpnSyntaxOracle, ConnectionBlockLongLines)
{
    // 255 bytes of comment, then two more lost (the 256th and the line end, or two bytes of the
    // line), then the option.
    for (const std::string& cut : {std::string("AB"), std::string("A\n")}) {
        SCOPED_TRACE(cut);
        TempDir dir{"ovpn-syntax"};
        ASSERT_FALSE(dir.path.empty());
        const std::string line = "# " + std::string(253, 'x') + cut + "port 1234\n";
        const std::string body = "remote 127.0.0.1\n" + line;
        const std::string text = openvpnrows::kHead + "pkcs12 my.p12\n<connection>\n" + body + "</connection>\n";
        const std::string out = openvpnReads(dir.path, text, kRowFiles);
        EXPECT_NE(out.find("\n  remote_port = '1234'\n"), std::string::npos) << out;
        const auto items = ovpnsyntax::read(body, ovpnsyntax::Source::Memory);
        const ovpnsyntax::Item* port = lastOption(items, "port");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->args, std::vector<std::string>{"1234"});
        // In a file the same line is too long.
        EXPECT_EQ(ovpnsyntax::read(line).front().fault, ovpnsyntax::Fault::LineTooLong);
    }
}

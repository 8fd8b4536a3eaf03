#include "ovpn_syntax.h"

#include <algorithm>

#include <gtest/gtest.h>

using ovpnsyntax::Fault;
using ovpnsyntax::Item;

namespace {

struct LineCase {
    std::string line;
    std::vector<std::string> words;
    Fault fault = Fault::None;
};

} // namespace

// The cases of openvpn's parse_line (options.c), its words and its refusals.
TEST(OvpnSyntax, SplitsLinesAsOpenvpn)
{
    const std::vector<LineCase> cases = {
        {"remote host 1194\n", {"remote", "host", "1194"}},
        {"  remote\thost\r\n", {"remote", "host"}},
        {"pkcs12 'my key.p12'", {"pkcs12", "my key.p12"}},
        {"pkcs12 \"my key.p12\"", {"pkcs12", "my key.p12"}},
        {"pkcs12 'a\\b\"c'", {"pkcs12", "a\\b\"c"}},
        {"pkcs12 \"a\\\\b\\\"c\"", {"pkcs12", "a\\b\"c"}},
        {"pkcs12 a\\ b", {"pkcs12", "a b"}},
        {"x \"\" ''", {"x", "", ""}},
        {"x \"a\"b", {"x", "a", "b"}},
        {"x a\"b\"", {"x", "a\"b\""}},
        {"x a#b ;c", {"x", "a#b"}},
        {"x \"#\" '#' \\#", {"x", "#", "#"}},
        {"# remote a", {}},
        {"   ; remote a", {}},
        {"x \\", {"x"}},
        {std::string("x\0y", 3), {"x"}},
        {"x \"a", {}, Fault::OpenQuote},
        {"x 'a", {}, Fault::OpenSingleQuote},
        {"x a\\", {}, Fault::OpenWord},
        {"x a\\b", {}, Fault::BadBackslash},
        {"x \"a\\'\"", {}, Fault::BadBackslash},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                                                          "13", "14", "15", "16"}},
    };
    for (const LineCase& c : cases) {
        const auto got = ovpnsyntax::splitLine(c.line);
        EXPECT_EQ(got.words, c.words) << c.line;
        EXPECT_EQ(got.fault, c.fault) << c.line;
    }
}

TEST(OvpnSyntax, ReadsOptionsBlocksAndFaults)
{
    const std::string text = "\xEF\xBB\xBF--remote a 1\n"
                             "\n"
                             "<ca>\n"
                             "pkcs12 x\r\n"
                             "  </ca> # end\n"
                             "--<cert>\n"
                             "c\n"
                             "</cert>"
                             "\n"
                             "bad \"quote\n"
                             "-- x\n"
                             "<key>\n"
                             "k\n";
    const std::vector<Item> items = ovpnsyntax::read(text);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].name, "remote");
    EXPECT_EQ(items[0].args, (std::vector<std::string>{"a", "1"}));
    EXPECT_EQ(items[0].line, 1);
    EXPECT_EQ(items[1].kind, Item::Kind::Block);
    EXPECT_EQ(items[1].name, "ca");
    EXPECT_EQ(items[1].bodyText, "pkcs12 x\r\n");
    EXPECT_EQ(items[1].line, 3);
    EXPECT_EQ(items[1].lastLine, 5);
    EXPECT_EQ(text.substr(items[1].begin, items[1].end - items[1].begin), "<ca>\npkcs12 x\r\n  </ca> # end\n");
    EXPECT_EQ(items[2].name, "cert");
    EXPECT_EQ(items[2].bodyText, "c\n");
    EXPECT_EQ(items[3].kind, Item::Kind::Fault);
    EXPECT_EQ(items[3].fault, Fault::OpenQuote);
    EXPECT_EQ(items[3].line, 9);
    EXPECT_EQ(items[4].name, "--"); // too short to lose its dashes
    EXPECT_EQ(items[5].kind, Item::Kind::Fault);
    EXPECT_EQ(items[5].fault, Fault::OpenBlock);
    EXPECT_EQ(items[5].name, "key");
    EXPECT_EQ(items[5].end, text.size());
}

TEST(OvpnSyntax, BlockOpenersAndClosers)
{
    using ovpnsyntax::blockTag;
    EXPECT_EQ(blockTag({"<ca>"}), "ca");
    EXPECT_EQ(blockTag({"--<ca>"}), "ca");
    EXPECT_EQ(blockTag({"</ca>"}), "/ca"); // a stray closing tag opens a block, as in openvpn
    EXPECT_EQ(blockTag({"<>"}), "");
    EXPECT_EQ(blockTag({"<ca>", "x"}), std::nullopt);
    EXPECT_EQ(blockTag({"<ca"}), std::nullopt);
    EXPECT_TRUE(ovpnsyntax::closesBlock("</ca>", "ca"));
    EXPECT_TRUE(ovpnsyntax::closesBlock("\t </ca>junk\n", "ca"));
    EXPECT_FALSE(ovpnsyntax::closesBlock("x </ca>", "ca"));
    EXPECT_FALSE(ovpnsyntax::closesBlock("</cax>", "ca"));
    EXPECT_FALSE(ovpnsyntax::closesBlock("</c", "ca"));
}

// openvpn reads an option line into 256 bytes and a block's lines into 255-byte pieces.
TEST(OvpnSyntax, LineLimits)
{
    const std::string longest = "setenv X " + std::string(ovpnsyntax::kMaxLineBytes - 10, 'a') + "\n";
    ASSERT_EQ(longest.size(), ovpnsyntax::kMaxLineBytes);
    const std::string tooLong = "setenv X " + std::string(ovpnsyntax::kMaxLineBytes - 9, 'a') + "\n";
    const auto items = ovpnsyntax::read(longest + tooLong + "dev tun\n");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, Item::Kind::Option);
    EXPECT_EQ(items[1].fault, Fault::LineTooLong);
    EXPECT_EQ(items[1].end, longest.size() + tooLong.size());
    EXPECT_EQ(items[2].name, "dev");
    EXPECT_EQ(items[2].line, 3);

    // A body line of 300 bytes is two pieces to openvpn, and one line of the text.
    const auto block = ovpnsyntax::read("<ca>\n" + std::string(300, 'b') + "\n</ca>\ndev tun\n");
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[0].bodyText.size(), 301u);
    EXPECT_EQ(block[0].lastLine, 3);
    EXPECT_EQ(block[1].line, 4);
}

// Lines of 256 to 2000 bytes, in a block of a file and in a connection block's body (which
// openvpn cuts into lines of its own): every item is named by the line an editor shows it on.
TEST(OvpnSyntax, LinesAreTheTextsOwnAfterLongLines)
{
    for (const std::size_t size : {255u, 256u, 257u, 511u, 512u, 1000u, 2000u}) {
        SCOPED_TRACE(size);
        const std::string longLine = std::string(size, 'b') + "\n";
        const std::string file = "dev tun\n<ca>\n" + longLine + longLine + "</ca>\n\n\"open\n";
        const auto items = ovpnsyntax::read(file);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[1].line, 2);
        EXPECT_EQ(items[1].lastLine, 5);
        EXPECT_EQ(items[2].fault, Fault::OpenQuote);
        EXPECT_EQ(items[2].line, 7);
        // In memory a long comment line is read on from its 258th byte, as a line of its own:
        // what stands there is on the same line of the text.
        const std::string body = "remote a\n#" + std::string(size, 'c') + "\n<ca>\n" + longLine + "</ca>\n\"open\n";
        const auto inMemory = ovpnsyntax::read(body, ovpnsyntax::Source::Memory);
        ASSERT_FALSE(inMemory.empty());
        EXPECT_EQ(inMemory.back().fault, Fault::OpenQuote);
        EXPECT_EQ(inMemory.back().line, 6);
        for (const Item& item : inMemory) {
            const auto before = std::string_view(body).substr(0, item.begin);
            EXPECT_EQ(item.line, 1 + std::count(before.begin(), before.end(), '\n'));
        }
    }
}

// Hostile text of the characters the syntax gives meaning to: items come in order, within the
// text, never overlapping, and an option is what its own line splits into.
TEST(OvpnSyntax, AnyTextReadsIntoOrderedItems)
{
    const std::string alphabet("\"'\\#; \t\r\n\n<>/ca-\0\xEF\xBB\xBF", 20);
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t size = next() % 400;
        for (std::size_t i = 0; i < size; ++i)
            text += next() % 5 == 0 ? "<ca>\n</ca>"[next() % 10] : alphabet[next() % alphabet.size()];
        for (const auto source : {ovpnsyntax::Source::File, ovpnsyntax::Source::Memory}) {
            std::size_t at = 0;
            int line = 0;
            for (const Item& item : ovpnsyntax::read(text, source)) {
                ASSERT_GE(item.begin, at) << round;
                ASSERT_LT(item.begin, item.end) << round;
                ASSERT_LE(item.end, text.size()) << round;
                // A line openvpn reads in pieces may hold the next item too.
                ASSERT_GE(item.line, line) << round;
                ASSERT_GE(item.lastLine, item.line) << round;
                // In memory a line of 256 bytes or more loses bytes: its words are of its first 255.
                if (item.kind == Item::Kind::Option && item.end - item.begin <= 256) {
                    const auto words = ovpnsyntax::splitLine(std::string_view(text).substr(item.begin, item.end - item.begin));
                    ASSERT_EQ(words.fault, Fault::None) << round;
                    ASSERT_EQ(ovpnsyntax::optionName(words.words.at(0)), item.name) << round;
                    ASSERT_EQ(std::vector<std::string>(words.words.begin() + 1, words.words.end()), item.args) << round;
                }
                at = item.end;
                line = item.lastLine;
            }
        }
    }
}

// Who reads the password of the key a text names, as the VPN program runs it: a token's lines
// win over a container, an inline container over a file openvpn opens; a word in a comment or
// another block's body is no option.
TEST(OvpnSyntax, TheKeysPasswordGoesToTheReaderOfTheKey)
{
    using ovpnsyntax::KeyReader;
    const struct {
        const char* text;
        KeyReader reader;
    } rows[] = {
        {"key k.pem\n", KeyReader::Openvpn},
        {"pkcs12 k.p12\n", KeyReader::OpenvpnContainer},
        {"--pkcs12 k.p12\n", KeyReader::OpenvpnContainer},
        {"<pkcs12>\nMIIB\n</pkcs12>\n", KeyReader::Agent},
        {"pkcs12 k.p12\n<pkcs12>\nMIIB\n</pkcs12>\n", KeyReader::Agent},
        {"<pkcs12>\nMIIB\n</pkcs12>\npkcs11-id 'x'\n", KeyReader::Token},
        {"pkcs12 k.p12\npkcs11-id-management\n", KeyReader::Token},
        {"P12storage\n", KeyReader::Token},
        {"# pkcs12 k.p12\n<ca>\npkcs12 k.p12\n</ca>\n", KeyReader::Openvpn},
        {"<connection>\nremote a\n</connection>\n", KeyReader::Openvpn},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ovpnsyntax::keyReader(r.text), r.reader) << r.text;
}

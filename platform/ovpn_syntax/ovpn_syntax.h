#pragma once
// openvpn's configuration syntax as openvpn 2.6 reads a configuration file: blanks separate
// words; "..." and '...' group; outside single quotes a backslash escapes the next character,
// which must be a backslash, a double quote or a blank; "#" or ";" where a word would begin
// starts a comment; "--" before an option name is dropped; a line of the single word "<tag>"
// opens an inline block that ends at the first line beginning (after blanks) with "</tag>",
// whatever follows on it; a UTF-8 byte order mark at the start is skipped. A connection
// block's body is read again as openvpn reads a text in memory (Source::Memory). Words are the
// bytes of the text, whatever their encoding. Everything here is outside input: faults come
// back as values.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovpnsyntax {

// openvpn reads an option line into 256 bytes: one of 256 bytes or more, its line end
// included, is refused. It keeps at most 16 words of a line and drops the rest.
inline constexpr std::size_t kMaxLineBytes = 255;
inline constexpr std::size_t kMaxWords = 16;

enum class Fault {
    None,
    OpenQuote,       // no closing "
    OpenSingleQuote, // no closing '
    BadBackslash,    // a backslash before another character than \, " or a blank
    OpenWord,        // the text ends in a backslash inside a word
    LineTooLong,
    OpenBlock,       // no line ends the inline block
};

// Words of one line (with or without its line end), or the fault that makes openvpn refuse it.
struct Words {
    std::vector<std::string> words;
    Fault fault = Fault::None;
};
Words splitLine(std::string_view line);

// The name of an option word: without a leading "--" (a word of three characters or more).
std::string optionName(std::string_view word);

// The tag a line of these words opens an inline block with: a single word "<tag>" (after
// optionName), else nothing.
std::optional<std::string> blockTag(const std::vector<std::string>& words);

// Whether a line of an inline block ends the block of `tag`.
bool closesBlock(std::string_view line, std::string_view tag);

struct Item {
    enum class Kind { Option, Block, Fault };
    Kind kind = Kind::Option;
    std::string name;              // the option's name, or the block's tag
    std::vector<std::string> args; // an option's arguments
    Fault fault = Fault::None;
    int line = 0;     // 1-based line of the option, of a block's opening tag, of a fault
    int lastLine = 0; // the last line it takes (a block's closing line)
    std::size_t begin = 0, end = 0; // its bytes in the text, line ends included
    // A block's body as it stands in the text, never copied: it may be a key.
    std::string_view bodyText;
    // False when openvpn reads other bytes for the body than bodyText holds (Source::Memory, a
    // line of 255 bytes or more).
    bool bodyAsWritten = true;
};

// Every option, block and faulty line of `text`, in order; blank and comment lines give none.
// openvpn stops at the first fault; here reading goes on at the next line, so a caller can
// name every fault. An unclosed block is a fault that takes the rest of the text. Line
// numbers are the text's own, as an editor shows them, however openvpn reads the lines (it
// takes a block's line of 255 bytes or more in pieces, and counts each as a line).
// The reader holds one item at a time: a text of many short lines costs no more memory.
enum class Source {
    File,   // a configuration file: lines of 255 bytes or more are refused
    Memory, // a connection block's body: openvpn keeps the first 255 bytes of a longer line,
            // drops the next two (the line end among them) and reads on from there, and knows
            // no byte order mark (openvpn's copy of a body ends at a NUL byte; callers refuse
            // texts that hold one)
};
class Reader {
public:
    explicit Reader(std::string_view text, Source source = Source::File);
    // The next item into `item`; false at the end of the text.
    bool next(Item& item);

private:
    std::string_view m_text;
    Source m_source;
    std::size_t m_at = 0;
    // The 1-based line byte `at` lies on; asked in the order of the text, so it counts on.
    int lineOf(std::size_t at);
    std::size_t m_countedTo = 0;
    int m_line = 1;
};

// All of them at once, for texts of a known size.
std::vector<Item> read(std::string_view text, Source source = Source::File);

// What openvpn 2.6 as Debian builds it knows of an option (its own option table,
// openvpn_options.inc): whether it may stand in a <connection> block and as an inline block,
// and the argument counts its parser takes (a line of another count is no such option to it:
// "Unrecognized option or missing or extra parameter(s)").
struct OptionFacts {
    std::string_view name;
    bool inConnection = false;
    bool inlineBlock = false;
    unsigned argCounts = 0; // bit n: n arguments
    bool takes(std::size_t args) const { return args < 32 && (argCounts >> args & 1u) != 0; }
};
// Nothing for a name openvpn does not know.
std::optional<OptionFacts> openvpnOption(std::string_view name);
// Every option it knows, sorted by name; and the names of its table that Debian's build leaves
// out (other systems, other libraries), which it does not know either.
const std::vector<OptionFacts>& openvpnOptions();
const std::vector<std::string_view>& leftOutOptions();

// The name a "setenv NAME" line gives its variable: openvpn keeps of NAME only the letters,
// digits and underscores of the C locale (bytes past ASCII are none), so "LD-_PRELOAD" sets
// LD_PRELOAD. openvpn stops with a failed assertion on a NAME, as written, of fewer than two
// bytes.
std::string variableName(std::string_view name);
inline bool variableNameTaken(std::string_view name) { return name.size() > 1; }

// Who reads the password of the key a configuration's text names, as the VPN program runs the
// text: the decision the service bounds her answer by, the window her field by, and the VPN
// program takes the container out by. A key on a token (pkcs11-id, pkcs11-id-management, the
// storage line) is asked a PIN for, not a password; else an inline <pkcs12> block is her agent's
// (the VPN program takes the last one out, and openvpn never has it); else openvpn opens a
// pkcs12 file itself, or any other key file.
enum class KeyReader { Openvpn, OpenvpnContainer, Agent, Token };
KeyReader keyReader(std::string_view text);

// openvpn's words for a fault, for messages.
const char* describe(Fault fault);

} // namespace ovpnsyntax

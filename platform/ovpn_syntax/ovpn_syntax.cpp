/*
 * Splits an OpenVPN configuration into options, inline blocks and faults, within the byte limits
 * and quoting rules of openvpn's own reader. Reader::next() cuts a line from the text, splitLine()
 * makes words of it, and blockTag() tells whether it opens a block, whose lines are then consumed
 * until closesBlock() matches. read() collects the items, while keyReader() draws one conclusion
 * from them. Separately, openvpnOption() looks up the facts built from the included option list. A
 * Reader's position only moves forward, so it goes through its text once.
 */
#include "ovpn_syntax.h"

#include <algorithm>

namespace ovpnsyntax {

namespace {

// isspace() in the C locale, and the string end openvpn reads as a blank.
bool blank(char c)
{
    return c == '\0' || c == ' ' || (c >= '\t' && c <= '\r');
}

// openvpn reads a block's lines into 256 bytes, an option line into 257.
constexpr std::size_t kBlockPiece = 255;
constexpr std::size_t kOptionPiece = kMaxLineBytes + 1;

// The next piece of the text from `at` as fgets() reads it into a buffer of `max` + 1 bytes.
std::string_view piece(std::string_view text, std::size_t at, std::size_t max)
{
    const std::size_t eol = text.find('\n', at);
    const std::size_t stop = eol == std::string_view::npos ? text.size() : eol + 1;
    // The line end stays in the piece and counts towards max; what does not fit is left for the
    // next call.
    return text.substr(at, std::min(stop - at, max));
}

std::size_t lineEnd(std::string_view text, std::size_t at)
{
    const std::size_t eol = text.find('\n', at);
    return eol == std::string_view::npos ? text.size() : eol + 1;
}

// The next line of a text in memory from `at`, as openvpn's buf_parse() reads it into 256
// bytes: at most 255 of them kept (no line end), and how many bytes it takes from the text.
struct MemoryLine {
    std::string_view kept;
    std::size_t taken = 0;
};
MemoryLine memoryLine(std::string_view text, std::size_t at)
{
    constexpr std::size_t kBuffer = 256;
    const std::size_t eol = text.find('\n', at);
    const std::size_t length = (eol == std::string_view::npos ? text.size() : eol) - at;
    const std::size_t withEnd = length + (eol == std::string_view::npos ? 0 : 1);
    // Bytes 256 and 257 of a long line are taken but not kept. A line of 300 bytes plus its line
    // end gives 255 kept and 257 taken, and the remaining 43 bytes are read as the next line.
    return {text.substr(at, std::min(length, kBuffer - 1)), std::min(withEnd, kBuffer + 1)};
}

struct OptionRow {
    const char* name;
    bool inConnection;
    bool inlineBlock;
    unsigned argCounts;
};
#define OVPN_OPTION(name, inConnection, inlineBlock, argCounts) {name, inConnection, inlineBlock, argCounts},
#define OVPN_LEFT_OUT(name)
// The list is included twice under different macros: here only the OVPN_OPTION entries leave a
// row, below only the OVPN_LEFT_OUT names do.
constexpr OptionRow kOpenvpnOptions[] = {
#include "openvpn_options.inc"
};
#undef OVPN_OPTION
#undef OVPN_LEFT_OUT
#define OVPN_OPTION(name, inConnection, inlineBlock, argCounts)
#define OVPN_LEFT_OUT(name) name,
constexpr const char* kLeftOut[] = {
#include "openvpn_options.inc"
};
#undef OVPN_OPTION
#undef OVPN_LEFT_OUT

} // namespace

Words splitLine(std::string_view line)
{
    enum State { Initial, Unquoted, Quoted, SingleQuoted };
    Words out;
    std::string word;
    State state = Initial;
    bool backslash = false;
    // The line is read as a C string: it ends at its first NUL, or after its last byte.
    for (std::size_t i = 0;; ++i) {
        // The NUL supplied after the last byte counts as blank and so ends an unquoted word.
        // Inside quotes it ends nothing, and the check after the loop finds the state still open.
        const char in = i < line.size() ? line[i] : '\0';
        char put = 0;
        bool done = false;
        // Inside single quotes a backslash is an ordinary byte: 'C:\dir' is kept as it stands,
        // while the same path without quotes is a BadBackslash fault.
        if (!backslash && in == '\\' && state != SingleQuoted) {
            backslash = true;
        } else {
            if (state == Initial) {
                if (!blank(in)) {
                    // A comment can start only where a word could: a#b is one word, but a # after
                    // a blank ends the line.
                    if (in == ';' || in == '#')
                        break;
                    if (!backslash && in == '"')
                        state = Quoted;
                    else if (!backslash && in == '\'')
                        state = SingleQuoted;
                    else {
                        put = in;
                        state = Unquoted;
                    }
                }
            } else if (state == Unquoted) {
                if (!backslash && blank(in))
                    done = true;
                else
                    put = in;
            } else if (state == Quoted) {
                if (!backslash && in == '"')
                    done = true;
                else
                    put = in;
            } else if (in == '\'') {
                done = true;
            } else {
                put = in;
            }
            // A closing quote ends the word even with no blank after it: "a"b gives the words a
            // and b, and "" gives an empty word.
            if (done) {
                out.words.push_back(std::move(word));
                word.clear();
                state = Initial;
            }
            // Only a backslash, a double quote or a blank may be escaped. The words already split
            // are dropped, so a caller never gets half a line.
            if (backslash && put && !(put == '\\' || put == '"' || blank(put))) {
                out.words.clear();
                out.fault = Fault::BadBackslash;
                return out;
            }
            backslash = false;
        }
        if (put)
            word += put;
        // The word limit is reached just after a word has ended, so the state is Initial and the
        // rest of the line is dropped without a fault.
        if (out.words.size() >= kMaxWords || in == '\0')
            break;
    }
    // A backslash as the very last byte escapes the supplied NUL, so an unquoted word is never
    // ended and the line gives OpenWord.
    const Fault left = state == Quoted         ? Fault::OpenQuote
                       : state == SingleQuoted ? Fault::OpenSingleQuote
                       : state == Unquoted     ? Fault::OpenWord
                                               : Fault::None;
    if (left != Fault::None) {
        out.words.clear();
        out.fault = left;
    }
    return out;
}

std::string optionName(std::string_view word)
{
    // A bare "--" has nothing after the dashes and stays as it is; "--dev" becomes "dev".
    if (word.size() >= 3 && word.substr(0, 2) == "--")
        word.remove_prefix(2);
    return std::string(word);
}

std::optional<std::string> blockTag(const std::vector<std::string>& words)
{
    if (words.size() != 1)
        return std::nullopt;
    const std::string name = optionName(words[0]);
    if (name.size() < 2 || name.front() != '<' || name.back() != '>')
        return std::nullopt;
    return name.substr(1, name.size() - 2);
}

bool closesBlock(std::string_view line, std::string_view tag)
{
    std::size_t i = 0;
    // NUL is tested apart because blank() accepts it, and the line must not be read past its end
    // as a C string.
    while (i < line.size() && line[i] != '\0' && blank(line[i]))
        ++i;
    line.remove_prefix(i);
    // Text after the '>' is ignored, so "</ca>x" closes ca too. The size check, 5 bytes for ca,
    // keeps the last index in range.
    return line.size() >= tag.size() + 3 && line.substr(0, 2) == "</" && line.substr(2, tag.size()) == tag &&
           line[2 + tag.size()] == '>';
}

Reader::Reader(std::string_view text, Source source) : m_text(text), m_source(source)
{
    // Starting at 3 rather than cutting the text keeps the items' offsets relative to the whole
    // text.
    if (m_source == Source::File && m_text.substr(0, 3) == "\xEF\xBB\xBF")
        m_at = 3;
}

bool Reader::next(Item& item)
{
    const std::string_view text = m_text;
    const bool memory = m_source == Source::Memory;
    while (m_at < text.size()) {
        const std::size_t begin = m_at;
        std::string_view line;
        bool tooLong = false;
        if (memory) {
            const MemoryLine l = memoryLine(text, m_at);
            line = l.kept;
            m_at += l.taken;
        } else {
            line = piece(text, m_at, kOptionPiece);
            // A piece that is full but holds a NUL is not too long, as its C string is shorter;
            // the rest of that line is then read as a line of its own.
            tooLong = line.size() == kOptionPiece && line.find('\0') == std::string_view::npos;
            m_at = tooLong ? lineEnd(text, m_at) : m_at + line.size();
        }
        const int line0 = lineOf(begin);
        Words w = tooLong ? Words{{}, Fault::LineTooLong} : splitLine(line);
        if (w.fault == Fault::None && w.words.empty())
            continue; // a blank or comment line
        // Clears what the caller's item still holds from the previous call, such as arguments or a
        // fault.
        item = Item();
        item.line = item.lastLine = line0;
        item.begin = begin;
        item.end = m_at;
        if (w.fault != Fault::None) {
            // openvpn stops here; after a line too long, its rest is no line of its own.
            item.kind = Item::Kind::Fault;
            item.fault = w.fault;
            return true;
        }
        if (const auto tag = blockTag(w.words)) {
            item.kind = Item::Kind::Block;
            item.name = *tag;
            const std::size_t bodyStart = m_at;
            bool closed = false;
            while (m_at < text.size()) {
                std::string_view inner;
                std::size_t taken = 0;
                if (memory) {
                    const MemoryLine l = memoryLine(text, m_at);
                    inner = l.kept;
                    taken = l.taken;
                    // A line is kept whole only below 255 bytes.
                    if (inner.size() >= kBlockPiece)
                        item.bodyAsWritten = false;
                } else {
                    inner = piece(text, m_at, kBlockPiece);
                    taken = inner.size();
                }
                // The test runs on each piece, not each line: in a file, a closing tag at byte 256
                // of a long line starts the second piece and closes the block.
                if (closesBlock(inner, *tag)) {
                    item.bodyText = text.substr(bodyStart, m_at - bodyStart);
                    m_at += taken;
                    closed = true;
                    break;
                }
                m_at += taken;
            }
            // The last byte taken is used because m_at may already be on the next line. For a
            // three-line block ending in a line end, this gives the third line, where m_at would
            // give the fourth.
            item.lastLine = lineOf(m_at - 1);
            item.end = m_at;
            // An unclosed block has consumed the text to its end, so this fault is the last item.
            // It keeps the tag as its name but gets no bodyText.
            if (!closed) {
                item.kind = Item::Kind::Fault;
                item.fault = Fault::OpenBlock;
            }
            return true;
        }
        item.name = optionName(w.words[0]);
        item.args.assign(std::make_move_iterator(w.words.begin() + 1), std::make_move_iterator(w.words.end()));
        return true;
    }
    return false;
}

int Reader::lineOf(std::size_t at)
{
    // Counting resumes from the previous offset, so going forward passes over each byte once; an
    // earlier offset starts the count again from the top.
    if (at < m_countedTo) {
        m_countedTo = 0;
        m_line = 1;
    }
    m_line += int(std::count(m_text.begin() + std::ptrdiff_t(m_countedTo), m_text.begin() + std::ptrdiff_t(at), '\n'));
    m_countedTo = at;
    return m_line;
}

std::vector<Item> read(std::string_view text, Source source)
{
    std::vector<Item> items;
    Reader reader(text, source);
    Item item;
    // A fault does not end the loop: next() returns true for it, and the lines after it are still
    // collected.
    while (reader.next(item))
        items.push_back(std::move(item));
    return items;
}

const std::vector<OptionFacts>& openvpnOptions()
{
    static const std::vector<OptionFacts> all = [] {
        std::vector<OptionFacts> v;
        for (const OptionRow& r : kOpenvpnOptions)
            v.push_back({r.name, r.inConnection, r.inlineBlock, r.argCounts});
        return v;
    }();
    return all;
}

const std::vector<std::string_view>& leftOutOptions()
{
    static const std::vector<std::string_view> all(std::begin(kLeftOut), std::end(kLeftOut));
    return all;
}

std::optional<OptionFacts> openvpnOption(std::string_view name)
{
    const std::vector<OptionFacts>& all = openvpnOptions();
    // This binary search needs the included list sorted by name in byte order.
    const auto it = std::lower_bound(all.begin(), all.end(), name,
                                     [](const OptionFacts& o, std::string_view n) { return o.name < n; });
    if (it == all.end() || it->name != name)
        return std::nullopt;
    return *it;
}

std::string variableName(std::string_view name)
{
    // Other characters are dropped, not replaced: "my-var" becomes "myvar", the same as a name
    // written that way, and a name with none of the kept characters becomes empty.
    std::string kept;
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
            kept += c;
    return kept;
}

KeyReader keyReader(std::string_view text)
{
    bool block = false, file = false;
    Reader reader(text);
    for (Item item; reader.next(item);) {
        // Any of these options settles the answer at once, even after a pkcs12 has been seen; a
        // block with such a name does not count.
        if (item.kind == Item::Kind::Option &&
            (item.name == "pkcs11-id" || item.name == "pkcs11-id-management" || item.name == "P12storage"))
            return KeyReader::Token;
        if (item.name == "pkcs12") {
            // An unclosed pkcs12 block arrives as a Fault item and sets neither flag.
            block = block || item.kind == Item::Kind::Block;
            file = file || item.kind == Item::Kind::Option;
        }
    }
    // With both forms of pkcs12 present, the inline block wins over the option.
    return block ? KeyReader::Agent : file ? KeyReader::OpenvpnContainer : KeyReader::Openvpn;
}

const char* describe(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return "";
    case Fault::OpenQuote:
        return "no closing quotation (\")";
    case Fault::OpenSingleQuote:
        return "no closing single quotation (')";
    case Fault::BadBackslash:
        return "bad backslash ('\\') usage";
    case Fault::OpenWord:
        return "the line ends inside a word";
    case Fault::LineTooLong:
        return "line too long";
    case Fault::OpenBlock:
        return "the inline block is not closed";
    }
    return "";
}

} // namespace ovpnsyntax

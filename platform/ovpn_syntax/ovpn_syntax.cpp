#include "ovpn_syntax.h"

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
    return text.substr(at, std::min(stop - at, max));
}

std::size_t lineEnd(std::string_view text, std::size_t at)
{
    const std::size_t eol = text.find('\n', at);
    return eol == std::string_view::npos ? text.size() : eol + 1;
}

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
        const char in = i < line.size() ? line[i] : '\0';
        char put = 0;
        bool done = false;
        if (!backslash && in == '\\' && state != SingleQuoted) {
            backslash = true;
        } else {
            if (state == Initial) {
                if (!blank(in)) {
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
            if (done) {
                out.words.push_back(std::move(word));
                word.clear();
                state = Initial;
            }
            if (backslash && put && !(put == '\\' || put == '"' || blank(put))) {
                out.words.clear();
                out.fault = Fault::BadBackslash;
                return out;
            }
            backslash = false;
        }
        if (put)
            word += put;
        if (out.words.size() >= kMaxWords || in == '\0')
            break;
    }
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
    while (i < line.size() && line[i] != '\0' && blank(line[i]))
        ++i;
    line.remove_prefix(i);
    return line.size() >= tag.size() + 3 && line.substr(0, 2) == "</" && line.substr(2, tag.size()) == tag &&
           line[2 + tag.size()] == '>';
}

Reader::Reader(std::string_view text) : m_text(text)
{
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
        m_at = 3;
}

bool Reader::next(Item& item)
{
    const std::string_view text = m_text;
    while (m_at < text.size()) {
        const std::string_view line = piece(text, m_at, kOptionPiece);
        ++m_line;
        const std::size_t begin = m_at;
        const bool tooLong = line.size() == kOptionPiece && line.find('\0') == std::string_view::npos;
        m_at = tooLong ? lineEnd(text, m_at) : m_at + line.size();
        Words w = tooLong ? Words{{}, Fault::LineTooLong} : splitLine(line);
        if (w.fault == Fault::None && w.words.empty())
            continue; // a blank or comment line
        item = Item();
        item.line = item.lastLine = m_line;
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
                const std::string_view inner = piece(text, m_at, kBlockPiece);
                ++m_line;
                if (closesBlock(inner, *tag)) {
                    item.bodyText = text.substr(bodyStart, m_at - bodyStart);
                    m_at += inner.size();
                    closed = true;
                    break;
                }
                m_at += inner.size();
            }
            item.lastLine = m_line;
            item.end = m_at;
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

std::vector<Item> read(std::string_view text)
{
    std::vector<Item> items;
    Reader reader(text);
    Item item;
    while (reader.next(item))
        items.push_back(std::move(item));
    return items;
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

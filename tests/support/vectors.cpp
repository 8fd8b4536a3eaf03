/*
 * Turns test vector files into values that tests can look up. load splits a text file of name =
 * value lines into records, which select and byId search, and a record's fields stay text until
 * bytes or number converts them. wycheproofItems reads JSON instead and flattens it into key and
 * value texts in file order, keeping no nesting. A file that cannot be opened, a missing field or
 * an unknown id throws rather than giving an empty result.
 */
#include "support/vectors.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testvec {

std::string vectorsDir() { return ORVANE_VECTORS_DIR; }

const std::string& Record::text(const std::string& name) const
{
    auto it = fields.find(name);
    if (it == fields.end())
        throw std::out_of_range("vector field missing: " + name);
    return it->second;
}

Bytes Record::bytes(const std::string& name) const { return fromHex(text(name)); }

// Base 0 lets the prefix choose: "0x10" is 16, "010" is 8 and "10" is 10.
long long Record::number(const std::string& name) const { return std::stoll(text(name), nullptr, 0); }

static std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<Record> load(const std::string& file)
{
    std::ifstream in(vectorsDir() + "/" + file);
    if (!in)
        throw std::runtime_error("cannot open vector file " + file);
    std::vector<Record> out;
    Record cur;
    std::string line;
    // Skipping an empty record lets several blank lines in a row separate two records. The reset
    // gives cur a known state again after the move.
    auto flush = [&] {
        if (!cur.fields.empty())
            out.push_back(std::move(cur));
        cur = Record();
    };
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        // A comment line does not end the record; only a blank line does.
        if (t[0] == '#')
            continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        // The split is at the first '=', so "a = b=c" stores "b=c" under "a". A name repeated
        // within a record keeps its last value.
        cur.fields[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    // The last record may have no blank line after it.
    flush();
    return out;
}

std::vector<Record> select(const std::vector<Record>& all, const std::string& name, const std::string& value)
{
    std::vector<Record> out;
    for (const auto& r : all)
        if (r.has(name) && r.text(name) == value)
            out.push_back(r);
    return out;
}

// The result refers into `all`, which must outlive it; with duplicate ids the first wins.
const Record& byId(const std::vector<Record>& all, const std::string& id)
{
    for (const auto& r : all)
        if (r.has("id") && r.text("id") == id)
            return r;
    throw std::out_of_range("vector id missing: " + id);
}

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    std::string h;
    // Whitespace goes before the length check, so "0A 1b" gives the two bytes 0x0A and 0x1B.
    for (char c : hex)
        if (!isspace(static_cast<unsigned char>(c)))
            h.push_back(c);
    if (h.size() % 2)
        throw std::invalid_argument("odd hex length");
    out.reserve(h.size() / 2);
    for (std::size_t i = 0; i < h.size(); i += 2)
        out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const uint8_t* data, std::size_t len)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(len * 2);
    for (std::size_t i = 0; i < len; ++i) {
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

// A key whose value is an object, true, false or null gives no item; the scan walks on, so an
// object's inner keys still appear.
std::vector<JsonItem> wycheproofItems(const std::string& file)
{
    std::ifstream in(vectorsDir() + "/wycheproof/" + file);
    if (!in)
        throw std::runtime_error("cannot open wycheproof/" + file);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const size_t n = text.size();
    auto skipSpace = [&](size_t i) {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        return i;
    };
    auto stringEnd = [&](size_t i) { // i just past the opening quote; returns the closing quote
        // A backslash skips the next character too, so an escaped quote does not end the string.
        // That step can pass the end of the text, hence the min. Escapes stay undecoded in the
        // items.
        while (i < n && text[i] != '"')
            i += text[i] == '\\' ? 2 : 1;
        return std::min(i, n);
    };
    std::vector<JsonItem> out;
    size_t i = 0;
    while (i < n) {
        if (text[i] != '"') {
            ++i;
            continue;
        }
        const size_t end = stringEnd(i + 1);
        std::string word = text.substr(i + 1, end - i - 1);
        i = skipSpace(end + 1);
        if (i >= n || text[i] != ':')
            continue; // a value in an array
        i = skipSpace(i + 1);
        if (i >= n)
            break;
        if (text[i] == '"') {
            const size_t vend = stringEnd(i + 1);
            out.push_back({std::move(word), text.substr(i + 1, vend - i - 1)});
            i = vend + 1;
        } else if (text[i] == '[') {
            // An array of plain values is one item; an array of objects is entered.
            const size_t close = std::min(text.find(']', i), n);
            // For [1, 2] no bracket comes before the close, so the item's value is "1, 2". For
            // [{"a": 1}] the array's own key is dropped and "a" becomes an item.
            if (text.find_first_of("{[", i + 1) < close) {
                ++i;
                continue;
            }
            out.push_back({std::move(word), text.substr(i + 1, close - i - 1)});
            i = close + 1;
        } else if (text[i] == '-' || std::isdigit(static_cast<unsigned char>(text[i]))) {
            size_t j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            out.push_back({std::move(word), text.substr(i, j - i)});
            i = j;
        }
    }
    return out;
}

} // namespace testvec

#pragma once
// Reader of the published test-vector files under tests/vectors: records of
// "name = value" lines separated by blank lines, '#' comments.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testvec {

using Bytes = std::vector<uint8_t>;

struct Record {
    std::map<std::string, std::string> fields;
    bool has(const std::string& name) const { return fields.count(name) != 0; }
    const std::string& text(const std::string& name) const;
    Bytes bytes(const std::string& name) const; // hex field
    long long number(const std::string& name) const;
};

// Loads a file relative to the vectors folder ("sha.txt").
std::vector<Record> load(const std::string& file);

// Records whose field `name` equals `value` (e.g. "alg", "SHA-256").
std::vector<Record> select(const std::vector<Record>& all, const std::string& name, const std::string& value);

// The record with the given id; throws std::out_of_range when missing.
const Record& byId(const std::vector<Record>& all, const std::string& id);

Bytes fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, std::size_t len);
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

std::string vectorsDir();

// One "key": value pair of a Wycheproof JSON file, in file order: a string's or a number's
// text, or an array's raw content between its brackets. Objects are entered, not returned.
// A plain scan: regular expressions over these files recurse per character and overflow the
// stack under the sanitizers.
struct JsonItem {
    std::string key;
    std::string value;
};
std::vector<JsonItem> wycheproofItems(const std::string& file); // under vectors/wycheproof

} // namespace testvec

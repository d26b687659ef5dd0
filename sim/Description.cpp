/*
 * Reads machine-description text into sections of key/value entries and hands the values out with
 * checked conversions. ParseDescription works line by line: it lowercases section types and keys,
 * trims values and keeps each entry's line number. A SectionReader then wraps one section. Each
 * reading call marks the entries it reads as used, so Finish, called after all reads, can reject
 * any key nothing asked for. Every failure is thrown as std::runtime_error carrying the source
 * name and line, and for reader failures the section type as well.
 */
#include "sim/Description.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

// Strips whitespace from both ends: "  key = 1 " becomes "key = 1", and an all-blank line becomes
// empty.
std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::vector<DescriptionSection> ParseDescription(const std::string& text, const std::string& source) {
    std::vector<DescriptionSection> sections;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        std::string line = Trim(raw);
        // Blank lines and lines starting with '#' or ';' are skipped but still counted, so
        // reported line numbers match the file.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']')
                throw std::runtime_error(source + ":" + std::to_string(number) + ": unclosed section heading");
            // The heading is trimmed inside the brackets and lowercased, so "[ Disk ]" opens a
            // section of type "disk".
            sections.push_back({Lower(Trim(line.substr(1, line.size() - 2))), number, {}});
            continue;
        }
        // Only the first '=' splits the line, so a value may contain '=': "name = a=b" gives key
        // "name" and value "a=b".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error(source + ":" + std::to_string(number) + ": expected key = value");
        if (sections.empty())
            throw std::runtime_error(source + ":" + std::to_string(number) + ": value outside a section");
        sections.back().entries.push_back(
            {Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)), number, false});
    }
    return sections;
}

// Sets *ok only when the whole text is a number: "12abc" returns 12 with *ok false, and empty text
// returns 0 with *ok false.
int64_t ParseInteger(const std::string& text, bool* ok) {
    *ok = false;
    if (text.empty()) return 0;
    try {
        size_t used = 0;
        // A 0x prefix needs at least one digit after it. "0x" alone is read as decimal, consumes
        // only the "0", and fails.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const int64_t value = std::stoll(hex ? text.substr(2) : text, &used, hex ? 16 : 10);
        *ok = used == (hex ? text.size() - 2 : text.size());
        return value;
    } catch (const std::exception&) {
        return 0;
    }
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::optional<std::array<uint8_t, 4>> ParseScsiAddressWords(const std::string& text) {
    const std::vector<std::string> words = Words(text);
    // Needs exactly four words, each a whole number from 0 to 255. Both "0 1 2" and "0 1 2 256"
    // give none.
    if (words.size() != 4) return std::nullopt;
    std::array<uint8_t, 4> address{};
    for (size_t i = 0; i < words.size(); ++i) {
        bool ok = false;
        const int64_t value = ParseInteger(words[i], &ok);
        if (!ok || value < 0 || value > 255) return std::nullopt;
        address[i] = static_cast<uint8_t>(value);
    }
    return address;
}

// lastLine_ starts at the heading's line. Afterwards it holds the line of the last entry TakeEntry
// returned, for the typed readers' messages.
SectionReader::SectionReader(DescriptionSection& section, std::string source, std::string baseDir)
    : section_(section), source_(std::move(source)), baseDir_(std::move(baseDir)), lastLine_(section.line) {}

void SectionReader::Fail(int line, const std::string& what) const {
    throw std::runtime_error(source_ + ":" + std::to_string(line) + ": [" + section_.type + "] " + what);
}

// Marks every matching entry used and returns copies in file order, without touching lastLine_.
std::vector<DescriptionEntry> SectionReader::TakeAllEntries(const std::string& key) {
    std::vector<DescriptionEntry> found;
    for (DescriptionEntry& entry : section_.entries) {
        if (entry.key != key) continue;
        entry.used = true;
        found.push_back(entry);
    }
    return found;
}

std::optional<DescriptionEntry> SectionReader::TakeEntry(const std::string& key) {
    std::vector<DescriptionEntry> found = TakeAllEntries(key);
    if (found.empty()) return std::nullopt;
    // A repeated key is reported at the line of its second occurrence.
    if (found.size() > 1) Fail(found[1].line, "'" + key + "' given twice");
    lastLine_ = found[0].line;
    return found[0];
}

std::optional<std::string> SectionReader::Take(const std::string& key) {
    std::optional<DescriptionEntry> entry = TakeEntry(key);
    if (!entry) return std::nullopt;
    return entry->value;
}

std::string SectionReader::Text(const std::string& key, const std::string& fallback) {
    // A key present with an empty value gives the empty text, not the fallback.
    return Take(key).value_or(fallback);
}

int64_t SectionReader::Integer(const std::string& key, int64_t fallback) {
    std::optional<std::string> value = Take(key);
    if (!value) return fallback;
    // The fallback applies only to an absent key; a present but malformed value always fails.
    bool ok = false;
    const int64_t number = ParseInteger(*value, &ok);
    if (!ok) Fail(lastLine_, "'" + key + "' is not a number: " + *value);
    return number;
}

bool SectionReader::Flag(const std::string& key, bool fallback) {
    std::optional<std::string> value = Take(key);
    if (!value) return fallback;
    const std::string v = Lower(*value);
    if (v == "yes" || v == "true" || v == "1") return true;
    if (v == "no" || v == "false" || v == "0") return false;
    Fail(lastLine_, "'" + key + "' takes yes or no: " + *value);
}

std::optional<double> SectionReader::Seconds(const std::string& key) {
    std::optional<std::string> value = Take(key);
    if (!value) return std::nullopt;
    const std::optional<double> seconds = ParseSeconds(*value);
    if (!seconds) Fail(lastLine_, "'" + key + "' takes a number of seconds: " + *value);
    return seconds;
}

std::vector<uint8_t> SectionReader::FileBytes(const std::string& key) {
    std::optional<std::string> name = Take(key);
    if (!name) return {};
    // An empty name fails here with the key in the message. NamedFileBytes refuses an empty name
    // too, for callers that pass names themselves.
    if (name->empty()) Fail(lastLine_, "'" + key + "' names no file");
    return NamedFileBytes(lastLine_, *name);
}

std::vector<uint8_t> SectionReader::NamedFileBytes(int line, const std::string& name) {
    if (name.empty()) Fail(line, "names no file");
    // A colon as second character or a leading slash or backslash marks the name absolute.
    // Anything else is joined to baseDir_, so "disk.img" with baseDir_ "descs" opens
    // descs/disk.img.
    const bool absolute = (name.size() > 1 && name[1] == ':') || name.front() == '/' || name.front() == '\\';
    const std::string path = absolute ? name : baseDir_ + "/" + name;
    std::ifstream file(path, std::ios::binary);
    if (!file) Fail(line, "cannot read " + path);
    // A name that opens but can't be read (a folder) throws from inside the stream.
    try {
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        Fail(line, "cannot read " + path);
    }
}

std::optional<double> ParseSeconds(const std::string& text) {
    try {
        size_t used = 0;
        const double seconds = std::stod(text, &used);
        // The whole text must be used, and infinities, NaN and negatives are refused: "1.5" gives
        // 1.5, while "1.5s", "-1" and "inf" give none.
        if (used == text.size() && std::isfinite(seconds) && seconds >= 0) return seconds;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void SectionReader::Finish() {
    // Any entry no reader took fails at its own line, so a misspelled key is reported instead of
    // ignored.
    for (const DescriptionEntry& entry : section_.entries)
        if (!entry.used) Fail(entry.line, "unknown key '" + entry.key + "'");
}

}  // namespace sim

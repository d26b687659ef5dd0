// Machine-description files: sections of `key = value` lines (docs/simulated-machine.md).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct DescriptionEntry {
    std::string key;
    std::string value;
    int line = 0;
    bool used = false;
};

struct DescriptionSection {
    std::string type;
    int line = 0;
    std::vector<DescriptionEntry> entries;
};

std::vector<DescriptionSection> ParseDescription(const std::string& text, const std::string& source);

// Hands out the values of one section; Finish() refuses keys that nothing took.
class SectionReader {
public:
    SectionReader(DescriptionSection& section, std::string source, std::string baseDir);

    std::optional<std::string> Take(const std::string& key);
    std::optional<DescriptionEntry> TakeEntry(const std::string& key);  // refuses a key given twice
    std::vector<DescriptionEntry> TakeAllEntries(const std::string& key);
    std::string Text(const std::string& key, const std::string& fallback);
    int64_t Integer(const std::string& key, int64_t fallback);  // decimal or 0x hex
    bool Flag(const std::string& key, bool fallback);           // yes/no, true/false, 1/0
    std::optional<double> Seconds(const std::string& key);       // a finite number, 0 or more
    std::vector<uint8_t> FileBytes(const std::string& key);     // a file named relative to the description
    std::vector<uint8_t> NamedFileBytes(int line, const std::string& name);  // the same, named on `line`
    [[noreturn]] void Fail(int line, const std::string& what) const;
    void Finish();

    int Line() const { return section_.line; }  // the line of the section's heading

private:
    DescriptionSection& section_;
    std::string source_;
    std::string baseDir_;
    int lastLine_ = 0;
};

int64_t ParseInteger(const std::string& text, bool* ok);
// A number of seconds: finite, 0 or more, decimal with an optional fraction; none otherwise.
std::optional<double> ParseSeconds(const std::string& text);

// The error a device's failing opens give unless its section names another: ERROR_ACCESS_DENIED.
inline constexpr uint32_t kAccessDeniedError = 5;

// The blank-separated words of a value.
std::vector<std::string> Words(const std::string& text);

// "<port> <path> <target> <lun>", each 0 to 255: a SCSI address.
std::optional<std::array<uint8_t, 4>> ParseScsiAddressWords(const std::string& text);

}  // namespace sim

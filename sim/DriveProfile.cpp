// Reads a drive's profile and fault scripts from its [drive] section (docs/simulated-machine.md).
#include "sim/DriveProfile.h"

#include "sim/Description.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>

namespace sim {
namespace {

// The values of one entry, each refused with the entry's line and key.
class EntryReader {
public:
    // Holds references to the section and the entry, so a reader must not outlive either; the
    // helpers below build one on the spot and use it inside a single expression or function.
    EntryReader(SectionReader& section, const DescriptionEntry& entry) : section_(section), entry_(entry) {}

    // Every message starts with the quoted key and carries the entry's line. Callers count on
    // [[noreturn]]: code after a Fail call, such as the dereference in Seconds, runs only when the
    // check passed.
    [[noreturn]] void Fail(const std::string& what) const { section_.Fail(entry_.line, "'" + entry_.key + "' " + what); }

    // The range is inclusive and negative values are refused before the unsigned comparison. For
    // example, Byte("256", "an id") gets 256 > 255 and fails with "takes an id from 0 to 255:
    // 256".
    uint64_t Number(const std::string& text, uint64_t max, const std::string& name) const {
        bool ok = false;
        const int64_t value = ParseInteger(text, &ok);
        if (!ok || value < 0 || static_cast<uint64_t>(value) > max)
            Fail("takes " + name + " from 0 to " + std::to_string(max) + ": " + text);
        return static_cast<uint64_t>(value);
    }
    uint8_t Byte(const std::string& text, const std::string& name) const {
        // The cast cannot truncate because Number has already capped the value at 0xFF.
        return static_cast<uint8_t>(Number(text, 0xFF, name));
    }

    double Seconds(const std::string& text) const {
        const std::optional<double> seconds = ParseSeconds(text);
        if (!seconds) Fail("takes a number of seconds: " + text);
        return *seconds;
    }

    // A file named relative to the description.
    std::vector<uint8_t> File(const std::string& name) const { return section_.NamedFileBytes(entry_.line, name); }

    // A text as written, or between double quotes to keep blanks at its ends; inside quotes
    // \" \\ and \xNN (any byte) are escapes.
    std::string Text(size_t fieldLength) const {
        // Quotes are stripped only when the value both starts and ends with one and has at least
        // two characters, so a lone `"` is kept as text. The length limit applies after unquoting,
        // so a four-character escape counts as one byte.
        std::string text = entry_.value;
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = Unquote(text.substr(1, text.size() - 2));
        if (text.size() > fieldLength) Fail("is longer than " + std::to_string(fieldLength) + " bytes");
        return text;
    }

private:
    // A backslash must be followed by `"`, `\` or `x` and exactly two hex digits. Anything else,
    // including an escape cut short at the end, fails and quotes up to four characters from the
    // backslash. A third hex digit is not part of the escape: `\x7e5` gives byte 0x7E followed by
    // '5'.
    std::string Unquote(const std::string& quoted) const {
        std::string text;
        for (size_t i = 0; i < quoted.size(); ++i) {
            if (quoted[i] != '\\') {
                text += quoted[i];
            } else if (i + 1 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\')) {
                // The pre-increment consumes the escaped character, so `\\` yields one backslash
                // and is not read again.
                text += quoted[++i];
            } else if (i + 3 < quoted.size() && quoted[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(quoted[i + 2])) &&
                       std::isxdigit(static_cast<unsigned char>(quoted[i + 3]))) {
                text += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
                // This skips `x` and both digits; the loop's own increment then moves past the
                // last digit.
                i += 3;
            } else {
                Fail("has a bad escape: " + quoted.substr(i, 4));
            }
        }
        return text;
    }

    SectionReader& section_;
    const DescriptionEntry& entry_;
};

// An absent key yields the fallback unchanged, and that fallback is not checked against `length`.
std::string TextField(SectionReader& section, const std::string& key, size_t length, const std::string& fallback) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    return entry ? EntryReader(section, *entry).Text(length) : fallback;
}

template <class T>
std::optional<T> NumberKey(SectionReader& section, const std::string& key, uint64_t max) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    if (!entry) return std::nullopt;
    return static_cast<T>(EntryReader(section, *entry).Number(entry->value, max, "a number"));
}

// An optional 0x or 0X prefix is dropped, and then exactly 16 hex digits are required, so stoull
// cannot overflow. A bare "0x" keeps both characters and fails. An absent key gives 0.
uint64_t WorldWideName(SectionReader& section) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry("wwn");
    if (!entry) return 0;
    std::string digits = entry->value;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    bool ok = digits.size() == 16;
    for (char c : digits) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok) EntryReader(section, *entry).Fail("takes 16 hexadecimal digits: " + entry->value);
    return std::stoull(digits, nullptr, 16);
}

// Each word sets one flag through a pointer to member. Repeats are harmless and "none" is skipped,
// so "none locked" still sets locked.
SecurityFlags Security(SectionReader& section) {
    SecurityFlags flags;
    const std::optional<DescriptionEntry> entry = section.TakeEntry("security");
    if (!entry) return flags;
    const std::map<std::string, bool SecurityFlags::*> names = {
        {"supported", &SecurityFlags::supported}, {"enabled", &SecurityFlags::enabled},
        {"locked", &SecurityFlags::locked},       {"frozen", &SecurityFlags::frozen},
        {"expired", &SecurityFlags::countExpired}, {"maximum", &SecurityFlags::levelMaximum}};
    for (const std::string& word : Words(entry->value)) {
        if (word == "none") continue;
        const auto name = names.find(word);
        if (name == names.end()) EntryReader(section, *entry).Fail("has no flag '" + word + "'");
        flags.*(name->second) = true;
    }
    return flags;
}

// `<id> [flags=N] [current=N] [worst=N] [raw=N] [reserved=N]`; worst defaults to current.
SmartAttribute Attribute(SectionReader& section, const DescriptionEntry& entry) {
    // Fields may appear in any order. A word without '=' uses the whole word as the name and an
    // empty value. A name outside the list fails, quoting the whole word. Raw takes up to 48 bits.
    const EntryReader reader(section, entry);
    const std::vector<std::string> words = Words(entry.value);
    if (words.empty()) reader.Fail("needs an attribute id");
    SmartAttribute attribute;
    attribute.id = reader.Byte(words[0], "an id");
    std::optional<uint8_t> worst;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        const std::string name = words[i].substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : words[i].substr(equals + 1);
        if (name == "flags") attribute.flags = static_cast<uint16_t>(reader.Number(value, 0xFFFF, "flags"));
        else if (name == "current") attribute.current = reader.Byte(value, "a value");
        else if (name == "worst") worst = reader.Byte(value, "a value");
        else if (name == "raw") attribute.raw = reader.Number(value, 0xFFFFFFFFFFFF, "a raw value");
        else if (name == "reserved") attribute.reserved = reader.Byte(value, "a value");
        else reader.Fail("has no field '" + words[i] + "'");
    }
    // The default is applied after the loop, so "5 current=100" gives worst 100 whichever order
    // the words were written in.
    attribute.worst = worst.value_or(attribute.current);
    return attribute;
}

// `<id> <threshold>`
SmartThreshold Threshold(SectionReader& section, const DescriptionEntry& entry) {
    const EntryReader reader(section, entry);
    const std::vector<std::string> words = Words(entry.value);
    // Extra or missing words fail before either word is parsed.
    if (words.size() != 2) reader.Fail("takes an id and a threshold: " + entry.value);
    return {reader.Byte(words[0], "an id"), reader.Byte(words[1], "a threshold")};
}

// `<word> <value>`
std::pair<int, uint16_t> IdentifyWord(SectionReader& section, const DescriptionEntry& entry) {
    const EntryReader reader(section, entry);
    const std::vector<std::string> words = Words(entry.value);
    if (words.size() != 2) reader.Fail("takes a word number and a value: " + entry.value);
    // Word 255 holds the signature and checksum: `identify-signature` decides it.
    return {static_cast<int>(reader.Number(words[0], 254, "a word number")),
            static_cast<uint16_t>(reader.Number(words[1], 0xFFFF, "a value"))};
}

// Entries are read in the order TakeAllEntries returns them. The check runs before each push, so
// the failure points at the first entry beyond `most`. SIZE_MAX means no limit.
template <class T>
std::vector<T> EntryList(SectionReader& section, const std::string& key, T (*read)(SectionReader&, const DescriptionEntry&),
                         size_t most) {
    std::vector<T> list;
    for (const DescriptionEntry& entry : section.TakeAllEntries(key)) {
        if (list.size() == most) EntryReader(section, entry).Fail("given more than " + std::to_string(most) + " times");
        list.push_back(read(section, entry));
    }
    return list;
}

std::optional<AtaPage> PageFile(SectionReader& section, const std::string& key) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    if (!entry) return std::nullopt;
    // The file's bytes come from FileBytes under the same key. The size must match AtaPage
    // exactly; bytes are copied only once it does.
    const std::vector<uint8_t> bytes = section.FileBytes(key);
    if (bytes.size() != AtaPage().size())
        EntryReader(section, *entry).Fail("must be a file of 512 bytes, not " + std::to_string(bytes.size()));
    AtaPage page;
    std::copy(bytes.begin(), bytes.end(), page.begin());
    return page;
}

// The kind of a fault and its arguments, into `fault`.
void ReadFaultKind(const EntryReader& reader, const std::string& kind, const std::vector<std::string>& args,
                   AtaFault& fault) {
    // Both bounds are inclusive; a kind with no arguments passes (0, 0).
    const auto arguments = [&](size_t least, size_t most, const char* what) {
        if (args.size() < least || args.size() > most) reader.Fail("kind '" + kind + "' takes " + what);
    };
    if (kind == "error") {
        arguments(2, 2, "a status and an error value");
        fault.kind = FaultKind::Error;
        fault.status = reader.Byte(args[0], "a status");
        fault.error = reader.Byte(args[1], "an error value");
    } else if (kind == "no-data") {
        arguments(0, 0, "nothing more");
        fault.kind = FaultKind::NoData;
    } else if (kind == "short-data") {
        arguments(1, 1, "a byte count");
        fault.kind = FaultKind::ShortData;
        fault.length = static_cast<uint32_t>(reader.Number(args[0], 0xFFFFFFFF, "a byte count"));
    } else if (kind == "bad-checksum") {
        arguments(0, 1, "at most the sum the page gets");
        fault.kind = FaultKind::BadChecksum;
        if (!args.empty()) fault.sum = reader.Byte(args[0], "a sum");
        // The check runs after the optional argument is read, so a sum of 0, whether given or left
        // at the field's default, is refused.
        if (fault.sum == 0) reader.Fail("takes a sum other than 0");
    } else if (kind == "ioctl-error") {
        arguments(1, 1, "an error code");
        fault.kind = FaultKind::IoctlError;
        fault.ioctlError = static_cast<uint32_t>(reader.Number(args[0], 0xFFFFFFFF, "an error code"));
        if (fault.ioctlError == 0) reader.Fail("takes an error code other than 0");
    } else if (kind == "bad-magic") {
        arguments(0, 0, "nothing more");
        fault.kind = FaultKind::BadMagic;
    } else if (kind == "slow") {
        arguments(1, 1, "a number of seconds");
        fault.kind = FaultKind::Slow;
        fault.seconds = reader.Seconds(args[0]);
    } else if (kind == "abort") {
        arguments(0, 0, "nothing more");
        fault.kind = FaultKind::Abort;
    } else if (kind == "ignore") {
        arguments(0, 0, "nothing more");
        fault.kind = FaultKind::Ignore;
    } else if (kind == "unplug") {
        arguments(0, 0, "nothing more");
        fault.kind = FaultKind::Unplug;
    } else if (kind == "bridge-answer") {
        // `<SCSI status> [<sense key> <ASC> <ASCQ>] [in <seconds>]`
        const char* takes = "a SCSI status, then a sense key, ASC and ASCQ, then in and seconds, each pair optional";
        // A trailing "in <seconds>" is peeled off first, then one or four words must remain. For
        // example, "2 5 36 0 in 1.5" sets seconds 1.5, status 2 and sense 5, 36, 0, while "2 in
        // 1.5" sets only the status and seconds.
        std::vector<std::string> rest = args;
        if (rest.size() >= 2 && rest[rest.size() - 2] == "in") {
            fault.seconds = reader.Seconds(rest.back());
            rest.resize(rest.size() - 2);
        }
        if (rest.size() != 1 && rest.size() != 4) reader.Fail("kind '" + kind + "' takes " + takes);
        fault.kind = FaultKind::BridgeAnswer;
        fault.scsiStatus = reader.Byte(rest[0], "a SCSI status");
        if (rest.size() == 4)
            fault.sense = SenseCode{reader.Byte(rest[1], "a sense key"), reader.Byte(rest[2], "an ASC"),
                                    reader.Byte(rest[3], "an ASCQ")};
    } else if (kind == "other-page") {
        arguments(1, 1, "the name of a 512-byte file");
        fault.kind = FaultKind::OtherPage;
        // The name is resolved relative to the description, as EntryReader::File does. The page is
        // created only after the size check.
        const std::vector<uint8_t> bytes = reader.File(args[0]);
        if (bytes.size() != AtaPage().size())
            reader.Fail("names a file of " + std::to_string(bytes.size()) + " bytes, not 512: " + args[0]);
        fault.page.emplace();
        std::copy(bytes.begin(), bytes.end(), fault.page->begin());
    } else {
        reader.Fail("has no kind '" + kind + "'");
    }
}

// `<command>[/<features>] <kind> [arguments] [from <k>] [times <k> | always]`
AtaFault Fault(SectionReader& section, const DescriptionEntry& entry) {
    // The suffixes are peeled from the end in a fixed order: "times k" or "always" first, then
    // "from k". So "176/208 error 81 4 from 3 times 2" parses, but "times 2 from 3" leaves "times
    // 2" among the error's arguments and fails the count. "always" leaves `times` unset.
    const EntryReader reader(section, entry);
    std::vector<std::string> words = Words(entry.value);
    AtaFault fault;
    if (words.size() >= 2 && words[words.size() - 2] == "times") {
        // Counts run from 1 to 1,000,000.
        fault.times = static_cast<int>(reader.Number(words.back(), 1'000'000, "a count"));
        if (*fault.times == 0) reader.Fail("takes a count of at least 1");
        words.resize(words.size() - 2);
    } else if (!words.empty() && words.back() == "always") {
        words.pop_back();
    }
    if (words.size() >= 2 && words[words.size() - 2] == "from") {
        fault.from = static_cast<int>(reader.Number(words.back(), 1'000'000, "a command's place"));
        if (fault.from == 0) reader.Fail("takes a place of at least 1 after from");
        words.resize(words.size() - 2);
    }
    if (words.size() < 2) reader.Fail("needs a command and a kind: " + entry.value);

    // Without a slash, substr(0, npos) is the whole word and `features` is left untouched.
    const size_t slash = words[0].find('/');
    fault.command = reader.Byte(words[0].substr(0, slash), "a command");
    if (slash != std::string::npos) fault.features = reader.Byte(words[0].substr(slash + 1), "features");
    // The kind is words[1], and everything between it and the peeled suffixes becomes its
    // arguments.
    ReadFaultKind(reader, words[1], std::vector<std::string>(words.begin() + 2, words.end()), fault);
    return fault;
}

}  // namespace

// Every key falls back to the value DriveProfile starts with. "text-padding" accepts only
// "blanks", which keeps that default, or "zeros".
DriveProfile ReadDriveProfile(SectionReader& section) {
    DriveProfile p;
    if (const std::optional<DescriptionEntry> padding = section.TakeEntry("text-padding")) {
        if (padding->value == "zeros") p.textPadding = '\0';
        else if (padding->value != "blanks") EntryReader(section, *padding).Fail("takes blanks or zeros: " + padding->value);
    }
    p.model = TextField(section, "model", 40, p.model);
    p.serial = TextField(section, "serial", 20, p.serial);
    p.firmware = TextField(section, "firmware", 8, p.firmware);
    p.additionalProductId = TextField(section, "additional-product-id", 8, p.additionalProductId);

    p.supports48Bit = section.Flag("supports-48bit", p.supports48Bit);
    // The order matters here. supports-48bit is read before lba48's default is chosen, and sectors
    // defaults to the starting lba48. For example, sectors=500000000 gives lba28 268435455 (the
    // 0x0FFFFFFF cap) and, with 48-bit support, lba48 500000000; without it, lba48 is 0.
    const uint64_t sectors = NumberKey<uint64_t>(section, "sectors", INT64_MAX).value_or(p.lba48);
    p.lba28 = NumberKey<uint32_t>(section, "lba28", 0xFFFFFFFF).value_or(std::min<uint64_t>(sectors, 0x0FFFFFFF));
    p.lba48 = NumberKey<uint64_t>(section, "lba48", INT64_MAX).value_or(p.supports48Bit ? sectors : 0);
    p.nonRotating = section.Flag("non-rotating", p.nonRotating);
    p.worldWideName = WorldWideName(section);
    p.security = Security(section);
    // `smart = yes | no | disabled`: supported and enabled, not supported, supported but disabled.
    if (const std::optional<DescriptionEntry> smart = section.TakeEntry("smart")) {
        // "no" clears only smartSupported and "disabled" only smartEnabled, so the other flag
        // keeps its default.
        if (smart->value == "yes") p.smartSupported = p.smartEnabled = true;
        else if (smart->value == "no") p.smartSupported = false;
        else if (smart->value == "disabled") p.smartEnabled = false;
        else EntryReader(section, *smart).Fail("takes yes, no or disabled: " + smart->value);
    }
    p.identifySignature = section.Flag("identify-signature", p.identifySignature);
    p.identifyCached = section.Flag("identify-cache", p.identifyCached);
    // Any number of word overrides are accepted. IdentifyWord refuses word 255.
    p.identifyWords = EntryList(section, "identify-word", IdentifyWord, SIZE_MAX);

    p.attributes = EntryList(section, "attribute", Attribute, kSmartEntryCount);
    p.thresholds = EntryList(section, "threshold", Threshold, kSmartEntryCount);

    p.identifyPage = PageFile(section, "identify-page");
    p.smartDataPage = PageFile(section, "smart-data-page");
    p.smartThresholdPage = PageFile(section, "smart-threshold-page");

    // An absent key leaves commandSeconds at its default. Seconds refuses text that ParseSeconds
    // cannot read.
    if (const std::optional<DescriptionEntry> time = section.TakeEntry("command-time"))
        p.commandSeconds = EntryReader(section, *time).Seconds(time->value);
    return p;
}

std::vector<AtaFault> ReadAtaFaults(SectionReader& section) {
    // Faults are returned in the order TakeAllEntries gives them, with no limit on their number.
    return EntryList(section, "fault", Fault, SIZE_MAX);
}

std::string ReadTextKey(SectionReader& section, const std::string& key, size_t length, const std::string& fallback) {
    // This exposes TextField with the same length check and untouched fallback.
    return TextField(section, key, length, fallback);
}

std::optional<AtaPage> ReadPageFileKey(SectionReader& section, const std::string& key) {
    // This exposes PageFile: nullopt when the key is absent, otherwise a page of exactly AtaPage's
    // size or a failure.
    return PageFile(section, key);
}

}  // namespace sim

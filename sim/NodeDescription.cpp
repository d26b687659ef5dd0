/*
 * Turns one [node] section into a NodeDescription by taking its keys from the SectionReader in a
 * fixed order: id and parent, optional status and problem, the properties of kNodePropertyKeys,
 * every resource and fault line, then disk and scsi-address. A value that does not parse is
 * reported through section.Fail at the line of its entry. Numbers come from ParseInteger and are
 * cast to uint32_t, or int for fault counts, so only their low bits are kept.
 */
#include "sim/NodeDescription.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace sim {
namespace {

// Splits at commas and trims spaces, not tabs, from both ends of each item; empty or all-space
// items are dropped. For example, " a, ,b ,c," gives a, b and c, the trailing comma adding
// nothing.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t begin = item.find_first_not_of(' ');
        const size_t end = item.find_last_not_of(' ');
        // When begin is found, end is too, so the length end - begin + 1 is at least 1.
        if (begin != std::string::npos) items.push_back(item.substr(begin, end - begin + 1));
    }
    return items;
}

// An absent key gives nullopt. A parsed value is narrowed by the cast, so -1 becomes 0xFFFFFFFF.
std::optional<uint32_t> OptionalNumber(SectionReader& section, const std::string& key) {
    const std::optional<DescriptionEntry> entry = section.TakeEntry(key);
    if (!entry) return std::nullopt;
    bool ok = false;
    const int64_t number = ParseInteger(entry->value, &ok);
    if (!ok) section.Fail(entry->line, "'" + key + "' is not a number: " + entry->value);
    return static_cast<uint32_t>(number);
}

// The device properties of kNodePropertyKeys, each by its type.
void ReadProperties(SectionReader& section, NodeDescription& node) {
    // Walking the table rather than the section fixes the order of node.properties, which is not
    // sorted by code (legacy-bus-type 0x15 comes after enumerator 0x17).
    for (const NodePropertyKey& named : kNodePropertyKeys) {
        const std::optional<DescriptionEntry> entry = section.TakeEntry(named.key);
        if (!entry) continue;
        NodeDescription::Property property;
        property.code = named.code;
        property.type = named.type;
        // Text keeps the value as written and List splits it with SplitList; the remaining type,
        // Number in the table, is parsed and narrowed to 32 bits.
        if (named.type == nodeproperty::Text) {
            property.text = entry->value;
        } else if (named.type == nodeproperty::List) {
            property.strings = SplitList(entry->value);
        } else {
            bool ok = false;
            const int64_t number = ParseInteger(entry->value, &ok);
            if (!ok) section.Fail(entry->line, "'" + std::string(named.key) + "' is not a number: " + entry->value);
            property.number = static_cast<uint32_t>(number);
        }
        node.properties.push_back(std::move(property));
    }
}

// resource = io|memory|memory24 <first> <last>, or irq <n>
void ReadResources(SectionReader& section, NodeDescription& node) {
    // Every resource line is taken. The words after the kind must all parse, and the kind fixes
    // how many: two bounds for io, memory and memory24, one number for irq. For example, "irq 14"
    // adds an Irq resource with first 14 and last 0.
    for (const DescriptionEntry& entry : section.TakeAllEntries("resource")) {
        const std::vector<std::string> words = Words(entry.value);
        bool ok = words.size() >= 2;
        std::vector<uint64_t> numbers;
        // Parsing stops at the first word that fails, leaving ok false so the line reaches the
        // error branch.
        for (size_t i = 1; ok && i < words.size(); ++i) {
            numbers.push_back(static_cast<uint64_t>(ParseInteger(words[i], &ok)));
        }
        using Resource = NodeDescription::Resource;
        if (ok && words[0] == "io" && numbers.size() == 2) node.resources.push_back({Resource::Io, numbers[0], numbers[1]});
        else if (ok && words[0] == "memory" && numbers.size() == 2) node.resources.push_back({Resource::Memory, numbers[0], numbers[1]});
        else if (ok && words[0] == "memory24" && numbers.size() == 2) node.resources.push_back({Resource::Memory24, numbers[0], numbers[1]});
        else if (ok && words[0] == "irq" && numbers.size() == 1) node.resources.push_back({Resource::Irq, numbers[0], 0});
        else section.Fail(entry.line, "'resource' takes io|memory|memory24 <first> <last> or irq <n>: " + entry.value);
    }
}

// fault = <call> <code> [times <k>], the call one of treecall
void ReadFaults(SectionReader& section, NodeDescription& node) {
    for (const DescriptionEntry& entry : section.TakeAllEntries("fault")) {
        const std::vector<std::string> words = Words(entry.value);
        // Only two words, or four with the literal "times" third, are accepted; without times the
        // fault keeps times at -1.
        bool ok = words.size() == 2 || (words.size() == 4 && words[2] == "times");
        NodeDescription::Fault fault{ok ? words[0] : "", 0, -1};
        if (ok) fault.code = static_cast<uint32_t>(ParseInteger(words[1], &ok));
        if (ok && words.size() == 4) fault.times = static_cast<int>(ParseInteger(words[3], &ok));
        if (ok) {
            static const char* const kCalls[] = {
                treecall::Connect,      treecall::Locate,         treecall::Reenumerate, treecall::Child,
                treecall::Sibling,      treecall::Parent,         treecall::DeviceId,    treecall::Status,
                treecall::Property,     treecall::FirstLogConf,   treecall::NextResDes,  treecall::ResDesData,
                treecall::ClassDevs,    treecall::EnumDeviceInfo, treecall::ClassImageList,
                treecall::ClassImageIndex};
            // The call must match a treecall name exactly, compared as strings, so "Connect" is
            // refused.
            ok = std::any_of(std::begin(kCalls), std::end(kCalls), [&](const char* c) { return fault.call == c; });
        }
        if (!ok) section.Fail(entry.line, "'fault' takes <call> <code> [times <k>]: " + entry.value);
        node.faults.push_back(fault);
    }
}

}  // namespace

NodeDescription ReadNodeDescription(SectionReader& section) {
    NodeDescription node;
    const std::optional<DescriptionEntry> idEntry = section.TakeEntry("id");
    // A missing id and an empty one are both refused, reported at the section's line.
    if (!idEntry || idEntry->value.empty()) section.Fail(section.Line(), "a node needs an id");
    node.id = idEntry->value;
    node.idLine = idEntry->line;
    node.parent = section.Text("parent", "");

    node.status = OptionalNumber(section, "status");
    node.problem = OptionalNumber(section, "problem");
    ReadProperties(section, node);
    ReadResources(section, node);
    ReadFaults(section, node);

    node.disk = section.Text("disk", "");
    // scsi-address is optional; when given it must parse into the four bytes port, path, target
    // and lun.
    if (const std::optional<DescriptionEntry> entry = section.TakeEntry("scsi-address")) {
        node.scsiAddress = ParseScsiAddressWords(entry->value);
        if (!node.scsiAddress) section.Fail(entry->line, "'scsi-address' takes <port> <path> <target> <lun>: " + entry->value);
    }
    return node;
}

}  // namespace sim

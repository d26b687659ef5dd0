/*
 * Turns the [usb-controller], [usb-hub] and [usb-port] sections into plain description values,
 * checking ranges and reporting bad entries through section.Fail. A port is read in a fixed order.
 * Its scalar entries come first, then its string descriptors, which hand out the string indices,
 * then device and configuration descriptors built from those indices. Raw hex descriptors are read
 * next and overwrite what was built, and the fault script comes last. Every descriptor is kept as
 * a little-endian byte vector in UsbPort, which the hub hands back to callers as it is.
 */
#include "sim/UsbDescription.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace sim {
namespace {

// Listed in USB_CONNECTION_STATUS order, so a name's position is its value: "none" is 0 and
// "connected" is 1, matching kUsbNoDeviceConnected and kUsbDeviceConnected.
const char* const kStatusNames[] = {"none", "connected", "failed-enumeration", "general-failure", "overcurrent",
                                    "not-enough-power", "not-enough-bandwidth", "nested-too-deeply", "legacy-hub"};

// Writes the low byte first, as every multi-byte USB descriptor field is little-endian.
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

// Parses space-separated hex bytes, each written with or without a 0x prefix, so "12 0x01" gives
// {0x12, 0x01}. Each value must be 0 to 0xFF, and an empty text gives no bytes. Errors point at
// the entry's own line.
std::vector<uint8_t> HexBytes(SectionReader& section, const DescriptionEntry& entry, const std::string& text) {
    std::vector<uint8_t> bytes;
    for (const std::string& token : Words(text)) {
        bool ok = false;
        // The prefix makes ParseInteger read bare digits as hex, so "10" becomes 0x10, not ten.
        const int64_t value = ParseInteger(token.rfind("0x", 0) == 0 ? token : "0x" + token, &ok);
        if (!ok || value < 0 || value > 0xFF)
            section.Fail(entry.line, "'" + entry.key + "' takes hexadecimal bytes: " + token);
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

// Takes a status by name, giving its position in kStatusNames, or as any non-negative number;
// "overcurrent" gives 4.
uint32_t StatusValue(SectionReader& section, const DescriptionEntry& entry) {
    for (uint32_t value = 0; value < std::size(kStatusNames); ++value)
        if (entry.value == kStatusNames[value]) return value;
    bool ok = false;
    const int64_t number = ParseInteger(entry.value, &ok);
    if (!ok || number < 0) section.Fail(entry.line, "unknown connection status: " + entry.value);
    return uint32_t(number);
}

// Widens one char to one UTF-16 unit, with no multi-byte decoding.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The configuration set of a device with one interface: mass storage with two bulk endpoints,
// or a hub with its interrupt endpoint.
std::vector<uint8_t> BuildConfiguration(bool hub, uint8_t iInterface) {
    // Configuration header: length 9, type 2, total length patched below, one interface,
    // configuration value 1, no string, attributes 0x80, power 50.
    std::vector<uint8_t> set = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    if (hub) {
        // Hub: an interface of class 9 with one interrupt IN endpoint 0x81, packet size 1 and
        // interval 12. The set totals 25 bytes.
        const std::vector<uint8_t> rest = {9, 4, 0, 0, 1, 9, 0, 0, iInterface, 7, 5, 0x81, 3, 1, 0, 12};
        set.insert(set.end(), rest.begin(), rest.end());
    } else {
        // Mass storage: an interface of class 8, subclass 6, protocol 0x50, then bulk IN 0x81 and
        // bulk OUT 0x02, each with a 512-byte packet. The set totals 32 bytes.
        const std::vector<uint8_t> rest = {9, 4, 0, 0, 2, 8, 6, 0x50, iInterface,
                                           7, 5, 0x81, 2, 0, 2, 0, 7, 5, 0x02, 2, 0, 2, 0};
        set.insert(set.end(), rest.begin(), rest.end());
    }
    // wTotalLength counts the whole set, so it can only be written once every descriptor has been
    // appended.
    PutLe16(set.data() + 2, uint16_t(set.size()));
    return set;
}

}  // namespace

// bLength, type 3, then the text as little-endian UTF-16. The text is cut at 126 units so that
// bLength, 2 + 2 * 126 = 254, still fits its byte; "ab" gives {6, 3, 'a', 0, 'b', 0}.
std::vector<uint8_t> UsbStringDescriptor(const std::u16string& text) {
    const size_t units = std::min<size_t>(text.size(), 126);
    std::vector<uint8_t> descriptor(2 + 2 * units);
    descriptor[0] = uint8_t(descriptor.size());
    descriptor[1] = 3;
    for (size_t i = 0; i < units; ++i) PutLe16(descriptor.data() + 2 + 2 * i, uint16_t(text[i]));
    return descriptor;
}

// String descriptor 0 carries language IDs in place of characters, so {0x0409} gives {4, 3, 0x09,
// 0x04}.
std::vector<uint8_t> UsbLanguageList(const std::vector<uint16_t>& languages) {
    return UsbStringDescriptor(std::u16string(languages.begin(), languages.end()));
}

UsbControllerDescription ReadUsbControllerDescription(SectionReader& section) {
    UsbControllerDescription controller;
    const std::optional<DescriptionEntry> number = section.TakeEntry("number");
    bool ok = false;
    // 'number' has no default. A missing or unparsable value becomes -1, so it fails the same
    // range check as a value above 9.
    const int64_t value = number ? ParseInteger(number->value, &ok) : -1;
    if (!number || !ok || value < 0 || value > 9) section.Fail(section.Line(), "a controller needs a number from 0 to 9");
    controller.number = int(value);
    controller.driverKey = section.Text("driver", "");
    controller.rootHubName = section.Text("root-hub", "");
    controller.openFailures = int(section.Integer("open-failures", 0));
    controller.openError = uint32_t(section.Integer("open-error", kAccessDeniedError));
    return controller;
}

UsbHubDescription ReadUsbHubDescription(SectionReader& section) {
    UsbHubDescription hub;
    hub.name = section.Text("name", "");
    // A hub must be named, because ports find it by "\\.\" plus that name.
    if (hub.name.empty()) section.Fail(section.Line(), "a hub needs a name");
    const int64_t ports = section.Integer("ports", 4);
    if (ports < 0 || ports > 255) section.Fail(section.Line(), "a hub has 0 to 255 ports");
    hub.ports = unsigned(ports);
    return hub;
}

namespace {

// The indices of the strings a device's descriptors name, 0 for none.
struct StringIndices {
    // Each field is the byte a descriptor stores as its string index. Indices are handed out from
    // 1 in the order ReadStrings reads the keys.
    uint8_t manufacturer = 0, product = 0, serial = 0, interfaceText = 0;
};

// The languages and the strings the descriptors name, in every language.
StringIndices ReadStrings(SectionReader& section, UsbPort& port) {
    std::vector<uint16_t> languages;
    // Each token is parsed as written; unlike HexBytes, no 0x is added.
    for (const std::string& token : Words(section.Text("languages", "0x0409"))) {
        bool ok = false;
        const int64_t id = ParseInteger(token, &ok);
        if (!ok || id < 0 || id > 0xFFFF) section.Fail(section.Line(), "'languages' takes 16-bit numbers: " + token);
        languages.push_back(uint16_t(id));
    }
    // The language list is stored under index 0 and language 0 only, the one key the hub looks up
    // for string 0 whatever language is asked for.
    port.strings[{0, 0}] = UsbLanguageList(languages);
    uint8_t nextIndex = 1;
    // Only keys that are present use up an index. With just 'product' and 'serial', product is 1,
    // serial is 2 and manufacturer stays 0. Every language gets the same text.
    auto addString = [&](const char* key) -> uint8_t {
        const std::optional<std::string> text = section.Take(key);
        if (!text) return 0;
        for (uint16_t language : languages) port.strings[{nextIndex, language}] = UsbStringDescriptor(Widen(*text));
        return nextIndex++;
    };
    StringIndices indices;
    indices.manufacturer = addString("manufacturer");
    indices.product = addString("product");
    indices.serial = addString("serial");
    indices.interfaceText = addString("interface-string");
    return indices;
}

// The device and configuration descriptors of a mass-storage device, or of a hub when the port
// names a downstream hub.
void BuildDescriptors(SectionReader& section, UsbPort& port, const StringIndices& strings) {
    // A port that names a downstream hub describes a hub device: class 9 in the device descriptor
    // and the hub configuration set.
    const bool isHub = !port.downstreamHub.empty();
    const uint16_t vendor = uint16_t(section.Integer("vendor-id", 0));
    const uint16_t product = uint16_t(section.Integer("product-id", 0));
    // USB 2.0, max packet 64, device release 1.00, one configuration. Vendor and product IDs are
    // patched in little-endian at offsets 8 and 10 below.
    port.deviceDescriptor = {18, 1, 0, 2, uint8_t(isHub ? 9 : 0), 0, 0, 64, 0, 0, 0, 0, 0, 1,
                             strings.manufacturer, strings.product, strings.serial, 1};
    PutLe16(port.deviceDescriptor.data() + 8, vendor);
    PutLe16(port.deviceDescriptor.data() + 10, product);
    port.configuration = BuildConfiguration(isHub, strings.interfaceText);
}

// Raw bytes, for devices whose descriptors are malformed.
void ReadRawDescriptors(SectionReader& section, UsbPort& port) {
    // This runs after BuildDescriptors, so raw bytes replace the built ones. The device descriptor
    // is padded with zeros or cut to 18 bytes, the size the hub copies into connection
    // information. The configuration keeps its length as given.
    if (std::optional<DescriptionEntry> raw = section.TakeEntry("device-descriptor")) {
        port.deviceDescriptor = HexBytes(section, *raw, raw->value);
        port.deviceDescriptor.resize(18, 0);
    }
    if (std::optional<DescriptionEntry> raw = section.TakeEntry("config-descriptor"))
        port.configuration = HexBytes(section, *raw, raw->value);
    // Each entry reads "<index> <language> <hex bytes>", e.g. "1 0x0409 04 03 41 00". It adds to
    // or replaces the descriptors built from the text keys, index 0 included.
    for (const DescriptionEntry& entry : section.TakeAllEntries("string-descriptor")) {
        std::istringstream in(entry.value);
        std::string index, language;
        in >> index >> language;
        bool okIndex = false, okLanguage = false;
        const int64_t i = ParseInteger(index, &okIndex);
        const int64_t l = ParseInteger(language, &okLanguage);
        if (!okIndex || !okLanguage || i < 0 || i > 255 || l < 0 || l > 0xFFFF)
            section.Fail(entry.line, "'string-descriptor' takes <index> <language> <bytes>");
        std::string rest;
        // The rest of the line after the two numbers holds the bytes, and HexBytes splits it into
        // tokens.
        std::getline(in, rest);
        port.strings[{uint8_t(i), uint16_t(l)}] = HexBytes(section, entry, rest);
    }
}

// fault = <request> <error>, the request one of usbrequest
void ReadPortFaults(SectionReader& section, UsbPort& port) {
    // Each entry reads "<request> <error>". A later fault for the same request replaces an earlier
    // one.
    for (const DescriptionEntry& entry : section.TakeAllEntries("fault")) {
        std::istringstream in(entry.value);
        std::string request, code;
        in >> request >> code;
        bool ok = false;
        const int64_t error = ParseInteger(code, &ok);
        if (request != usbrequest::ConnectionInformation && request != usbrequest::DriverKey &&
            request != usbrequest::HubName && request != usbrequest::Descriptor)
            section.Fail(entry.line, "unknown port request: " + request);
        // Zero is refused because the hub treats ERROR_SUCCESS (0) as no fault.
        if (!ok || error <= 0) section.Fail(entry.line, "a port fault needs an error code");
        port.faults[request] = uint32_t(error);
    }
}

}  // namespace

UsbPortDescription ReadUsbPortDescription(SectionReader& section) {
    UsbPortDescription description;
    description.hub = section.Text("hub", "");
    description.number = section.Integer("port", 0);
    UsbPort& port = description.port;
    const std::optional<DescriptionEntry> status = section.TakeEntry("status");
    // A port without a 'status' entry holds a connected device, unlike UsbPort's own default of no
    // device.
    port.status = status ? StatusValue(section, *status) : kUsbDeviceConnected;
    port.configurationValue = uint8_t(section.Integer("configuration", 1));
    // The address defaults to the port number plus one, so port 3 gets address 4.
    port.deviceAddress = uint16_t(section.Integer("address", description.number + 1));
    port.driverKey = section.Text("driver", "");
    port.downstreamHub = section.Text("downstream-hub", "");

    // The order matters. ReadStrings hands out the indices that BuildDescriptors stores, and
    // ReadRawDescriptors must come after both to override them.
    const StringIndices strings = ReadStrings(section, port);
    BuildDescriptors(section, port, strings);
    ReadRawDescriptors(section, port);
    ReadPortFaults(section, port);
    return description;
}

}  // namespace sim

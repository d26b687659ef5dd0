#include "sim/Usb.h"

#include <winioctl.h>
#include <usbioctl.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

constexpr uint32_t kNoDeviceConnected = 0;
constexpr uint32_t kDeviceConnected = 1;

constexpr size_t kNodeInformationSize = 76;      // USB_NODE_INFORMATION
constexpr size_t kConnectionInfoSize = 35;       // USB_NODE_CONNECTION_INFORMATION(_EX) without pipes
constexpr size_t kControllerNameSize = 6;        // USB_HCD_DRIVERKEY_NAME, USB_ROOT_HUB_NAME
constexpr size_t kConnectionNameSize = 10;       // USB_NODE_CONNECTION_(DRIVERKEY_)NAME
constexpr size_t kDescriptorRequestSize = 12;    // USB_DESCRIPTOR_REQUEST

const char* const kStatusNames[] = {"none", "connected", "failed-enumeration", "general-failure", "overcurrent",
                                    "not-enough-power", "not-enough-bandwidth", "nested-too-deeply", "legacy-hub"};

void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void PutLe32(uint8_t* at, uint32_t value) {
    PutLe16(at, uint16_t(value));
    PutLe16(at + 2, uint16_t(value >> 16));
}
uint16_t Le16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }
uint32_t Le32(const uint8_t* at) { return Le16(at) | uint32_t(Le16(at + 2)) << 16; }

// A name reply: ActualLength at `lengthOffset`, the UTF-16 name and its terminator from
// `nameOffset`. ActualLength counts the whole structure. An output that cannot hold the whole
// name gets ActualLength alone and reports the structure's fixed size, as the drivers do.
bool NameReply(IoctlCall& call, size_t lengthOffset, size_t nameOffset, const std::string& name) {
    const size_t fixedSize = nameOffset + 2;
    if (call.outLength < fixedSize) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    const uint32_t actual = uint32_t(nameOffset + 2 * (name.size() + 1));
    PutLe32(call.out + lengthOffset, actual);
    if (call.outLength < actual) {
        PutLe16(call.out + nameOffset, 0);
        call.returned = DWORD(fixedSize);
        return true;
    }
    for (size_t i = 0; i <= name.size(); ++i)
        PutLe16(call.out + nameOffset + 2 * i, i < name.size() ? uint8_t(name[i]) : 0);
    call.returned = actual;
    return true;
}

std::vector<uint8_t> HexBytes(SectionReader& section, const DescriptionEntry& entry, const std::string& text) {
    std::vector<uint8_t> bytes;
    for (const std::string& token : Words(text)) {
        bool ok = false;
        const int64_t value = ParseInteger(token.rfind("0x", 0) == 0 ? token : "0x" + token, &ok);
        if (!ok || value < 0 || value > 0xFF)
            section.Fail(entry.line, "'" + entry.key + "' takes hexadecimal bytes: " + token);
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

uint32_t StatusValue(SectionReader& section, const DescriptionEntry& entry) {
    for (uint32_t value = 0; value < std::size(kStatusNames); ++value)
        if (entry.value == kStatusNames[value]) return value;
    bool ok = false;
    const int64_t number = ParseInteger(entry.value, &ok);
    if (!ok || number < 0) section.Fail(entry.line, "unknown connection status: " + entry.value);
    return uint32_t(number);
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The configuration set of a device with one interface: mass storage with two bulk endpoints,
// or a hub with its interrupt endpoint.
std::vector<uint8_t> BuildConfiguration(bool hub, uint8_t iInterface) {
    std::vector<uint8_t> set = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    if (hub) {
        const std::vector<uint8_t> rest = {9, 4, 0, 0, 1, 9, 0, 0, iInterface, 7, 5, 0x81, 3, 1, 0, 12};
        set.insert(set.end(), rest.begin(), rest.end());
    } else {
        const std::vector<uint8_t> rest = {9, 4, 0, 0, 2, 8, 6, 0x50, iInterface,
                                           7, 5, 0x81, 2, 0, 2, 0, 7, 5, 0x02, 2, 0, 2, 0};
        set.insert(set.end(), rest.begin(), rest.end());
    }
    PutLe16(set.data() + 2, uint16_t(set.size()));
    return set;
}

}  // namespace

std::vector<uint8_t> UsbStringDescriptor(const std::u16string& text) {
    const size_t units = std::min<size_t>(text.size(), 126);
    std::vector<uint8_t> descriptor(2 + 2 * units);
    descriptor[0] = uint8_t(descriptor.size());
    descriptor[1] = 3;
    for (size_t i = 0; i < units; ++i) PutLe16(descriptor.data() + 2 + 2 * i, uint16_t(text[i]));
    return descriptor;
}

std::vector<uint8_t> UsbLanguageList(const std::vector<uint16_t>& languages) {
    return UsbStringDescriptor(std::u16string(languages.begin(), languages.end()));
}

// --- host controller --------------------------------------------------------------------------

bool UsbHostController::Ioctl(Machine&, IoctlCall& call) {
    switch (call.code) {
    case IOCTL_GET_HCD_DRIVERKEY_NAME:
        if (DriverKey.empty()) return call.Fail(ERROR_GEN_FAILURE);
        return NameReply(call, 0, kControllerNameSize - 2, DriverKey);
    case IOCTL_USB_GET_ROOT_HUB_NAME:
        if (RootHubName.empty()) return call.Fail(ERROR_GEN_FAILURE);
        return NameReply(call, 0, kControllerNameSize - 2, RootHubName);
    default:
        return call.Fail(ERROR_INVALID_FUNCTION);
    }
}

std::unique_ptr<Device> UsbHostController::FromDescription(SectionReader& section) {
    auto controller = std::make_unique<UsbHostController>();
    const std::optional<DescriptionEntry> number = section.TakeEntry("number");
    bool ok = false;
    const int64_t value = number ? ParseInteger(number->value, &ok) : -1;
    if (!number || !ok || value < 0 || value > 9) section.Fail(section.Line(), "a controller needs a number from 0 to 9");
    controller->Paths.push_back("\\\\.\\HCD" + std::to_string(value));
    controller->DriverKey = section.Text("driver", "");
    controller->RootHubName = section.Text("root-hub", "");
    controller->OpenFailures = int(section.Integer("open-failures", 0));
    controller->OpenError = DWORD(section.Integer("open-error", ERROR_ACCESS_DENIED));
    return controller;
}

// --- hub ----------------------------------------------------------------------------------------

UsbHub::UsbHub(const std::string& name, unsigned portCount) : Name(name), Ports(portCount) {
    Paths.push_back("\\\\.\\" + name);
}

bool UsbHub::Ioctl(Machine&, IoctlCall& call) {
    if (call.code == IOCTL_USB_GET_NODE_INFORMATION) {
        if (call.outLength < kNodeInformationSize) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
        std::memset(call.out, 0, kNodeInformationSize);
        // NodeType UsbHub (0), then the hub descriptor.
        call.out[4] = 9;     // bDescriptorLength
        call.out[5] = 0x29;  // hub descriptor
        call.out[6] = uint8_t(Ports.size());
        call.out[9] = 50;    // bPowerOnToPowerGood
        call.returned = DWORD(kNodeInformationSize);
        return true;
    }

    // Every other request names a port in its first four bytes.
    size_t fixedSize = 0;
    switch (call.code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        fixedSize = kConnectionInfoSize;
        break;
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        fixedSize = kConnectionNameSize;
        break;
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
        fixedSize = kDescriptorRequestSize;
        break;
    default:
        return call.Fail(ERROR_INVALID_FUNCTION);
    }
    if (call.inLength < fixedSize || call.outLength < fixedSize) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    // The request is read whole before anything is written: input and output share a buffer.
    const std::vector<uint8_t> request(call.in, call.in + fixedSize);
    const uint32_t index = Le32(request.data());
    if (index == 0 || index > Ports.size()) return call.Fail(ERROR_INVALID_PARAMETER);
    const UsbPort& port = Ports[index - 1];

    auto failing = [&](const char* name) {
        auto fault = port.faults.find(name);
        return fault == port.faults.end() ? ERROR_SUCCESS : fault->second;
    };

    switch (call.code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX: {
        if (DWORD error = failing(usbrequest::ConnectionInformation)) return call.Fail(error);
        std::memset(call.out, 0, kConnectionInfoSize);
        PutLe32(call.out, index);
        const bool present = port.status != kNoDeviceConnected;
        if (present) std::memcpy(call.out + 4, port.deviceDescriptor.data(), std::min<size_t>(18, port.deviceDescriptor.size()));
        call.out[22] = present ? port.configurationValue : 0;
        // LowSpeed, or for the _EX form the speed: high speed (2).
        call.out[23] = call.code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX && present ? 2 : 0;
        call.out[24] = present && !port.downstreamHub.empty() ? 1 : 0;
        PutLe16(call.out + 25, present ? port.deviceAddress : 0);
        PutLe32(call.out + 27, 0);  // NumberOfOpenPipes
        PutLe32(call.out + 31, port.status);
        call.returned = DWORD(kConnectionInfoSize);
        return true;
    }
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
        if (DWORD error = failing(usbrequest::HubName)) return call.Fail(error);
        std::memcpy(call.out, request.data(), 4);
        return NameReply(call, 4, kConnectionNameSize - 2, port.status == kNoDeviceConnected ? "" : port.downstreamHub);
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        if (DWORD error = failing(usbrequest::DriverKey)) return call.Fail(error);
        if (port.status == kNoDeviceConnected || port.driverKey.empty()) return call.Fail(ERROR_INVALID_PARAMETER);
        std::memcpy(call.out, request.data(), 4);
        return NameReply(call, 4, kConnectionNameSize - 2, port.driverKey);
    default:
        break;
    }

    // IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION: a GET_DESCRIPTOR to the device on the port.
    if (DWORD error = failing(usbrequest::Descriptor)) return call.Fail(error);
    if (port.status != kDeviceConnected) return call.Fail(ERROR_DEVICE_NOT_CONNECTED);
    const uint16_t wValue = Le16(request.data() + 6);
    const uint16_t wIndex = Le16(request.data() + 8);
    const uint16_t wLength = Le16(request.data() + 10);
    const uint8_t type = uint8_t(wValue >> 8);
    const uint8_t descriptorIndex = uint8_t(wValue);
    const std::vector<uint8_t>* descriptor = nullptr;
    if (type == 1) {
        descriptor = &port.deviceDescriptor;
    } else if (type == 2 && descriptorIndex == 0 && !port.configuration.empty()) {
        descriptor = &port.configuration;
    } else if (type == 3) {
        // String 0 is the language list whatever language is asked for.
        auto found = port.strings.find({descriptorIndex, descriptorIndex == 0 ? 0 : wIndex});
        if (found != port.strings.end()) descriptor = &found->second;
    }
    if (!descriptor) return call.Fail(ERROR_GEN_FAILURE);  // the device stalls the request
    const size_t count = std::min<size_t>({wLength, call.outLength - kDescriptorRequestSize, descriptor->size()});
    std::memcpy(call.out, request.data(), kDescriptorRequestSize);
    call.out[4] = 0x80;  // bmRequest: device to host
    call.out[5] = 6;     // GET_DESCRIPTOR
    std::memcpy(call.out + kDescriptorRequestSize, descriptor->data(), count);
    call.returned = DWORD(kDescriptorRequestSize + count);
    return true;
}

std::unique_ptr<Device> UsbHub::FromDescription(SectionReader& section) {
    const std::string name = section.Text("name", "");
    if (name.empty()) section.Fail(section.Line(), "a hub needs a name");
    const int64_t ports = section.Integer("ports", 4);
    if (ports < 0 || ports > 255) section.Fail(section.Line(), "a hub has 0 to 255 ports");
    return std::make_unique<UsbHub>(name, unsigned(ports));
}

void UsbHub::ReadPort(Machine& machine, SectionReader& section) {
    const std::string hubName = section.Text("hub", "");
    UsbHub* hub = machine.FindAs<UsbHub>("\\\\.\\" + hubName);
    if (!hub) section.Fail(section.Line(), "no [usb-hub] named '" + hubName + "' is described before this port");
    const int64_t number = section.Integer("port", 0);
    if (number < 1 || number > int64_t(hub->Ports.size()))
        section.Fail(section.Line(), "the hub has no port " + std::to_string(number));
    UsbPort& port = hub->Ports[size_t(number - 1)];
    port = UsbPort();

    const std::optional<DescriptionEntry> status = section.TakeEntry("status");
    port.status = status ? StatusValue(section, *status) : kDeviceConnected;
    port.configurationValue = uint8_t(section.Integer("configuration", 1));
    port.deviceAddress = uint16_t(section.Integer("address", number + 1));
    port.driverKey = section.Text("driver", "");
    port.downstreamHub = section.Text("downstream-hub", "");

    // Languages and the strings the descriptors name, in every language.
    std::vector<uint16_t> languages;
    for (const std::string& token : Words(section.Text("languages", "0x0409"))) {
        bool ok = false;
        const int64_t id = ParseInteger(token, &ok);
        if (!ok || id < 0 || id > 0xFFFF) section.Fail(section.Line(), "'languages' takes 16-bit numbers: " + token);
        languages.push_back(uint16_t(id));
    }
    port.strings[{0, 0}] = UsbLanguageList(languages);
    uint8_t nextIndex = 1;
    auto addString = [&](const char* key) -> uint8_t {
        const std::optional<std::string> text = section.Take(key);
        if (!text) return 0;
        for (uint16_t language : languages) port.strings[{nextIndex, language}] = UsbStringDescriptor(Widen(*text));
        return nextIndex++;
    };
    const uint8_t iManufacturer = addString("manufacturer");
    const uint8_t iProduct = addString("product");
    const uint8_t iSerial = addString("serial");
    const uint8_t iInterface = addString("interface-string");

    const bool isHub = !port.downstreamHub.empty();
    const uint16_t vendor = uint16_t(section.Integer("vendor-id", 0));
    const uint16_t product = uint16_t(section.Integer("product-id", 0));
    port.deviceDescriptor = {18, 1, 0, 2, uint8_t(isHub ? 9 : 0), 0, 0, 64, 0, 0, 0, 0, 0, 1,
                             iManufacturer, iProduct, iSerial, 1};
    PutLe16(port.deviceDescriptor.data() + 8, vendor);
    PutLe16(port.deviceDescriptor.data() + 10, product);
    port.configuration = BuildConfiguration(isHub, iInterface);

    // Raw bytes, for devices whose descriptors are malformed.
    if (std::optional<DescriptionEntry> raw = section.TakeEntry("device-descriptor")) {
        port.deviceDescriptor = HexBytes(section, *raw, raw->value);
        port.deviceDescriptor.resize(18, 0);
    }
    if (std::optional<DescriptionEntry> raw = section.TakeEntry("config-descriptor"))
        port.configuration = HexBytes(section, *raw, raw->value);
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
        std::getline(in, rest);
        port.strings[{uint8_t(i), uint16_t(l)}] = HexBytes(section, entry, rest);
    }
    for (const DescriptionEntry& entry : section.TakeAllEntries("fault")) {
        std::istringstream in(entry.value);
        std::string request, code;
        in >> request >> code;
        bool ok = false;
        const int64_t error = ParseInteger(code, &ok);
        if (request != usbrequest::ConnectionInformation && request != usbrequest::DriverKey &&
            request != usbrequest::HubName && request != usbrequest::Descriptor)
            section.Fail(entry.line, "unknown port request: " + request);
        if (!ok || error <= 0) section.Fail(entry.line, "a port fault needs an error code");
        port.faults[request] = DWORD(error);
    }
}

}  // namespace sim

#include "sim/Usb.h"

#include <winioctl.h>
#include <usbioctl.h>

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr size_t kNodeInformationSize = 76;      // USB_NODE_INFORMATION
constexpr size_t kConnectionInfoSize = 35;       // USB_NODE_CONNECTION_INFORMATION(_EX) without pipes
constexpr size_t kControllerNameSize = 6;        // USB_HCD_DRIVERKEY_NAME, USB_ROOT_HUB_NAME
constexpr size_t kConnectionNameSize = 10;       // USB_NODE_CONNECTION_(DRIVERKEY_)NAME
constexpr size_t kDescriptorRequestSize = 12;    // USB_DESCRIPTOR_REQUEST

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

// The hub's node information: NodeType UsbHub (0), then the hub descriptor.
bool NodeInformationReply(IoctlCall& call, size_t portCount) {
    if (call.outLength < kNodeInformationSize) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memset(call.out, 0, kNodeInformationSize);
    call.out[4] = 9;     // bDescriptorLength
    call.out[5] = 0x29;  // hub descriptor
    call.out[6] = uint8_t(portCount);
    call.out[9] = 50;    // bPowerOnToPowerGood
    call.returned = DWORD(kNodeInformationSize);
    return true;
}

// The fixed size of a request that names a port, 0 for a request a hub doesn't take.
size_t PortRequestSize(DWORD code) {
    switch (code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        return kConnectionInfoSize;
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        return kConnectionNameSize;
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
        return kDescriptorRequestSize;
    default:
        return 0;
    }
}

// The error the port's fault script gives the named request, or ERROR_SUCCESS.
DWORD PortFault(const UsbPort& port, const char* request) {
    auto fault = port.faults.find(request);
    return fault == port.faults.end() ? ERROR_SUCCESS : fault->second;
}

bool ConnectionInformationReply(IoctlCall& call, const UsbPort& port, uint32_t index) {
    std::memset(call.out, 0, kConnectionInfoSize);
    PutLe32(call.out, index);
    const bool present = port.status != kUsbNoDeviceConnected;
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

// The descriptor a GET_DESCRIPTOR with `wValue` (type and index) and `wIndex` (language) asks of
// the port's device, or null.
const std::vector<uint8_t>* FindDescriptor(const UsbPort& port, uint16_t wValue, uint16_t wIndex) {
    const uint8_t type = uint8_t(wValue >> 8);
    const uint8_t descriptorIndex = uint8_t(wValue);
    if (type == 1) return &port.deviceDescriptor;
    if (type == 2 && descriptorIndex == 0 && !port.configuration.empty()) return &port.configuration;
    if (type == 3) {
        // String 0 is the language list whatever language is asked for.
        auto found = port.strings.find({descriptorIndex, descriptorIndex == 0 ? 0 : wIndex});
        if (found != port.strings.end()) return &found->second;
    }
    return nullptr;
}

// A GET_DESCRIPTOR to the device on the port: the request echoed, then the descriptor.
bool DescriptorReply(IoctlCall& call, const UsbPort& port, const std::vector<uint8_t>& request) {
    if (port.status != kUsbDeviceConnected) return call.Fail(ERROR_DEVICE_NOT_CONNECTED);
    const uint16_t wLength = Le16(request.data() + 10);
    const std::vector<uint8_t>* descriptor = FindDescriptor(port, Le16(request.data() + 6), Le16(request.data() + 8));
    if (!descriptor) return call.Fail(ERROR_GEN_FAILURE);  // the device stalls the request
    const size_t count = std::min<size_t>({wLength, call.outLength - kDescriptorRequestSize, descriptor->size()});
    std::memcpy(call.out, request.data(), kDescriptorRequestSize);
    call.out[4] = 0x80;  // bmRequest: device to host
    call.out[5] = 6;     // GET_DESCRIPTOR
    std::memcpy(call.out + kDescriptorRequestSize, descriptor->data(), count);
    call.returned = DWORD(kDescriptorRequestSize + count);
    return true;
}

}  // namespace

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
    const UsbControllerDescription description = ReadUsbControllerDescription(section);
    auto controller = std::make_unique<UsbHostController>();
    controller->Paths.push_back("\\\\.\\HCD" + std::to_string(description.number));
    controller->DriverKey = description.driverKey;
    controller->RootHubName = description.rootHubName;
    controller->OpenFailures = description.openFailures;
    controller->OpenError = description.openError;
    return controller;
}

// --- hub ----------------------------------------------------------------------------------------

UsbHub::UsbHub(const std::string& name, unsigned portCount) : Name(name), Ports(portCount) {
    Paths.push_back("\\\\.\\" + name);
}

bool UsbHub::Ioctl(Machine&, IoctlCall& call) {
    if (call.code == IOCTL_USB_GET_NODE_INFORMATION) return NodeInformationReply(call, Ports.size());

    // Every other request names a port in its first four bytes.
    const size_t fixedSize = PortRequestSize(call.code);
    if (fixedSize == 0) return call.Fail(ERROR_INVALID_FUNCTION);
    if (call.inLength < fixedSize || call.outLength < fixedSize) return call.Fail(ERROR_INSUFFICIENT_BUFFER);
    // The request is read whole before anything is written: input and output share a buffer.
    const std::vector<uint8_t> request(call.in, call.in + fixedSize);
    const uint32_t index = Le32(request.data());
    if (index == 0 || index > Ports.size()) return call.Fail(ERROR_INVALID_PARAMETER);
    const UsbPort& port = Ports[index - 1];

    switch (call.code) {
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
        if (DWORD error = PortFault(port, usbrequest::ConnectionInformation)) return call.Fail(error);
        return ConnectionInformationReply(call, port, index);
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
        if (DWORD error = PortFault(port, usbrequest::HubName)) return call.Fail(error);
        std::memcpy(call.out, request.data(), 4);
        return NameReply(call, 4, kConnectionNameSize - 2, port.status == kUsbNoDeviceConnected ? "" : port.downstreamHub);
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
        if (DWORD error = PortFault(port, usbrequest::DriverKey)) return call.Fail(error);
        if (port.status == kUsbNoDeviceConnected || port.driverKey.empty()) return call.Fail(ERROR_INVALID_PARAMETER);
        std::memcpy(call.out, request.data(), 4);
        return NameReply(call, 4, kConnectionNameSize - 2, port.driverKey);
    default:  // IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, the last that PortRequestSize takes
        if (DWORD error = PortFault(port, usbrequest::Descriptor)) return call.Fail(error);
        return DescriptorReply(call, port, request);
    }
}

std::unique_ptr<Device> UsbHub::FromDescription(SectionReader& section) {
    const UsbHubDescription description = ReadUsbHubDescription(section);
    return std::make_unique<UsbHub>(description.name, description.ports);
}

void UsbHub::ReadPort(Machine& machine, SectionReader& section) {
    UsbPortDescription description = ReadUsbPortDescription(section);
    UsbHub* hub = machine.FindAs<UsbHub>("\\\\.\\" + description.hub);
    if (!hub) section.Fail(section.Line(), "no [usb-hub] named '" + description.hub + "' is described before this port");
    if (description.number < 1 || description.number > int64_t(hub->Ports.size()))
        section.Fail(section.Line(), "the hub has no port " + std::to_string(description.number));
    hub->Ports[size_t(description.number - 1)] = std::move(description.port);
}

}  // namespace sim

/*
 * Builds a tree of USB host controllers, hubs and attached devices by opening controller and hub
 * paths and sending driver I/O controls through platform::Api. ScanHostControllers tries
 * controller paths 0 to 9, reads each controller's driver key and root hub name, and hands the hub
 * to ScanRootHub. ScanHubPorts walks a hub's ports, recursing through ScanExternalHub. For each
 * port it gathers connection information, the driver key, a description found in the
 * configuration-manager devnode tree, the configuration set and string descriptors.
 * CurrentController, the path buffer and the request buffers are members reused by every call.
 * FreeUsbDevice and FreeHostControllers release each handle and buffer in the tree, also on
 * exceptions.
 */
#include "discovery/UsbDevice.h"

#include "discovery/UsbDescriptors.h"
#include "platform/Platform.h"

#include <rpc.h>
#include <winioctl.h>
#include <usbioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

// USB_CONNECTION_STATUS values; any other nonzero status counts as neither.
constexpr uint32_t kNoDeviceConnected = 0;
constexpr uint32_t kDeviceConnected = 1;

// Names of the USB_CONNECTION_STATUS values.
const char* const kConnectionStatusNames[] = {
    "NoDeviceConnected",        "DeviceConnected",          "DeviceFailedEnumeration",
    "DeviceGeneralFailure",     "DeviceCausedOvercurrent",  "DeviceNotEnoughPower",
    "DeviceNotEnoughBandwidth", "DeviceHubNestedTooDeeply", "DeviceInLegacyHub",
};

// Multi-byte request fields are written little-endian, byte by byte.
void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void PutLe32(uint8_t* at, uint32_t value) {
    PutLe16(at, uint16_t(value));
    PutLe16(at + 2, uint16_t(value >> 16));
}

// A USB_DESCRIPTOR_REQUEST for descriptor `type`/`index` of the device on `port`.
void PutDescriptorRequest(uint8_t* request, uint32_t port, uint8_t type, uint8_t index, uint16_t languageId,
                          uint16_t length) {
    // Bytes 4 and 5 of the setup packet are not written here; both callers zero the buffer first.
    PutLe32(request, port);                        // ConnectionIndex
    // Type in the high byte and index in the low: type 2, index 0 gives 0x0200.
    PutLe16(request + 6, uint16_t(type << 8 | index));  // SetupPacket.wValue
    PutLe16(request + 8, languageId);              // SetupPacket.wIndex
    PutLe16(request + 10, length);                 // SetupPacket.wLength
}

HANDLE OpenUsbPath(const std::string& path) {
    return platform::Api().OpenDevice(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
}

// The same buffer carries the request in and the reply out, so the reply overwrites the request
// header. `returned` is reset first, so a failed call leaves it at 0.
bool Control(HANDLE handle, DWORD code, void* buffer, size_t length, DWORD& returned) {
    returned = 0;
    return platform::Api().DeviceIoControl(handle, code, buffer, DWORD(length), buffer, DWORD(length), &returned,
                                           nullptr) != FALSE;
}

}  // namespace

// The class image list is fetched once per object; FindDeviceDescription uses it only when this
// succeeded.
UsbDevice::UsbDevice() {
    ClassImageList.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);
    ClassImageListValid = platform::Api().SetupDiGetClassImageList(&ClassImageList) != FALSE;
}

// Controllers are released before the image list is destroyed.
UsbDevice::~UsbDevice() {
    FreeHostControllers();
    if (ClassImageListValid) platform::Api().SetupDiDestroyClassImageList(&ClassImageList);
}

// Each call rescans and clears the previous vector, so references taken from an earlier call no
// longer refer to live elements.
std::vector<_HC>& UsbDevice::GetHostControllers() {
    ScanHostControllers();
    return Controllers;
}

// Each handle is reset after closing, so a second call cannot close it twice.
void UsbDevice::FreeHostControllers() {
    for (_HC& controller : Controllers) {
        if (controller.Handle != INVALID_HANDLE_VALUE) platform::Api().CloseDevice(controller.Handle);
        controller.Handle = INVALID_HANDLE_VALUE;
        for (_USBDEVICE& hub : controller.RootHubDevices) FreeUsbDevice(hub);
    }
    Controllers.clear();
}

// Port 3 with status 1 gives "[Port3] DeviceConnected"; status 12 gives "[Port3]
// ConnectionStatus12".
std::string UsbDevice::PortText(uint32_t port, uint32_t connectionStatus) {
    char text[64];
    if (connectionStatus < std::size(kConnectionStatusNames))
        std::snprintf(text, sizeof text, "[Port%u] %s", unsigned(port), kConnectionStatusNames[connectionStatus]);
    else
        std::snprintf(text, sizeof text, "[Port%u] ConnectionStatus%u", unsigned(port), unsigned(connectionStatus));
    return text;
}

void UsbDevice::ScanHostControllers() {
    FreeHostControllers();
    // A controller number that fails to open is skipped; the scan goes on through number 9.
    for (int number = 0; number <= 9; ++number) {
        // CurrentController is moved out at the end of each successful pass, so it is reset before
        // being filled again.
        ClearHostController(CurrentController);
        std::snprintf(ControllerPathBuffer, sizeof ControllerPathBuffer, "\\\\.\\HCD%d", number);
        CurrentController.Name = ControllerPathBuffer;
        const HANDLE handle = OpenUsbPath(CurrentController.Name);
        if (handle == INVALID_HANDLE_VALUE) continue;
        CurrentController.Handle = handle;
        try {
            CurrentController.DriverKeyName = ReadControllerDriverKeyName(handle);
            // substr(4) drops the four-character "\\.\" prefix; this text remains the description
            // when no devnode supplies one.
            CurrentController.DeviceDescription = CurrentController.Name.substr(4);  // such as HCD3
            if (!CurrentController.DriverKeyName.empty()) {
                if (std::optional<std::string> description =
                        FindDeviceDescription(CurrentController.DriverKeyName, CurrentController.ImageIndex))
                    CurrentController.DeviceDescription = *description;
            }
            const std::string rootHub = ReadRootHubName(handle);
            if (!rootHub.empty()) ScanRootHub(CurrentController.RootHubDevices, rootHub, "RootHub");
            // The move hands the handle and the hub tree over to Controllers; only fully scanned
            // controllers are added.
            Controllers.push_back(std::move(CurrentController));
        } catch (...) {
            platform::Api().CloseDevice(handle);
            for (_USBDEVICE& hub : CurrentController.RootHubDevices) FreeUsbDevice(hub);
            ClearHostController(CurrentController);
            throw;
        }
    }
    // Leaves CurrentController empty after the last number.
    ClearHostController(CurrentController);
}

std::string UsbDevice::ReadName(HANDLE handle, DWORD code, uint32_t port, size_t fixedSize,
                                bool secondPassWhenLonger) {
    // Hub requests name a port (from 1) before ActualLength; controller requests have no port.
    const usb::NameLayout layout = port ? usb::kConnectionNameLayout : usb::kControllerNameLayout;
    // The first buffer is the request structure's fixed size, which is enough for ActualLength to
    // come back.
    std::vector<uint8_t> buffer(fixedSize, 0);
    if (port) PutLe32(buffer.data(), port);
    DWORD returned = 0;
    if (!Control(handle, code, buffer.data(), buffer.size(), returned)) return "";
    const std::optional<uint32_t> actual = usb::NameReplyLength(buffer.data(), returned, layout);
    // With secondPassWhenLonger set, an ActualLength that fits the first buffer yields "" rather
    // than a name read from it; the root-hub read passes false and always repeats the request.
    if (!actual || (secondPassWhenLonger && *actual <= fixedSize)) return "";

    // assign zeroes the buffer, so the port number must be written again before the second
    // request.
    buffer.assign(*actual, 0);
    if (port) PutLe32(buffer.data(), port);
    if (!Control(handle, code, buffer.data(), buffer.size(), returned)) return "";
    return WideToAnsi(usb::NameFromReply(buffer.data(), returned, layout));
}

std::string UsbDevice::ReadControllerDriverKeyName(HANDLE controller) {
    return ReadName(controller, IOCTL_GET_HCD_DRIVERKEY_NAME, 0, sizeof(USB_HCD_DRIVERKEY_NAME), true);
}

std::string UsbDevice::ReadRootHubName(HANDLE controller) {
    return ReadName(controller, IOCTL_USB_GET_ROOT_HUB_NAME, 0, sizeof(USB_ROOT_HUB_NAME), false);
}

std::string UsbDevice::ReadExternalHubName(HANDLE hub, uint32_t port) {
    return ReadName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, port, sizeof(USB_NODE_CONNECTION_NAME), true);
}

std::string UsbDevice::ReadDriverKeyName(HANDLE hub, uint32_t port) {
    return ReadName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, port,
                    sizeof(USB_NODE_CONNECTION_DRIVERKEY_NAME), true);
}

std::optional<uint8_t> UsbDevice::OpenHub(_USBDEVICE& hub, const std::string& hubName) {
    // The name, path and handle are set before any check, so a failed open or request still leaves
    // FreeUsbDevice something to close.
    hub.HubName = hubName;
    hub.HubPath = "\\\\.\\" + hubName;
    hub.NodeInfo.assign(usb::kNodeInformationSize, 0);
    hub.HubHandle = OpenUsbPath(hub.HubPath);
    DWORD returned = 0;
    if (hub.HubHandle == INVALID_HANDLE_VALUE ||
        !Control(hub.HubHandle, IOCTL_USB_GET_NODE_INFORMATION, hub.NodeInfo.data(), hub.NodeInfo.size(), returned))
        return std::nullopt;
    const std::optional<uint8_t> ports = usb::HubPortCount(hub.NodeInfo.data(), returned);
    // Trimmed to the bytes that came back; on failure the full zeroed buffer stays until the hub
    // is freed.
    if (ports) hub.NodeInfo.resize(returned);
    return ports;
}

void UsbDevice::ScanRootHub(std::vector<_USBDEVICE>& list, const std::string& hubName, const std::string& label) {
    _USBDEVICE hub;
    ClearUsbDevice(hub);
    hub.IsRootHub = 1;
    const std::optional<uint8_t> ports = OpenHub(hub, hubName);
    // A hub that cannot be opened or queried is freed and not added to `list`.
    if (!ports) {
        FreeUsbDevice(hub);
        return;
    }
    hub.ImageIndex = -1;
    hub.Connected = 1;
    hub.DisplayText = label;
    try {
        ScanHubPorts(hub, hub.HubHandle, *ports);
        // Added only after all its ports were scanned; on an exception the partial hub is freed
        // instead.
        list.push_back(std::move(hub));
    } catch (...) {
        FreeUsbDevice(hub);
        throw;
    }
}

void UsbDevice::ScanExternalHub(_USBDEVICE& device, const std::string& hubName) {
    // `device` comes from ScanHubPorts and already holds its trimmed ConnectionInfo, which is
    // parsed again below for the port text.
    device.IsRootHub = 0;
    device.IsHub = 1;
    const std::optional<uint8_t> ports = OpenHub(device, hubName);
    if (!ports) {
        // On failure the port entry keeps its texts and flags, but its buffers and children are
        // gone.
        FreeUsbDevice(device);  // it stays in its parent's list, without resources
        return;
    }
    device.Connected = 1;
    device.DisplayText.clear();
    if (std::optional<usb::ConnectionFacts> facts =
            usb::ParseConnectionInfo(device.ConnectionInfo.data(), device.ConnectionInfo.size()))
        device.DisplayText = PortText(facts->connectionIndex, facts->connectionStatus) + " :  ";
    device.DisplayText += device.DeviceDescription.empty() ? device.HubName : device.DeviceDescription;
    // Recurses, so the tree is as deep as the hubs are nested.
    ScanHubPorts(device, device.HubHandle, *ports);
}

void UsbDevice::ScanHubPorts(_USBDEVICE& hub, HANDLE hubHandle, uint8_t portCount) {
    // Ports are numbered from 1 through portCount; a count of 0 scans nothing.
    for (uint32_t port = 1; port <= portCount; ++port) {
        _USBDEVICE device;
        ClearUsbDevice(device);
        // 366 bytes leave room for the fixed part and pipe entries; the port number in the first 4
        // bytes selects the port.
        device.ConnectionInfo.assign(usb::kConnectionInfoSize, 0);
        PutLe32(device.ConnectionInfo.data(), port);
        DWORD returned = 0;
        // A failed request or a reply missing the fixed part skips the port entirely, leaving no
        // child entry.
        if (!Control(hubHandle, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, device.ConnectionInfo.data(),
                     device.ConnectionInfo.size(), returned))
            continue;
        const std::optional<usb::ConnectionFacts> facts =
            usb::ParseConnectionInfo(device.ConnectionInfo.data(), returned);
        if (!facts) continue;
        // Trimmed to the returned bytes, so later parses of ConnectionInfo see only what the
        // driver wrote.
        device.ConnectionInfo.resize(returned);

        try {
            if (facts->connectionStatus == kDeviceConnected) {
                device.Connected = 1;
                // Unconfigured is set only for a connected device whose configuration value is 0.
                if (facts->currentConfigurationValue == 0) device.Unconfigured = 1;
            }
            if (facts->deviceIsHub) device.IsHub = 1;

            // Every status except no device, failures included, still gets a driver-key and
            // description lookup.
            if (facts->connectionStatus != kNoDeviceConnected) {
                const std::string key = ReadDriverKeyName(hubHandle, port);
                if (!key.empty()) {
                    device.DriverKeyName = key;
                    if (std::optional<std::string> description = FindDeviceDescription(key, device.ImageIndex))
                        device.DeviceDescription = *description;
                }
            }
            // Descriptor reads are made only for the DeviceConnected status.
            if (facts->connectionStatus == kDeviceConnected) {
                device.ConfigDescriptor = ReadConfigDescriptor(hubHandle, port, 0);
                if (!device.ConfigDescriptor.empty() &&
                    HasStringDescriptors(device.ConnectionInfo, device.ConfigDescriptor))
                    device.StringDescriptors =
                        ReadAllStringDescriptors(hubHandle, port, device.ConnectionInfo, device.ConfigDescriptor);
            }

            bool scannedHub = false;
            // If the hub name cannot be read, the entry falls back to a plain port text and is not
            // recursed into.
            if (facts->deviceIsHub) {
                const std::string name = ReadExternalHubName(hubHandle, port);
                if (!name.empty()) {
                    ScanExternalHub(device, name);
                    scannedHub = true;
                }
            }
            if (!scannedHub) {
                device.DisplayText = PortText(port, facts->connectionStatus);
                if (!device.DeviceDescription.empty()) device.DisplayText += " :  " + device.DeviceDescription;
            }
            hub.Children.push_back(std::move(device));
        } catch (...) {
            FreeUsbDevice(device);
            throw;
        }
    }
}

std::vector<uint8_t> UsbDevice::ReadConfigDescriptor(HANDLE hub, uint32_t port, uint8_t descriptorIndex) {
    constexpr uint8_t kConfigurationType = 2;
    // ConfigRequestBuffer is a member shared by every read, so it is zeroed before each request.
    std::memset(ConfigRequestBuffer, 0, sizeof ConfigRequestBuffer);
    PutDescriptorRequest(ConfigRequestBuffer, port, kConfigurationType, descriptorIndex, 0,
                         uint16_t(usb::kConfigDescriptorSize));
    DWORD returned = 0;
    if (!Control(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, ConfigRequestBuffer, sizeof ConfigRequestBuffer,
                 returned))
        return {};
    // The first pass asks for just the 9-byte descriptor to learn wTotalLength.
    const std::optional<uint16_t> total = usb::ConfigTotalLength(ConfigRequestBuffer, returned);
    if (!total) return {};

    // The returned vector keeps the 12-byte request header in front of the set, so users skip
    // kDescriptorRequestSize bytes.
    std::vector<uint8_t> set(usb::kDescriptorRequestSize + *total, 0);
    PutDescriptorRequest(set.data(), port, kConfigurationType, descriptorIndex, 0, *total);
    if (!Control(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, set.data(), set.size(), returned) ||
        !usb::ConfigSetComplete(set.data(), returned, *total))
        return {};
    return set;
}

bool UsbDevice::HasStringDescriptors(const std::vector<uint8_t>& connectionInfo,
                                     const std::vector<uint8_t>& configDescriptor) {
    // True as soon as the device descriptor names any string, before the configuration set is
    // examined.
    const std::optional<usb::ConnectionFacts> facts = usb::ParseConnectionInfo(connectionInfo.data(), connectionInfo.size());
    if (facts && (facts->iManufacturer || facts->iProduct || facts->iSerialNumber)) return true;
    // An empty vector or one holding only a header has no configuration set to search.
    if (configDescriptor.size() <= usb::kDescriptorRequestSize) return false;
    return !usb::ConfigStringIndexes(configDescriptor.data() + usb::kDescriptorRequestSize,
                                     configDescriptor.size() - usb::kDescriptorRequestSize)
                .empty();
}

std::optional<_USB_STRING_NODE> UsbDevice::ReadStringDescriptor(HANDLE hub, uint32_t port, uint8_t index,
                                                                uint16_t languageId) {
    constexpr uint8_t kStringType = 3;
    std::memset(StringRequestBuffer, 0, sizeof StringRequestBuffer);
    // Asks for up to 255 bytes, the most a one-byte bLength can claim.
    PutDescriptorRequest(StringRequestBuffer, port, kStringType, index, languageId, 255);
    DWORD returned = 0;
    if (!Control(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, StringRequestBuffer, sizeof StringRequestBuffer,
                 returned))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> descriptor = usb::StringDescriptorFromReply(StringRequestBuffer, returned);
    if (!descriptor) return std::nullopt;
    // Each node records the index and language it was requested with, alongside the validated
    // descriptor bytes.
    _USB_STRING_NODE node;
    node.DescriptorIndex = index;
    node.LanguageID = languageId;
    node.Descriptor = std::move(*descriptor);
    return node;
}

void UsbDevice::ReadStringInAllLanguages(HANDLE hub, uint32_t port, uint8_t index,
                                         const std::vector<uint16_t>& languages, std::vector<_USB_STRING_NODE>& chain) {
    for (uint16_t language : languages)
        if (std::optional<_USB_STRING_NODE> node = ReadStringDescriptor(hub, port, index, language))
            chain.push_back(std::move(*node));
}

std::vector<_USB_STRING_NODE> UsbDevice::ReadAllStringDescriptors(HANDLE hub, uint32_t port,
                                                                  const std::vector<uint8_t>& connectionInfo,
                                                                  const std::vector<uint8_t>& configDescriptor) {
    std::vector<_USB_STRING_NODE> chain;
    // Index 0 with language 0 fetches the language list; without it no other string is requested
    // and the chain stays empty.
    std::optional<_USB_STRING_NODE> languageList = ReadStringDescriptor(hub, port, 0, 0);
    if (!languageList) return chain;
    // The ids are copied before the node is moved into the chain.
    const std::vector<uint16_t> languages = usb::LanguageIds(languageList->Descriptor);
    chain.push_back(std::move(*languageList));

    if (std::optional<usb::ConnectionFacts> facts = usb::ParseConnectionInfo(connectionInfo.data(), connectionInfo.size())) {
        // The chain order is the language list, then manufacturer, product and serial strings,
        // each read in every language, then the configuration-set strings. An index named twice is
        // read twice.
        for (uint8_t index : {facts->iManufacturer, facts->iProduct, facts->iSerialNumber})
            if (index) ReadStringInAllLanguages(hub, port, index, languages, chain);
    }
    if (configDescriptor.size() > usb::kDescriptorRequestSize) {
        for (uint8_t index : usb::ConfigStringIndexes(configDescriptor.data() + usb::kDescriptorRequestSize,
                                                      configDescriptor.size() - usb::kDescriptorRequestSize))
            ReadStringInAllLanguages(hub, port, index, languages, chain);
    }
    return chain;
}

std::optional<std::string> UsbDevice::FindDeviceDescription(const std::string& driverKey, int32_t& imageIndex) {
    const platform::Ops& api = platform::Api();
    DEVINST root = 0;
    // The walk starts at the root devnode; if it cannot be located, no description is returned and
    // imageIndex is left unchanged.
    if (api.CM_Locate_DevNode_ExA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, nullptr) != CR_SUCCESS) return std::nullopt;

    // Reads a text property into DescriptionBuffer, always terminated.
    auto readText = [&](DEVINST devInst, ULONG property) {
        // One byte is held back so the terminator written below always fits.
        ULONG length = sizeof DescriptionBuffer - 1;
        ULONG type = 0;
        if (api.CM_Get_DevNode_Registry_Property_ExA(devInst, property, &type, DescriptionBuffer, &length, 0,
                                                     nullptr) != CR_SUCCESS)
            return false;
        DescriptionBuffer[std::min<size_t>(length, sizeof DescriptionBuffer - 1)] = '\0';
        return true;
    };

    DEVINST current = root;
    for (;;) {
        // Exact, case-sensitive match of the driver key against each devnode's driver property.
        if (readText(current, CM_DRP_DRIVER) && driverKey == DescriptionBuffer) {
            if (!readText(current, CM_DRP_DEVICEDESC)) {
                // Once a node matches, imageIndex is always overwritten; it stays -1 unless the
                // class image lookup below succeeds.
                imageIndex = -1;
                return std::nullopt;
            }
            const std::string description = DescriptionBuffer;
            imageIndex = -1;
            // 39 bytes hold the braces, 36 characters and a terminator.
            char guidText[39] = {};
            ULONG length = sizeof guidText;
            ULONG type = 0;
            GUID classGuid;
            int index = 0;
            // "{...}": the 36 characters inside the braces.
            if (api.CM_Get_DevNode_Registry_Property_ExA(current, CM_DRP_CLASSGUID, &type, guidText, &length, 0,
                                                         nullptr) == CR_SUCCESS &&
                length >= 38 && guidText[0] == '{' && guidText[37] == '}') {
                // The closing brace is replaced by a terminator so UuidFromStringA receives the
                // bare 36 characters.
                guidText[37] = '\0';
                if (::UuidFromStringA(reinterpret_cast<RPC_CSTR>(guidText + 1), &classGuid) == RPC_S_OK &&
                    ClassImageListValid && api.SetupDiGetClassImageIndex(&ClassImageList, &classGuid, &index))
                    imageIndex = index;
            }
            return description;
        }

        // The next devnode in pre-order: the first child, else the next sibling of the nearest
        // ancestor that has one.
        DEVINST next = 0;
        if (api.CM_Get_Child_Ex(&next, current, 0, nullptr) == CR_SUCCESS && next != 0) {
            current = next;
            continue;
        }
        for (;;) {
            // Stops on climbing back to the root, so the walk never leaves the root's subtree.
            if (current == root) return std::nullopt;
            if (api.CM_Get_Sibling_Ex(&next, current, 0, nullptr) == CR_SUCCESS && next != 0) {
                current = next;
                break;
            }
            // A failed parent lookup ends the search without a description.
            if (api.CM_Get_Parent_Ex(&next, current, 0, nullptr) != CR_SUCCESS || next == 0) return std::nullopt;
            current = next;
        }
    }
}

std::string UsbDevice::WideToAnsi(const std::u16string& text) {
    if (text.empty()) return "";
    // Relies on char16_t and wchar_t having the same 16-bit units, as on Windows.
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    // The first call only measures the converted size; the second writes into a string of exactly
    // that size, with no terminator counted.
    const int length = ::WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return "";
    std::string result(size_t(length), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, int(text.size()), result.data(), length, nullptr, nullptr);
    return result;
}

void UsbDevice::ClearUsbDevice(_USBDEVICE& device) {
    // Value-initializes the entry, then sets the sentinels that FreeUsbDevice and display code
    // check for.
    device = _USBDEVICE();
    device.HubHandle = INVALID_HANDLE_VALUE;
    device.ImageIndex = -1;
}

void UsbDevice::ClearHostController(_HC& controller) {
    controller = _HC();
    // The INVALID_HANDLE_VALUE sentinel stops FreeHostControllers from closing a handle the
    // controller never opened.
    controller.Handle = INVALID_HANDLE_VALUE;
}

void UsbDevice::FreeUsbDevice(_USBDEVICE& device) {
    // Both null and INVALID_HANDLE_VALUE count as no handle to close.
    if (device.HubHandle != INVALID_HANDLE_VALUE && device.HubHandle != nullptr)
        platform::Api().CloseDevice(device.HubHandle);
    device.HubHandle = INVALID_HANDLE_VALUE;
    // Swapping with empty vectors releases their storage, not only their contents.
    std::vector<uint8_t>().swap(device.ConnectionInfo);
    std::vector<uint8_t>().swap(device.ConfigDescriptor);
    std::vector<_USB_STRING_NODE>().swap(device.StringDescriptors);
    std::vector<uint8_t>().swap(device.NodeInfo);
    // Children are freed depth-first before the list is cleared, so the handle of every nested hub
    // is closed.
    for (_USBDEVICE& child : device.Children) FreeUsbDevice(child);
    device.Children.clear();
}

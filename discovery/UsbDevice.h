// UsbDevice: walks the USB host controllers "\\.\HCD0" to "\\.\HCD9", their root hubs, external
// hubs and ports, so that a USB disk can be given the port it hangs on. Every request goes
// through the platform seam to the host-controller and hub drivers; the replies are read by the
// checks in discovery/UsbDescriptors.h.
#pragma once

#include "discovery/HardDrive.h"

#include <windows.h>
#include <setupapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class UsbDevice {
public:
    UsbDevice();
    ~UsbDevice();
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // Rebuilds the controller and hub tree and returns it. Its handles stay open until
    // FreeHostControllers, the next call or the end of the object.
    std::vector<_HC>& GetHostControllers();

    // Closes every controller and hub handle and empties the tree.
    void FreeHostControllers();

    // The label of a port: "[Port<n>] " and the connection-status name.
    static std::string PortText(uint32_t port, uint32_t connectionStatus);

    // --- the walk -------------------------------------------------------------------------------
    void ScanHostControllers();
    void ScanRootHub(std::vector<_USBDEVICE>& list, const std::string& hubName, const std::string& label);
    void ScanExternalHub(_USBDEVICE& device, const std::string& hubName);
    void ScanHubPorts(_USBDEVICE& hub, HANDLE hubHandle, uint8_t portCount);
    std::string ReadControllerDriverKeyName(HANDLE controller);
    std::string ReadRootHubName(HANDLE controller);
    std::string ReadExternalHubName(HANDLE hub, uint32_t port);
    std::string ReadDriverKeyName(HANDLE hub, uint32_t port);
    std::vector<uint8_t> ReadConfigDescriptor(HANDLE hub, uint32_t port, uint8_t descriptorIndex);
    static bool HasStringDescriptors(const std::vector<uint8_t>& connectionInfo,
                                     const std::vector<uint8_t>& configDescriptor);
    std::vector<_USB_STRING_NODE> ReadAllStringDescriptors(HANDLE hub, uint32_t port,
                                                           const std::vector<uint8_t>& connectionInfo,
                                                           const std::vector<uint8_t>& configDescriptor);
    std::optional<_USB_STRING_NODE> ReadStringDescriptor(HANDLE hub, uint32_t port, uint8_t index,
                                                         uint16_t languageId);
    void ReadStringInAllLanguages(HANDLE hub, uint32_t port, uint8_t index, const std::vector<uint16_t>& languages,
                                  std::vector<_USB_STRING_NODE>& chain);
    // The description of the devnode whose driver key is `driverKey`; nothing when no devnode
    // has it. `imageIndex` gets the class image index of a devnode found (-1 when it has none).
    std::optional<std::string> FindDeviceDescription(const std::string& driverKey, int32_t& imageIndex);
    static std::string WideToAnsi(const std::u16string& text);
    static void ClearUsbDevice(_USBDEVICE& device);
    static void ClearHostController(_HC& controller);
    static void FreeUsbDevice(_USBDEVICE& device);

    // --- state ------------------------------------------------------------------------------------
    char DescriptionBuffer[4096] = {};
    _HC CurrentController;
    std::vector<_HC> Controllers;
    uint8_t ConfigRequestBuffer[21] = {};   // request header and a 9-byte configuration descriptor
    uint8_t StringRequestBuffer[267] = {};  // request header and up to 255 descriptor bytes
    char ControllerPathBuffer[16] = {};
    SP_CLASSIMAGELIST_DATA ClassImageList = {};
    bool ClassImageListValid = false;

private:
    // Names and opens a hub and reads its node information; its port count, or nothing when the
    // hub could not be opened or queried (the caller releases what was taken).
    std::optional<uint8_t> OpenHub(_USBDEVICE& hub, const std::string& hubName);
    std::string ReadName(HANDLE handle, DWORD code, uint32_t port, size_t fixedSize, bool secondPassWhenLonger);
};

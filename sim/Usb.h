// Simulated USB host controllers and hubs. A controller opens by "\\.\HCD<n>" and names its
// driver key and root hub; a hub opens by "\\.\" + its symbolic name and answers the hub
// requests for its ports: node and connection information, connection names and driver keys,
// and the descriptors of the device on a port, taken from the bytes that device holds, so that a
// device with malformed descriptors sends them as they are. Requests are decoded at the byte
// level and refused as the Windows drivers refuse them.
#pragma once

#include "sim/Description.h"
#include "sim/Machine.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// What is on one port of a hub.
struct UsbPort {
    uint32_t status = 0;  // USB_CONNECTION_STATUS; 0 NoDeviceConnected
    std::vector<uint8_t> deviceDescriptor = std::vector<uint8_t>(18, 0);
    uint8_t configurationValue = 0;  // CurrentConfigurationValue; 0 unconfigured
    uint16_t deviceAddress = 0;
    std::string driverKey;       // empty: the driver-key request fails
    std::string downstreamHub;   // the symbolic name of the hub this device is (DeviceIsHub)
    std::vector<uint8_t> configuration;  // configuration descriptor set 0
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> strings;  // (index, language) -> descriptor
    std::map<std::string, DWORD> faults;  // request name -> the error it fails with
};

// Names of the port requests that faults refer to.
namespace usbrequest {
inline constexpr const char* ConnectionInformation = "connection-information";
inline constexpr const char* DriverKey = "driver-key";
inline constexpr const char* HubName = "hub-name";
inline constexpr const char* Descriptor = "descriptor";
}  // namespace usbrequest

class UsbHub : public Device {
public:
    UsbHub(const std::string& name, unsigned portCount);
    bool Ioctl(Machine& machine, IoctlCall& call) override;

    std::string Name;
    std::vector<UsbPort> Ports;  // port n is Ports[n - 1]

    static std::unique_ptr<Device> FromDescription(SectionReader& section);
    // Reads a [usb-port] section into the hub it names, which must be described earlier.
    static void ReadPort(Machine& machine, SectionReader& section);
};

class UsbHostController : public Device {
public:
    bool Ioctl(Machine& machine, IoctlCall& call) override;

    std::string DriverKey;    // empty: the request fails
    std::string RootHubName;  // empty: the request fails

    static std::unique_ptr<Device> FromDescription(SectionReader& section);
};

// The descriptor builders behind a [usb-port] without raw bytes.
std::vector<uint8_t> UsbStringDescriptor(const std::u16string& text);
std::vector<uint8_t> UsbLanguageList(const std::vector<uint16_t>& languages);

}  // namespace sim

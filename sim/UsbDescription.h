// The USB sections of a machine description (docs/simulated-machine.md): `[usb-controller]`,
// `[usb-hub]` and `[usb-port]` as plain values, with the descriptors a port's device holds. Pure
// code, so that the readers are also built natively for fuzzing.
#pragma once

#include "sim/Description.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// USB_CONNECTION_STATUS values that the hub requests tell apart.
inline constexpr uint32_t kUsbNoDeviceConnected = 0;
inline constexpr uint32_t kUsbDeviceConnected = 1;

// What is on one port of a hub.
struct UsbPort {
    uint32_t status = kUsbNoDeviceConnected;  // USB_CONNECTION_STATUS
    std::vector<uint8_t> deviceDescriptor = std::vector<uint8_t>(18, 0);
    uint8_t configurationValue = 0;  // CurrentConfigurationValue; 0 unconfigured
    uint16_t deviceAddress = 0;
    std::string driverKey;       // empty: the driver-key request fails
    std::string downstreamHub;   // the symbolic name of the hub this device is (DeviceIsHub)
    std::vector<uint8_t> configuration;  // configuration descriptor set 0
    std::map<std::pair<uint8_t, uint16_t>, std::vector<uint8_t>> strings;  // (index, language) -> descriptor
    std::map<std::string, uint32_t> faults;  // request name -> the error it fails with
};

// Names of the port requests that faults refer to.
namespace usbrequest {
inline constexpr const char* ConnectionInformation = "connection-information";
inline constexpr const char* DriverKey = "driver-key";
inline constexpr const char* HubName = "hub-name";
inline constexpr const char* Descriptor = "descriptor";
}  // namespace usbrequest

struct UsbControllerDescription {
    int number = 0;  // 0 to 9: "\\.\HCD<number>"
    std::string driverKey;
    std::string rootHubName;
    int openFailures = 0;
    uint32_t openError = kAccessDeniedError;
};

struct UsbHubDescription {
    std::string name;  // not empty
    unsigned ports = 4;  // 0 to 255
};

// A port of a hub described before it: the hub's name, the port's number (not yet checked
// against the hub) and what is on it.
struct UsbPortDescription {
    std::string hub;
    int64_t number = 0;
    UsbPort port;
};

UsbControllerDescription ReadUsbControllerDescription(SectionReader& section);
UsbHubDescription ReadUsbHubDescription(SectionReader& section);
UsbPortDescription ReadUsbPortDescription(SectionReader& section);

// The descriptor builders behind a [usb-port] without raw bytes.
std::vector<uint8_t> UsbStringDescriptor(const std::u16string& text);
std::vector<uint8_t> UsbLanguageList(const std::vector<uint16_t>& languages);

}  // namespace sim

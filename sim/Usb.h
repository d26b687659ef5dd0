// Simulated USB host controllers and hubs. A controller opens by "\\.\HCD<n>" and names its
// driver key and root hub; a hub opens by "\\.\" + its symbolic name and answers the hub
// requests for its ports: node and connection information, connection names and driver keys,
// and the descriptors of the device on a port, taken from the bytes that device holds, so that a
// device with malformed descriptors sends them as they are. Requests are decoded at the byte
// level and refused as the Windows drivers refuse them.
#pragma once

#include "sim/Description.h"
#include "sim/Machine.h"
#include "sim/UsbDescription.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sim {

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

}  // namespace sim

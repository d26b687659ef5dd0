// UsbDevice: walks the USB host controllers, their hubs and ports, so that a USB disk can be
// given the port it hangs on. The walk itself is not built yet: it finds no controller.
#pragma once

#include "discovery/HardDrive.h"

#include <vector>

class UsbDevice {
public:
    UsbDevice() = default;
    UsbDevice(const UsbDevice&) = delete;
    UsbDevice& operator=(const UsbDevice&) = delete;

    // Rebuilds the controller and hub tree and returns it.
    std::vector<_HC>& GetHostControllers() { return Controllers; }

    std::vector<_HC> Controllers;
};

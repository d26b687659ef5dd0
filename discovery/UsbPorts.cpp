// The USB pass of a scan: the controller and hub tree flattened into the connected, configured
// devices (UsbDisks) and their port paths (UsbPortPaths), such as 1-1-4-2.
#include "discovery/DiskEnumerator.h"

void DiskEnumerator::CollectUsbDisks() {
    if (!Usb) return;
    try {
        CollectUsbControllerDevices(Usb->GetHostControllers());
    } catch (...) {
    }
    // The records hold copies of what they need: the tree's handles are closed and its buffers
    // released now, so that no scan leaves a controller or hub open.
    Usb->FreeHostControllers();
}

void DiskEnumerator::CollectUsbControllerDevices(const std::vector<_HC>& controllers) {
    // With no controller at all the lists keep what the previous pass found.
    if (controllers.empty()) return;
    UsbDisks.clear();
    UsbPortPaths.clear();
    for (size_t k = 0; k < controllers.size(); ++k)
        CollectUsbPorts(controllers[k].RootHubDevices, std::to_string(k + 1));
}

void DiskEnumerator::CollectUsbPorts(const std::vector<_USBDEVICE>& list, const std::string& parentPath) {
    for (size_t j = 0; j < list.size(); ++j) {
        const _USBDEVICE& device = list[j];
        const std::string path = parentPath + "-" + std::to_string(j + 1);
        if (device.Connected && !device.IsHub && !device.Unconfigured) {
            UsbDisks.push_back(device);
            // The handle belongs to the tree, which closes it once the pass is collected.
            UsbDisks.back().HubHandle = INVALID_HANDLE_VALUE;
            UsbPortPaths.push_back(path);
        }
        CollectUsbPorts(device.Children, path);
    }
}

int DiskEnumerator::FindUsbDisk(const std::string& driverKey) const {
    if (driverKey.empty()) return -1;
    for (size_t k = 0; k < UsbDisks.size() && k < UsbPortPaths.size(); ++k)
        if (UsbDisks[k].DriverKeyName == driverKey) return int(k);
    return -1;
}

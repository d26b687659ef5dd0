// Helpers for the discovery tests on a simulated machine.
#pragma once

#include "discovery/HardDrive.h"

#include <string>

// The node of the walked tree whose instance id is `id`, or null.
inline _DEVICE_NODE* FindNode(_DEVICE_NODE& root, const std::string& id) {
    if (root.Property(devprop::DeviceInstance) == id) return &root;
    for (_DEVICE_NODE& child : root.Children)
        if (_DEVICE_NODE* found = FindNode(child, id)) return found;
    return nullptr;
}

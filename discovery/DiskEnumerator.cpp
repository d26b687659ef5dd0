/*
 * Sets up and runs a disk scan: the constructor prepares the Windows root, OS facts, the USB
 * helper, the drive-command device and the class image list. EnumerateDrives clears the last
 * scan's records and messages, rescans hardware, collects USB disks and then walks the device
 * tree, whose disk nodes become records through AddDiskDrive and InsertDrive. ScanDeviceTree holds
 * the configuration-manager connection in Machine only while it walks, and FirmwareCode is shared
 * state that ClassifyFirmwareRevision writes for the record steps after it.
 */
#include "discovery/DiskEnumerator.h"

#include "discovery/FirmwareClassifier.h"
#include "platform/Platform.h"
#include "system/SystemFolders.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

// After the walk every node lies where it stays; its children learn where that is.
void LinkParents(_DEVICE_NODE& node) {
    for (_DEVICE_NODE& child : node.Children) {
        // A push_back on a parent's Children can move earlier siblings, leaving the Parent
        // pointers set during the walk at old addresses; this pass rewrites them all from the root
        // down.
        child.Parent = &node;
        LinkParents(child);
    }
}

}  // namespace

DiskEnumerator::DiskEnumerator() {
    // The root of the Windows directory, such as "C:\".
    const std::string windows = WindowsFolder();
    // An empty folder name falls back to "C:\"; otherwise only the first three characters are
    // kept.
    WindowsDirectory = windows.empty() ? "C:\\" : windows.substr(0, 3);

    OsQuery.GetOSName(OsName, OsNameShort, OsArchitecture, OsCode);

    Usb.reset(new (std::nothrow) UsbDevice());
    // A failed USB allocation or DiskDevice constructor ends setup with Device null and
    // ClassImageListValid false; later steps check Device before each drive command, and the
    // destructor frees the image list only when it was obtained.
    if (!Usb) return;
    try {
        Device = std::make_unique<DiskDevice>("");
    } catch (const std::exception&) {
        return;
    }
    ClassImageList.cbSize = sizeof(SP_CLASSIMAGELIST_DATA);
    ClassImageListValid = platform::Api().SetupDiGetClassImageList(&ClassImageList) != FALSE;
}

DiskEnumerator::~DiskEnumerator() {
    if (ClassImageListValid) platform::Api().SetupDiDestroyClassImageList(&ClassImageList);
}

bool DiskEnumerator::EnumerateDrives(std::vector<_HARD_DRIVE>& drives) {
    try {
        drives.clear();
        // Drives is emptied so MarkListedAgain sees only this scan's disks, and CollectUsbDisks
        // runs before ScanDeviceTree because ReadBus looks up UsbDisks and UsbPortPaths while
        // records are built.
        Drives.clear();
        Messages.clear();
        RescanDevices();
        CollectUsbDisks();
        ScanDeviceTree();
        drives = Drives;
        return true;
    } catch (...) {
        return false;
    }
}

CONFIGRET DiskEnumerator::ScanDeviceTree() {
    const platform::Ops& api = platform::Api();
    ResetDeviceTree(RootNode);

    DWORD size = sizeof MachineName - 2;
    // The name is written after two reserved bytes that then become backslashes; size excludes
    // them, and a failed lookup leaves just the two backslashes, so RootNode.Name is empty.
    if (!::GetComputerNameA(MachineName + 2, &size)) MachineName[2] = '\0';
    MachineName[0] = MachineName[1] = '\\';

    // The local machine is reached without a name: since Windows 8 a named machine, even this
    // one, counts as remote, and remote access is gone.
    CONFIGRET result = api.CM_Connect_MachineA(nullptr, &Machine);
    if (result != CR_SUCCESS) {
        Machine = nullptr;
        return result;
    }

    DEVINST root = 0;
    const CONFIGRET located = api.CM_Locate_DevNode_ExA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL, Machine);
    if (located == CR_SUCCESS) {
        RootNode.DevInst = root;
        RootNode.ParentDevInst = 0;
        RootNode.Parent = nullptr;
        RootNode.Name = MachineName + 2;
        GetDeviceProperties(root, RootNode.Properties);

        DEVINST first = 0;
        if (api.CM_Get_Child_Ex(&first, root, 0, Machine) == CR_SUCCESS && first != 0)
            WalkDeviceTree(root, RootNode.Children, &RootNode, first);
        LinkParents(RootNode);
    }

    result = api.CM_Disconnect_Machine(Machine);
    Machine = nullptr;
    return result;
}

void DiskEnumerator::ResetDeviceTree(_DEVICE_NODE& node) {
    node.Name.clear();
    node.Properties.clear();
    node.Children.clear();
}

void DiskEnumerator::ClearHardDrive(_HARD_DRIVE& drive) {
    drive = _HARD_DRIVE();
    drive.FirmwareCode = kNotMakerFirmware;
    drive.IsSolidState = 1;
    drive.CapacityClass = -1;
    drive.UsbPortDevice.HubHandle = nullptr;
}

void DiskEnumerator::ClassifyFirmwareRevision(std::string text, int32_t& layout) {
    const FirmwareClass result = ClassifyFirmwareText(text);
    FirmwareCode = result.Code;
    layout = result.Layout;
}

void DiskEnumerator::InsertDrive(const _HARD_DRIVE& drive) {
    if (!SortByPortPath) {
        Drives.push_back(drive);
        return;
    }
    // Before the first record whose port path compares greater: equal paths keep their order.
    auto it = Drives.begin();
    while (it != Drives.end() && !(drive.PortPath < it->PortPath)) ++it;
    Drives.insert(it, drive);
}

void DiskEnumerator::KeepMessages(const MessageLog& log) { Messages.insert(Messages.end(), log.begin(), log.end()); }

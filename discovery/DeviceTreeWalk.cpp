// The walk that copies the configuration-manager device tree into _DEVICE_NODE records and hands
// every disk drive it meets to the record builder.
#include "discovery/DiskEnumerator.h"

#include "discovery/PropertyText.h"
#include "diskdevice/Identify.h"
#include "platform/Platform.h"

#include <rpc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Pairs the label stored with a property value and the configuration-manager code it is read with;
// the order of kRegistryProperties fixes each property's position in a node.
struct PropertySource {
    const char* label;
    ULONG code;
};

// Positions 3 to 24 of every node's property list.
constexpr PropertySource kRegistryProperties[] = {
    {"Service: ", CM_DRP_SERVICE},
    {"Capabilities: ", CM_DRP_CAPABILITIES},
    {"Config Flags: ", CM_DRP_CONFIGFLAGS},
    {"Manufacturer: ", CM_DRP_MFG},
    {"Class: ", CM_DRP_CLASS},
    {"Hardware IDs: ", CM_DRP_HARDWAREID},
    {"Compatible IDs: ", CM_DRP_COMPATIBLEIDS},
    {"Class Guid: ", CM_DRP_CLASSGUID},
    {"Location: ", CM_DRP_LOCATION_INFORMATION},
    {"Bus number: ", CM_DRP_BUSNUMBER},
    {"Enumerator name: ", CM_DRP_ENUMERATOR_NAME},
    {"Description: ", CM_DRP_DEVICEDESC},
    {"Friendly name: ", CM_DRP_FRIENDLYNAME},
    {"Driver: ", CM_DRP_DRIVER},
    {"Physical Object Name: ", CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME},
    {"UI number: ", CM_DRP_UI_NUMBER},
    {"Upper filters: ", CM_DRP_UPPERFILTERS},
    {"Lower filters: ", CM_DRP_LOWERFILTERS},
    {"Bustype GUID: ", CM_DRP_BUSTYPEGUID},
    {"Legacy bus type: ", CM_DRP_LEGACYBUSTYPE},
    {"Device type: ", CM_DRP_DEVTYPE},
    {"Device Address: ", CM_DRP_ADDRESS},
};
// Keeps the table in step with the devprop positions: the three entries from AppendIdAndStatus
// plus one per table row must equal devprop::Count, or the build fails.
static_assert(3 + std::size(kRegistryProperties) == devprop::Count);

// Strips only space characters at both ends, not tabs, then uppercases, so " DiskDrive " becomes
// "DISKDRIVE"; the walk compares class and service names this way regardless of case.
std::string UpperTrimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    std::string result = text.substr(begin, end - begin);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Positions 0 to 2: the instance id, then status and problem from one call.
void AppendIdAndStatus(DEVINST devInst, HMACHINE machine, std::vector<_DEVICE_PROPERTIES>& properties) {
    const platform::Ops& api = platform::Api();
    char id[460] = {};
    // One byte is kept back, so that an id that fills the buffer still ends in a terminator.
    const bool idRead = api.CM_Get_Device_ID_ExA(devInst, id, sizeof id - 1, 0, machine) == CR_SUCCESS;
    // A failed id read stores a readable failure text with Valid 0, so position 0 is still filled.
    properties.push_back({"Device Instance: ", idRead ? id : "Fail to retrieve Device ID", uint8_t(idRead)});

    ULONG status = 0, problem = 0;
    // Status and problem come from the same call, so one failure marks both entries invalid.
    const bool statusRead = api.CM_Get_DevNode_Status_Ex(&status, &problem, devInst, 0, machine) == CR_SUCCESS;
    char text[16];
    // "0x", eight hex digits and a terminator fit in text[16]; a status of 0x1A prints as
    // "0x0000001a".
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(status));
    properties.push_back({"Status: ", statusRead ? text : "Fail to retrieve Device Status", uint8_t(statusRead)});
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(problem));
    properties.push_back({"Problem: ", statusRead ? text : "Fail to retrieve Device Problem", uint8_t(statusRead)});
}

}  // namespace

// Reads one property into a 1024-byte buffer and formats it by its registry type through
// FormatRegistryProperty; any failed read returns an empty string with valid 0, and otherwise
// valid follows the formatter's own verdict.
std::string DiskEnumerator::GetRegistryPropertyText(DEVINST devInst, ULONG property, uint8_t& valid) {
    uint8_t buffer[1024] = {};
    ULONG type = 0;
    ULONG length = sizeof buffer;
    valid = 0;
    if (platform::Api().CM_Get_DevNode_Registry_Property_ExA(devInst, property, &type, buffer, &length, 0,
                                                             Machine) != CR_SUCCESS)
        return "";
    // Only the bytes the call returned count, terminated or not.
    const PropertyText text = FormatRegistryProperty(type, buffer, std::min<size_t>(length, sizeof buffer));
    valid = text.Valid ? 1 : 0;
    return text.Text;
}

// The friendly name is tried before the description; the first read that succeeds wins even if its
// text is empty, and "Unknown Device" is returned only when both fail.
std::string DiskEnumerator::GetDeviceNodeName(DEVINST devInst) {
    const platform::Ops& api = platform::Api();
    for (ULONG property : {ULONG(CM_DRP_FRIENDLYNAME), ULONG(CM_DRP_DEVICEDESC)}) {
        char buffer[460] = {};
        ULONG length = sizeof buffer - 1;  // room for a terminator the value may lack
        ULONG type = 0;
        if (api.CM_Get_DevNode_Registry_Property_ExA(devInst, property, &type, buffer, &length, 0, Machine) ==
            CR_SUCCESS) {
            const PropertyText text =
                FormatRegistryProperty(type, reinterpret_cast<uint8_t*>(buffer), std::min<size_t>(length, sizeof buffer));
            return text.Text;
        }
    }
    return "Unknown Device";
}

// Fills the full list: positions 0 to 2 from AppendIdAndStatus, then one entry per
// kRegistryProperties row in table order, each with its own validity flag.
void DiskEnumerator::GetDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& properties) {
    AppendIdAndStatus(devInst, Machine, properties);
    for (const PropertySource& source : kRegistryProperties) {
        _DEVICE_PROPERTIES entry{source.label, "", 0};
        entry.Value = GetRegistryPropertyText(devInst, source.code, entry.Valid);
        properties.push_back(entry);
    }
}

// Used for nodes without a class GUID: the registry positions get a single-space placeholder with
// Valid 0, so every devprop position still exists and such a node never passes the disk test in
// WalkDeviceTree.
void DiskEnumerator::GetBasicDeviceProperties(DEVINST devInst, std::vector<_DEVICE_PROPERTIES>& properties) {
    AppendIdAndStatus(devInst, Machine, properties);
    for (const PropertySource& source : kRegistryProperties) properties.push_back({source.label, " ", 0});
}

// Walks one sibling chain from first, appending a node per sibling to list and recursing into its
// children before looking for disks among them, so the tree is built depth first and a
// controller's disks are handled only after its whole subtree exists.
void DiskEnumerator::WalkDeviceTree(DEVINST parentDevInst, std::vector<_DEVICE_NODE>& list, _DEVICE_NODE* parent,
                                    DEVINST first) {
    const platform::Ops& api = platform::Api();
    for (DEVINST current = first; current != 0;) {
        DEVINST next = 0;
        // The next sibling is fetched before the current node is processed; a failed lookup ends
        // the chain after this node.
        if (api.CM_Get_Sibling_Ex(&next, current, 0, Machine) != CR_SUCCESS) next = 0;

        _DEVICE_NODE node;
        node.DevInst = current;
        node.ParentDevInst = parentDevInst;
        node.Parent = parent;
        node.Name = GetDeviceNodeName(current);

        // 39 bytes hold a braced GUID of 38 characters plus its terminator.
        char guidText[39] = {};
        ULONG length = sizeof guidText;
        ULONG type = 0;
        const bool hasClass = api.CM_Get_DevNode_Registry_Property_ExA(current, CM_DRP_CLASSGUID, &type, guidText,
                                                                       &length, 0, Machine) == CR_SUCCESS;
        if (!hasClass) {
            GetBasicDeviceProperties(current, node.Properties);
            node.ImageIndex = -1;
        } else {
            GetDeviceProperties(current, node.Properties);
            // "{...}": the 36 characters inside the braces.
            node.ImageIndex = -1;
            GUID classGuid;
            if (length >= 38 && guidText[0] == '{' && guidText[37] == '}') {
                guidText[37] = '\0';
                int index = 0;
                // Overwriting the closing brace lets UuidFromStringA parse from just after the
                // opening brace; a parse failure, a missing image list or a failed index lookup
                // leaves ImageIndex at -1.
                if (::UuidFromStringA(reinterpret_cast<RPC_CSTR>(guidText + 1), &classGuid) == RPC_S_OK &&
                    ClassImageListValid &&
                    api.SetupDiGetClassImageIndex(&ClassImageList, &classGuid, &index))
                    node.ImageIndex = index;
            }
        }

        // The node is moved into list before the recursion so its children go into the stored
        // node; later push_back calls on list may still relocate it, which is why ScanDeviceTree
        // relinks parents afterwards.
        list.push_back(std::move(node));
        _DEVICE_NODE& added = list.back();

        DEVINST child = 0;
        // The recursion fills added.Children, never list, so the reference added stays valid
        // across it.
        if (api.CM_Get_Child_Ex(&child, current, 0, Machine) == CR_SUCCESS && child != 0)
            WalkDeviceTree(current, added.Children, &added, child);

        // The disks below this node, now that its whole subtree is known.
        for (size_t i = 0; i < added.Children.size(); ++i) {
            const _DEVICE_NODE& candidate = added.Children[i];
            const std::string className = UpperTrimmed(candidate.Property(devprop::Class));
            const std::string service = UpperTrimmed(candidate.Property(devprop::Service));
            // A disk is a child whose class is DISKDRIVE and whose service is DISK or SFFDISK
            // after trimming and uppercasing; AddDiskDrive receives the controller node and the
            // child's index, not the disk node itself.
            if (className != "DISKDRIVE" || (service != "DISK" && service != "SFFDISK")) continue;
            // A disk whose record cannot be built is left out; the others are still listed.
            try {
                AddDiskDrive(added, static_cast<int32_t>(i));
            } catch (...) {
            }
        }

        current = next;
    }
}

// The simulated machine's configuration-manager device tree and the SetupAPI sets over it.
//
// Nodes carry an instance id, status and problem, registry properties of any type (kept as the
// bytes a driver stored, so over-long and unterminated values stay possible), and allocated
// resource descriptors. Every handle the calls give out (machine connections, log-configuration
// and resource-descriptor handles, device-information sets, class image lists) is counted until
// it is released, and any call can be scripted to fail.
#pragma once

#include "sim/Description.h"
#include "sim/NodeDescription.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
#include <ntddscsi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class Machine;

struct TreeProperty {
    ULONG type = REG_SZ;
    std::vector<uint8_t> bytes;
};

struct TreeResource {
    RESOURCEID type = ResType_IO;
    std::vector<uint8_t> data;  // what CM_Get_Res_Des_Data returns
};

struct TreeNode {
    std::string id;
    int parent = -1;            // index of the parent; -1 for the root
    std::vector<int> children;  // sibling order
    ULONG status = DN_DRIVER_LOADED | DN_STARTED | DN_DISABLEABLE | DN_NT_ENUMERATOR | DN_NT_DRIVER;
    ULONG problem = 0;
    std::map<ULONG, TreeProperty> properties;  // by CM_DRP_ code
    std::vector<TreeResource> allocated;        // the allocated (ALLOC_LOG_CONF) configuration
    bool diskInterface = false;                 // present in the disk interface class
    std::string diskPath;                       // the [drive] this disk node is, if any
    bool present = true;                        // false: unplugged, out of the tree and the sets
};

// A scripted failure: `call` fails with `code` (a CONFIGRET, or for SetupAPI calls a Win32
// error) for the node given (any node when `node` is empty), `times` times or always (-1).
struct TreeFault {
    std::string call;
    std::string node;
    DWORD code = 0;
    int times = -1;
};


class DeviceTree {
public:
    static constexpr const char* kRootId = "HTREE\\ROOT\\0";

    DeviceTree();

    // Adds a node below the node with id `parent` (the root when empty); returns its index.
    int Add(const std::string& id, const std::string& parent);
    TreeNode* Find(const std::string& id);
    TreeNode& Root() { return nodes_[0]; }
    DEVINST HandleOf(const std::string& id);  // 0 when there is no such node

    // Takes the disk nodes of a [drive] out of the tree and the disk interface set, or puts
    // them back; the number of nodes changed.
    int SetDiskPresent(const std::string& drivePath, bool present);
    void SetText(TreeNode& node, ULONG property, const std::string& text);
    void SetDword(TreeNode& node, ULONG property, uint32_t value);
    void SetStrings(TreeNode& node, ULONG property, const std::vector<std::string>& strings);
    void AddIoRange(TreeNode& node, uint64_t base, uint64_t end);
    void AddMemoryRange(TreeNode& node, uint64_t base, uint64_t end, bool is32Bit);
    void AddIrq(TreeNode& node, uint32_t irq);

    std::vector<TreeFault> Faults;
    int ReenumerateCount = 0;
    std::vector<std::string> ConnectNames;  // the machine name of every connection ("" for none)
    void KeepLogTail(size_t records);       // see Machine::KeepLogTail

    // Everything the calls gave out and nobody released, one line each.
    std::vector<std::string> OpenHandles() const;

    // --- the served calls --------------------------------------------------------------------
    CONFIGRET Connect(PCSTR name, PHMACHINE machine);
    CONFIGRET Disconnect(HMACHINE machine);
    CONFIGRET Locate(PDEVINST devInst, const char* id, ULONG flags, HMACHINE machine);
    CONFIGRET Reenumerate(DEVINST devInst, ULONG flags, HMACHINE machine);
    CONFIGRET Child(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine);
    CONFIGRET Sibling(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine);
    CONFIGRET Parent(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine);
    CONFIGRET DeviceId(DEVINST devInst, PCHAR buffer, ULONG length, ULONG flags, HMACHINE machine);
    CONFIGRET Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags, HMACHINE machine);
    CONFIGRET RegistryProperty(DEVINST devInst, ULONG property, PULONG type, PVOID buffer, PULONG length,
                               ULONG flags, HMACHINE machine);
    CONFIGRET FirstLogConf(PLOG_CONF logConf, DEVINST devInst, ULONG flags, HMACHINE machine);
    CONFIGRET NextResDes(PRES_DES next, RES_DES current, RESOURCEID forResource, PRESOURCEID resourceId,
                         ULONG flags, HMACHINE machine);
    CONFIGRET ResDesData(RES_DES resDes, PVOID buffer, ULONG length, ULONG flags, HMACHINE machine);
    CONFIGRET FreeResDes(RES_DES resDes);
    CONFIGRET FreeLogConf(LOG_CONF logConf);

    HDEVINFO ClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);
    BOOL DestroyDeviceInfoList(HDEVINFO set);
    BOOL GetClassImageList(PSP_CLASSIMAGELIST_DATA data);
    BOOL GetClassImageIndex(PSP_CLASSIMAGELIST_DATA data, const GUID* classGuid, PINT index);
    BOOL DestroyClassImageList(PSP_CLASSIMAGELIST_DATA data);

    // Reads a [node] section into the tree (docs/simulated-machine.md); the node's drive and
    // adapter paths are joined to the machine's devices by Link once every section is read.
    void ReadNode(SectionReader& section);
    void Link(Machine& machine);

private:
    struct Handle {
        enum Kind { Machine, LogConf, ResDes, DeviceInfoSet, ImageList } kind;
        int node = -1;
        int descriptor = -1;  // ResDes: index into the node's allocated list
    };
    struct PendingLink {
        int node;
        std::string drivePath;
        std::optional<SCSI_ADDRESS> adapterAddress;
        int line;
    };

    int IndexOf(DEVINST devInst) const;  // -1 for a handle that names no node
    bool MachineOk(HMACHINE machine) const;
    CONFIGRET NodeOk(int index) const;
    // The checks of a call on one node: an output, the machine, the node, a scripted fault.
    CONFIGRET NodeCall(const void* out, DEVINST devInst, HMACHINE machine, const char* call, int& index);
    std::optional<DWORD> Fault(const char* call, int node);
    uintptr_t NewHandle(Handle handle);
    const Handle* FindHandle(uintptr_t value, Handle::Kind kind) const;

    std::vector<TreeNode> nodes_;
    std::map<uintptr_t, Handle> handles_;
    uintptr_t nextHandle_ = 0x7100;
    std::vector<PendingLink> links_;
    size_t logTail_ = 0;
    std::vector<GUID> imageClasses_;  // class GUIDs in the order they were first asked for
};

// The device-interface path of an instance id for an interface class given as "{...}" text:
// "\\?\" + the id with "\" and "/" as "#" + "#" + the class.
std::string InterfacePath(const std::string& instanceId, const std::string& classText);

}  // namespace sim

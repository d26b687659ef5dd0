/*
 * Models the configuration-manager device tree and the part of SetupAPI that the program calls,
 * for the simulated machine. Nodes live in a vector with the root at index 0, and the DEVINST
 * handed out for a node is its index plus one, so 0 never names a node. All machine,
 * log-configuration, resource-descriptor, device-information-set and image-list handles come from
 * one counter into one map, and calls check a handle's kind before using it. Scripted Faults can
 * make a call return a chosen code, for one node or for all. ReadNode builds nodes from [node]
 * sections and queues their drive and adapter links, which Link attaches to the Machine once its
 * devices exist.
 */
#include "sim/DeviceTree.h"

#include "sim/Machine.h"
#include "sim/StorageAnswers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace sim {
namespace {

// Ids compare case-insensitively throughout, by upper-casing both sides.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A device that answers only the SCSI address of an adapter (a controller's interface paths).
class Adapter : public Device {
public:
    explicit Adapter(const SCSI_ADDRESS& address) { identity_.address = address; }
    bool Ioctl(Machine&, IoctlCall& call) override {
        // A request AnswerStorageRequest gives a value for returns that value; any other request
        // fails with ERROR_INVALID_FUNCTION.
        if (std::optional<bool> answered = AnswerStorageRequest(identity_, call)) return *answered;
        return call.Fail(ERROR_INVALID_FUNCTION);
    }

private:
    StorageIdentity identity_;
};

// This text and the GUID that ClassDevs compares with hold the same digits, so disk paths built
// with it belong to the one class ClassDevs accepts.
constexpr const char* kDiskInterface = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr const char* kControllerClass = "{4d36e96a-e325-11ce-bfc1-08002be10318}";
constexpr const char* kStoragePortInterface = "{2accfe60-c130-11d2-b082-00a0c91efb8b}";

// Copies an object's raw bytes. DWORD properties and resource descriptors are stored this way, and
// RegistryProperty and ResDesData return those bytes unchanged.
template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The property keys of a [node] section carry the configuration manager's codes and types.
constexpr bool KeyIs(const char* key, ULONG code, ULONG type) {
    // Only the first entry with the name counts, and a missing name gives false, so the assertion
    // below fails for a missing key as well as for a wrong code or type.
    for (const NodePropertyKey& named : kNodePropertyKeys) {
        if (std::string_view(named.key) == key) return named.code == code && named.type == type;
    }
    return false;
}
static_assert(KeyIs("description", CM_DRP_DEVICEDESC, REG_SZ) && KeyIs("hardware-ids", CM_DRP_HARDWAREID, REG_MULTI_SZ) &&
              KeyIs("compatible-ids", CM_DRP_COMPATIBLEIDS, REG_MULTI_SZ) && KeyIs("service", CM_DRP_SERVICE, REG_SZ) &&
              KeyIs("class", CM_DRP_CLASS, REG_SZ) && KeyIs("class-guid", CM_DRP_CLASSGUID, REG_SZ) &&
              KeyIs("driver", CM_DRP_DRIVER, REG_SZ) && KeyIs("config-flags", CM_DRP_CONFIGFLAGS, REG_DWORD) &&
              KeyIs("manufacturer", CM_DRP_MFG, REG_SZ) && KeyIs("friendly-name", CM_DRP_FRIENDLYNAME, REG_SZ) &&
              KeyIs("location", CM_DRP_LOCATION_INFORMATION, REG_SZ) &&
              KeyIs("physical-object-name", CM_DRP_PHYSICAL_DEVICE_OBJECT_NAME, REG_SZ) &&
              KeyIs("capabilities", CM_DRP_CAPABILITIES, REG_DWORD) && KeyIs("ui-number", CM_DRP_UI_NUMBER, REG_DWORD) &&
              KeyIs("upper-filters", CM_DRP_UPPERFILTERS, REG_MULTI_SZ) &&
              KeyIs("lower-filters", CM_DRP_LOWERFILTERS, REG_MULTI_SZ) &&
              KeyIs("bus-number", CM_DRP_BUSNUMBER, REG_DWORD) && KeyIs("enumerator", CM_DRP_ENUMERATOR_NAME, REG_SZ) &&
              KeyIs("legacy-bus-type", CM_DRP_LEGACYBUSTYPE, REG_DWORD) &&
              KeyIs("device-type", CM_DRP_DEVTYPE, REG_DWORD) && KeyIs("address", CM_DRP_ADDRESS, REG_DWORD));
// The 21 keys checked above, together with this count, leave no room for an unchecked key unless
// one is listed twice.
static_assert(std::size(kNodePropertyKeys) == 21);

}  // namespace

// Turns an instance id into a device-interface path: separators become '#' and the class text is
// appended, so "ROOT\DISK\0000" with class {X} becomes \\?\ROOT#DISK#0000#{X}.
std::string InterfacePath(const std::string& instanceId, const std::string& classText) {
    std::string id = instanceId;
    std::replace(id.begin(), id.end(), '\\', '#');
    std::replace(id.begin(), id.end(), '/', '#');
    return "\\\\?\\" + id + "#" + classText;
}

// The root is pushed first, so it holds index 0 and DEVINST 1, which Locate also returns for an
// empty id.
DeviceTree::DeviceTree() {
    TreeNode root;
    root.id = kRootId;
    nodes_.push_back(root);
}

// Hangs a new node under `parent`, or under the root when `parent` is empty, and returns its
// index. A duplicate id or an unknown parent throws.
int DeviceTree::Add(const std::string& id, const std::string& parent) {
    if (Find(id)) throw std::runtime_error("two nodes share the id " + id);
    TreeNode* parentNode = parent.empty() ? &Root() : Find(parent);
    if (!parentNode) throw std::runtime_error("no node " + parent + " to hang " + id + " below");
    // The parent is kept as an index because the push_back below may reallocate nodes_ and leave
    // parentNode dangling.
    const int parentIndex = static_cast<int>(parentNode - nodes_.data());
    TreeNode node;
    node.id = id;
    node.parent = parentIndex;
    nodes_.push_back(node);
    const int index = static_cast<int>(nodes_.size() - 1);
    nodes_[parentIndex].children.push_back(index);
    return index;
}

// Searches in insertion order, and the first node whose id matches case-insensitively wins.
TreeNode* DeviceTree::Find(const std::string& id) {
    const std::string key = Upper(id);
    for (TreeNode& node : nodes_)
        if (Upper(node.id) == key) return &node;
    return nullptr;
}

DEVINST DeviceTree::HandleOf(const std::string& id) {
    TreeNode* node = Find(id);
    // DEVINST is index + 1, so a missing id maps to 0 and the root to 1.
    return node ? static_cast<DEVINST>(node - nodes_.data() + 1) : 0;
}

// Marks every node whose disk path has the same PathKey as `drivePath` and returns how many
// changed; 0 means no node names that drive.
int DeviceTree::SetDiskPresent(const std::string& drivePath, bool present) {
    int changed = 0;
    for (TreeNode& node : nodes_) {
        if (node.diskPath.empty() || PathKey(node.diskPath) != PathKey(drivePath)) continue;
        node.present = present;
        ++changed;
    }
    return changed;
}

void DeviceTree::SetText(TreeNode& node, ULONG property, const std::string& text) {
    // Text is stored with one terminating zero, so "abc" takes 4 bytes.
    TreeProperty value{REG_SZ, std::vector<uint8_t>(text.begin(), text.end())};
    value.bytes.push_back(0);
    node.properties[property] = value;
}

void DeviceTree::SetDword(TreeNode& node, ULONG property, uint32_t number) {
    node.properties[property] = {REG_DWORD, BytesOf(number)};
}

void DeviceTree::SetStrings(TreeNode& node, ULONG property, const std::vector<std::string>& strings) {
    TreeProperty value{REG_MULTI_SZ, {}};
    // Each string is followed by a zero and the list by one more. {"a", "bc"} becomes a\0bc\0\0 in
    // 6 bytes, and an empty list is a single zero.
    for (const std::string& s : strings) {
        value.bytes.insert(value.bytes.end(), s.begin(), s.end());
        value.bytes.push_back(0);
    }
    value.bytes.push_back(0);
    node.properties[property] = value;
}

// Resources are appended to the allocated list in call order, which is the order NextResDes walks
// them.
void DeviceTree::AddIoRange(TreeNode& node, uint64_t base, uint64_t end) {
    IO_RESOURCE io = {};
    io.IO_Header.IOD_Type = IOType_Range;
    io.IO_Header.IOD_Alloc_Base = base;
    io.IO_Header.IOD_Alloc_End = end;
    io.IO_Header.IOD_DesFlags = fIOD_IO;
    node.allocated.push_back({ResType_IO, BytesOf(io)});
}

void DeviceTree::AddMemoryRange(TreeNode& node, uint64_t base, uint64_t end, bool is32Bit) {
    MEM_RESOURCE memory = {};
    memory.MEM_Header.MD_Type = MType_Range;
    memory.MEM_Header.MD_Alloc_Base = base;
    memory.MEM_Header.MD_Alloc_End = end;
    // Memory ranges are marked as RAM with either the 32-bit or the 24-bit flag.
    memory.MEM_Header.MD_Flags = fMD_RAM | (is32Bit ? fMD_32 : fMD_24);
    node.allocated.push_back({ResType_Mem, BytesOf(memory)});
}

void DeviceTree::AddIrq(TreeNode& node, uint32_t irq) {
    IRQ_RESOURCE_32 data = {};
    data.IRQ_Header.IRQD_Type = IRQType_Range;
    data.IRQ_Header.IRQD_Alloc_Num = irq;
    data.IRQ_Header.IRQD_Affinity = 0xFFFFFFFF;
    node.allocated.push_back({ResType_IRQ, BytesOf(data)});
}

// Lists one line per handle not yet freed, naming its kind and, for a handle tied to a node, that
// node's id.
std::vector<std::string> DeviceTree::OpenHandles() const {
    static const char* const kNames[] = {"machine connection", "log configuration", "resource descriptor",
                                         "device-information set", "class image list"};
    std::vector<std::string> open;
    for (const auto& [value, handle] : handles_) {
        // kNames is indexed by the handle's kind, so its order must follow Handle::Kind.
        std::string line = kNames[handle.kind];
        if (handle.node >= 0) line += " of " + nodes_[handle.node].id;
        open.push_back(line);
    }
    return open;
}

int DeviceTree::IndexOf(DEVINST devInst) const {
    // 0 and anything past the last node give -1, which NodeOk refuses. With 3 nodes, DEVINST 3 is
    // index 2 and DEVINST 4 is refused.
    if (devInst == 0 || devInst > nodes_.size()) return -1;
    return static_cast<int>(devInst - 1);
}

bool DeviceTree::MachineOk(HMACHINE machine) const {
    // A null machine means the local one; any other value must be a live Machine handle from
    // Connect.
    return !machine || FindHandle(reinterpret_cast<uintptr_t>(machine), Handle::Machine);
}

// Returns the code of the first scripted fault for `call` that still has uses and whose node, if
// named, matches. A positive count drops by one per use, so times 2 fires twice and then stops. A
// negative count never reaches 0 and fires on every call.
std::optional<DWORD> DeviceTree::Fault(const char* call, int node) {
    for (TreeFault& fault : Faults) {
        if (fault.call != call || fault.times == 0) continue;
        // A fault that names a node never fires for a call made without a node (-1).
        if (!fault.node.empty() && (node < 0 || Upper(fault.node) != Upper(nodes_[node].id))) continue;
        if (fault.times > 0) --fault.times;
        return fault.code;
    }
    return std::nullopt;
}

// Every kind draws from the same counter, stepping by 8.
uintptr_t DeviceTree::NewHandle(Handle handle) {
    const uintptr_t value = nextHandle_;
    nextHandle_ += 8;
    handles_[value] = handle;
    return value;
}

const DeviceTree::Handle* DeviceTree::FindHandle(uintptr_t value, Handle::Kind kind) const {
    auto it = handles_.find(value);
    return it != handles_.end() && it->second.kind == kind ? &it->second : nullptr;
}

// --- configuration manager ---------------------------------------------------------------------

void DeviceTree::KeepLogTail(size_t records) {
    // The new limit is applied to the connect log at once, not only at the next Connect.
    logTail_ = records;
    KeepTail(ConnectNames, logTail_);
}

CONFIGRET DeviceTree::Connect(PCSTR name, PHMACHINE machine) {
    if (!machine) return CR_INVALID_POINTER;
    // The name is logged before the fault check, so a faulted connect still appears in
    // ConnectNames; a null name is logged as empty.
    ConnectNames.push_back(name ? name : "");
    KeepTail(ConnectNames, logTail_);
    if (auto fault = Fault(treecall::Connect, -1)) return *fault;
    // Remote access is gone since Windows 8: any name, even the local computer's, is remote.
    if (name && *name) return CR_REMOTE_COMM_FAILURE;
    *machine = reinterpret_cast<HMACHINE>(NewHandle({Handle::Machine}));
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::Disconnect(HMACHINE machine) {
    if (!machine) return CR_SUCCESS;
    // A value no longer in the handle map, such as one already freed, gives CR_INVALID_DATA.
    if (!handles_.erase(reinterpret_cast<uintptr_t>(machine))) return CR_INVALID_DATA;
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::Locate(PDEVINST devInst, const char* id, ULONG flags, HMACHINE machine) {
    if (!devInst) return CR_INVALID_POINTER;
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    if (auto fault = Fault(treecall::Locate, -1)) return *fault;
    // A null or empty id locates the root, without any presence check.
    if (!id || !*id) {
        *devInst = 1;
        return CR_SUCCESS;
    }
    const DEVINST found = HandleOf(id);
    // Unplugged nodes cannot be located, although they keep their index.
    if (!found || !nodes_[found - 1].present) return CR_NO_SUCH_DEVNODE;
    *devInst = found;
    return CR_SUCCESS;
}

// A handle that never named a node is invalid; one whose node was unplugged names a device
// instance that is no longer there, as Windows answers for a removed devnode.
CONFIGRET DeviceTree::NodeOk(int index) const {
    if (index < 0) return CR_INVALID_DEVNODE;
    if (!nodes_[index].present) return CR_NO_SUCH_DEVINST;
    return CR_SUCCESS;
}

// Checks run in a fixed order: pointer, machine, node, then the scripted fault. A fault's uses are
// therefore spent only on calls that would otherwise go ahead. `index` is set even when the node
// is refused.
CONFIGRET DeviceTree::NodeCall(const void* out, DEVINST devInst, HMACHINE machine, const char* call, int& index) {
    if (!out) return CR_INVALID_POINTER;
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    index = IndexOf(devInst);
    if (const CONFIGRET refused = NodeOk(index)) return refused;
    if (auto fault = Fault(call, index)) return *fault;
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::Reenumerate(DEVINST devInst, ULONG flags, HMACHINE machine) {
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    if (const CONFIGRET refused = NodeOk(IndexOf(devInst))) return refused;
    if (auto fault = Fault(treecall::Reenumerate, IndexOf(devInst))) return *fault;
    // Only counts requests; the tree itself does not change.
    ++ReenumerateCount;
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::Child(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine) {
    int index = -1;
    if (const CONFIGRET refused = NodeCall(out, devInst, machine, treecall::Child, index)) return refused;
    // Returns the first present child in insertion order; unplugged children are skipped as if
    // absent.
    for (int child : nodes_[index].children) {
        if (!nodes_[child].present) continue;
        *out = static_cast<DEVINST>(child + 1);
        return CR_SUCCESS;
    }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET DeviceTree::Sibling(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine) {
    int index = -1;
    if (const CONFIGRET refused = NodeCall(out, devInst, machine, treecall::Sibling, index)) return refused;
    if (nodes_[index].parent < 0) return CR_NO_SUCH_DEVNODE;
    const std::vector<int>& siblings = nodes_[nodes_[index].parent].children;
    auto it = std::find(siblings.begin(), siblings.end(), index);
    if (it == siblings.end()) return CR_NO_SUCH_DEVNODE;
    // Steps past unplugged siblings: with children [2, 5, 7] and node 5 unplugged, the sibling of
    // node 2 is node 7, returned as DEVINST 8.
    while (++it != siblings.end() && !nodes_[*it].present) {
    }
    if (it == siblings.end()) return CR_NO_SUCH_DEVNODE;
    *out = static_cast<DEVINST>(*it + 1);
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::Parent(PDEVINST out, DEVINST devInst, ULONG flags, HMACHINE machine) {
    int index = -1;
    if (const CONFIGRET refused = NodeCall(out, devInst, machine, treecall::Parent, index)) return refused;
    if (nodes_[index].parent < 0) return CR_NO_SUCH_DEVNODE;
    *out = static_cast<DEVINST>(nodes_[index].parent + 1);
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::DeviceId(DEVINST devInst, PCHAR buffer, ULONG length, ULONG flags, HMACHINE machine) {
    int index = -1;
    // A zero length is refused before the buffer is looked at.
    if (length == 0) return CR_INVALID_POINTER;
    if (const CONFIGRET refused = NodeCall(buffer, devInst, machine, treecall::DeviceId, index)) return refused;
    const std::string& id = nodes_[index].id;
    // The id is terminated when the buffer has room for the terminator; an id exactly as long as
    // the buffer comes without it, and a longer one comes cut to the buffer, with CR_BUFFER_SMALL.
    const size_t copied = std::min<size_t>(id.size(), length);
    std::memcpy(buffer, id.data(), copied);
    if (id.size() < length) buffer[id.size()] = '\0';
    // With id "ROOT", length 5 gives ROOT and a zero, length 4 gives ROOT alone with CR_SUCCESS,
    // and length 3 gives ROO with CR_BUFFER_SMALL.
    return id.size() > length ? CR_BUFFER_SMALL : CR_SUCCESS;
}

CONFIGRET DeviceTree::Status(PULONG status, PULONG problem, DEVINST devInst, ULONG flags, HMACHINE machine) {
    int index = -1;
    // `problem` is checked here and `status` by NodeCall, so either one null is refused.
    if (!problem) return CR_INVALID_POINTER;
    if (const CONFIGRET refused = NodeCall(status, devInst, machine, treecall::Status, index)) return refused;
    *status = nodes_[index].status;
    *problem = nodes_[index].problem;
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::RegistryProperty(DEVINST devInst, ULONG property, PULONG type, PVOID buffer,
                                       PULONG length, ULONG flags, HMACHINE machine) {
    const int index = IndexOf(devInst);
    // A null buffer is allowed only with *length 0, which asks for the size. The reply is then
    // CR_BUFFER_SMALL with *length set, or CR_SUCCESS for an empty value.
    if (!length || (!buffer && *length)) return CR_INVALID_POINTER;
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    if (const CONFIGRET refused = NodeOk(index)) return refused;
    if (property < CM_DRP_MIN || property > CM_DRP_MAX) return CR_INVALID_PROPERTY;
    if (auto fault = Fault(treecall::Property, index)) return *fault;
    auto it = nodes_[index].properties.find(property);
    if (it == nodes_[index].properties.end()) return CR_NO_SUCH_VALUE;
    const TreeProperty& value = it->second;
    const ULONG size = static_cast<ULONG>(value.bytes.size());
    if (type) *type = value.type;
    // A short buffer receives no bytes, only the needed size. A text "abc" stored as 4 bytes,
    // asked with *length 2, sets *length to 4. The type is reported either way.
    if (*length < size) {
        *length = size;
        return CR_BUFFER_SMALL;
    }
    if (size) std::memcpy(buffer, value.bytes.data(), size);
    *length = size;
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::FirstLogConf(PLOG_CONF logConf, DEVINST devInst, ULONG flags, HMACHINE machine) {
    const int index = IndexOf(devInst);
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    if (const CONFIGRET refused = NodeOk(index)) return refused;
    // Flags are checked against the six known log-configuration kinds before any fault is
    // consulted.
    if (flags != ALLOC_LOG_CONF && flags != BOOT_LOG_CONF && flags != FORCED_LOG_CONF &&
        flags != BASIC_LOG_CONF && flags != FILTERED_LOG_CONF && flags != OVERRIDE_LOG_CONF)
        return CR_INVALID_FLAG;
    if (auto fault = Fault(treecall::FirstLogConf, index)) return *fault;
    // Only the allocated configuration is modelled; a node without resources has none.
    if (flags != ALLOC_LOG_CONF || nodes_[index].allocated.empty()) return CR_NO_MORE_LOG_CONF;
    // A null logConf still succeeds, but no handle is made.
    if (logConf) *logConf = NewHandle({Handle::LogConf, index});
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::NextResDes(PRES_DES next, RES_DES current, RESOURCEID forResource,
                                 PRESOURCEID resourceId, ULONG flags, HMACHINE machine) {
    if (!next) return CR_INVALID_POINTER;
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    // The walk may start from a log configuration or from an earlier descriptor of the same node.
    const Handle* from = FindHandle(current, Handle::LogConf);
    if (!from) from = FindHandle(current, Handle::ResDes);
    if (!from) return CR_INVALID_RES_DES;
    const int node = from->node;
    if (auto fault = Fault(treecall::NextResDes, node)) return *fault;
    const std::vector<TreeResource>& list = nodes_[node].allocated;
    // From a log configuration the walk starts at 0, and from a descriptor just after it. Each
    // call makes a new ResDes handle that stays open until FreeResDes.
    for (size_t i = from->kind == Handle::LogConf ? 0 : from->descriptor + 1; i < list.size(); ++i) {
        if (forResource != ResType_All && list[i].type != forResource) continue;
        if (resourceId) *resourceId = list[i].type;
        *next = NewHandle({Handle::ResDes, node, static_cast<int>(i)});
        return CR_SUCCESS;
    }
    return CR_NO_MORE_RES_DES;
}

CONFIGRET DeviceTree::ResDesData(RES_DES resDes, PVOID buffer, ULONG length, ULONG flags, HMACHINE machine) {
    if (!buffer) return CR_INVALID_POINTER;
    if (!MachineOk(machine)) return CR_INVALID_MACHINENAME;
    const Handle* handle = FindHandle(resDes, Handle::ResDes);
    if (!handle) return CR_INVALID_RES_DES;
    if (auto fault = Fault(treecall::ResDesData, handle->node)) return *fault;
    const std::vector<uint8_t>& data = nodes_[handle->node].allocated[handle->descriptor].data;
    // The buffer needs room for the whole descriptor; a shorter one receives nothing.
    if (length < data.size()) return CR_BUFFER_SMALL;
    std::memcpy(buffer, data.data(), data.size());
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::FreeResDes(RES_DES resDes) {
    // Only a handle of the matching kind is freed here; a log configuration passed in is refused
    // and stays open.
    if (!FindHandle(resDes, Handle::ResDes)) return CR_INVALID_RES_DES;
    handles_.erase(resDes);
    return CR_SUCCESS;
}

CONFIGRET DeviceTree::FreeLogConf(LOG_CONF logConf) {
    if (!FindHandle(logConf, Handle::LogConf)) return CR_INVALID_LOG_CONF;
    handles_.erase(logConf);
    return CR_SUCCESS;
}

// --- SetupAPI -----------------------------------------------------------------------------------

HDEVINFO DeviceTree::ClassDevs(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags) {
    // Failures are reported by INVALID_HANDLE_VALUE together with the thread's last error, which
    // is set through ::SetLastError directly.
    if (auto fault = Fault(treecall::ClassDevs, -1)) {
        ::SetLastError(*fault);
        return INVALID_HANDLE_VALUE;
    }
    // Only the disk interface class is modelled, and only as a set of present interfaces.
    if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE) || !(flags & DIGCF_PRESENT) || enumerator ||
        !IsEqualGUID(*classGuid, GUID{0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}})) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    ::SetLastError(ERROR_SUCCESS);
    // Only a request for present device interfaces of the disk interface class, with no
    // enumerator, gets here. The handle carries no node list, because EnumDeviceInfo reads the
    // tree afresh on each call.
    return reinterpret_cast<HDEVINFO>(NewHandle({Handle::DeviceInfoSet}));
}

BOOL DeviceTree::EnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    if (!FindHandle(reinterpret_cast<uintptr_t>(set), Handle::DeviceInfoSet)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        ::SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    // `index` counts only present nodes with a disk interface, in insertion order. With disks at
    // indices 1, 3 and 4 and the one at 3 unplugged, index 0 gives DEVINST 2, index 1 gives
    // DEVINST 5, and index 2 fails with ERROR_NO_MORE_ITEMS.
    DWORD seen = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i].diskInterface || !nodes_[i].present) continue;
        if (seen++ != index) continue;
        // A fault applies only to the node that the index selects.
        if (auto fault = Fault(treecall::EnumDeviceInfo, static_cast<int>(i))) {
            ::SetLastError(*fault);
            return FALSE;
        }
        // Every node listed gets this same class GUID.
        data->ClassGuid = GUID{0x4d36e967, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
        data->DevInst = static_cast<DWORD>(i + 1);
        data->Reserved = 0;
        ::SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    ::SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
}

BOOL DeviceTree::DestroyDeviceInfoList(HDEVINFO set) {
    if (!handles_.erase(reinterpret_cast<uintptr_t>(set))) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DeviceTree::GetClassImageList(PSP_CLASSIMAGELIST_DATA data) {
    if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA)) {
        ::SetLastError(ERROR_INVALID_USER_BUFFER);
        return FALSE;
    }
    if (auto fault = Fault(treecall::ClassImageList, -1)) {
        ::SetLastError(*fault);
        return FALSE;
    }
    // The image list is only a handle, with no images behind it.
    data->ImageList = reinterpret_cast<HIMAGELIST>(NewHandle({Handle::ImageList}));
    data->Reserved = 0;
    return TRUE;
}

BOOL DeviceTree::GetClassImageIndex(PSP_CLASSIMAGELIST_DATA data, const GUID* classGuid, PINT index) {
    if (!data || !classGuid || !index || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA) ||
        !FindHandle(reinterpret_cast<uintptr_t>(data->ImageList), Handle::ImageList)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (auto fault = Fault(treecall::ClassImageIndex, -1)) {
        ::SetLastError(*fault);
        return FALSE;
    }
    // Indexes go to class GUIDs in the order they are first asked for and then stay fixed: the
    // first GUID gets 0, a second one 1, and the first asked again 0.
    auto it = std::find_if(imageClasses_.begin(), imageClasses_.end(),
                           [&](const GUID& g) { return IsEqualGUID(g, *classGuid); });
    if (it == imageClasses_.end()) it = imageClasses_.insert(imageClasses_.end(), *classGuid);
    *index = static_cast<int>(it - imageClasses_.begin());
    return TRUE;
}

BOOL DeviceTree::DestroyClassImageList(PSP_CLASSIMAGELIST_DATA data) {
    if (!data || !handles_.erase(reinterpret_cast<uintptr_t>(data->ImageList))) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    data->ImageList = nullptr;
    return TRUE;
}

// --- description ---------------------------------------------------------------------------------

void DeviceTree::ReadNode(SectionReader& section) {
    const NodeDescription description = ReadNodeDescription(section);
    int index;
    // The root's section updates the existing node 0 instead of adding one, and may not name a
    // parent.
    if (Upper(description.id) == Upper(kRootId)) {
        if (!description.parent.empty()) section.Fail(description.idLine, "the root has no parent");
        index = 0;
    } else {
        try {
            index = Add(description.id, description.parent);
        } catch (const std::runtime_error& e) {
            // Add's errors are rethrown through the section so they carry the source, the id's
            // line and the section type.
            section.Fail(description.idLine, e.what());
        }
    }
    TreeNode* node = &nodes_[index];

    // Status and problem keep their current values when the section gives none.
    node->status = description.status.value_or(node->status);
    node->problem = description.problem.value_or(node->problem);
    // Each property is stored in the form its type calls for: a zero-terminated text, a
    // double-zero-terminated list, or a DWORD.
    for (const NodeDescription::Property& property : description.properties) {
        if (property.type == nodeproperty::Text) SetText(*node, property.code, property.text);
        else if (property.type == nodeproperty::List) SetStrings(*node, property.code, property.strings);
        else SetDword(*node, property.code, property.number);
    }
    using Resource = NodeDescription::Resource;
    for (const Resource& resource : description.resources) {
        switch (resource.kind) {
        case Resource::Io: AddIoRange(*node, resource.first, resource.last); break;
        case Resource::Memory: AddMemoryRange(*node, resource.first, resource.last, true); break;
        case Resource::Memory24: AddMemoryRange(*node, resource.first, resource.last, false); break;
        case Resource::Irq: AddIrq(*node, static_cast<uint32_t>(resource.first)); break;
        }
    }
    // A fault scripted on the root applies to every node.
    for (const NodeDescription::Fault& fault : description.faults)
        Faults.push_back({fault.call, index == 0 ? "" : node->id, fault.code, fault.times});

    // Links to drives and adapters wait for Link, because the devices they name may come from
    // later sections.
    PendingLink link{index, description.disk, std::nullopt, description.idLine};
    // Only nodes that name a disk are listed by EnumDeviceInfo.
    node->diskInterface = !link.drivePath.empty();
    node->diskPath = link.drivePath;
    if (description.scsiAddress) link.adapterAddress = ScsiAddressOf(*description.scsiAddress);
    // A node with neither a disk nor a SCSI address queues nothing.
    if (!link.drivePath.empty() || link.adapterAddress) links_.push_back(link);
}

// Must run after every section is read and every device has been added to `machine`.
void DeviceTree::Link(Machine& machine) {
    for (const PendingLink& link : links_) {
        const std::string& id = nodes_[link.node].id;
        if (!link.drivePath.empty()) {
            Device* drive = machine.Find(link.drivePath);
            // A disk link whose path opens no device fails with the [node] section's id line.
            if (!drive)
                throw std::runtime_error(std::to_string(link.line) + ": [node] " + id +
                                         ": no device opens by " + link.drivePath);
            // The drive gains the node's disk-interface path, which is also registered with the
            // machine through AddPath.
            drive->Paths.push_back(InterfacePath(id, kDiskInterface));
            machine.AddPath(*drive, drive->Paths.back());
        }
        if (link.adapterAddress) {
            // A SCSI address makes a separate Adapter device, reachable by the node's
            // controller-class and storage-port interface paths.
            auto adapter = std::make_unique<Adapter>(*link.adapterAddress);
            adapter->Paths = {InterfacePath(id, kControllerClass), InterfacePath(id, kStoragePortInterface)};
            machine.Add(std::move(adapter));
        }
    }
    // The queue is cleared so that a second call does not add paths or adapters again.
    links_.clear();
}

}  // namespace sim

// Which controller channel a disk sits on and, for a channel that decodes I/O ports, where its
// command and control blocks lie.
#include "discovery/DiskEnumerator.h"

#include "discovery/PropertyText.h"
#include "platform/Platform.h"

namespace {

// The low 8 bits of the number a "UI number" text denotes.
uint8_t LowByteOf(const std::string& text) {
    const std::optional<int64_t> number = ParsePropertyNumber(text);
    return number ? static_cast<uint8_t>(*number & 0xFF) : 0;
}

void TakeExtraRange(_HARD_DRIVE& drive, const _IO_RESOURCE_TABLE& table) {
    if (table.ExtraRange.Base == 0) return;
    drive.HasExtraRange = 1;
    drive.ExtraRangeBase = table.ExtraRange.Base;
    drive.ExtraRangeLength = table.ExtraRange.End - table.ExtraRange.Base + 1;
}

void TakePorts(_HARD_DRIVE& drive, const _IO_RESOURCE_TABLE& table, uint32_t index) {
    const _IO_RANGE& command = table.CommandRanges[index];
    const _IO_RANGE& control = table.ControlRanges[index];
    drive.HasIoPorts = 1;
    drive.CommandPort = command.Base;
    drive.ControlPort = control.Base;
    drive.ControlBlockLength = static_cast<uint8_t>(control.End - control.Base + 1);
}

// The channel number: the parent's "UI number", else the nearest ancestor's.
void TakeChannelNumber(_HARD_DRIVE& drive, const _DEVICE_NODE& parent) {
    drive.ChannelUINumberValid = 0;
    if (parent.PropertyValid(devprop::UINumber)) {
        drive.ChannelUINumberValid = 1;
        drive.ChannelUINumber = LowByteOf(parent.Property(devprop::UINumber));
        drive.ChannelService = parent.Property(devprop::Service);
        drive.ChannelDescription = parent.Property(devprop::Description);
        return;
    }
    for (const _DEVICE_NODE* node = parent.Parent; node; node = node->Parent) {
        if (!node->PropertyValid(devprop::UINumber)) continue;
        drive.ChannelUINumberValid = 1;
        drive.ChannelUINumber = LowByteOf(node->Property(devprop::UINumber));
        drive.ChannelService = node->Property(devprop::Service);
        drive.ChannelDescription = parent.Property(devprop::Description);
        return;
    }
}

// The ports of the parent's own resources: its only command block, or the one of the channel.
void TakeParentsPorts(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, const _IO_RESOURCE_TABLE& table) {
    drive.ChannelService = parent.Property(devprop::Service);
    drive.ChannelDescription = parent.Property(devprop::Description);
    TakeExtraRange(drive, table);
    const bool single = table.CommandCount == 1;
    if (single || drive.ChannelIndex < table.CommandCount) {
        TakePorts(drive, table, single ? 0 : drive.ChannelIndex);
        if (drive.UINumberValid) drive.DeviceSelect = drive.UINumber == 0 ? 1 : 0;
    }
}

// The ports of the resources of the node above the parent. With a single command block, the
// device select follows the controller's number when the node has two channels.
void TakeGrandparentsPorts(_HARD_DRIVE& drive, const _DEVICE_NODE& parent, const _IO_RESOURCE_TABLE& table) {
    const _DEVICE_NODE* above = parent.Parent;
    drive.ChannelService = above ? above->Property(devprop::Service) : std::string();
    drive.ChannelDescription = parent.Property(devprop::Description);
    TakeExtraRange(drive, table);
    if (table.CommandCount == 1) {
        TakePorts(drive, table, 0);
        if (above && above->Children.size() == 2 && drive.UINumberValid)
            drive.DeviceSelect = drive.ControllerUINumber == 0 ? 1 : 0;
    } else if (drive.ChannelIndex < table.CommandCount) {
        TakePorts(drive, table, drive.ChannelIndex);
        if (drive.UINumberValid) drive.DeviceSelect = drive.UINumber == 0 ? 1 : 0;
    }
}

// A legacy IDE channel without resource data: the classic primary and secondary ports.
void TakeLegacyIdePorts(_HARD_DRIVE& drive, const _DEVICE_NODE& parent) {
    if (!drive.ChannelUINumberValid || drive.ChannelUINumber != 0 ||
        drive.ControllerInstanceId.find("PCIIDE\\IDECHANNEL") == std::string::npos)
        return;
    drive.ChannelService = "atapi";
    drive.ChannelDescription = parent.Property(devprop::Description);
    if (drive.ChannelIndex == 0) {
        drive.HasIoPorts = 1;
        drive.CommandPort = 0x1F0;
        drive.ControlPort = 0x3F6;
        drive.ControlBlockLength = 1;
        drive.DeviceSelect = 1;
    } else if (drive.ChannelIndex == 1) {
        drive.HasIoPorts = 1;
        drive.CommandPort = 0x170;
        drive.ControlPort = 0x376;
        drive.ControlBlockLength = 1;
        drive.DeviceSelect = 0;
    }
}

}  // namespace

bool DiskEnumerator::GetIoResources(DEVINST devInst, ULONG logConfType, _IO_RESOURCE_TABLE& table) {
    const platform::Ops& api = platform::Api();
    table = _IO_RESOURCE_TABLE();
    LOG_CONF logConf = 0;
    if (api.CM_Get_First_Log_Conf_Ex(&logConf, devInst, logConfType, Machine) != CR_SUCCESS) return false;

    RES_DES current = static_cast<RES_DES>(logConf);
    for (;;) {
        RES_DES next = 0;
        RESOURCEID type = 0;
        if (api.CM_Get_Next_Res_Des_Ex(&next, current, ResType_All, &type, 0, Machine) != CR_SUCCESS) break;
        uint8_t data[68] = {};
        const CONFIGRET read = api.CM_Get_Res_Des_Data_Ex(next, data, sizeof data, 0, Machine);
        if (current != static_cast<RES_DES>(logConf)) api.CM_Free_Res_Des_Handle(current);
        current = next;
        if (read != CR_SUCCESS) break;
        // Only port and memory descriptors carry ranges in this layout.
        if (type == ResType_IO || type == ResType_Mem) AddResourceDescriptor(table, data, sizeof data);
    }
    if (current != static_cast<RES_DES>(logConf)) api.CM_Free_Res_Des_Handle(current);
    api.CM_Free_Log_Conf_Handle(logConf);
    return table.CommandCount > 0;
}

void DiskEnumerator::FillChannelInfo(_HARD_DRIVE& drive, _DEVICE_NODE& parent) {
    TakeChannelNumber(drive, parent);
    if (drive.DiskEnumeratorName == "SCSI") drive.ChannelIndex = drive.ScsiAddress.PathId;
    drive.CommandPort = 0;

    _IO_RESOURCE_TABLE table;
    if (GetIoResources(parent.DevInst, ALLOC_LOG_CONF, table)) TakeParentsPorts(drive, parent, table);
    if (drive.CommandPort != 0) return;
    if (GetIoResources(parent.ParentDevInst, ALLOC_LOG_CONF, table)) {
        TakeGrandparentsPorts(drive, parent, table);
        return;
    }
    TakeLegacyIdePorts(drive, parent);
}

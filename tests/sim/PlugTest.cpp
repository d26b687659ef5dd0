// Disks plugged in and out at run time: what the seam's calls see of a disk that is gone, that it
// all comes back, and the timelines that plug them on the clock.
#include "platform/Platform.h"
#include "sim/Drive.h"
#include "support/SimMachine.h"

#include <gtest/gtest.h>

#include <dbt.h>
#include <setupapi.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const char kTwoDisks[] = R"([drive]
path = \\.\PhysicalDrive0
[drive]
path = \\.\PhysicalDrive1
plugged = no
[node]
id = PCI\VEN_1\1
[node]
id = SCSI\DISK0\1
parent = PCI\VEN_1\1
disk = \\.\PhysicalDrive0
[node]
id = SCSI\DISK1\1
parent = PCI\VEN_1\1
disk = \\.\PhysicalDrive1
[volume]
root = C:\
disk = 0
[volume]
root = E:\
disk = 1
)";

class SimPlug : public SimMachineTest {
protected:
    void SetUp() override { UseMachine(kTwoDisks); }

    // What a scan sees: the roots, the disk interfaces, the controller's children, and whether
    // the second disk and its volume open.
    struct View {
        std::string roots;
        int interfaces = 0;
        int children = 0;
        bool diskOpens = false;
        bool volumeOpens = false;
    };
    View Look() {
        const platform::Ops& api = platform::Api();
        View view;
        char roots[64] = {};
        const DWORD length = api.GetLogicalDriveStringsA(sizeof roots, roots);
        for (DWORD i = 0; i < length; ++i) view.roots += roots[i] ? roots[i] : ' ';
        const GUID disks{0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
        HDEVINFO set = api.SetupDiGetClassDevsA(&disks, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        while (api.SetupDiEnumDeviceInfo(set, DWORD(view.interfaces), &data)) ++view.interfaces;
        api.SetupDiDestroyDeviceInfoList(set);
        DEVINST controller = 0, child = 0;
        EXPECT_EQ(CR_SUCCESS, api.CM_Locate_DevNode_ExA(&controller, const_cast<char*>("PCI\\VEN_1\\1"), 0, nullptr));
        for (CONFIGRET r = api.CM_Get_Child_Ex(&child, controller, 0, nullptr); r == CR_SUCCESS;
             r = api.CM_Get_Sibling_Ex(&child, child, 0, nullptr)) {
            ++view.children;
        }
        for (const char* path : {"\\\\.\\PhysicalDrive1", "\\\\.\\E:"}) {
            HANDLE h = api.OpenDevice(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            (std::string(path).back() == '1' ? view.diskOpens : view.volumeOpens) = h != INVALID_HANDLE_VALUE;
            if (h != INVALID_HANDLE_VALUE) api.CloseDevice(h);
        }
        return view;
    }
};

}  // namespace

TEST_F(SimPlug, ADiskDescribedUnpluggedComesAndGoesWithItsNodeAndVolumes) {
    View view = Look();
    EXPECT_EQ("C:\\ ", view.roots);
    EXPECT_EQ(1, view.interfaces);
    EXPECT_EQ(1, view.children);
    EXPECT_FALSE(view.diskOpens || view.volumeOpens);
    DEVINST gone = 0;
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, platform::Api().CM_Locate_DevNode_ExA(&gone, const_cast<char*>("SCSI\\DISK1\\1"), 0, nullptr));

    ASSERT_TRUE(Machine().PlugDisk("\\\\.\\PhysicalDrive1"));
    view = Look();
    EXPECT_EQ("C:\\ E:\\ ", view.roots);
    EXPECT_EQ(2, view.interfaces);
    EXPECT_EQ(2, view.children);
    EXPECT_TRUE(view.diskOpens && view.volumeOpens);

    // The first disk out: the second one is the controller's only child.
    ASSERT_TRUE(Machine().UnplugDisk("\\\\.\\PhysicalDrive0"));
    view = Look();
    EXPECT_EQ("E:\\ ", view.roots);
    EXPECT_EQ(1, view.interfaces);
    EXPECT_EQ(1, view.children);
    EXPECT_FALSE(Machine().UnplugDisk("\\\\.\\PhysicalDrive9"));
}

// A handle taken while the disk was there names a removed devnode once it is unplugged: every call
// on it fails with CR_NO_SUCH_DEVINST, and answers again once the disk is back.
TEST_F(SimPlug, CallsOnTheHandleOfAnUnpluggedNodeFindNoDeviceInstance) {
    const platform::Ops& api = platform::Api();
    DEVINST disk = 0;
    ASSERT_EQ(CR_SUCCESS, api.CM_Locate_DevNode_ExA(&disk, const_cast<char*>("SCSI\\DISK0\\1"), 0, nullptr));
    const struct {
        const char* call;
        CONFIGRET (*send)(const platform::Ops&, DEVINST);
    } calls[] = {
        {"device id", [](const platform::Ops& cm, DEVINST n) {
             char id[64];
             return cm.CM_Get_Device_ID_ExA(n, id, sizeof id, 0, nullptr);
         }},
        {"status", [](const platform::Ops& cm, DEVINST n) {
             ULONG status, problem;
             return cm.CM_Get_DevNode_Status_Ex(&status, &problem, n, 0, nullptr);
         }},
        {"property", [](const platform::Ops& cm, DEVINST n) {
             char value[64];
             ULONG type = 0, length = sizeof value;
             return cm.CM_Get_DevNode_Registry_Property_ExA(n, CM_DRP_SERVICE, &type, value, &length, 0, nullptr);
         }},
        {"child", [](const platform::Ops& cm, DEVINST n) { DEVINST out; return cm.CM_Get_Child_Ex(&out, n, 0, nullptr); }},
        {"sibling", [](const platform::Ops& cm, DEVINST n) { DEVINST out; return cm.CM_Get_Sibling_Ex(&out, n, 0, nullptr); }},
        {"parent", [](const platform::Ops& cm, DEVINST n) { DEVINST out; return cm.CM_Get_Parent_Ex(&out, n, 0, nullptr); }},
        {"first log conf", [](const platform::Ops& cm, DEVINST n) {
             LOG_CONF out;
             return cm.CM_Get_First_Log_Conf_Ex(&out, n, ALLOC_LOG_CONF, nullptr);
         }},
        {"reenumerate", [](const platform::Ops& cm, DEVINST n) { return cm.CM_Reenumerate_DevNode_Ex(n, 0, nullptr); }},
    };
    ASSERT_TRUE(Machine().UnplugDisk("\\\\.\\PhysicalDrive0"));
    for (const auto& c : calls) EXPECT_EQ(CONFIGRET(CR_NO_SUCH_DEVINST), c.send(api, disk)) << c.call;

    ASSERT_TRUE(Machine().PlugDisk("\\\\.\\PhysicalDrive0"));
    EXPECT_EQ(CONFIGRET(CR_SUCCESS), calls[0].send(api, disk));  // device id
    EXPECT_EQ(CONFIGRET(CR_SUCCESS), calls[5].send(api, disk));  // parent
    EXPECT_EQ(CONFIGRET(CR_SUCCESS), calls[7].send(api, disk));  // reenumerate
}

namespace {

// Disk 1 comes at 10 s and goes at 25 s; disk 2 goes at 5 s and comes back at 8.5 s. G: is made on
// disk 0 at 12 s; H: on disk 1 is deleted at 15 s; J: on disk 1 is made at 3 s, while disk 1 is out.
const char kTimelineMachine[] = R"([drive]
path = \\.\PhysicalDrive0
[drive]
path = \\.\PhysicalDrive1
plug-at = 10
unplug-at = 25
[drive]
path = \\.\PhysicalDrive2
unplug-at = 5
plug-at = 8.5
[volume]
root = C:\
disk = 0
[volume]
root = E:\
disk = 1
[volume]
root = G:\
disk = 0
plug-at = 12
[volume]
root = H:\
disk = 1
unplug-at = 15
[volume]
root = J:\
disk = 1
plug-at = 3
)";

}  // namespace

// Plug timelines: each step on the clock, with the broadcasts Windows sends for it. A volume has
// a timeline of its own too (a partition made or deleted); one on an unplugged disk comes and goes
// with the disk only.
TEST(SimPlugTimeline, StepsPlugAndUnplugOnTheClockWithWindowsBroadcasts) {
    const auto machine = sim::Machine::FromText(kTimelineMachine);
    sim::Installed installed(*machine);
    auto roots = [] {
        char text[64] = {};
        const DWORD length = platform::Api().GetLogicalDriveStringsA(sizeof text, text);
        std::string list;
        for (DWORD i = 0; i < length; i += 4) list += text[i];
        return list;
    };
    auto letters = [](const char* drives) {
        DWORD mask = 0;
        for (const char* d = drives; *d; ++d) mask |= DWORD(1) << (*d - 'A');
        return mask;
    };
    const sim::DeviceBroadcast nodes{DBT_DEVNODES_CHANGED, 0};
    auto arrival = [&](const char* drives) { return sim::DeviceBroadcast{DBT_DEVICEARRIVAL, letters(drives)}; };
    auto removal = [&](const char* drives) { return sim::DeviceBroadcast{DBT_DEVICEREMOVECOMPLETE, letters(drives)}; };

    EXPECT_EQ("C", roots());
    EXPECT_TRUE(machine->FindAs<sim::Drive>("\\\\.\\PhysicalDrive1")->Unplugged());
    EXPECT_FALSE(machine->FindAs<sim::Drive>("\\\\.\\PhysicalDrive2")->Unplugged());
    EXPECT_TRUE(machine->RunTimeline().empty());
    struct Step {
        double at;
        std::vector<sim::DeviceBroadcast> broadcasts;
        const char* roots;
    };
    const Step steps[] = {
        {4.9, {}, "C"},  // J: is mounted on a disk that isn't there: nothing changes
        {5, {nodes}, "C"},
        {8.5, {nodes}, "C"},
        {10, {nodes, arrival("EHJ")}, "CEHJ"},
        {12, {nodes, arrival("G")}, "CEGHJ"},
        {15, {removal("H"), nodes}, "CEGJ"},
        {25, {removal("EJ"), nodes}, "CG"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        machine->Clock().Advance(std::llround((step.at - machine->SecondsSinceStart()) * sim::VirtualClock::kFrequency));
        EXPECT_EQ(step.broadcasts, machine->RunTimeline());
        EXPECT_EQ(step.roots, roots());
    }
    EXPECT_TRUE(machine->FindAs<sim::Drive>("\\\\.\\PhysicalDrive1")->Unplugged());
    EXPECT_FALSE(machine->NextTimelineStep());
}

TEST(SimPlugTimeline, StepsThatFallDueTogetherRunAtOnceInTimeOrder) {
    const auto late = sim::Machine::FromText(kTimelineMachine);
    sim::Installed installed(*late);
    const sim::DeviceBroadcast nodes{DBT_DEVNODES_CHANGED, 0};
    auto arrival = [](DWORD letters) { return sim::DeviceBroadcast{DBT_DEVICEARRIVAL, letters}; };
    const DWORD E = 1 << 4, G = 1 << 6, H = 1 << 7, J = 1 << 9;
    ASSERT_EQ(3.0, late->NextTimelineStep());
    late->Clock().AdvanceSeconds(12);
    EXPECT_EQ((std::vector<sim::DeviceBroadcast>{nodes, nodes, nodes, arrival(E | H | J), nodes, arrival(G)}),
              late->RunTimeline());
    EXPECT_EQ(15.0, late->NextTimelineStep());
}

// A test that plugged the disk itself leaves the timeline's plug-in nothing to do.
TEST(SimPlugTimeline, AStepThatFindsTheDiskAlreadyThereSendsNothing) {
    const auto machine = sim::Machine::FromText("[drive]\npath = \\\\.\\PhysicalDrive0\nplug-at = 1\n");
    sim::Installed installed(*machine);
    ASSERT_TRUE(machine->PlugDisk("\\\\.\\PhysicalDrive0"));
    machine->Clock().AdvanceSeconds(1);
    EXPECT_TRUE(machine->RunTimeline().empty());
}

// Disk 0 goes and disk 1 comes in the same second: the removal, described first, runs first.
TEST(SimPlugTimeline, StepsDueInTheSameSecondRunInTheDescriptionsOrder) {
    const auto machine = sim::Machine::FromText(R"([drive]
path = \\.\PhysicalDrive0
unplug-at = 7
[drive]
path = \\.\PhysicalDrive1
plug-at = 7
[volume]
root = C:\
disk = 0
[volume]
root = E:\
disk = 1
)");
    sim::Installed installed(*machine);
    const sim::DeviceBroadcast nodes{DBT_DEVNODES_CHANGED, 0};
    const DWORD C = 1 << 2, E = 1 << 4;
    machine->Clock().AdvanceSeconds(7);
    EXPECT_EQ((std::vector<sim::DeviceBroadcast>{{DBT_DEVICEREMOVECOMPLETE, C}, nodes, nodes, {DBT_DEVICEARRIVAL, E}}),
              machine->RunTimeline());
}

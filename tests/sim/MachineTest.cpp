/*
 * Checks the simulated machine that stands behind platform::Api in tests. A text description,
 * given to the fixture's UseMachine or to Machine::FromText and Machine::Load, declares drives and
 * device-tree nodes. The machine then answers opens, closes and DeviceIoControl calls made through
 * platform::Api, setting GetLastError as Win32 would. It keeps its own bookkeeping: the device
 * behind each handle, the paths still open and a log of requests, which the tests read back.
 * Replacing one machine with another reports what the old one was left holding as nonfatal
 * failures. Description faults throw std::runtime_error naming their line, and the virtual clock
 * is tested on its own.
 */
#include "sim/Machine.h"

#include "platform/Platform.h"
#include "sim/Pci.h"
#include "support/SimMachine.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The fixture adds nothing to SimMachineTest; its UseMachine installs the described machine so
// that platform::Api() calls reach it.
class MachineTest : public SimMachineTest {};

// The first drive answers to either of its two paths; the second fails its first two opens with
// error 32 and opens normally after that.
const char* kTwoDrives = R"(
# two drives, the second refuses its first two opens
[drive]
path = \\.\PhysicalDrive0
path = \\?\ide#diskkorvane#0001

[drive]
path = \\.\PhysicalDrive1
open-failures = 2
open-error = 32
)";

// Both spellings differ in case from the description, so a match proves the lookup ignores case;
// the two handles are distinct yet lead to one device, and a second close of b fails with
// ERROR_INVALID_HANDLE.
TEST_F(MachineTest, OpensByAnyPathWithoutRegardToCase) {
    sim::Machine& machine = UseMachine(kTwoDrives);
    const platform::Ops& api = platform::Api();
    HANDLE a = api.OpenDevice("\\\\.\\physicaldrive0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE b = api.OpenDevice("\\\\?\\IDE#DISKKORVANE#0001", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_NE(a, b);
    EXPECT_EQ(machine.DeviceOf(a), machine.DeviceOf(b));
    EXPECT_EQ(machine.OpenHandleCount(), 2u);
    EXPECT_TRUE(api.CloseDevice(a));
    EXPECT_TRUE(api.CloseDevice(b));
    EXPECT_FALSE(api.CloseDevice(b));
    EXPECT_EQ(api.GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// open-failures counts down per open, so opens one and two fail with the scripted error and the
// third succeeds; a path no drive declares fails with ERROR_FILE_NOT_FOUND.
TEST_F(MachineTest, ScriptedOpenFailuresThenSuccess) {
    UseMachine(kTwoDrives);
    const platform::Ops& api = platform::Api();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(api.OpenDevice("\\\\.\\PhysicalDrive1", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(api.GetLastError(), 32u);
    }
    HANDLE h = api.OpenDevice("\\\\.\\PhysicalDrive1", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    api.CloseDevice(h);

    EXPECT_EQ(api.OpenDevice("\\\\.\\PhysicalDrive9", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(api.GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(MachineTest, RequestsAreLoggedAndUnknownCodesFail) {
    sim::Machine& machine = UseMachine(kTwoDrives);
    const platform::Ops& api = platform::Api();
    HANDLE h = api.OpenDevice("\\\\.\\PhysicalDrive0", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    uint8_t in[4] = {1, 2, 3, 4};
    // 99 is preset so the test can see that a failed request resets the returned count to 0.
    DWORD returned = 99;
    EXPECT_FALSE(api.DeviceIoControl(h, 0x12345678, in, 4, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(api.GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(returned, 0u);
    // 0x77 was never returned by an open, so the machine rejects it as a handle.
    EXPECT_FALSE(api.DeviceIoControl(reinterpret_cast<HANDLE>(0x77), 0x1, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(api.GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    api.CloseDevice(h);
    // Only the first logged request is checked: it records the opened path, the code and a copy of
    // the input bytes.
    ASSERT_EQ(machine.Requests().size(), 2u);
    EXPECT_EQ(machine.Requests()[0].path, "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(machine.Requests()[0].code, 0x12345678u);
    EXPECT_EQ(machine.Requests()[0].input, std::vector<uint8_t>({1, 2, 3, 4}));
}

TEST_F(MachineTest, HandlesLeftOpenAreListed) {
    sim::Machine& machine = UseMachine(kTwoDrives);
    HANDLE h = platform::Api().OpenDevice("\\\\.\\PhysicalDrive0", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Open handles are listed by the path they were opened with, and the list empties once the
    // handle is closed.
    ASSERT_EQ(machine.OpenHandles(), std::vector<std::string>{"\\\\.\\PhysicalDrive0"});
    platform::Api().CloseDevice(h);
    EXPECT_TRUE(machine.OpenHandles().empty());
}

// A test that builds a second machine answers for what it left open on the first, as it does at
// its end: each leftover fails the test once the machine is replaced.
TEST_F(MachineTest, ReplacingAMachineChecksWhatItWasLeftHolding) {
    // The PCI\IDE node carries an io resource so that the descriptor case has a resource
    // descriptor to fetch.
    const char* description =
        "[drive]\npath = \\\\.\\PhysicalDrive0\n[node]\nid = PCI\\IDE\nresource = io 0x1F0 0x1F7\n";
    // Each case names the kind of leftover, a function that leaves it open on the new machine, and
    // the text its failure must contain.
    const struct {
        const char* leftover;
        void (*leave)(sim::Machine&);
        const char* failure;
    } cases[] = {
        {"a device handle",
         [](sim::Machine&) {
             platform::Api().OpenDevice("\\\\.\\PhysicalDrive0", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         "device handle left open: \\\\.\\PhysicalDrive0"},
        {"a machine connection",
         [](sim::Machine&) {
             HMACHINE connection = nullptr;
             platform::Api().CM_Connect_MachineA(nullptr, &connection);
         },
         "device-tree handle left open: machine connection"},
        {"a descriptor handle",
         [](sim::Machine& machine) {
             const platform::Ops& api = platform::Api();
             LOG_CONF logConf = 0;
             RES_DES descriptor = 0;
             api.CM_Get_First_Log_Conf_Ex(&logConf, machine.Tree().HandleOf("PCI\\IDE"), ALLOC_LOG_CONF, nullptr);
             api.CM_Get_Next_Res_Des_Ex(&descriptor, logConf, ResType_All, nullptr, 0, nullptr);
             // The log-conf handle is freed here, so the resource descriptor is the only leftover
             // this case reports.
             api.CM_Free_Log_Conf_Handle(logConf);
         },
         "device-tree handle left open: resource descriptor of PCI\\IDE"},
        {"an information set",
         [](sim::Machine&) {
             const GUID disks{0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
             platform::Api().SetupDiGetClassDevsA(&disks, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
         },
         "device-tree handle left open: device-information set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leftover);
        // The first machine is built and the case leaves its handle open; building the next
        // machine must then produce exactly one nonfatal failure containing c.failure.
        c.leave(UseMachine(description));
        EXPECT_NONFATAL_FAILURE(UseMachine(description), c.failure);
    }
}

TEST(MachineDescription, FaultsNameTheirLine) {
    struct Case { const char* text; const char* expected; };
    for (const Case c : {Case{"[drive]\npath = A\ncolour = red\n", "description:3: [drive] unknown key 'colour'"},
                         Case{"[printer]\npath = A\n", "description:1: [printer] unknown section"},
                         Case{"path = A\n", "description:1: value outside a section"},
                         Case{"[drive]\nopen-failures = 2\n", "description:1: [drive] a device needs at least one path"},
                         Case{"[drive]\npath = A\nopen-failures = two\n", "description:3: [drive] 'open-failures' is not a number: two"},
                         Case{"[drive]\npath = A\n[drive]\npath = a\n", "description:3: [drive] two devices share the path a"},
                         Case{"[drive\n", "description:1: unclosed section heading"},
                         Case{"[drive]\npath = A\nplug-at = soon\n", "description:3: [drive] 'plug-at' takes a number of seconds: soon"},
                         Case{"[volume]\nroot = E:\\\nunplug-at = -1\n", "description:3: [volume] 'unplug-at' takes a number of seconds: -1"},
                         Case{"[drive]\npath = A\nplug-at = 3\nunplug-at = 3.0\n",
                              "description:1: [drive] 'plug-at' and 'unplug-at' name the same time"},
                         Case{"[drive]\npath = A\nplugged = yes\nplug-at = 3\n",
                              "description:1: [drive] 'plugged = yes' contradicts a 'plug-at' before any 'unplug-at'"},
                         Case{"[drive]\npath = A\nplugged = no\nunplug-at = 3\nplug-at = 4\n",
                              "description:1: [drive] 'plugged = no' contradicts an 'unplug-at' before any 'plug-at'"}}) {
        try {
            sim::Machine::FromText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.expected);
        }
    }
}

// The fuzz target's seed with one section of every kind is a machine the simulated machine
// accepts whole, so that the target reads each kind as a machine would.
TEST(MachineDescription, TheFuzzSeedOfEverySectionKindIsAWholeMachine) {
    // Load reads a file from disk; it must yield a drive, a device at \\.\HCD0 and an entry found
    // through Pci().
    const auto machine = sim::Machine::Load(QB_SOURCE_DIR "/tests/fuzz/seeds/files/every-section.machine");
    EXPECT_NE(machine->Find("\\\\.\\PhysicalDrive0"), nullptr);
    EXPECT_NE(machine->Find("\\\\.\\HCD0"), nullptr);
    EXPECT_NE(machine->Pci().Find(0, 0x17, 0), nullptr);
}

// Tests keep the clock wholly virtual; once it follows real time (the simulated build) it runs with
// real time and still moves at once by the waits it skips.
TEST(VirtualClock, FollowsRealTimeOnlyWhenAskedAndStillSkipsWaits) {
    // Converts the performance counter into the clock's ticks, so real time and virtual time can
    // be compared in one unit.
    auto realTicks = [] {
        LARGE_INTEGER now{}, frequency{};
        ::QueryPerformanceCounter(&now);
        ::QueryPerformanceFrequency(&frequency);
        return int64_t(double(now.QuadPart) / double(frequency.QuadPart) * sim::VirtualClock::kFrequency);
    };
    auto spin = [&](int64_t ticks) {
        for (const int64_t end = realTicks() + ticks; realTicks() < end;) {
        }
    };
    // kFrequency / 50 ticks is one fiftieth of a second, 20 ms.
    constexpr int64_t k20ms = sim::VirtualClock::kFrequency / 50;
    sim::VirtualClock clock;
    const int64_t still = clock.Ticks();
    spin(k20ms);
    // The clock is wholly virtual until FollowRealTime, so spinning for 20 ms of real time leaves
    // its ticks unchanged.
    EXPECT_EQ(still, clock.Ticks());

    clock.FollowRealTime();
    const int64_t realBefore = realTicks();
    const int64_t start = clock.Ticks();
    spin(k20ms);
    clock.AdvanceSeconds(3);
    const int64_t elapsed = clock.Ticks() - start;
    const int64_t realElapsed = realTicks() - realBefore;
    EXPECT_GE(elapsed, 3 * sim::VirtualClock::kFrequency + k20ms);
    // The lower bound needs the spun 20 ms plus the 3 skipped seconds; the upper bound allows the
    // real time that passed plus one tick lost to rounding.
    EXPECT_LE(elapsed, 3 * sim::VirtualClock::kFrequency + realElapsed + 1);
    EXPECT_DOUBLE_EQ(clock.SkippedSeconds(), 4.0);  // the first second every machine's counter has
}

// A path that does not exist makes Load throw instead of returning an empty machine.
TEST(MachineDescription, MissingFileIsAnError) {
    EXPECT_THROW(sim::Machine::Load("Z:\\no\\such\\machine.txt"), std::runtime_error);
}

}  // namespace

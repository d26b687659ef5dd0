// The maker's vendor-unique requests end to end: the framing of the 0xFF pair as the drive sees
// it, the drive-information page and hardware model, link speed, reserved space, firmware name
// and the EEPROM read, against a simulated drive with the maker's firmware.
#include "IdentifyTestDrive.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The firmware value doubles as the default firmware name, and serial and wwn come back out of the
// EEPROM page.
const std::string kIdentity = "firmware = KRA10A01\nserial = KV2561234567890\nwwn = 5002538E00000001\n";

// This result is expected whenever the simulated drive answers a command with an "error" fault.
constexpr uint8_t kAborted = ResultCode::AtaPassThroughDirectAtaCommandFailed;

class VendorCommands : public SimDriveTest {
protected:
    // A drive with the maker's firmware, unless `keys` say otherwise.
    void UseMakerDrive(const std::string& keys = "") {
        // This is a substring test, so any maker-firmware key, "no" included, suppresses the
        // default "yes".
        const bool makerGiven = keys.find("maker-firmware") != std::string::npos;
        UseDrive(kIdentity + (makerGiven ? "" : "maker-firmware = yes\n") + keys);
    }

    // What the drive was given, as "FF/FC n=1 out 512" lines.
    std::vector<std::string> Commands() {
        // Each ATA record becomes command/features, sector count, data phase and byte length, and
        // 64 bytes hold the longest such line.
        std::vector<std::string> lines;
        for (const sim::AtaRecord& r : Drive().AtaLog()) {
            char line[64];
            const char* phase = r.phase == sim::DataPhase::In ? "in" : r.phase == sim::DataPhase::Out ? "out" : "none";
            std::snprintf(line, sizeof line, "%02X/%02X n=%u %s %u", r.current.command, r.current.features,
                          r.current.sectorCount, phase, r.length);
            lines.push_back(line);
        }
        return lines;
    }

    // Keeps the bytes of every data-out command, and with `pass` lets every command pass (for
    // requests this firmware does not know).
    void RecordWrites(bool pass) {
        writes.clear();
        // The hook runs on every exchange and captures this, so writes lives in the fixture. With
        // pass set, it overwrites the answer's command and features registers with 0x50 and 0,
        // which VU accepts as success.
        Drive().TestAnswer = [this, pass](sim::AtaExchange& exchange) {
            if (exchange.phase == sim::DataPhase::Out) writes.push_back(exchange.data);
            if (pass) {
                exchange.currentOut.command = 0x50;
                exchange.currentOut.features = 0;
            }
        };
    }

    // Copies the first length bytes of the device's write buffer, so a call's effect on it can be
    // compared.
    std::vector<uint8_t> WriteBufferStart(size_t length) {
        return std::vector<uint8_t>(Device().WriteBuffer, Device().WriteBuffer + length);
    }

    void FillWriteBuffer(size_t length) {
        // The byte values i*7+1 differ from a zeroed buffer and from a command block, so
        // overwriting the buffer shows up in comparisons.
        for (size_t i = 0; i < length; ++i) Device().WriteBuffer[i] = static_cast<uint8_t>(i * 7 + 1);
    }

    std::vector<std::vector<uint8_t>> writes;
};

// --- framing ----------------------------------------------------------------------------------

TEST_F(VendorCommands, ReadOf512IsTheBlockThenOneBlockIn) {
    // Direction 1 reads: the 512-byte command block goes out with features 0xFC, then one 512-byte
    // sector comes in with 0xFD.
    UseMakerDrive("sata-speed = 2\n");
    RecordWrites(false);
    // This pre-filled line shows that a passing VU empties the log rather than appending to it.
    log = {{"from before", LogColor::Info}};
    ASSERT_EQ(Device().VU(std::string(kPath), &log, target, {0x0D, 0x51}, 1, 512), ResultCode::ExecutionPass);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"FF/FC n=1 out 512", "FF/FD n=1 in 512"}));
    for (const sim::AtaRecord& r : Drive().AtaLog()) EXPECT_EQ(r.current.device, 0x40) << "device bit 6";
    ASSERT_EQ(writes.size(), 1u);
    // The block carries the two request bytes and zeros in the other 510.
    std::vector<uint8_t> block(512, 0);
    block[0] = 0x0D;
    block[1] = 0x51;
    EXPECT_EQ(writes[0], block);
    EXPECT_TRUE(log.empty()) << "a request that passes leaves no line";
    EXPECT_EQ(std::memcmp(Device().GetReadBuffer(), "TrVo", 4), 0);
    // Byte 0x10 of the answer carries the sata-speed value from the drive keys.
    EXPECT_EQ(Device().GetReadBuffer()[0x10], 2);
}

TEST_F(VendorCommands, WriteOf1024SendsTheCallersDataAndKeepsIt) {
    UseMakerDrive();
    RecordWrites(true);
    FillWriteBuffer(1024);
    const std::vector<uint8_t> data = WriteBufferStart(1024);
    // Buffered is set, yet every request below must still use the direct pass-through code.
    target.Buffered = 1;
    const VuCommandBytes command = {0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

    ASSERT_EQ(Device().VU(std::string(kPath), &log, target, command, 0, 1024), ResultCode::ExecutionPass);
    // Direction 0 writes, and the 1024 bytes become sector count 2 in the data phase.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"FF/FC n=1 out 512", "FF/FD n=2 out 1024"}));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(std::equal(command.begin(), command.end(), writes[0].begin()));
    // The block holds the 14 request bytes, then 512 - 14 = 498 zero bytes.
    EXPECT_EQ(std::count(writes[0].begin() + 14, writes[0].end(), 0), 498);
    EXPECT_EQ(writes[1], data) << "the data phase carries the caller's bytes";
    EXPECT_EQ(WriteBufferStart(1024), data) << "the write buffer holds them again";
    for (const sim::RequestRecord& request : Machine().Requests())
        EXPECT_EQ(request.code, static_cast<DWORD>(IOCTL_ATA_PASS_THROUGH_DIRECT)) << "always direct";
}

TEST_F(VendorCommands, NoDataCallCarriesNoData) {
    UseMakerDrive();
    RecordWrites(true);
    // Direction 2 still sends the 0xFD command, with sector count 0 and no transfer.
    ASSERT_EQ(Device().VU(std::string(kPath), &log, target, {0x30}, 2, 0), ResultCode::ExecutionPass);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"FF/FC n=1 out 512", "FF/FD n=0 none 0"}));
}

TEST_F(VendorCommands, RefusedCommandPhaseSendsNoDataPhaseAndRestoresTheBuffer) {
    UseMakerDrive();
    FillWriteBuffer(512);
    const std::vector<uint8_t> data = WriteBufferStart(512);
    // This firmware knows no request 0x30: it aborts the block.
    EXPECT_EQ(Device().VU(std::string(kPath), &log, target, {0x30}, 0, 512), kAborted);
    // The abort stops VU after the command phase, and the write buffer, which held the command
    // block, gets the caller's 512 bytes back.
    EXPECT_EQ(Commands(), std::vector<std::string>{"FF/FC n=1 out 512"});
    EXPECT_EQ(WriteBufferStart(512), data);
    ASSERT_FALSE(log.empty());
    // On failure the log keeps the register line of the command that was sent.
    EXPECT_EQ(log.front().Text, "Out : CMD=0xff,  FR=0xfc, SC=0x01, SN=0x00, CL=0x00, CH=0x00, DEV=0x40");
}

TEST_F(VendorCommands, FailedDataPhaseKeepsTheLinesOfBothPhases) {
    // The data phase fails after the command phase passed, so both phases' "Out :" lines must stay
    // in the log.
    UseMakerDrive("fault = 0xFF/0xFD error 0x51 0x04\n");
    EXPECT_EQ(Device().VU(std::string(kPath), &log, target, {0x21}, 1, 512), kAborted);
    EXPECT_EQ(Commands().size(), 2u);
    int sent = 0;
    for (const _MESSAGE_REPLY& line : log) sent += line.Text.rfind("Out :", 0) == 0;
    EXPECT_EQ(sent, 2);
}

TEST_F(VendorCommands, PathThatCannotBeOpenedIsResult10AtOnce) {
    UseMakerDrive("open-failures = 1\n");
    // VU opens once and gives up at once, unlike the table read, which retries ten seconds apart.
    EXPECT_EQ(Device().VU(std::string(kPath), &log, target, {0x21}, 1, 512), ResultCode::OpenDeviceFailed);
    EXPECT_EQ(Machine().OpenAttempts(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_DOUBLE_EQ(Machine().Clock().Seconds(), startSeconds) << "no wait";
    EXPECT_TRUE(Drive().AtaLog().empty());
}

TEST_F(VendorCommands, LengthTheCommandCannotCarryIsRefusedBeforeSending) {
    UseMakerDrive();
    FillWriteBuffer(1024);
    const std::vector<uint8_t> data = WriteBufferStart(1024);
    // Refused here: 100, 513 and 511 are not whole sectors, 256 * 512 = 131072 is 256 sectors, and
    // the last two multiples of 512 are far larger.
    const struct {
        int32_t direction;
        uint32_t length;
    } cases[] = {{1, 100}, {0, 513}, {2, 511}, {1, 256 * 512}, {0, 0x80000000u}, {1, 0xFFFFFE00u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        log.clear();
        EXPECT_EQ(Device().VU(std::string(kPath), &log, target, {0x21}, c.direction, c.length),
                  ResultCode::CommandSyntaxError);
        ASSERT_EQ(log.size(), 1u);
        // The length is printed in decimal, and no request reaches the machine.
        EXPECT_EQ(log[0].Text, "Parameter Error - Vendor Unique Data Length Error [ " + std::to_string(c.length) + " ]");
        EXPECT_EQ(log[0].Color, LogColor::Error);
    }
    EXPECT_TRUE(Machine().Requests().empty());
    EXPECT_EQ(WriteBufferStart(1024), data);
}

TEST_F(VendorCommands, FailedAllocationIsReportedNotDereferenced) {
    UseMakerDrive();
    // Allocate is a static hook that the constructor uses, so it is swapped only around the
    // construction of starved and restored before anything else runs.
    uint8_t* (*saved)(uint32_t) = DiskDevice::Allocate;
    DiskDevice::Allocate = [](uint32_t) -> uint8_t* { return nullptr; };
    DiskDevice starved("");
    DiskDevice::Allocate = saved;
    EXPECT_EQ(starved.VU(std::string(kPath), &log, target, {0x21}, 1, 512), ResultCode::AllocateWriteBufferFailed);
    EXPECT_TRUE(Drive().AtaLog().empty());
    std::string name = "before";
    // On this failure GetFirmwareName clears the name, while ReadSataSpeed leaves speed untouched.
    EXPECT_EQ(starved.GetFirmwareName(std::string(kPath), &log, target, &name), ResultCode::AllocateWriteBufferFailed);
    EXPECT_EQ(name, "");
    int speed = -7;
    EXPECT_EQ(starved.ReadSataSpeed(std::string(kPath), &log, target, &speed), ResultCode::AllocateWriteBufferFailed);
    EXPECT_EQ(speed, -7);
}

// The exception lines of the framing: an open that raises, and a failed request whose error
// code cannot be read, under each overload.
HANDLE WINAPI ThrowingOpen(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    // Stands in for the open call and always raises instead of returning a handle.
    throw std::runtime_error("open raised");
}
// Fails every request, so the code must read the error code next.
BOOL WINAPI FailingControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) { return FALSE; }
int g_lastErrorThrows = 0;
// Post-decrement: with the counter at 1 the first call raises, and later calls return
// ERROR_IO_DEVICE, which the log shows as <1117>.
DWORD WINAPI LastErrorThatThrowsOnce() {
    if (g_lastErrorThrows-- > 0) throw std::runtime_error("error code unreadable");
    return ERROR_IO_DEVICE;
}

TEST_F(VendorCommands, ExceptionsBecome119WithTheirLines) {
    UseMakerDrive();
    const platform::Ops& simOps = platform::Api();  // the machine's own table, which outlives the test
    const struct {
        const char* name;
        bool throwingOpen;
        bool handle;
        std::string line;
    } cases[] = {
        {"while opening", true, false, "DiskDevice-VU Exception Error"},
        {"path overload", false, false, "DiskDevice-VU(AnsiString) Exception Error"},
        {"handle overload", false, true, "DiskDevice-VU(HANDLE) Exception Error : Error Code : <1117> -- "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle case opens through the simulator before the failing table is installed.
        HANDLE drive = c.handle ? simOps.OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                                : INVALID_HANDLE_VALUE;
        // Copy of the simulator's table with one or two entries swapped for the failing ones
        // above.
        platform::Ops ops = simOps;
        if (c.throwingOpen) {
            ops.OpenDevice = &ThrowingOpen;
        } else {
            ops.DeviceIoControl = &FailingControl;
            ops.GetLastError = &LastErrorThatThrowsOnce;
            g_lastErrorThrows = 1;
        }
        platform::Install(ops);
        log.clear();
        const uint8_t result = c.handle ? Device().VU(drive, &log, target, {0x21}, 1, 512)
                                        : Device().VU(std::string(kPath), &log, target, {0x21}, 1, 512);
        // The table is reinstalled before any assertion, so a failing ASSERT cannot leave the
        // failing table in place for later tests.
        platform::Install(simOps);
        if (c.handle) simOps.CloseDevice(drive);
        EXPECT_EQ(result, ResultCode::ExceptionOccur);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().Text.substr(0, c.line.size()), c.line);
        // Only the handle overload's line carries a code, which comes from a second GetLastError
        // call that no longer raises.
        if (!c.handle) {
            EXPECT_EQ(log.back().Text, c.line) << "no system error text follows";
        }
        EXPECT_EQ(log.back().Color, LogColor::Error);
        // Every handle is closed, both the one VU opened and the test's own.
        EXPECT_EQ(Machine().OpenHandleCount(), 0u);
    }
}

// --- drive-information page and hardware model --------------------------------------------------

TEST_F(VendorCommands, HardwareInfoOfTheDrive) {
    UseMakerDrive();
    _SSD_HARDWARE_INFO info;
    ASSERT_EQ(Device().GetHardwareInfo(std::string(kPath), &log, target, &info), ResultCode::ExecutionPass);
    // A single request pair reads the drive-information page.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"FF/FC n=1 out 512", "FF/FD n=1 in 512"}));
    EXPECT_EQ(info.PlatformName, "TREVALO");
    EXPECT_DOUBLE_EQ(info.PlatformVersion, 2.0);
    // The product code from the page is also stored on the device, together with the path it came
    // from.
    EXPECT_EQ(info.ProductCode, 22);
    EXPECT_EQ(Device().ProductCode, 22);
    EXPECT_EQ(Device().ProductCodePath, kPath) << "the code is known to be this drive's";
    EXPECT_EQ(info.AgingName, "AGING");
    EXPECT_DOUBLE_EQ(info.Aging, 1.25);
    EXPECT_EQ(info.Subtrack, 4);
    EXPECT_EQ(info.BlockNo, 2048);
    EXPECT_EQ(info.EcTableSize, 64);
    EXPECT_EQ(info.VacTableSizeName, "1ST VACTABLESIZE");
    EXPECT_EQ(info.VacTableSize, 32);
    EXPECT_EQ(info.UseBlockPairNoName, "USEBLOCKPAIRNO");
    EXPECT_EQ(info.UseBlockPairNo, 2048) << "the sixth number is never read: it takes BlockNo";
    EXPECT_EQ(std::memcmp(Device().InfoPage, "TREVALO", 8), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(VendorCommands, HardwareInfoResults) {
    // Result 1 is a pass and 178 a failure. Another platform or version gives another product
    // code, and every failure sets ProductCode to -1.
    const struct {
        const char* name;
        std::string keys;
        uint8_t result;
        int32_t productCode;
    } cases[] = {
        {"second platform", "platform = quask-2\nplatform-version = 1.0\n", 1, 31},
        {"TREVALO 3.0", "platform-version = 3.0\n", 1, 23},
        {"no platform", "platform = \"\"\n", 178, -1},
        {"another maker's drive", "maker-firmware = no\n", 178, -1},
        {"data phase fails", "fault = 0xFF/0xFD error 0x51 0x04\n", 178, -1},
        {"no data", "fault = 0xFF/0xFD no-data\n", 178, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseMakerDrive(c.keys);
        _SSD_HARDWARE_INFO info;
        info.PlatformName = "caller's";
        EXPECT_EQ(Device().GetHardwareInfo(std::string(kPath), &log, target, &info), c.result);
        EXPECT_EQ(Device().ProductCode, c.productCode);
        if (c.result != 1) {
            EXPECT_EQ(info.PlatformName, "caller's") << "a failure leaves the record";
        }
        // GetHardwareInfo writes no log line in any of these cases, pass or fail.
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(VendorCommands, FailedReadForgetsTheValuesButKeepsTheNames) {
    UseMakerDrive();
    // 2 is the model this drive's page yields.
    ASSERT_EQ(Device().GetHardwareModel(std::string(kPath), &log, target), 2);
    // From here on, every answer comes back with 0x51 in the command register, so the page read
    // fails.
    Drive().TestAnswer = [](sim::AtaExchange& exchange) { exchange.currentOut.command = 0x51; };
    EXPECT_EQ(Device().GetHardwareModel(std::string(kPath), &log, target), 178);
    EXPECT_EQ(Device().ProductCode, -1);
    // A read by handle names no path: the next caller cannot tell whose code it was.
    HANDLE drive = platform::Api().OpenDevice(kPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(drive, INVALID_HANDLE_VALUE);
    // The result of this read by handle is not checked; only what it leaves in ProductCodePath
    // matters.
    Device().GetHardwareModel(drive, &log, target);
    platform::Api().CloseDevice(drive);
    EXPECT_EQ(Device().ProductCodePath, "");
    // After the failures, the names parsed from the first page survive, while the numbers and
    // their texts are reset.
    EXPECT_EQ(Device().HardwareInfo.PlatformName, "TREVALO");
    EXPECT_EQ(Device().HardwareInfo.AgingName, "AGING");
    EXPECT_EQ(Device().HardwareInfo.AgingText, "");
    EXPECT_EQ(Device().HardwareInfo.Aging, 0);
    EXPECT_EQ(Device().HardwareInfo.BlockNo, 0);
    EXPECT_EQ(Device().HardwareInfo.PlatformVersionText, "");
}

TEST_F(VendorCommands, HardwareModelOfADriveThatCannotBeOpened) {
    // Four failed opens are separated by three 10 s waits, and the last two of the six log lines
    // name the retry count and the path.
    UseMakerDrive("open-failures = 4\n");
    EXPECT_EQ(Device().GetHardwareModel(std::string(kPath), &log, target), 178);
    EXPECT_EQ(Machine().OpenAttempts(), 4);
    EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 30.0, 0.5) << "three waits of 10 s";
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4].Text, "CreateFile Retry Count : 3");
    EXPECT_EQ(log[5].Text, std::string("Device Path : ") + kPath);
}

// --- link speed and reserved space ------------------------------------------------------------

TEST_F(VendorCommands, LinkSpeedAndReservedSpacePages) {
    // Speed codes 1, 2 and 3 print as 1.5G, 3G and 6G and any other as Unknown, yet the raw code
    // is still returned. The reserved percent passes through even when negative.
    const struct {
        std::string keys;
        bool speed;  // else the reserved space
        int value;
        const char* line;
    } cases[] = {
        {"sata-speed = 1\n", true, 1, "SATA Link Speed : 1.5G"},
        {"sata-speed = 2\n", true, 2, "SATA Link Speed : 3G"},
        {"sata-speed = 3\n", true, 3, "SATA Link Speed : 6G"},
        {"sata-speed = 0\n", true, 0, "SATA Link Speed : Unknown"},
        {"sata-speed = 4\n", true, 4, "SATA Link Speed : Unknown"},
        {"reserved-space = 95\n", false, 95, "Available Reserved Space : 95 %"},
        {"reserved-space = -1\n", false, -1, "Available Reserved Space : -1 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        UseMakerDrive(c.keys);
        RecordWrites(false);
        int value = 1000;
        const uint8_t result = c.speed ? Device().ReadSataSpeed(std::string(kPath), &log, target, &value)
                                       : Device().GetAvailableReservedSpace(std::string(kPath), &log, target, &value);
        EXPECT_EQ(result, ResultCode::ExecutionPass);
        EXPECT_EQ(value, c.value);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].Text, c.line);
        EXPECT_EQ(log[0].Color, LogColor::Trace);
        // Each read sends one request block, whose first two bytes select the page: 0x0D then 0x51
        // for link speed, or 0x0D then 0x53 for reserved space.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0][0], 0x0D);
        EXPECT_EQ(writes[0][1], c.speed ? 0x51 : 0x53);
    }
}

TEST_F(VendorCommands, PageWithoutTheMagicIsAHeaderError) {
    // The drive answers with a valid value in a page whose header check fails.
    UseMakerDrive("reserved-space = 95\nfault = 0xFF/0xFD bad-magic\n");
    int percent = 0;
    EXPECT_EQ(Device().GetAvailableReservedSpace(std::string(kPath), &log, target, &percent), ResultCode::ExecutionFail);
    EXPECT_EQ(percent, 95) << "the value is taken before the magic is looked at";
    ASSERT_EQ(log.size(), 1u);
    // Unlike a pass, a header error leaves a single Error line.
    EXPECT_EQ(log[0].Text, "Command Header Error !");
    EXPECT_EQ(log[0].Color, LogColor::Error);
}

TEST_F(VendorCommands, ErrorBitInEitherPhaseLeavesTheOutputAlone) {
    // A fault on 0xFC stops before the data phase (one command) and a fault on 0xFD after it
    // (two). In neither case is the header checked or speed written.
    for (const char* phase : {"0xFC", "0xFD"}) {
        SCOPED_TRACE(phase);
        UseMakerDrive(std::string("fault = 0xFF/") + phase + " error 0x51 0x04\n");
        int speed = -7;
        EXPECT_EQ(Device().ReadSataSpeed(std::string(kPath), &log, target, &speed), kAborted);
        EXPECT_EQ(speed, -7);
        EXPECT_EQ(Commands().size(), std::string(phase) == "0xFC" ? 1u : 2u);
        EXPECT_FALSE(log.empty());
        for (const _MESSAGE_REPLY& line : log) EXPECT_NE(line.Text, "Command Header Error !");
    }
}

TEST_F(VendorCommands, LinkSpeedOpensFourTimesTenSecondsApart) {
    // ReadSataSpeed, unlike VU, retries the open: four attempts over 30 s, with speed left
    // untouched.
    UseMakerDrive("open-failures = 4\n");
    int speed = -7;
    EXPECT_EQ(Device().ReadSataSpeed(std::string(kPath), &log, target, &speed), ResultCode::OpenDeviceFailed);
    EXPECT_EQ(Machine().OpenAttempts(), 4);
    EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 30.0, 0.5);
    EXPECT_EQ(speed, -7);
}

// --- firmware name ------------------------------------------------------------------------------

TEST_F(VendorCommands, FirmwareName) {
    // The default name is the firmware key. A byte 0xC3 after "KR" ends the name there, a leading
    // 0x80 leaves it empty, and both failures replace "before" with an empty name.
    const struct {
        std::string keys;
        uint8_t result;
        const char* name;
    } cases[] = {
        {"", 1, "KRA10A01"},
        {"firmware-name = KRFW0002\n", 1, "KRFW0002"},
        {"firmware-name = \"KR\\xC3ABCDE\"\n", 1, "KR"},
        {"firmware-name = \"\\x80RA10A01\"\n", 1, ""},
        {"fault = 0xFF/0xFD no-data\n", ResultCode::AtaPassThroughDirectDataMissing, ""},
        {"open-failures = 1\n", ResultCode::OpenDeviceFailed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        UseMakerDrive(c.keys);
        std::string name = "before";
        EXPECT_EQ(Device().GetFirmwareName(std::string(kPath), &log, target, &name), c.result);
        EXPECT_EQ(name, c.name);
        if (c.result == 1) {
            EXPECT_TRUE(log.empty());
        }
    }
}

// --- EEPROM -----------------------------------------------------------------------------------------

class EepromRead : public VendorCommands {
protected:
    uint8_t Read() {
        target.Buffered = 1;  // the READ BUFFER pair goes direct all the same
        return Device().ReadEEPROM(std::string(kPath), &log, target, 1, 0);
    }
    // Counts every 0xE4 command, whatever its features.
    int ReadBufferCommands() { return CommandsSent(0xE4); }
};

TEST_F(EepromRead, ReadsThePageOfAKnownPlatform) {
    UseMakerDrive("pcba = PB-0042 REV2\n");
    ASSERT_EQ(Read(), ResultCode::ExecutionPass);
    EXPECT_TRUE(log.empty());
    // After the information page come two READ BUFFER commands, features 0xFE then 0x01, each
    // reading 512 bytes with sector count 0.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"FF/FC n=1 out 512", "FF/FD n=1 in 512", "E4/FE n=0 in 512",
                                                     "E4/01 n=0 in 512"}));
    for (const sim::AtaRecord& r : Drive().AtaLog()) {
        if (r.current.command != 0xE4) continue;
        // Each READ BUFFER carries kEepromSignature in the three LBA registers.
        EXPECT_EQ(r.current.lbaLow, kEepromSignature[0]);
        EXPECT_EQ(r.current.lbaMid, kEepromSignature[1]);
        EXPECT_EQ(r.current.lbaHigh, kEepromSignature[2]);
    }
    for (const sim::RequestRecord& request : Machine().Requests())
        EXPECT_EQ(request.code, static_cast<DWORD>(IOCTL_ATA_PASS_THROUGH_DIRECT));
    EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 0.210, 0.005) << "200 ms, then 10 ms";

    _R9L_EEPROM_TABLE table;
    // ParseEEPROM takes the product code 22 the page reported, and the PCBA number keeps only the
    // part before the space.
    ASSERT_TRUE(Device().ParseEEPROM(22, Device().GetReadBuffer(), &table));
    EXPECT_EQ(table.DriveSerialNumber, "KV2561234567890");
    EXPECT_EQ(table.PcbaNumber, "PB-0042");
    EXPECT_EQ(table.WorldWideName, "5002538E00000001");
}

TEST_F(EepromRead, ReadBufferSequences) {
    // The counts trace the restarts: a failed first is retried alone (FE fail, FE, 01 = 3), and a
    // failed second restarts the pair (FE, 01 fail, FE, 01 = 4). A lasting second failure gives
    // four pairs = 8, and a lasting first failure gives four lone firsts = 4.
    const struct {
        const char* name;
        std::string keys;
        uint8_t result;
        int readBuffers;
    } cases[] = {
        {"no known platform: no READ BUFFER at all", "platform = MARLIN\n", ResultCode::GetHardwareModelFailed, 0},
        {"another maker's drive", "maker-firmware = no\n", ResultCode::GetHardwareModelFailed, 0},
        {"first fails once, then the pair passes", "fault = 0xE4/0xFE error 0x51 0x04 times 1\n", 1, 3},
        {"second fails once: the pair starts again", "fault = 0xE4/0x01 error 0x51 0x04 times 1\n", 1, 4},
        {"second always fails: four pairs", "fault = 0xE4/0x01 error 0x51 0x04\n", kAborted, 8},
        {"first always fails", "fault = 0xE4/0xFE no-data\n", ResultCode::AtaPassThroughDirectDataMissing, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseMakerDrive(c.keys);
        EXPECT_EQ(Read(), c.result);
        EXPECT_EQ(ReadBufferCommands(), c.readBuffers);
        if (c.result == 1) {
            EXPECT_TRUE(log.empty());
        }
        if (c.result == ResultCode::GetHardwareModelFailed) {
            EXPECT_TRUE(log.empty());
            EXPECT_NEAR(Machine().Clock().Seconds() - startSeconds, 0.2, 0.005) << "the wait after the page";
        }
        if (c.result != 1 && c.readBuffers) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front().Text.rfind("Out : CMD=0xe4", 0), 0u) << "only the last command's lines";
        }
    }
}

// A READ BUFFER whose failure cannot be read back raises inside the pair: the class-library line
// and the exception line of the pair's step, and the handle is closed.
decltype(&::DeviceIoControl) g_simControl = nullptr;
// Requests still forwarded to the simulator's own control function, kept in g_simControl, before
// every later one fails.
int g_requestsBeforeFailure = 0;
BOOL WINAPI ControlFailingLater(HANDLE drive, DWORD code, LPVOID in, DWORD inLength, LPVOID out, DWORD outLength,
                                LPDWORD returned, LPOVERLAPPED overlapped) {
    // With the counter at 2, the information page's 0xFC/0xFD pair passes and the first READ
    // BUFFER fails.
    if (g_requestsBeforeFailure-- > 0) return g_simControl(drive, code, in, inLength, out, outLength, returned, overlapped);
    return FALSE;
}

TEST_F(EepromRead, ExceptionInThePairHasTheClassLibraryLine) {
    UseMakerDrive();
    const platform::Ops& simOps = platform::Api();  // the machine's own table, which outlives the test
    platform::Ops ops = simOps;
    g_simControl = simOps.DeviceIoControl;
    g_requestsBeforeFailure = 2;  // the drive-information page passes
    ops.DeviceIoControl = &ControlFailingLater;
    ops.GetLastError = &LastErrorThatThrowsOnce;
    // The first error-code read raises, so the failure of E4/FE becomes an exception, and the
    // second read returns ERROR_IO_DEVICE for the last line.
    g_lastErrorThrows = 1;
    platform::Install(ops);
    const uint8_t result = Read();
    platform::Install(simOps);
    EXPECT_EQ(result, ResultCode::ExceptionOccur);
    // The three lines are the raising command's register line, the class-library line with the
    // exception's type and message, and the step's exception line with code 1117.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Text.rfind("Out : CMD=0xe4,  FR=0xfe", 0), 0u) << "the command that raised";
    EXPECT_EQ(log[1].Text, "DiskDevice-ReadEEPROM VCL Exception Error : std::runtime_error - error code unreadable");
    EXPECT_EQ(log[2].Text.rfind("DiskDevice-ReadEEPROM Exception Error : Error Code : <1117> -- ", 0), 0u) << log[2].Text;
    // The exception path still closes the handle it opened.
    EXPECT_EQ(Machine().OpenHandleCount(), 0u);
}

// An exception while opening: each operation's line before the system error text, then the path.
TEST_F(VendorCommands, ExceptionWhileOpeningQuotesEachOperation) {
    UseMakerDrive();
    const platform::Ops& simOps = platform::Api();  // the machine's own table, which outlives the test
    // ops is built once, and each case installs it only around its own call.
    platform::Ops ops = simOps;
    ops.OpenDevice = &ThrowingOpen;
    int value = 0;
    _SSD_HARDWARE_INFO info;
    // GetHardwareInfo reports the raising open as GetHardwareModelFailed rather than
    // ExceptionOccur, with a line starting "CreateFile ". ReadEEPROM's line has no "Exception
    // Error" part.
    const struct {
        const char* prefix;
        uint8_t result;
        std::function<uint8_t()> run;
    } cases[] = {
        {"DiskDevice-ReadSataSpeed(CreateFile) Exception Error : ", ResultCode::ExceptionOccur,
         [&] { return Device().ReadSataSpeed(std::string(kPath), &log, target, &value); }},
        {"DiskDevice-GetAvailableReservedSpace(CreateFile) Exception Error : ", ResultCode::ExceptionOccur,
         [&] { return Device().GetAvailableReservedSpace(std::string(kPath), &log, target, &value); }},
        {"DiskDevice-ReadEEPROM(CreateFile) Error Code : ", ResultCode::ExceptionOccur,
         [&] { return Device().ReadEEPROM(std::string(kPath), &log, target, 1, 0); }},
        {"CreateFile ", ResultCode::GetHardwareModelFailed,
         [&] { return Device().GetHardwareInfo(std::string(kPath), &log, target, &info); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        log.clear();
        platform::Install(ops);
        const uint8_t result = c.run();
        platform::Install(simOps);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(log.size(), 2u);
        // Each first line goes on with "Error Code : <" and the system code after its operation's
        // prefix.
        EXPECT_EQ(log[0].Text.rfind(std::string(c.prefix) + "Error Code : <", 0), 0u) << log[0].Text;
        EXPECT_EQ(log[1].Text, std::string("Device Path : ") + kPath);
        EXPECT_EQ(log[1].Color, LogColor::Error);
    }
    // The open raises in every case, so no command reaches the drive.
    EXPECT_TRUE(Drive().AtaLog().empty());
}

}  // namespace

// The firmware name the update check sends, read from a simulated drive with the maker's firmware
// and carried to a loopback update server.
#include "app/update/FirmwareName.h"
#include "app/update/Update.h"
#include "app/testing/EndpointOverride.h"

#include "LoopbackHttpServer.h"
#include "diskdevice/IdentifyTestDrive.h"

#include <gtest/gtest.h>

namespace {

class FirmwareNameTest : public SimDriveTest {
protected:
    void SetUp() override {
        // Before each test, a simulated drive is set up that reports maker firmware KRA10A01.
        UseDrive("firmware = KRA10A01\nmaker-firmware = yes\nmodel = KORVANE KR256 SSD\n");
    }
};

TEST_F(FirmwareNameTest, OnlyAMakerModelIsAsked) {
    const struct {
        const char* model;
        const char* name;
    } cases[] = {
        {"KORVANE KR256 SSD", "KRA10A01"},
        {"KORVANE QD512", "KRA10A01"},
        {"Heron 1T", "KRA10A01"},
        {"OTHER KORVANE KR256", ""},
        {"korvane kr256", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The ATA log length before the call shows whether the read sent any command. A
        // case-insensitive match or a maker name later in the string is refused.
        const size_t sent = Drive().AtaLog().size();
        EXPECT_EQ(ReadFirmwareName(Device(), &log, c.model, "ATA", kPath, target), c.name);
        EXPECT_EQ(Drive().AtaLog().size() == sent, *c.name == '\0');  // a foreign drive gets no command
    }
}

TEST_F(FirmwareNameTest, AFailedReadGivesNoName) {
    // The drive is set up again with a fault configured, so the read fails and no name comes back.
    UseDrive("firmware = KRA10A01\nmaker-firmware = yes\nfault = 0xFF/0xFD no-data\n");
    EXPECT_EQ(ReadFirmwareName(Device(), &log, "KORVANE KR256 SSD", "ATA", kPath, target), "");
}

TEST_F(FirmwareNameTest, ADriveOfTheListIsAskedThroughItsOwnRecord) {
    _HARD_DRIVE drive;
    drive.Device_Path = kPath;
    drive.BusType = "ATA";
    drive.OsCode = 99;
    drive.Identify.ModelName = "KORVANE KR256 SSD";
    // The record overload takes the path, bus type and model from the _HARD_DRIVE fields.
    EXPECT_EQ(ReadFirmwareName(Device(), &log, drive), "KRA10A01");
    drive.Identify.ModelName = "OTHER DISK";
    EXPECT_EQ(ReadFirmwareName(Device(), &log, drive), "");
}

TEST_F(FirmwareNameTest, TheCheckAsksAboutTheDrivesFirmwareName) {
    testsupport::LoopbackHttpServer server;
    EndpointOverride endpoints(Endpoints{"", nullptr, "", server.Address()});
    server.Serve("/file_compare.asp", {200, "Version=1<br/>"});
    update::Dialogs dialogs;
    dialogs.information = [](int, const std::string&) {};
    update::PendingDownload pending;
    const std::string name = ReadFirmwareName(Device(), &log, "KORVANE KR256 SSD", "ATA", kPath, target);
    // The check sends exactly one request, whose FWNAME query carries the name read from the
    // drive.
    EXPECT_FALSE(update::CheckUpdate({"C:\\unused", 3000}, name, dialogs, pending));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/file_compare.asp?FWNAME=KRA10A01");
}

}  // namespace

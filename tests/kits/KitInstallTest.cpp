/*
 * Takes the two kit classes and TMyIo through install, use and removal on a live service manager,
 * and checks what each one leaves on the machine. CheckInstallCycle holds the checks shared by
 * both kits: the install state, the two files compared byte for byte with the stored files, the
 * service settings, and the removal of all of it when the object is destroyed. The other tests
 * first set up leftovers, foreign files or foreign services with the helpers in KitTestSupport.h.
 * They then construct a kit and check which things it replaced and which it left alone. Cases
 * inside one test call Sweep and ResetKitInstallState themselves, because the fixture cleans up
 * only around a whole test.
 */
#include "kits/KitTestSupport.h"
#include "system/MemAcc.h"
#include "system/MyIo.h"
#include "system/NtPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using kittest::Bytes;
using kittest::DriverPath;
using kittest::FileBytes;
using kittest::LibraryPath;
using kittest::QueryService;

class KitInstallTest : public KitTest {};

// Installed, running as the kit's service, and gone again once the object is.
template <class KitObject>
void CheckInstallCycle(const KitNames& names) {
    SCOPED_TRACE(names.service);
    auto kit = std::make_unique<KitObject>();
    EXPECT_TRUE(kit->Ready);
    EXPECT_FALSE(kit->Wow64);  // a 64-bit test program
    EXPECT_EQ(KitInstallState(names.kit), kitstate::Installed);
    EXPECT_EQ(FileBytes(LibraryPath(names)), Bytes(kittest::StoredOf(names).library));
    EXPECT_EQ(FileBytes(DriverPath(names)), Bytes(kittest::StoredOf(names).driver64));  // by the system's bitness

    // The service must be a demand-start kernel driver that is already running, and its display
    // name must equal its service name.
    const kittest::ServiceFacts service = QueryService(names.service);
    EXPECT_EQ(service.state, DWORD(SERVICE_RUNNING));
    EXPECT_EQ(service.type, DWORD(SERVICE_KERNEL_DRIVER));
    EXPECT_EQ(service.startType, DWORD(SERVICE_DEMAND_START));
    // Compared without regard to case, because the service manager may return the image path in a
    // different letter case from DriverPath.
    EXPECT_STRCASEEQ(service.imagePath.c_str(), DriverPath(names).c_str());
    EXPECT_EQ(service.displayName, names.service);

    // Destroying the kit is what must remove both the service and both files; QueryService then
    // reports ERROR_SERVICE_DOES_NOT_EXIST.
    kit.reset();
    const kittest::ServiceFacts gone = QueryService(names.service);
    EXPECT_FALSE(gone.exists);
    EXPECT_EQ(gone.error, DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(FileBytes(LibraryPath(names)));
    EXPECT_FALSE(FileBytes(DriverPath(names)));
}

TEST_F(KitInstallTest, EachKitInstallsRunsItsServiceAndLeavesNothingBehind) {
    CheckInstallCycle<TNtPort>(kNtPortNames);
    CheckInstallCycle<TMemAcc>(kMemAccNames);
}

// Constructing TMyIo is enough to install and start both kits; a method of 2 is the value the
// tests expect when a kit opened.
TEST_F(KitInstallTest, MyIoOpensBothKitsAndRemovesThemWhenDeleted) {
    auto io = std::make_unique<TMyIo>();
    EXPECT_TRUE(io->NtPortOpen);
    EXPECT_TRUE(io->MemAccOpen);
    ASSERT_NE(io->NtPort, nullptr);
    ASSERT_NE(io->MemAcc, nullptr);
    EXPECT_EQ(io->PortMethod, 2);
    EXPECT_EQ(io->MemoryMethod, 2);
    EXPECT_EQ(QueryService("zntport").state, DWORD(SERVICE_RUNNING));
    EXPECT_EQ(QueryService("MEMACC").state, DWORD(SERVICE_RUNNING));

    io.reset();
    // Each failure message names the file or service that is still present.
    for (const KitNames* names : {&kNtPortNames, &kMemAccNames}) {
        EXPECT_FALSE(QueryService(names->service).exists) << names->service;
        EXPECT_FALSE(FileBytes(LibraryPath(*names))) << names->library;
        EXPECT_FALSE(FileBytes(DriverPath(*names))) << names->driver;
    }
}

TEST_F(KitInstallTest, LeftoverOfOursIsReplaced) {
    // What a crashed earlier run leaves: our files and our service, still running or not, with
    // its image path in any of the forms the service manager may hold.
    char windows[MAX_PATH] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryA(windows, MAX_PATH), 0u);
    const std::string driverPath = DriverPath(kNtPortNames);
    // The +1 drops the separator after the Windows directory, so this requires driverPath to begin
    // with that directory. For example, with a directory of "C:\windows" (10 characters),
    // substr(11) keeps the rest of the path.
    const std::string underWindows = driverPath.substr(std::strlen(windows) + 1);  // "system32\drivers\..."
    struct Case {
        std::string imagePath;
        bool running;
    };
    const Case cases[] = {
        {driverPath, true},
        {"\\??\\" + driverPath, false},
        {"\\SystemRoot\\" + underWindows, false},
        {underWindows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imagePath);
        // Each case starts from nothing. Without ResetKitInstallState, a Failed state from one
        // case would carry into the next, because a failed installation is not retried.
        kittest::Sweep();
        ResetKitInstallState();
        kittest::WriteFile(LibraryPath(kNtPortNames), Bytes(kittest::StoredOf(kNtPortNames).library));
        // The driver is chosen by the system's bitness, so the planted file matches what the kit
        // would install.
        kittest::WriteFile(driverPath, Bytes(kittest::StoredDriverOf(kNtPortNames)));
        ASSERT_TRUE(kittest::PlantService("zntport", "left over", c.imagePath, c.running));

        auto kit = std::make_unique<TNtPort>();
        EXPECT_TRUE(kit->Ready);
        const kittest::ServiceFacts service = QueryService("zntport");
        // The planted service had the display name "left over", so a display name equal to the
        // service name shows the kit removed it and created its own.
        EXPECT_EQ(service.displayName, "zntport");  // created anew
        EXPECT_EQ(service.state, DWORD(SERVICE_RUNNING));

        kit.reset();
        EXPECT_FALSE(QueryService("zntport").exists);
        EXPECT_FALSE(FileBytes(LibraryPath(kNtPortNames)));
        EXPECT_FALSE(FileBytes(driverPath));
    }
}

TEST_F(KitInstallTest, ForeignLibraryOfTheStoredLengthIsLeftAlone) {
    std::vector<uint8_t> foreign = Bytes(kittest::StoredOf(kNtPortNames).library);
    // Flipping one middle byte keeps the length equal to the stored library, so only a byte
    // comparison can tell this file apart from the kit's own.
    foreign[foreign.size() / 2] ^= 0x5A;
    kittest::WriteFile(LibraryPath(kNtPortNames), foreign);

    auto kit = std::make_unique<TNtPort>();
    EXPECT_FALSE(kit->Ready);
    EXPECT_EQ(kit->Module, nullptr);
    // The kit refuses to overwrite the file, never creates its service or driver, and the
    // destructor leaves the foreign library exactly as it was written.
    EXPECT_EQ(KitInstallState(Kit::NtPort), kitstate::Failed);
    EXPECT_FALSE(QueryService("zntport").exists);
    EXPECT_FALSE(FileBytes(DriverPath(kNtPortNames)));

    kit.reset();
    EXPECT_EQ(FileBytes(LibraryPath(kNtPortNames)), foreign);
}

TEST_F(KitInstallTest, ForeignServiceOfTheKitsNameIsLeftAlone) {
    struct Case {
        const char* what;
        std::string imagePath;
        bool foreignDriverAtOurPath;
    };
    const Case cases[] = {
        {"image elsewhere", GetSystemDriversDir() + "otherport.sys", false},
        {"another driver file at our path", DriverPath(kNtPortNames), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kittest::Sweep();
        ResetKitInstallState();
        // 700 bytes of 0xCC stand for some other driver's image; in the second case they sit at
        // the kit's own driver path.
        const std::vector<uint8_t> otherDriver(700, 0xCC);
        if (c.foreignDriverAtOurPath) kittest::WriteFile(DriverPath(kNtPortNames), otherDriver);
        ASSERT_TRUE(kittest::PlantService("zntport", "Other Port Driver", c.imagePath, false));

        auto kit = std::make_unique<TNtPort>();
        EXPECT_FALSE(kit->Ready);
        kit.reset();

        const kittest::ServiceFacts service = QueryService("zntport");
        // The foreign service keeps its display name and image path, and no kit file is created
        // next to it.
        EXPECT_TRUE(service.exists);
        EXPECT_EQ(service.displayName, "Other Port Driver");
        EXPECT_EQ(service.imagePath, c.imagePath);
        EXPECT_FALSE(FileBytes(LibraryPath(kNtPortNames)));
        if (c.foreignDriverAtOurPath) EXPECT_EQ(FileBytes(DriverPath(kNtPortNames)), otherDriver);
        else EXPECT_FALSE(FileBytes(DriverPath(kNtPortNames)));
    }
}

TEST_F(KitInstallTest, StartOfARunningServiceCountsAsSuccess) {
    TNtPort kit;
    ASSERT_TRUE(kit.Ready);
    // Starting a service that is already running returns 1, and a service that does not exist
    // returns 0.
    EXPECT_EQ(StartDriverService("zntport"), 1);
    EXPECT_EQ(StartDriverService("no-such-kit"), 0);
}

TEST_F(KitInstallTest, FailedInstallationIsNotRetried) {
    // With no stored files in force, the first install fails and records Failed.
    SetStoredKitFiles(nullptr);
    { TNtPort first; EXPECT_FALSE(first.Ready); }
    EXPECT_EQ(KitInstallState(Kit::NtPort), kitstate::Failed);

    SetStoredKitFiles(standIns_);
    // Restoring the files does not help: the recorded Failed makes the second object give up
    // without installing anything.
    TNtPort second;
    EXPECT_FALSE(second.Ready);
    EXPECT_FALSE(QueryService("zntport").exists);
    EXPECT_FALSE(FileBytes(LibraryPath(kNtPortNames)));
    EXPECT_FALSE(FileBytes(DriverPath(kNtPortNames)));
}

TEST_F(KitInstallTest, WithoutStoredFilesNothingIsTouched) {
    // Even what would be ours by its bytes stays: without stored files nothing can be compared.
    kittest::WriteFile(LibraryPath(kNtPortNames), Bytes(kittest::StoredOf(kNtPortNames).library));
    kittest::WriteFile(DriverPath(kNtPortNames), Bytes(kittest::StoredDriverOf(kNtPortNames)));
    ASSERT_TRUE(kittest::PlantService("zntport", "zntport", DriverPath(kNtPortNames), false));
    // The stored files are removed only after the files and the service are planted, because
    // StoredOf reads the set in force.
    SetStoredKitFiles(nullptr);

    auto io = std::make_unique<TMyIo>();
    EXPECT_EQ(io->NtPort, nullptr);
    EXPECT_EQ(io->MemAcc, nullptr);
    EXPECT_EQ(io->PortMethod, 0);
    EXPECT_EQ(io->MemoryMethod, 0);
    // With no kit loaded, a port read returns 0 instead of reaching the configuration port.
    EXPECT_EQ(io->InPortD(0xCFC), 0u);
    io.reset();

    EXPECT_TRUE(QueryService("zntport").exists);
    EXPECT_TRUE(FileBytes(LibraryPath(kNtPortNames)));
    EXPECT_TRUE(FileBytes(DriverPath(kNtPortNames)));
    // MemAcc left nothing behind; this test never planted anything under its names.
    EXPECT_FALSE(QueryService("MEMACC").exists);
    EXPECT_FALSE(FileBytes(LibraryPath(kMemAccNames)));
}

}  // namespace

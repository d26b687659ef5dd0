// Tests that install the stand-in kits under the service manager of the build tree's wine prefix.
// Each starts and ends with neither kit's services or files on the machine, and with the
// stand-ins as the stored kit files.
#pragma once

#include "kits/standins/StandInKits.h"
#include "support/SimMachine.h"
#include "system/KitInstall.h"
#include "system/Os.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kittest {

// The directory and the file name are joined directly, so GetSystemDir and GetSystemDriversDir
// must return paths that end in a separator.
inline std::string LibraryPath(const KitNames& names) { return GetSystemDir() + names.library; }
inline std::string DriverPath(const KitNames& names) { return GetSystemDriversDir() + names.driver; }

// Picks the kit's entry from the stored set in force. A set must be in force when this is called,
// because the pointer is used without a check.
inline const StoredKit& StoredOf(const KitNames& names) {
    const StoredKitFiles* files = StoredKitFilesInForce();
    return names.kit == Kit::NtPort ? files->ntPort : files->memAcc;
}
inline const StoredFile& StoredDriverOf(const KitNames& names) {
    // The driver file that the install writes on this system: the 64-bit image on a 64-bit OS,
    // otherwise the 32-bit image.
    return OS().Is64BitOS() ? StoredOf(names).driver64 : StoredOf(names).driver32;
}
inline std::vector<uint8_t> Bytes(const StoredFile& file) { return {file.data, file.data + file.length}; }

// Returns nullopt only when the file cannot be opened, and tests use that as a check for
// existence. An empty file that does exist gives an engaged empty vector, which still counts as
// true.
inline std::optional<std::vector<uint8_t>> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Truncates any earlier content. A failed open or write is not reported.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A service as the service manager holds it; `exists` false with `error` (1060) when there is none.
struct ServiceFacts {
    bool exists = false;
    DWORD error = 0;
    DWORD state = 0;
    DWORD type = 0;
    DWORD startType = 0;
    std::string imagePath;
    std::string displayName;
};

inline ServiceFacts QueryService(const char* name) {
    ServiceFacts facts;
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? ::OpenServiceA(manager, name, SERVICE_ALL_ACCESS) : nullptr;
    // Read right after OpenServiceA, so it holds the error from opening the service, or from
    // opening the manager if that failed.
    facts.error = ::GetLastError();
    if (service) {
        facts.exists = true;
        SERVICE_STATUS status{};
        if (::QueryServiceStatus(service, &status)) facts.state = status.dwCurrentState;
        // Configuration strings must fit in 8192 bytes. If QueryServiceConfigA fails, type,
        // startType, imagePath and displayName keep their defaults while state may still be set.
        std::vector<uint8_t> buffer(8192);
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        DWORD needed = 0;
        if (::QueryServiceConfigA(service, config, DWORD(buffer.size()), &needed)) {
            facts.type = config->dwServiceType;
            facts.startType = config->dwStartType;
            facts.imagePath = config->lpBinaryPathName ? config->lpBinaryPathName : "";
            facts.displayName = config->lpDisplayName ? config->lpDisplayName : "";
        }
        ::CloseServiceHandle(service);
    }
    if (manager) ::CloseServiceHandle(manager);
    return facts;
}

// Creates a kernel-driver service as another program (or an earlier run) would have.
inline bool PlantService(const char* name, const char* displayName, const std::string& imagePath, bool start) {
    // Returns false if the manager cannot be opened, the service cannot be created, or a requested
    // start fails. A service that was created but failed to start is left in place.
    SC_HANDLE manager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    SC_HANDLE service = ::CreateServiceA(manager, name, displayName, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                         SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, imagePath.c_str(), nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
    bool ok = service != nullptr;
    // The test depends on this: CreateServiceA stores the image path exactly as given, so every
    // form of path in LeftoverOfOursIsReplaced reaches the kit unchanged.
    if (service && start) ok = ::StartServiceA(service, 0, nullptr) != FALSE;
    if (service) ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    return ok;
}

// Whatever either kit's names hold on the machine goes, whoever put it there.
inline void Sweep() {
    // RemoveDriverService is called only for a service that exists. A DeleteFileA call on a
    // missing file simply fails, and that result is ignored.
    for (const KitNames* names : {&kNtPortNames, &kMemAccNames}) {
        if (QueryService(names->service).exists) RemoveDriverService(names->service);
        ::DeleteFileA(LibraryPath(*names).c_str());
        ::DeleteFileA(DriverPath(*names).c_str());
    }
}

}  // namespace kittest

// Fixture for tests that install kits. It runs against the simulated machine of SimMachineTest,
// with the kit files from beside the program as the stored set.
class KitTest : public SimMachineTest {
protected:
    void SetUp() override {
        // UseStandInKits must succeed first, because the pointer saved next is the set that
        // TearDown puts back.
        ASSERT_TRUE(UseStandInKits()) << "stand-in kit files missing beside the test program";
        standIns_ = StoredKitFilesInForce();
        // The install state is reset before sweeping, so no Installed or Failed state from an
        // earlier test affects this one.
        ResetKitInstallState();
        kittest::Sweep();
    }
    void TearDown() override {
        // The base teardown runs first, then everything under the kits' names is removed, and
        // finally the stored set is restored for tests that called SetStoredKitFiles(nullptr).
        SimMachineTest::TearDown();
        kittest::Sweep();
        ResetKitInstallState();
        SetStoredKitFiles(standIns_);
    }

    // The stored set that was in force after SetUp, kept so that TearDown can restore it.
    const StoredKitFiles* standIns_ = nullptr;
};

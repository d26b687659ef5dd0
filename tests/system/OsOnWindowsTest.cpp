// OS on the Windows that runs the tests (wine): the real calls, checked for consistency rather
// than for particular values.
#include "system/Os.h"
#include "system/OsVersionRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads this executable's path; only the length that was copied goes into the string, so it
// carries no trailing zeros.
std::string OwnPath() {
    char path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// GetRealVersionInfo returns 1 only when it finds every field, and its numbers must equal what
// GetVersionExA reports.
TEST(OsOnWindows, ProbeFindsWhatGetVersionExReports) {
    OSVERSIONINFOEXA reported{};
    reported.dwOSVersionInfoSize = sizeof reported;
    ASSERT_TRUE(::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&reported)));
    OSVERSIONINFOEXA probed;
    EXPECT_EQ(GetRealVersionInfo(&probed), 1) << "every field, the suite mask included";
    ExpectSameVersionNumbers(probed, reported);
}

TEST(OsOnWindows, NameAndCodeAgree) {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v)));
    OS os;
    EXPECT_TRUE(os.IsNT());
    std::string fullText, text, architecture;
    OsCode code = -1;
    os.GetOSName(fullText, text, architecture, code);

    // The name and code each version that wine can pretend to be must give.
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    const std::string version =
        std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion);
    struct Known {
        std::string version;
        bool workstation;
        std::string name;
        OsCode code;
    };
    const Known known[] = {
        {"6.0", true, "Windows Vista", oscode::Vista},
        {"6.0", false, "Windows Server 2008", oscode::Server2008},
        {"6.1", true, "Windows 7", oscode::Windows7},
        {"6.1", false, "Windows Server 2008 R2", oscode::Server2008R2},
        {"6.2", true, "Windows 8", oscode::Windows8},
        {"6.2", false, "Windows Server 2012", oscode::Server2012},
        {"6.3", true, "Windows 8.1", oscode::Windows81},
        {"6.3", false, "Windows Server 2012 R2", oscode::Server2012R2},
        {"10.0", true, "Windows 10.0", oscode::LaterWindows},
        {"10.0", false, "Windows 10.0", oscode::LaterWindows},
    };
    const Known* expected = nullptr;
    // The last matching entry wins. A version with no entry skips the test instead of failing it.
    for (const Known& k : known)
        if (k.version == version && k.workstation == workstation) expected = &k;
    if (expected == nullptr) GTEST_SKIP() << "no expectation for Windows " << version;

    EXPECT_EQ(code, expected->code) << text;
    // rfind at position 0 checks that the text starts with the name and a space, such as "Windows
    // 7 " before any edition words.
    EXPECT_EQ(text.rfind(expected->name + " ", 0), 0u) << text;
    // The version part looks like " [6.1 Build 7601]", built from the reported numbers.
    EXPECT_NE(text.find(" [" + version + " Build " + std::to_string(v.dwBuildNumber) + "]"),
              std::string::npos)
        << text;
    EXPECT_EQ(architecture, "x64") << "a 64-bit program runs on 64-bit Windows";
    EXPECT_TRUE(os.Is64BitOS());
    EXPECT_FALSE(os.IsIA64OS());
    // The full text is the text followed by the architecture in parentheses.
    EXPECT_EQ(fullText, text + " (x64)");
}

TEST(OsOnWindows, FileVersionOfAFileWithAndWithoutVersionData) {
    OS os;
    std::string versionText;
    EXPECT_EQ(os.GetFileVersion(OwnPath().c_str(), &versionText), 250);
    EXPECT_EQ(versionText, "2.5.0.17") << "found through the file's own translation";
    EXPECT_EQ(os.GetFileVersion(OwnPath().c_str(), nullptr), 250);

    // A file without version data and a path that does not exist both give 0, and the stale text
    // is emptied.
    for (const char* file : {QB_SOURCE_DIR "/tests/CMakeLists.txt", "Z:\\no\\such\\file.exe"}) {
        versionText = "stale";
        EXPECT_EQ(os.GetFileVersion(file, &versionText), 0) << file;
        EXPECT_EQ(versionText, "") << file;
    }
}

// The application manifest, which the system tests carry, as Windows has read it.
TEST(OsOnWindows, ManifestDeclaresWindows7To11AdministratorAndCommonControls6) {
    // Aligned for the compatibility structure that QueryActCtxW writes there; size receives the
    // number of bytes written.
    alignas(8) unsigned char compatibility[512] = {};
    SIZE_T size = 0;
    ASSERT_TRUE(::QueryActCtxW(0, nullptr, nullptr, CompatibilityInformationInActivationContext,
                               compatibility, sizeof compatibility, &size));
    // Each id is searched for as raw bytes inside the returned data, so the check does not depend
    // on where the entries sit.
    const std::string listed(reinterpret_cast<const char*>(compatibility), size);
    const GUID windows7 = {
        0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}};
    const GUID windows8 = {
        0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}};
    const GUID windows81 = {
        0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}};
    const GUID windows10 = {
        0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    for (const GUID& id : {windows7, windows8, windows81, windows10})
        EXPECT_NE(listed.find(std::string(reinterpret_cast<const char*>(&id), sizeof id)),
                  std::string::npos)
            << std::hex << id.Data1;

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
    ASSERT_TRUE(::QueryActCtxW(0, nullptr, nullptr, RunlevelInformationInActivationContext,
                               &runLevel, sizeof runLevel, &size));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);

    ACTCTX_SECTION_KEYED_DATA redirection{};
    redirection.cbSize = sizeof redirection;
    // The DLL redirection section holds an entry for comctl32.dll only when the manifest brings in
    // the common controls assembly.
    EXPECT_TRUE(::FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                           L"comctl32.dll", &redirection))
        << "comctl32.dll comes from the common controls 6 assembly";
}

}  // namespace

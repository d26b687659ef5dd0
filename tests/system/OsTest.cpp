/*
 * Tests the OS class and the version probe against FakeWindows, a scripted system whose answers
 * all come from the global g_windows record through the OsApi table kFakeApi. Each test resets
 * that record, describes a version with Describe and adjusts fields. It then builds OS(kFakeApi)
 * and checks the name, code, architecture, file version or restart requests that come back.
 * FakeVerifyVersionInfo lets the probe recover the version one field at a time. refusedFields
 * makes those comparisons fail, so tests reach the fallbacks to GetVersionExA, the registry and
 * GetProductInfo. The fakes also record what they were asked, so tests can check how the code
 * asked as well as what it concluded.
 */
#include "system/Os.h"
#include "system/OsVersionRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The Windows that a test describes: what every call in the OS table answers.
struct FakeWindows {
    // Copied into GetVersionExA replies, and the system side of every VerifyVersionInfoA
    // comparison.
    OSVERSIONINFOEXA version{};  // the running system, as GetVersionExA reports it
    // A mask of VER_* type bits. A request whose type mask overlaps it fails as a whole before any
    // comparison is made.
    DWORD refusedFields = 0;     // VerifyVersionInfoA fails with ERROR_BAD_ARGUMENTS for these
    int serverR2 = 0;
    int mediaCenter = 0;
    int tabletPc = 0;
    bool hasProductInfo = true;
    DWORD productInfo = 0;
    // Holds the last call's four numbers followed by the type value that the caller passed in.
    std::vector<DWORD> productInfoArguments;
    // When false, the export lookup returns null for GetNativeSystemInfo.
    bool hasNativeSystemInfo = true;
    WORD architecture = PROCESSOR_ARCHITECTURE_AMD64;
    std::string windowsFolder = "C:\\WINDOWS";
    // Keyed by exact path; a path that is not listed has empty version text.
    std::map<std::string, std::string> fileVersions;
    const char* productOptions = nullptr;  // the registry's ProductType; null when absent
    // Set as the last error after a well-formed shutdown-privilege request that returns TRUE.
    // ERROR_NOT_ALL_ASSIGNED there means the privilege was not granted.
    DWORD adjustError = ERROR_SUCCESS;
    int adjustCalls = 0;
    BOOL exitResult = TRUE;
    // Flags and reason of each ExitWindowsEx call, in order.
    std::vector<std::pair<UINT, DWORD>> exitRequests;
};
FakeWindows g_windows;

// Clears the whole version first, so the service-pack numbers and any field not passed are zero.
// The copy is bounded one byte short of the buffer, and the cleared last byte keeps the text
// terminated.
void Describe(DWORD platform, DWORD major, DWORD minor, DWORD build,
              BYTE productType = VER_NT_WORKSTATION, const char* servicePack = "", WORD suite = 0) {
    OSVERSIONINFOEXA& v = g_windows.version;
    v = {};
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    v.wProductType = productType;
    v.wSuiteMask = suite;
    std::strncpy(v.szCSDVersion, servicePack, sizeof v.szCSDVersion - 1);
}

// Accepts only the two structure sizes and copies just that many bytes, so a caller with the plain
// structure gets none of the extended fields.
BOOL WINAPI FakeGetVersionEx(OSVERSIONINFOA* info) {
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(info, &g_windows.version, size);
    info->dwOSVersionInfoSize = size;
    return TRUE;
}

// Maps one VER_* type bit to its field. Any other bit, VER_PRODUCT_TYPE included, reads
// wProductType.
uint64_t FieldOf(const OSVERSIONINFOEXA& v, DWORD type) {
    switch (type) {
        case VER_MINORVERSION:
            return v.dwMinorVersion;
        case VER_MAJORVERSION:
            return v.dwMajorVersion;
        case VER_BUILDNUMBER:
            return v.dwBuildNumber;
        case VER_PLATFORMID:
            return v.dwPlatformId;
        case VER_SERVICEPACKMINOR:
            return v.wServicePackMinor;
        case VER_SERVICEPACKMAJOR:
            return v.wServicePackMajor;
        case VER_SUITENAME:
            return v.wSuiteMask;
        default:
            return v.wProductType;
    }
}

// Compares as Windows does, one field at a time, and refuses what Windows refuses: the suite
// mask only takes VER_AND or VER_OR, the other fields only the ordering conditions.
BOOL WINAPI FakeVerifyVersionInfo(OSVERSIONINFOEXA* info, DWORD typeMask, DWORDLONG conditions) {
    // One refused field fails the whole call.
    if (typeMask & g_windows.refusedFields) {
        ::SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }
    // Walks type bits 0 to 7. Each type's condition sits in three bits at 3 * bit, so
    // VER_MAJORVERSION, which is 0x2 (bit 1), reads its condition from bits 3 to 5.
    for (int bit = 0; bit < 8; ++bit) {
        const DWORD type = 1u << bit;
        if (!(typeMask & type)) continue;
        const unsigned condition = (conditions >> (3 * bit)) & 7;
        const uint64_t system = FieldOf(g_windows.version, type);
        const uint64_t asked = FieldOf(*info, type);
        bool holds = false;
        const bool suite = type == VER_SUITENAME;
        // VER_AND needs every asked bit and VER_OR needs any one of them, or an empty ask. With a
        // system mask of 0x0110, asking 0x0100 holds under VER_AND but asking 0x0101 does not.
        if (suite && condition == VER_AND)
            holds = (system & asked) == asked;
        else if (suite && condition == VER_OR)
            holds = (system & asked) != 0 || asked == 0;
        else if (!suite && condition == VER_EQUAL)
            holds = system == asked;
        else if (!suite && condition == VER_GREATER)
            holds = system > asked;
        else if (!suite && condition == VER_GREATER_EQUAL)
            holds = system >= asked;
        else if (!suite && condition == VER_LESS)
            holds = system < asked;
        else if (!suite && condition == VER_LESS_EQUAL)
            holds = system <= asked;
        else {
            ::SetLastError(ERROR_BAD_ARGUMENTS);
            return FALSE;
        }
        if (!holds) {
            ::SetLastError(ERROR_OLD_WIN_VERSION);
            return FALSE;
        }
    }
    return TRUE;
}

// Every other metric reads 0.
int WINAPI FakeGetSystemMetrics(int index) {
    switch (index) {
        case SM_SERVERR2:
            return g_windows.serverR2;
        case SM_MEDIACENTER:
            return g_windows.mediaCenter;
        case SM_TABLETPC:
            return g_windows.tabletPc;
        default:
            return 0;
    }
}

// Follows the real contract. A buffer that is too small gets nothing and the return is the size
// needed with the terminator, so "C:\WINDOWS" in a 10-character buffer returns 11. Otherwise the
// return is the length without the terminator.
UINT WINAPI FakeGetWindowsDirectory(wchar_t* buffer, UINT size) {
    const std::wstring folder(g_windows.windowsFolder.begin(), g_windows.windowsFolder.end());
    if (folder.size() >= size) return static_cast<UINT>(folder.size() + 1);
    std::wcscpy(buffer, folder.c_str());
    return static_cast<UINT>(folder.size());
}

LONG WINAPI FakeRegGetValue(HKEY key, const char* subKey, const char* name, DWORD flags,
                            DWORD* type, void* data, DWORD* size) {
    // Only the ProductType value under ProductOptions exists. Any other key, path or name, or a
    // null productOptions, gives ERROR_FILE_NOT_FOUND.
    if (key != HKEY_LOCAL_MACHINE ||
        std::strcmp(subKey, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions") != 0 ||
        std::strcmp(name, "ProductType") != 0 || g_windows.productOptions == nullptr)
        return ERROR_FILE_NOT_FOUND;
    const DWORD needed = static_cast<DWORD>(std::strlen(g_windows.productOptions) + 1);
    // The caller must ask for a string type and supply room for the text and its terminator;
    // "WinNT" needs 6 bytes.
    if (!(flags & RRF_RT_REG_SZ) || *size < needed) return ERROR_MORE_DATA;
    std::memcpy(data, g_windows.productOptions, needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// Records the type value the caller passed in before overwriting it, so a test can check that it
// started at 0.
BOOL WINAPI FakeGetProductInfo(DWORD major, DWORD minor, DWORD spMajor, DWORD spMinor,
                               DWORD* type) {
    g_windows.productInfoArguments = {major, minor, spMajor, spMinor, *type};
    *type = g_windows.productInfo;
    return TRUE;
}

// Writes only the architecture; the caller's other fields stay as they were.
void WINAPI FakeGetNativeSystemInfo(SYSTEM_INFO* info) {
    info->wProcessorArchitecture = g_windows.architecture;
}

// Casting through a plain function pointer type lets the typed fakes be returned from a lookup
// that yields FARPROC.
template <typename Function>
FARPROC AsExport(Function function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Null for any other name, and for these two when the record marks them absent, so the code under
// test takes its path for a missing export.
FARPROC FakeFindKernel32Export(const char* name) {
    if (std::strcmp(name, "GetProductInfo") == 0 && g_windows.hasProductInfo)
        return AsExport(&FakeGetProductInfo);
    if (std::strcmp(name, "GetNativeSystemInfo") == 0 && g_windows.hasNativeSystemInfo)
        return AsExport(&FakeGetNativeSystemInfo);
    return nullptr;
}

std::string FakeFileVersionText(const char* fileName) {
    const auto found = g_windows.fileVersions.find(fileName);
    return found == g_windows.fileVersions.end() ? "" : found->second;
}

// Returns TRUE only for a request that enables exactly the shutdown privilege, and then sets
// adjustError as the last error. Any other request fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI FakeAdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* privileges,
                                      DWORD, TOKEN_PRIVILEGES*, DWORD*) {
    ++g_windows.adjustCalls;
    LUID shutdown{};
    ::LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &shutdown);
    const bool asksShutdown = !disableAll && privileges->PrivilegeCount == 1 &&
                              privileges->Privileges[0].Luid.LowPart == shutdown.LowPart &&
                              privileges->Privileges[0].Luid.HighPart == shutdown.HighPart &&
                              privileges->Privileges[0].Attributes == SE_PRIVILEGE_ENABLED;
    ::SetLastError(asksShutdown ? g_windows.adjustError : ERROR_INVALID_PARAMETER);
    return asksShutdown;
}

BOOL WINAPI FakeExitWindowsEx(UINT flags, DWORD reason) {
    g_windows.exitRequests.emplace_back(flags, reason);
    return g_windows.exitResult;
}

// The table given to OS and GetRealVersionInfo. A test needing one changed call copies it and
// replaces that member, as the XP service-pack test does.
const OsApi kFakeApi = {
    .GetVersionExA = &FakeGetVersionEx,
    .VerifyVersionInfoA = &FakeVerifyVersionInfo,
    .GetSystemMetrics = &FakeGetSystemMetrics,
    .GetWindowsDirectoryW = &FakeGetWindowsDirectory,
    .RegGetValueA = &FakeRegGetValue,
    .FindKernel32Export = &FakeFindKernel32Export,
    .FileVersionText = &FakeFileVersionText,
    .AdjustTokenPrivileges = &FakeAdjustTokenPrivileges,
    .ExitWindowsEx = &FakeExitWindowsEx,
};

class OsTest : public ::testing::Test {
protected:
    void SetUp() override { g_windows = {}; }

    // Each output starts with sentinel text, so a test can tell fields GetOSName left alone from
    // fields it wrote.
    struct Name {
        std::string fullText = "untouched full text";
        std::string text = "untouched text";
        std::string architecture = "untouched architecture";
        OsCode code = -1;
    };
    // Builds a fresh OS on each call, so it reads g_windows as it stands at that moment.
    static Name NameOf() {
        Name name;
        OS(kFakeApi).GetOSName(name.fullText, name.text, name.architecture, name.code);
        return name;
    }
};

TEST_F(OsTest, NameAndCodeFollowVersionProductTypeAndMetrics) {
    constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
    constexpr DWORD kNt = VER_PLATFORM_WIN32_NT;
    constexpr BYTE kServer = VER_NT_SERVER;
    constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
    struct Case {
        DWORD platform, major, minor, build;
        const char* text;  // 9x: the full text
        OsCode code;
        BYTE productType = kWorkstation;
        const char* servicePack = "";  // as GetVersionExA reports it
        WORD suite = 0;
        int serverR2 = 0;
        WORD architecture = PROCESSOR_ARCHITECTURE_AMD64;
    };
    // For 9x only the low word of the build is shown. 0x04000457 has low word 0x0457, which is
    // 1111, and 0x040A08AE has low word 0x08AE, which is 2222.
    const Case cases[] = {
        // Windows 9x: the build is the low word of the build number.
        {k9x, 4, 0, 0x04000457, "Windows 95 OSR2 [4.0 Build 1111]", 0},
        {k9x, 4, 0, 1112, "Windows 95 [4.0 Build 1112]", 0},
        {k9x, 4, 0, 1212, "Windows 95 OSR2.1 [4.0 Build 1212]", 0},
        {k9x, 4, 0, 1214, "Windows 95 OSR2.5 [4.0 Build 1214]", 0},
        {k9x, 4, 10, 1998, "Windows 98 [4.10 Build 1998]", 1},
        {k9x, 4, 10, 2000, "Windows 98 SP1 [4.10 Build 2000]", 1},
        {k9x, 4, 10, 0x040A08AE, "Windows 98 SE [4.10 Build 2222]", 1},
        {k9x, 4, 90, 3000, "Windows Me [4.90 Build 3000]", 2},
        {k9x, 4, 20, 100, "Windows 9x [4.20 Build 100]", 1},
        // Windows NT.
        {kNt, 3, 51, 1057, "Windows NT3.51  [3.51 Build 1057]", 3},
        {kNt, 4, 0, 1381, "Windows NT4  [4.0 Build 1381]", 3},
        {kNt, 5, 0, 2195, "Windows 2000 Professional [5.0 Build 2195]", 4},
        {kNt, 5, 1, 2600, "Windows XP Professional [5.1 Build 2600]", 5},
        {kNt, 5, 1, 2600, "Windows XP Professional SP1 [5.1 Build 2600]", 5, kWorkstation,
         "Service Pack 1"},
        {kNt, 5, 1, 2600, "Windows XP Professional SP2, v.3311 [5.1 Build 2600]", 6, kWorkstation,
         "Service Pack 2, v.3311"},
        {kNt, 5, 1, 2600, "Windows XP Professional SP3 [5.1 Build 2600]", 7, kWorkstation,
         "Service Pack 3"},
        {kNt, 5, 2, 3790, "Windows Server 2003 R2 Professional [5.2 Build 3790]", 8, kWorkstation,
         "", 0, 1},
        {kNt, 5, 2, 3790, "Windows Storage Server 2003  [5.2 Build 3790]", 8, kServer, "",
         VER_SUITE_STORAGE_SERVER},
        {kNt, 5, 2, 3790, "Windows XP Professional [5.2 Build 3790]", 5},
        {kNt, 5, 2, 3790, "Windows XP Professional SP2 [5.2 Build 3790]", 6, kWorkstation,
         "Service Pack 2"},
        {kNt, 5, 2, 3790, "Windows Server 2003 Professional [5.2 Build 3790]", 8, kWorkstation, "",
         0, 0, PROCESSOR_ARCHITECTURE_INTEL},
        {kNt, 5, 2, 3790, "Windows Server 2003  [5.2 Build 3790]", 8, kServer},
        {kNt, 5, 3, 1, "Windows NT 5.3 Professional [5.3 Build 1]", 3},
        {kNt, 6, 0, 6002, "Windows Vista  [6.0 Build 6002]", 9},
        {kNt, 6, 0, 6002, "Windows Server 2008  [6.0 Build 6002]", 10, kServer},
        {kNt, 6, 1, 7601, "Windows 7  [6.1 Build 7601]", 12},
        {kNt, 6, 1, 7601, "Windows Server 2008 R2  [6.1 Build 7601]", 11, kServer},
        {kNt, 6, 2, 9200, "Windows 8  [6.2 Build 9200]", 15},
        {kNt, 6, 2, 9200, "Windows Server 2012  [6.2 Build 9200]", 13, kServer},
        {kNt, 6, 3, 9600, "Windows 8.1  [6.3 Build 9600]", 16},
        {kNt, 6, 3, 9600, "Windows Server 2012 R2  [6.3 Build 9600]", 14, kServer},
        {kNt, 6, 4, 9841, "Windows 6.4  [6.4 Build 9841]", 99},
        {kNt, 10, 0, 19045, "Windows 10.0  [10.0 Build 19045]", 99},
        {kNt, 10, 0, 22631, "Windows 10.0  [10.0 Build 22631]", 99, kServer},
    };
    for (const Case& c : cases) {
        // Each case starts from a cleared record before Describe and the case's own settings are
        // applied.
        g_windows = {};
        Describe(c.platform, c.major, c.minor, c.build, c.productType, c.servicePack, c.suite);
        g_windows.serverR2 = c.serverR2;
        g_windows.architecture = c.architecture;
        const Name name = NameOf();
        SCOPED_TRACE(c.text);
        EXPECT_EQ(name.code, c.code);
        // On 9x only the full text and the code are written; text and architecture keep their
        // sentinels.
        if (c.platform == k9x) {
            EXPECT_EQ(name.fullText, c.text);
            EXPECT_EQ(name.text, "untouched text");
            EXPECT_EQ(name.architecture, "untouched architecture");
        } else {
            EXPECT_EQ(name.text, c.text);
        }
    }
}

// The suffix follows GetNativeSystemInfo. Without that export the suffix is x86 and both 64-bit
// checks are false, even though the record says AMD64.
TEST_F(OsTest, FullTextAddsTheArchitecture) {
    struct Case {
        WORD architecture;
        bool hasNativeSystemInfo;
        const char* fullText;
    };
    for (const Case c :
         {Case{PROCESSOR_ARCHITECTURE_AMD64, true, "Windows 7  [6.1 Build 7601] (x64)"},
          Case{PROCESSOR_ARCHITECTURE_IA64, true, "Windows 7  [6.1 Build 7601] (IA64)"},
          Case{PROCESSOR_ARCHITECTURE_INTEL, true, "Windows 7  [6.1 Build 7601] (x86)"},
          Case{PROCESSOR_ARCHITECTURE_AMD64, false, "Windows 7  [6.1 Build 7601] (x86)"}}) {
        g_windows = {};
        Describe(VER_PLATFORM_WIN32_NT, 6, 1, 7601);
        g_windows.architecture = c.architecture;
        g_windows.hasNativeSystemInfo = c.hasNativeSystemInfo;
        const Name name = NameOf();
        EXPECT_EQ(name.fullText, c.fullText);
        OS os(kFakeApi);
        EXPECT_EQ(os.Is64BitOS(),
                  c.hasNativeSystemInfo && c.architecture == PROCESSOR_ARCHITECTURE_AMD64);
        EXPECT_EQ(os.IsIA64OS(),
                  c.hasNativeSystemInfo && c.architecture == PROCESSOR_ARCHITECTURE_IA64);
    }
    g_windows = {};
    Describe(VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION, "Service Pack 3");
    g_windows.architecture = PROCESSOR_ARCHITECTURE_INTEL;
    EXPECT_EQ(NameOf().fullText, "Windows XP Professional SP3 [5.1 Build 2600] (x86)");
}

TEST_F(OsTest, UnknownPlatformWritesNothing) {
    Describe(VER_PLATFORM_WIN32s, 3, 10, 100);
    const Name name = NameOf();
    EXPECT_EQ(name.fullText, "untouched full text");
    EXPECT_EQ(name.text, "untouched text");
    EXPECT_EQ(name.architecture, "untouched architecture");
    EXPECT_EQ(name.code, -1);
}

// From Vista on, GetProductInfo's type adds the edition words. PRODUCT_PROFESSIONAL and a missing
// export add none, which leaves the double space before the bracket.
TEST_F(OsTest, ProductInfoGivesTheEditionFromVistaOn) {
    struct Case {
        bool hasProductInfo;
        DWORD type;
        const char* text;
    };
    for (const Case c :
         {Case{true, 1, "Windows Vista Ultimate Edition [6.0 Build 6002]"},
          Case{true, 15,
               "Windows Vista Datacenter Enterprise Edition for "
               "Itanium-based Systems [6.0 Build 6002]"},
          Case{true, 28, "Windows Vista Ultimate Edition N [6.0 Build 6002]"},
          Case{true, PRODUCT_UNLICENSED, "Windows Vista Unlicensed [6.0 Build 6002]"},
          Case{true, PRODUCT_PROFESSIONAL, "Windows Vista  [6.0 Build 6002]"},
          Case{false, 1, "Windows Vista  [6.0 Build 6002]"}}) {
        g_windows = {};
        Describe(VER_PLATFORM_WIN32_NT, 6, 0, 6002);
        g_windows.hasProductInfo = c.hasProductInfo;
        g_windows.productInfo = c.type;
        EXPECT_EQ(NameOf().text, c.text);
    }
    g_windows = {};
    // On 10.0 the call receives 10 and 0 for the version, 0 and 0 for the service pack, and an
    // incoming type of 0.
    Describe(VER_PLATFORM_WIN32_NT, 10, 0, 22631);
    NameOf();
    EXPECT_EQ(g_windows.productInfoArguments, (std::vector<DWORD>{10, 0, 0, 0, 0}))
        << "asked with the version, no service pack and a type that starts at 0";
}

TEST_F(OsTest, SuiteMaskAndProductTypeGiveTheEditionBeforeVista) {
    // The suite mask is only found by comparing it with VER_AND: Windows refuses VER_EQUAL.
    struct Case {
        DWORD minor;
        BYTE type;
        WORD suite;
        const char* text;
    };
    for (const Case c :
         {Case{0, VER_NT_WORKSTATION, 0, "Windows 2000 Professional [5.0 Build 3790]"},
          Case{0, VER_NT_SERVER, VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE,
               "Windows 2000 DataCenter Server [5.0 Build 3790]"},
          Case{0, VER_NT_SERVER, VER_SUITE_ENTERPRISE,
               "Windows 2000 Advanced Server [5.0 Build 3790]"},
          Case{0, VER_NT_SERVER, VER_SUITE_TERMINAL, "Windows 2000 Server [5.0 Build 3790]"},
          Case{0, VER_NT_DOMAIN_CONTROLLER, VER_SUITE_ENTERPRISE, "Windows 2000  [5.0 Build 3790]"},
          Case{1, VER_NT_WORKSTATION, VER_SUITE_PERSONAL | VER_SUITE_SINGLEUSERTS,
               "Windows XP Home Edition [5.1 Build 3790]"},
          Case{2, VER_NT_SERVER, VER_SUITE_DATACENTER | VER_SUITE_ENTERPRISE,
               "Windows Server 2003 Datacenter Edition [5.2 Build 3790]"},
          Case{2, VER_NT_SERVER, VER_SUITE_ENTERPRISE,
               "Windows Server 2003 Enterprise Edition [5.2 Build 3790]"},
          Case{2, VER_NT_SERVER, VER_SUITE_BLADE,
               "Windows Server 2003 Web Edition [5.2 Build 3790]"},
          Case{2, VER_NT_SERVER, 0, "Windows Server 2003  [5.2 Build 3790]"}}) {
        g_windows = {};
        // Every case uses build 3790. The edition words follow the minor version, the product type
        // and the suite, so a 5.0 domain controller with VER_SUITE_ENTERPRISE gets none.
        Describe(VER_PLATFORM_WIN32_NT, 5, c.minor, 3790, c.type, "", c.suite);
        EXPECT_EQ(NameOf().text, c.text);
    }
}

// With suite comparisons refused, the edition comes from the registry's ProductType. WinNT,
// LANMANNT and ServerNt each give their words. An unknown or missing value gives none, and the
// service pack still appears.
TEST_F(OsTest, WithoutTheProbeTheRegistryGivesTheEdition) {
    struct Case {
        const char* productType;
        const char* text;
    };
    for (const Case c : {Case{"WinNT", "Windows 2000 Workstation SP4 [5.0 Build 2195]"},
                         Case{"LANMANNT", "Windows 2000 Server SP4 [5.0 Build 2195]"},
                         Case{"ServerNt", "Windows 2000 Advanced Server SP4 [5.0 Build 2195]"},
                         Case{"Other", "Windows 2000  SP4 [5.0 Build 2195]"},
                         Case{nullptr, "Windows 2000  SP4 [5.0 Build 2195]"}}) {
        g_windows = {};
        Describe(VER_PLATFORM_WIN32_NT, 5, 0, 2195, VER_NT_WORKSTATION, "Service Pack 4");
        g_windows.refusedFields = VER_SUITENAME;
        g_windows.productOptions = c.productType;
        EXPECT_EQ(NameOf().text, c.text);
    }
}

// Refusing suite comparisons fails the probe, so the reported version fills the rest. The edition
// still comes from product info 1, and SP2 comes from the reported service-pack text.
TEST_F(OsTest, AFailedProbeFallsBackToGetVersionEx) {
    Describe(VER_PLATFORM_WIN32_NT, 6, 0, 6002, VER_NT_SERVER, "Service Pack 2");
    g_windows.productInfo = 1;
    g_windows.refusedFields = VER_SUITENAME;
    const Name name = NameOf();
    EXPECT_EQ(name.code, oscode::Server2008) << "the product type still comes from the probe";
    EXPECT_EQ(name.fullText, "Windows Server 2008 Ultimate Edition SP2 [6.0 Build 6002] (x64)");
}

// The Media Center year follows the version of ehshell.exe under the Windows folder, looked up
// here as D:\WINXP\ehome\ehshell.exe. Per the cases, build parts 1106 and 12 give 2002, 2180 gives
// 2004 and 2700 gives 2005. A 6.0 shell, or no shell file, gives Professional. The tablet flag
// alone gives Tablet PC.
TEST_F(OsTest, MediaCenterYearComesFromItsShellVersion) {
    struct Case {
        int mediaCenter, tabletPc;
        const char* shellVersion;
        const char* edition;
    };
    for (const Case c :
         {Case{1, 0, "5.1.2600.1106", "Media Center 2002"},
          Case{1, 0, "5.1.2600.12", "Media Center 2002"},
          Case{1, 0, "5.1.2600.2180 (xpsp_sp2_rtm.040803-2158)", "Media Center 2004"},
          Case{1, 0, "5.1.2600.2700", "Media Center 2005"},
          Case{1, 0, "6.0.6000.16386", "Professional"}, Case{1, 1, nullptr, "Professional"},
          Case{0, 1, "5.1.2600.2180", "Tablet PC"}}) {
        g_windows = {};
        Describe(VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION, "Service Pack 2");
        g_windows.windowsFolder = "D:\\WINXP";
        g_windows.mediaCenter = c.mediaCenter;
        g_windows.tabletPc = c.tabletPc;
        if (c.shellVersion)
            g_windows.fileVersions["D:\\WINXP\\ehome\\ehshell.exe"] = c.shellVersion;
        EXPECT_EQ(NameOf().text, std::string("Windows XP ") + c.edition + " SP2 [5.1 Build 2600]")
            << c.shellVersion;
    }
}

TEST_F(OsTest, XpServicePackComesFromASecondVersionCall) {
    // The probe finds every number but no service-pack text; GetVersionExA supplies it and
    // refills the version and build.
    Describe(VER_PLATFORM_WIN32_NT, 5, 1, 2600, VER_NT_WORKSTATION, "Service Pack 3");
    static int calls;
    calls = 0;
    OsApi api = kFakeApi;
    // A lambda without captures converts to the function pointer the table needs. From the second
    // call on, the build reads 2601, so a text ending in Build 2601 shows the second reply's build
    // was used.
    api.GetVersionExA = [](OSVERSIONINFOA* info) -> BOOL {
        ++calls;
        const BOOL answered = FakeGetVersionEx(info);
        if (calls > 1) info->dwBuildNumber = 2601;
        return answered;
    };
    std::string fullText, text, architecture;
    OsCode code = -1;
    OS(api).GetOSName(fullText, text, architecture, code);
    EXPECT_EQ(text, "Windows XP Professional SP3 [5.1 Build 2601]");
    EXPECT_EQ(code, oscode::WindowsXpSp3);
}

TEST_F(OsTest, ProbeRecoversEveryField) {
    struct Case {
        DWORD platform, major, minor, build;
        WORD spMajor, spMinor, suite;
        BYTE type;
    };
    for (const Case c :
         {Case{2, 10, 0, 22631, 0, 0, 0x0100, 1}, Case{2, 5, 1, 2600, 3, 0, 0x0300, 1},
          Case{1, 4, 10, 0x040A08AE, 0, 0, 0, 0}, Case{0, 0, 0, 0, 0, 0, 0, 0},
          Case{0xFFFFFFFF, 0x80000000, 16, 0xFFFFFFFE, 0xFFFF, 0x8000, 0xFFFF, 0xFF}}) {
        g_windows = {};
        Describe(c.platform, c.major, c.minor, c.build, c.type, "Service Pack 9", c.suite);
        g_windows.version.wServicePackMajor = c.spMajor;
        g_windows.version.wServicePackMinor = c.spMinor;
        OSVERSIONINFOEXA found;
        // Filling with 0xCC makes any field the probe leaves unset show up as a mismatch.
        std::memset(&found, 0xCC, sizeof found);
        ASSERT_EQ(GetRealVersionInfo(&found, kFakeApi), 1) << c.build;
        EXPECT_EQ(found.dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXA));
        ExpectSameVersionNumbers(found, g_windows.version);
        EXPECT_STREQ(found.szCSDVersion, "") << "the probe finds no service-pack text";
    }
}

TEST_F(OsTest, AFieldOutOfRangeFailsTheProbeAndReadsZero) {
    // Minor version 17 is beyond the search, so the probe returns 0 while the other fields are
    // still found.
    Describe(VER_PLATFORM_WIN32_NT, 6, 17, 7601, VER_NT_SERVER);
    OSVERSIONINFOEXA found;
    EXPECT_EQ(GetRealVersionInfo(&found, kFakeApi), 0);
    EXPECT_EQ(found.dwMinorVersion, 0u) << "minor versions are searched up to 16";
    EXPECT_EQ(found.dwMajorVersion, 6u) << "the other probes still run";
    EXPECT_EQ(found.dwBuildNumber, 7601u);
    EXPECT_EQ(found.wProductType, VER_NT_SERVER);

    g_windows.refusedFields = VER_SUITENAME;
    // A refused suite comparison makes ProbeSuiteMask return 0 and leaves the mask at 0.
    EXPECT_EQ(ProbeSuiteMask(&found, kFakeApi), 0) << "a failed comparison is not a missing suite";
    EXPECT_EQ(found.wSuiteMask, 0);
}

TEST_F(OsTest, FileVersionIsItsLeadingNumberTimesHundred) {
    struct Case {
        const char* text;
        int result;
    };
    for (const Case c :
         {Case{"10.0.22621.1", 1000}, Case{"2.5.0.17", 250}, Case{"  7", 700}, Case{"", 0},
          Case{"v1.2", 0}, Case{"-1.5", -150}, Case{"99999999999999", INT_MAX}}) {
        g_windows.fileVersions["C:\\x.exe"] = c.text;
        std::string text = "stale";
        EXPECT_EQ(OS(kFakeApi).GetFileVersion("C:\\x.exe", &text), c.result) << c.text;
        EXPECT_EQ(text, c.text);
    }
}

// On NT, Reboot makes one privilege request and then one ExitWindowsEx call with EWX_REBOOT |
// EWX_FORCE and reason 0. ShutdownWindows adds EWX_FORCE to the flag it is given, and a refused
// exit returns false after a single attempt.
TEST_F(OsTest, RebootAsksForTheShutdownPrivilegeThenForcesTheRestart) {
    Describe(VER_PLATFORM_WIN32_NT, 6, 1, 7601);
    OS os(kFakeApi);
    EXPECT_TRUE(os.Reboot());
    EXPECT_EQ(g_windows.adjustCalls, 1);
    ASSERT_EQ(g_windows.exitRequests.size(), 1u);
    EXPECT_EQ(g_windows.exitRequests[0], std::make_pair(UINT{EWX_REBOOT | EWX_FORCE}, DWORD{0}));

    g_windows.exitRequests.clear();
    EXPECT_TRUE(os.ShutdownWindows(EWX_POWEROFF));
    ASSERT_EQ(g_windows.exitRequests.size(), 1u);
    EXPECT_EQ(g_windows.exitRequests[0].first, UINT{EWX_POWEROFF | EWX_FORCE});

    g_windows.exitRequests.clear();
    g_windows.exitResult = FALSE;
    EXPECT_FALSE(os.Reboot()) << "a refused restart";
    EXPECT_EQ(g_windows.exitRequests.size(), 1u);
}

TEST_F(OsTest, WithoutThePrivilegeThereIsNoRestart) {
    Describe(VER_PLATFORM_WIN32_NT, 6, 1, 7601);
    // The privilege call returns TRUE but the last error shows the privilege was not granted, so
    // no exit request is made.
    g_windows.adjustError = ERROR_NOT_ALL_ASSIGNED;
    EXPECT_FALSE(OS(kFakeApi).Reboot());
    EXPECT_EQ(g_windows.adjustCalls, 1);
    EXPECT_TRUE(g_windows.exitRequests.empty());
}

// On 9x no privilege is requested before the forced restart.
TEST_F(OsTest, Windows9xRestartsWithoutPrivileges) {
    Describe(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222);
    OS os(kFakeApi);
    EXPECT_FALSE(os.IsNT());
    EXPECT_TRUE(os.Reboot());
    EXPECT_EQ(g_windows.adjustCalls, 0);
    ASSERT_EQ(g_windows.exitRequests.size(), 1u);
    EXPECT_EQ(g_windows.exitRequests[0].first, UINT{EWX_REBOOT | EWX_FORCE});
}

}  // namespace

/*
 * Works out which Windows is running and describes it, and also reports the native architecture,
 * reads executable file versions and forces a restart. Most questions go to Windows through an
 * OsApi table, so tests can swap it for their own. GetOSName drives the main path.
 * GetRealVersionInfo first rebuilds the version record by bisecting each field with
 * VerifyVersionInfoA, and GetVersionExA fills in when that fails. NameNt or Name9x then picks the
 * name and code, Edition picks the edition, and ServicePackText shortens the service-pack text.
 * Each helper only reads the record that GetOSName hands it.
 */
#include "system/Os.h"

#include "system/PathText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// The longest version text kept, without its terminating zero.
constexpr size_t kVersionTextMax = 255;

// GetModuleHandleA takes no reference, so nothing is freed. The result is null when the module or
// the export is absent.
FARPROC FindKernel32Export(const char* name) {
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    return kernel32 ? ::GetProcAddress(kernel32, name) : nullptr;
}

// Gets the size, then the version data, then the first language and code-page pair. That pair
// picks the FileVersion string to read. Each failing step returns empty text.
std::string ReadFileVersionText(const char* fileName) {
    const std::wstring path = WidePath(fileName);
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0) return {};
    std::vector<char> data(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};

    void* translation = nullptr;
    UINT length = 0;
    // At least one full translation entry (two WORDs) is needed. memcpy reads it without assuming
    // the data is aligned.
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &translation, &length) ||
        translation == nullptr || length < sizeof(DWORD))
        return {};
    DWORD languageAndCodePage = 0;
    std::memcpy(&languageAndCodePage, translation, sizeof languageAndCodePage);

    // The low word goes first and the high word second, each as four uppercase hex digits. The
    // fixed text plus those eight digits fits in 64 wide characters.
    wchar_t query[64];
    std::swprintf(query, 64, L"\\StringFileInfo\\%04X%04X\\FileVersion", LOWORD(languageAndCodePage),
                  HIWORD(languageAndCodePage));
    void* value = nullptr;
    length = 0;
    if (!::VerQueryValueW(data.data(), query, &value, &length) || value == nullptr) return {};
    const wchar_t* textStart = static_cast<const wchar_t*>(value);
    // wcsnlen stops at the value's terminator or at 255 characters, whichever comes first, before
    // the text is converted to UTF-8.
    return Utf8Path(std::wstring_view(textStart, wcsnlen(textStart, std::min<size_t>(length, kVersionTextMax))));
}

const OsApi kWindowsOsApi = {
    .GetVersionExA = &::GetVersionExA,
    .VerifyVersionInfoA = &::VerifyVersionInfoA,
    .GetSystemMetrics = &::GetSystemMetrics,
    .GetWindowsDirectoryW = &::GetWindowsDirectoryW,
    .RegGetValueA = &::RegGetValueA,
    .FindKernel32Export = &FindKernel32Export,
    .FileVersionText = &ReadFileVersionText,
    .AdjustTokenPrivileges = &::AdjustTokenPrivileges,
    .ExitWindowsEx = &::ExitWindowsEx,
};

// A null export stays null after the cast, so callers test the typed pointer.
template <typename Function>
Function Kernel32Export(const OsApi& api, const char* name) {
    // Through void (*)(), the one function pointer type that converts without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(api.FindKernel32Export(name)));
}

// The leading decimal number of a text ("2600.2180 (xpsp)" reads 2600.218); 0 without one.
double LeadingNumber(const std::string& text) {
    // Only leading spaces are skipped. Fixed format reads digits and one decimal point, so
    // "6.1.7601" reads 6.1. Empty or non-numeric text gives 0, and so does a value out of range.
    const char* first = text.c_str();
    const char* last = first + text.size();
    while (first != last && *first == ' ') ++first;
    double value = 0;
    if (std::from_chars(first, last, value, std::chars_format::fixed).ec != std::errc{} ||
        !std::isfinite(value))
        return 0;
    return value;
}

// Writes each candidate into the field, so *field holds the system's value on success. For
// example, minor version 3 in 0..16 goes: 8 is too big (high 8), 4 is too big (high 4), 2 is
// smaller (low 2), 3 is equal, so the result is 1. A comparison that fails counts as "smaller" and
// pulls high down until both end tests fail.
template <typename Field>
int ProbeVersionField(Field* field, DWORD typeMask, OSVERSIONINFOEXA* info, uint64_t low,
                      uint64_t high, const OsApi& api) {
    const DWORDLONG equal = VersionMaskEqual(typeMask);
    const DWORDLONG greater = VersionMaskGreater(typeMask);
    const auto compareAt = [&](uint64_t value) {
        *field = static_cast<Field>(value);
        return CompareVersionField(info, typeMask, equal, greater, api);
    };
    // The midpoint in 64 bits: in the field's own width, low + high would wrap for values above
    // half its range and the interval would never close.
    uint64_t middle = (low + high) / 2;
    for (;;) {
        const int comparison = compareAt(middle);
        if (comparison == 0) return 1;
        if (comparison < 0)
            high = middle;
        else
            low = middle;
        middle = (low + high) / 2;
        // The interval is now low..low+1 or a single value, so both ends are tried directly. A
        // value equal to high, such as 16 of 0..16, is found here.
        if (middle == low) {
            if (compareAt(low) == 0 || compareAt(high) == 0) return 1;
            *field = 0;
            return 0;
        }
    }
}

// Converts through int before printing.
std::string Decimal(DWORD value) { return std::to_string(static_cast<int>(value)); }

// " [5.1 Build 2600]"
std::string VersionAndBuild(const OSVERSIONINFOEXA& info, DWORD build) {
    return " [" + Decimal(info.dwMajorVersion) + "." + Decimal(info.dwMinorVersion) + " Build " +
           Decimal(build) + "]";
}

struct NameAndCode {
    std::string name;
    OsCode code;
};

// Windows 9x: name and code by minor version and build.
NameAndCode Name9x(DWORD minor, WORD build) {
    // build is only the low word of the build number. Builds between 1112 and 1211 fall through to
    // plain "Windows 95".
    switch (minor) {
        case 0:
            return {build >= 1214   ? "Windows 95 OSR2.5"
                    : build >= 1212 ? "Windows 95 OSR2.1"
                    : build == 1111 ? "Windows 95 OSR2"
                                    : "Windows 95",
                    oscode::Windows95};
        case 10:
            return {build >= 2222   ? "Windows 98 SE"
                    : build >= 2000 ? "Windows 98 SP1"
                                    : "Windows 98",
                    oscode::Windows98};
        case 90:
            return {"Windows Me", oscode::WindowsMe};
        default:
            return {"Windows 9x", oscode::Windows98};
    }
}

// Windows NT: name and code by version and product type, first match wins.
NameAndCode NameNt(const OS& os, const OsApi& api, const OSVERSIONINFOEXA& info) {
    // The order matters inside 5.2. The R2 metric is checked first. Storage Server needs a suite
    // mask of exactly that one bit. A 5.2 workstation on a native AMD64 machine is named XP with
    // the XP code.
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    const std::string version = Decimal(major) + "." + Decimal(minor);
    if (major == 3) return {"Windows NT3." + Decimal(minor), oscode::WindowsNt};
    if (major == 4 && minor == 0) return {"Windows NT4", oscode::WindowsNt};
    if (major == 5 && minor == 0) return {"Windows 2000", oscode::Windows2000};
    if (major == 5 && minor == 1) return {"Windows XP", oscode::WindowsXp};
    if (major == 5 && minor == 2) {
        if (api.GetSystemMetrics(SM_SERVERR2) != 0)
            return {"Windows Server 2003 R2", oscode::Server2003};
        if (info.wSuiteMask == VER_SUITE_STORAGE_SERVER)
            return {"Windows Storage Server 2003", oscode::Server2003};
        if (workstation && os.Is64BitOS()) return {"Windows XP", oscode::WindowsXp};
        return {"Windows Server 2003", oscode::Server2003};
    }
    if (major == 6 && minor <= 3) {
        // Versions 6.0 to 6.3, by minor version: the workstation and the server product.
        static const NameAndCode kProducts[4][2] = {
            {{"Windows Vista", oscode::Vista}, {"Windows Server 2008", oscode::Server2008}},
            {{"Windows 7", oscode::Windows7}, {"Windows Server 2008 R2", oscode::Server2008R2}},
            {{"Windows 8", oscode::Windows8}, {"Windows Server 2012", oscode::Server2012}},
            {{"Windows 8.1", oscode::Windows81}, {"Windows Server 2012 R2", oscode::Server2012R2}},
        };
        // minor is 0..3 here, so the row index is in range. For example, 6.1 on a server gives
        // "Windows Server 2008 R2".
        return kProducts[minor][workstation ? 0 : 1];
    }
    // Windows 10 and 11 report 10.0: they take the code of every later Windows, so that the
    // drive layer uses the modern transports and the TRIM query.
    if ((major >= 6 && minor >= 4) || major >= 10)
        return {"Windows " + version, oscode::LaterWindows};
    // Versions no branch above matches, such as 5.3 or 7.0, land here as "Windows NT 5.3" and the
    // like.
    return {"Windows NT " + version, oscode::WindowsNt};
}

// Looks the GetProductInfo type up row by row. A type not in the table, 0 included, gives an empty
// edition.
const char* ProductInfoEdition(DWORD productType) {
    static const struct {
        DWORD type;
        const char* edition;
    } kEditions[] = {
        {1, "Ultimate Edition"},
        {2, "Home Basic Edition"},
        {3, "Home Premium Edition"},
        {4, "Enterprise Edition"},
        {5, "Home Basic Edition N"},
        {6, "Business Edition"},
        {7, "Server Standard Edition (full installation)"},
        {8, "Datacenter Edition (Full installation)"},
        {9, "Small Business Server"},
        {10, "Enterprise Edition (Full installation)"},
        {11, "Starter Edition"},
        {12, "Datacenter Edition (Server Core installation)"},
        {13, "Server Standard Edition (core installation)"},
        {14, "Enterprise Edition (Server Core installation)"},
        {15, "Datacenter Enterprise Edition for Itanium-based Systems"},
        {16, "Business Edition N"},
        {17, "Web Server Edition"},
        {18, "Cluster Server Edition"},
        {19, "Home Server Edition"},
        {20, "Storage Server Express Edition"},
        {21, "Storage Server Standard Edition"},
        {22, "Storage Server Workgroup Edition"},
        {23, "Storage Server Enterprise Edition"},
        {24, "Server for Small Business Edition"},
        {25, "Small Business Server Premium Edition"},
        {26, "Home Premium Edition N"},
        {27, "Enterprise Edition N"},
        {28, "Ultimate Edition N"},
        {PRODUCT_UNLICENSED, "Unlicensed"},
    };
    for (const auto& row : kEditions)
        if (row.type == productType) return row.edition;
    return "";
}

// "Media Center " and the year its shell's version text stands for ("5.1.2600.2180" is 2004).
std::string MediaCenterEdition(std::string versionText) {
    // Erasing the first "5.1." leaves build.revision, so "5.1.2600.1106" reads 2600.1106 and gives
    // 2002. The revision counts as decimal places, so 2180 reads .218.
    const size_t prefix = versionText.find("5.1.");
    if (prefix != std::string::npos) versionText.erase(prefix, 4);
    const double build = LeadingNumber(versionText);
    return std::string("Media Center ") + (build <= 2600.12   ? "2002"
                                           : build <= 2600.25 ? "2004"
                                                              : "2005");
}

// XP and Server 2003 editions, from the suite mask, the product type and the system metrics.
std::string EditionXpFamily(const OS& os, const OsApi& api, const OSVERSIONINFOEXA& info) {
    // The suite bits are tried in a fixed priority. A server with none of them keeps an empty
    // edition until Media Center or Tablet PC replaces it.
    const WORD suite = info.wSuiteMask;
    std::string edition;
    if (suite & VER_SUITE_PERSONAL)
        edition = "Home Edition";
    else if (suite & VER_SUITE_DATACENTER)
        edition = "Datacenter Edition";
    else if (suite & VER_SUITE_ENTERPRISE)
        edition = "Enterprise Edition";
    else if (suite & VER_SUITE_BLADE)
        edition = "Web Edition";
    else if (info.wProductType == VER_NT_WORKSTATION)
        edition = "Professional";

    if (api.GetSystemMetrics(SM_MEDIACENTER) != 0) {
        wchar_t folder[MAX_PATH] = {};
        const UINT length = api.GetWindowsDirectoryW(folder, MAX_PATH);
        // When the buffer is too small, GetWindowsDirectoryW returns the size it needs, so the
        // folder is emptied rather than used cut short.
        if (length >= MAX_PATH) folder[0] = L'\0';
        const std::string shell = Utf8Path(folder) + "\\ehome\\ehshell.exe";
        std::string versionText;
        // A shell whose version is not 5.1 leaves the suite-based edition in place.
        if (os.GetFileVersion(shell.c_str(), &versionText) != 0 && versionText.starts_with("5.1"))
            edition = MediaCenterEdition(versionText);
    } else if (api.GetSystemMetrics(SM_TABLETPC) != 0) {
        edition = "Tablet PC";
    }
    return edition;
}

// Without a version probe: the product type that the registry records.
std::string EditionFromProductOptions(const OsApi& api) {
    char productType[80] = {};
    DWORD size = sizeof productType;
    // Any failure returns an empty edition, including a value that does not fit the 80-byte
    // buffer.
    if (api.RegGetValueA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                         "ProductType", RRF_RT_REG_SZ, nullptr, productType,
                         &size) != ERROR_SUCCESS)
        return "";
    // Forces the text to end inside the buffer before the case-insensitive comparisons.
    productType[sizeof productType - 1] = '\0';
    if (_stricmp(productType, "WINNT") == 0) return "Workstation";
    if (_stricmp(productType, "LANMANNT") == 0) return "Server";
    if (_stricmp(productType, "SERVERNT") == 0) return "Advanced Server";
    return "";
}

// Version 6 and later ask GetProductInfo, which is empty when kernel32 lacks it. Older NT without
// a probed record falls back on the registry. Probed 5.0 picks its edition from product type and
// suite, and the rest of 5.x uses the XP family rules.
std::string Edition(const OS& os, const OsApi& api, const OSVERSIONINFOEXA& info, bool probed) {
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    if (major >= 6) {
        const auto getProductInfo =
            Kernel32Export<decltype(&::GetProductInfo)>(api, "GetProductInfo");
        if (getProductInfo == nullptr) return "";
        // Starts at 0, so a call that writes nothing looks up 0 and gives an empty edition.
        DWORD productType = 0;
        getProductInfo(major, minor, 0, 0, &productType);
        return ProductInfoEdition(productType);
    }
    if (!probed) return EditionFromProductOptions(api);
    if (major == 5 && minor == 0) {
        if (info.wProductType == VER_NT_WORKSTATION) return "Professional";
        if (info.wProductType != VER_NT_SERVER) return "";
        if (info.wSuiteMask & VER_SUITE_DATACENTER) return "DataCenter Server";
        if (info.wSuiteMask & VER_SUITE_ENTERPRISE) return "Advanced Server";
        return "Server";
    }
    if (major == 5) return EditionXpFamily(os, api, info);
    return "";
}

// The record's service-pack text with "Service Pack " shortened to "SP".
std::string ServicePackText(const OSVERSIONINFOEXA& info) {
    // strnlen keeps the read inside the 128-byte array even without a terminator. Only the first
    // match is replaced, so "Service Pack 3" becomes "SP3" (13 is the length of "Service Pack ").
    std::string text(info.szCSDVersion, strnlen(info.szCSDVersion, sizeof info.szCSDVersion));
    const size_t found = text.find("Service Pack ");
    if (found != std::string::npos) text.replace(found, 13, "SP");
    return text;
}

bool CallVersionEx(const OsApi& api, OSVERSIONINFOEXA& info) {
    // With the basic size, GetVersionExA fills only the OSVERSIONINFOA part, service-pack text
    // included. The service-pack numbers, suite mask and product type keep whatever info already
    // held.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    return api.GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)) != FALSE;
}

}  // namespace

const OsApi& WindowsOsApi() { return kWindowsOsApi; }

// Each mask covers one field: VER_EQUAL asks for the system's value to equal info's, and
// VER_GREATER asks for it to be greater.
DWORDLONG VersionMaskEqual(DWORD typeMask) { return ::VerSetConditionMask(0, typeMask, VER_EQUAL); }

DWORDLONG VersionMaskGreater(DWORD typeMask) {
    return ::VerSetConditionMask(0, typeMask, VER_GREATER);
}

int CompareVersionField(OSVERSIONINFOEXA* info, DWORD typeMask, DWORDLONG equalMask,
                        DWORDLONG greaterMask, const OsApi& api) {
    // At most two calls, equality first. Any other outcome, failure included, gives -1.
    if (api.VerifyVersionInfoA(info, typeMask, equalMask)) return 0;
    if (api.VerifyVersionInfoA(info, typeMask, greaterMask)) return 1;
    return -1;
}

int ProbeVersionDword(DWORD* field, DWORD typeMask, OSVERSIONINFOEXA* info, DWORD low, DWORD high,
                      const OsApi& api) {
    return ProbeVersionField(field, typeMask, info, low, high, api);
}

int ProbeVersionWord(WORD* field, DWORD typeMask, OSVERSIONINFOEXA* info, WORD low, WORD high,
                     const OsApi& api) {
    return ProbeVersionField(field, typeMask, info, low, high, api);
}

int ProbeVersionByte(BYTE* field, DWORD typeMask, OSVERSIONINFOEXA* info, BYTE low, BYTE high,
                     const OsApi& api) {
    return ProbeVersionField(field, typeMask, info, low, high, api);
}

int ProbeSuiteMask(OSVERSIONINFOEXA* info, const OsApi& api) {
    // Each of the 16 bits is tested alone with VER_AND, and the bits that pass are gathered in
    // found. ERROR_OLD_WIN_VERSION is VerifyVersionInfoA's plain "condition not met".
    const DWORDLONG allOf = ::VerSetConditionMask(0, VER_SUITENAME, VER_AND);
    WORD found = 0;
    for (int bit = 0; bit < 16; ++bit) {
        info->wSuiteMask = static_cast<WORD>(1u << bit);
        if (api.VerifyVersionInfoA(info, VER_SUITENAME, allOf)) {
            found |= info->wSuiteMask;
        } else if (::GetLastError() != ERROR_OLD_WIN_VERSION) {
            // Not a "no": the comparison itself failed.
            info->wSuiteMask = 0;
            return 0;
        }
    }
    info->wSuiteMask = found;
    return 1;
}

int GetRealVersionInfo(OSVERSIONINFOEXA* info, const OsApi& api) {
    *info = {};
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    // Every probe runs whatever the earlier ones gave; each compares in the record it fills.
    const int found[] = {
        ProbeVersionDword(&info->dwPlatformId, VER_PLATFORMID, info, 0, 0xFFFFFFFF, api),
        ProbeVersionDword(&info->dwMajorVersion, VER_MAJORVERSION, info, 0, 0xFFFFFFFF, api),
        ProbeVersionDword(&info->dwMinorVersion, VER_MINORVERSION, info, 0, 16, api),
        ProbeVersionDword(&info->dwBuildNumber, VER_BUILDNUMBER, info, 0, 0xFFFFFFFF, api),
        ProbeVersionWord(&info->wServicePackMajor, VER_SERVICEPACKMAJOR, info, 0, 0xFFFF, api),
        ProbeVersionWord(&info->wServicePackMinor, VER_SERVICEPACKMINOR, info, 0, 0xFFFF, api),
        ProbeSuiteMask(info, api),
        ProbeVersionByte(&info->wProductType, VER_PRODUCT_TYPE, info, 0, 0xFF, api),
    };
    // Elements of a braced list are evaluated in order, so the probes run as listed. The result is
    // 1 only when all eight succeed.
    return std::all_of(std::begin(found), std::end(found), [](int ok) { return ok != 0; }) ? 1 : 0;
}

OS::OS() : OS(WindowsOsApi()) {}

// Only a pointer to api is kept, so the table must outlive the OS object.
OS::OS(const OsApi& api) : api_(&api) { CheckVersion(); }

void OS::CheckVersion() {
    // Zeroed, so a failing GetVersionExA leaves dwPlatformId 0 and PlatformNT false.
    OSVERSIONINFOEXA info{};
    CallVersionEx(*api_, info);
    PlatformNT = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

void OS::GetOSName(std::string& fullText, std::string& text, std::string& architecture,
                   OsCode& osCode) {
    OSVERSIONINFOEXA info;
    // No initializer is needed: GetRealVersionInfo zeroes the record first.
    const bool probed = GetRealVersionInfo(&info, *api_) != 0;
    // GetVersionExA refills what it knows and keeps the probe's other findings.
    if (!probed) CallVersionEx(*api_, info);

    // For example, 4.10 build 2222 gives "Windows 98 SE [4.10 Build 2222]". text and architecture
    // are not written on this path.
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        const WORD build = LOWORD(info.dwBuildNumber);
        const NameAndCode named = Name9x(info.dwMinorVersion, build);
        osCode = named.code;
        fullText = named.name + VersionAndBuild(info, build);
        return;
    }
    // Any other platform, including 0 when both sources failed, leaves all four outputs as they
    // were.
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return;

    const NameAndCode named = NameNt(*this, *api_, info);
    osCode = named.code;
    const std::string edition = Edition(*this, *api_, info, probed);

    std::string servicePack = ServicePackText(info);
    if (servicePack.empty() && osCode == oscode::WindowsXp) {
        // The probe finds no service-pack text: XP's comes from GetVersionExA, which also
        // refills the version and build.
        CallVersionEx(*api_, info);
        servicePack = ServicePackText(info);
    }
    if (osCode == oscode::WindowsXp && !servicePack.empty()) {
        // '2' is tested before '3'. "SP2" becomes XpSp2, "SP3" becomes XpSp3, and "SP1" keeps the
        // XP code.
        if (servicePack.find('2') != std::string::npos)
            osCode = oscode::WindowsXpSp2;
        else if (servicePack.find('3') != std::string::npos)
            osCode = oscode::WindowsXpSp3;
    }

    architecture = Is64BitOS() ? "x64" : IsIA64OS() ? "IA64" : "x86";
    // An empty edition keeps its blank: "Windows 7  [6.1 Build 7601]".
    text = named.name + " " + edition + (servicePack.empty() ? "" : " " + servicePack) +
           VersionAndBuild(info, info.dwBuildNumber);
    // For example, "Windows XP Professional SP3 [5.1 Build 2600] (x86)".
    fullText = text + " (" + architecture + ")";
}

WORD OS::NativeArchitecture() const {
    // Found at run time. It reports the machine's own architecture even to a 32-bit process under
    // WOW64. Without the export the result is unknown, so neither 64-bit test passes.
    const auto getNativeSystemInfo =
        Kernel32Export<decltype(&::GetNativeSystemInfo)>(*api_, "GetNativeSystemInfo");
    if (getNativeSystemInfo == nullptr) return PROCESSOR_ARCHITECTURE_UNKNOWN;
    SYSTEM_INFO system{};
    getNativeSystemInfo(&system);
    return system.wProcessorArchitecture;
}

bool OS::Is64BitOS() const { return NativeArchitecture() == PROCESSOR_ARCHITECTURE_AMD64; }

bool OS::IsIA64OS() const { return NativeArchitecture() == PROCESSOR_ARCHITECTURE_IA64; }

int OS::GetFileVersion(const char* fileName, std::string* versionText) const {
    // For example, "6.0.6001" reads 6.0 and returns 600. The cast truncates toward zero.
    const std::string found = api_->FileVersionText(fileName);
    if (versionText != nullptr) *versionText = found;
    // Bounded so that the result fits an int whatever number the file carries.
    return static_cast<int>(
        std::clamp(LeadingNumber(found) * 100, double{INT_MIN}, double{INT_MAX}));
}

bool OS::ShutdownWindows(UINT flags) {
    flags |= EWX_FORCE;
    // Windows 9x has no privileges, so the request goes straight out.
    if (!PlatformNT) return api_->ExitWindowsEx(flags, 0) != FALSE;

    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // Stays as "no such privilege" when the lookup fails, so the request is never sent. A failed
    // adjustment also leaves a nonzero error.
    DWORD error = ERROR_NO_SUCH_PRIVILEGE;
    if (::LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
        api_->AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        // Set on success too: ERROR_NOT_ALL_ASSIGNED means the privilege was not granted.
        error = ::GetLastError();
    }
    ::CloseHandle(token);
    // The token is already closed, so this path and the next both leave no handle open.
    if (error != ERROR_SUCCESS) return false;
    return api_->ExitWindowsEx(flags, 0) != FALSE;
}

// The restart goes through the same privilege steps, with EWX_FORCE added.
bool OS::Reboot() { return ShutdownWindows(EWX_REBOOT); }

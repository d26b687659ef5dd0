// What the system knows about the running Windows: its name, edition, service pack, version and
// build, the Windows code that other layers branch on, 64-bit detection, executable file
// versions and a forced restart.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The Windows code. The drive layer sends through IDE pass-through below oscode::WindowsXpSp2;
// the TRIM query runs from oscode::Server2008 on.
using OsCode = int32_t;

namespace oscode {
inline constexpr OsCode Windows95 = 0;
inline constexpr OsCode Windows98 = 1;  // also any other 9x version that is not Me
inline constexpr OsCode WindowsMe = 2;
inline constexpr OsCode WindowsNt = 3;  // NT 3.x, NT4 and NT versions no other code names
inline constexpr OsCode Windows2000 = 4;
inline constexpr OsCode WindowsXp = 5;  // also XP x64 (5.2 workstation)
inline constexpr OsCode WindowsXpSp2 = 6;
inline constexpr OsCode WindowsXpSp3 = 7;
inline constexpr OsCode Server2003 = 8;
inline constexpr OsCode Vista = 9;
inline constexpr OsCode Server2008 = 10;
inline constexpr OsCode Server2008R2 = 11;
inline constexpr OsCode Windows7 = 12;
inline constexpr OsCode Server2012 = 13;
inline constexpr OsCode Server2012R2 = 14;
inline constexpr OsCode Windows8 = 15;
inline constexpr OsCode Windows81 = 16;
inline constexpr OsCode LaterWindows = 99;  // 6.4 and later, Windows 10 and 11
}  // namespace oscode

// Every question OS asks of Windows, as a table that tests can replace. WindowsOsApi() answers
// from the real calls.
struct OsApi {
    decltype(&::GetVersionExA) GetVersionExA;
    decltype(&::VerifyVersionInfoA) VerifyVersionInfoA;
    decltype(&::GetSystemMetrics) GetSystemMetrics;
    decltype(&::GetWindowsDirectoryW) GetWindowsDirectoryW;
    decltype(&::RegGetValueA) RegGetValueA;

    // An export of kernel32.dll by name (GetProductInfo, GetNativeSystemInfo); null when Windows
    // lacks it.
    FARPROC (*FindKernel32Export)(const char* name);

    // The "FileVersion" text of a file's version resource (the file's path and the text in UTF-8,
    // system/PathText.h), at most 255 characters; empty when the file has no version data, no
    // translation or no such value.
    std::string (*FileVersionText)(const char* fileName);

    // The privilege request and the restart itself.
    decltype(&::AdjustTokenPrivileges) AdjustTokenPrivileges;
    decltype(&::ExitWindowsEx) ExitWindowsEx;
};

const OsApi& WindowsOsApi();

class OS {
public:
    OS();
    explicit OS(const OsApi& api);

    void CheckVersion();
    bool IsNT() const { return PlatformNT; }

    // Name, edition and service pack with version, build and architecture; the code alone in
    // osCode. Writes only fullText and osCode on Windows 9x, nothing on an unknown platform.
    void GetOSName(std::string& fullText, std::string& text, std::string& architecture,
                   OsCode& osCode);

    bool Is64BitOS() const;
    bool IsIA64OS() const;

    // The file's "FileVersion" text (into versionText when it is not null) and its leading
    // decimal number times 100, truncated; 0 when there is no text. `fileName` is UTF-8.
    int GetFileVersion(const char* fileName, std::string* versionText) const;

    // Forces the restart or shutdown that flags ask for (EWX_FORCE is always added), with the
    // shutdown privilege on NT. False when the privilege or the request is refused.
    bool ShutdownWindows(UINT flags);
    bool Reboot();

    bool PlatformNT = false;

private:
    WORD NativeArchitecture() const;

    const OsApi* api_;
};

// The running system's extended version record, rebuilt field by field from VerifyVersionInfoA,
// which (unlike GetVersionExA) is not limited to what the program's manifest declares. 1 when
// every field was found, else 0; a field not found is left 0.
int GetRealVersionInfo(OSVERSIONINFOEXA* info, const OsApi& api = WindowsOsApi());

// The building blocks of GetRealVersionInfo.
DWORDLONG VersionMaskEqual(DWORD typeMask);
DWORDLONG VersionMaskGreater(DWORD typeMask);
// 0 when the system's value of the field in typeMask equals info's, 1 when it is greater, -1
// otherwise (smaller, or the comparison failed).
int CompareVersionField(OSVERSIONINFOEXA* info, DWORD typeMask, DWORDLONG equalMask,
                        DWORDLONG greaterMask, const OsApi& api = WindowsOsApi());
// Bisection of one field between low and high inclusive: 1 with the system's value in *field,
// else 0 with *field 0.
int ProbeVersionDword(DWORD* field, DWORD typeMask, OSVERSIONINFOEXA* info, DWORD low, DWORD high,
                      const OsApi& api = WindowsOsApi());
int ProbeVersionWord(WORD* field, DWORD typeMask, OSVERSIONINFOEXA* info, WORD low, WORD high,
                     const OsApi& api = WindowsOsApi());
int ProbeVersionByte(BYTE* field, DWORD typeMask, OSVERSIONINFOEXA* info, BYTE low, BYTE high,
                     const OsApi& api = WindowsOsApi());
// The suite mask bit by bit: Windows compares suite masks only with VER_AND or VER_OR.
int ProbeSuiteMask(OSVERSIONINFOEXA* info, const OsApi& api = WindowsOsApi());

// The WarpCache installer runner: deciphers the installer beside the program into a private
// folder, runs it hidden with one switch and takes its exit code as the answer.
#pragma once

#include "app/warpcache/KeyMaterial.h"

#include <windows.h>

#include <cstdint>
#include <string>

// How long a run waits for the installer and what it hands off to, in all: an installer still
// running then counts as hung.
inline constexpr DWORD kInstallerWaitMilliseconds = 5000;

// The installer files beside the program, one pair per Windows bitness, and the name the
// deciphered installer runs under.
inline constexpr char kInstallerX64[] = "quillbox_x64.res";
inline constexpr char kCompanionX64[] = "quillbox_x64.dll";
inline constexpr char kInstallerX86[] = "quillbox_x86.res";
inline constexpr char kCompanionX86[] = "quillbox_x86.dll";
inline constexpr char kInstallerRunName[] = "installwc.exe";

// Where the program makes the installer's private folders: the Windows folder's Temp
// (GetSystemWindowsDirectoryW + "\\Temp"), which a standard user can neither rename nor re-point,
// unlike the user's own temporary folder. Empty when the Windows folder can't be had.
std::string InstallerFolderParent();

// What a run needs from the program. Paths are UTF-8 (system/PathText.h).
struct WarpCacheContext {
    std::string programFolder;  // the executable's folder; a trailing backslash is optional
    std::string tempDir;        // where the private folder is made (InstallerFolderParent() in the
                                // program); a trailing backslash is optional
    std::optional<KeyMaterial> keyMaterial = KeyMaterial{};  // from "data.dat"; none when it was refused
    bool is64BitOS = false;     // chooses the x64 pair, else the x86 pair
    DWORD waitMilliseconds = kInstallerWaitMilliseconds;
};

// The installer's exit code for `argument`, or -1 for no answer: "data.dat" was refused, the
// pair's files are missing, longer than kMaxInstallerFileBytes or don't decipher into a program
// for this Windows (x64 for the 64-bit pair, x86 for the other), the program folder has the
// companion but it is too long or can't be read, placed or read back, the process doesn't start,
// it is still running after the wait (it is then ended with every process it started, and its
// folder removed once they have ended or a 5 s wait is over) or its exit code can't be read. The run (the program's
// first only) starts, on a worker, the removal of the private folders of earlier program runs that
// nothing holds any more, then deciphers into a private folder of its own made inside `tempDir`
// (system/HeldFolder.h), and holds the folder, the installer and its companion open from their
// creation until the installer and every process it started have ended, so that nothing can be
// renamed or swapped meanwhile. The
// installer works in that folder, with the program's environment but a PATH of the system's
// folders only. A process the installer handed off to and that still runs when the wait is over
// keeps what it uses; everything else is removed.
int RunWarpCacheInstaller(const WarpCacheContext& context, const std::string& argument);

// The switches. "/c" answers 0 when WarpCache is installed; "/s" more than 0 when it is on for
// the disk, 0 when off; "/e" and "/d" 1 when done; the answer of "/u" means nothing.
int IsWarpCacheInstalled(const WarpCacheContext& context);
int GetWarpCacheState(const WarpCacheContext& context, int disk);
int EnableWarpCache(const WarpCacheContext& context, int disk);
int DisableWarpCache(const WarpCacheContext& context, int disk);
int UninstallWarpCache(const WarpCacheContext& context);

// The RAM-cache tab's note once WarpCache is installed: not a row of the language tables, in
// Traditional Chinese for that language's block (langBase 31000), else in English.
inline constexpr uint16_t kTraditionalChineseLangBase = 31000;
const wchar_t* WarpCacheInstalledNote(uint16_t langBase);

// Text rows of the tab: its note, its refusals and the button's two captions.
inline constexpr int kWarpCacheNoteRow = 30;
inline constexpr int kWarpCacheNotSupportedRow = 62;
inline constexpr int kWarpCacheDisableCaptionRow = 63;
inline constexpr int kWarpCacheEnableCaptionRow = 64;
inline constexpr int kWarpCacheRequirementsRow = 65;

// Text rows that tell how a press of the RAM-cache button went.
inline constexpr int kWarpCacheEnabledRow = 66;         // enabled; restart now? (Yes/No)
inline constexpr int kWarpCacheEnableFailedRow = 67;
inline constexpr int kWarpCacheDisabledRow = 68;        // disabled; restart now? (Yes/No)
inline constexpr int kWarpCacheDisableFailedRow = 69;

struct WarpCacheSwitchOutcome {
    bool done = false;   // the drive's flag becomes `on`, and the restart question follows
    int on = 0;          // the drive's flag: 1 on, 0 off; unchanged unless done
    int messageRow = 0;  // the question when done, else the failure message
};

// One press of the RAM-cache button for `disk`: "/d" when it is on (`isOn`), else "/e"; when that
// answers 1, "/s". Done only when the state is then exactly the one asked for (1 on, 0 off): a
// state of 2 after enabling is a failure, although elsewhere any state above 0 reads as on.
WarpCacheSwitchOutcome SwitchWarpCache(const WarpCacheContext& context, int disk, bool isOn);

// The restart a switch asks for once the user agrees (a forced reboot). Tests put a recorder in
// its place: under wine a real one would end every process of the prefix.
using RestartRequest = bool (*)();
bool RequestRestart();
// Puts `request` in place of the restart (null: the real one again); returns the one it replaces.
RestartRequest SetRestartRequest(RestartRequest request);

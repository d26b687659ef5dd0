// The firmware-tool update check's pure part: what the server's reply says, what the user is
// offered, and what may be downloaded and unpacked. Text in, decision out; no Windows calls, so
// that it also builds natively for fuzzing.
#pragma once

#include "app/TextRows.h"

#include <cstdint>
#include <string>
#include <string_view>

// The reply: items "Key=value" each ended by "<br/>".
struct _PROGRAM_UPDATE_INFO_ {
    std::string DownLoadWinURL;  // the Windows tool's archive; empty when none
    std::string DownLoadURL;     // the DOS tool's archive; empty when none
    std::string Version;         // the stem of the downloaded file's name
    std::string ReleaseNotes;    // "WINDOWS" (any case): a lone DOS address is not a DOS tool
};

inline constexpr char kReplyTerminator[] = "<br/>";
inline constexpr char kUpdateQueryPath[] = "/file_compare.asp?FWNAME=";

// Text rows of the check (and kNoMakerDriveRow, app/TextRows.h), the tab and the tray item.
inline constexpr int kUpdateNoteRow = 18;
inline constexpr int kUpdateGoRow = 19;        // the action's caption
inline constexpr int kUpdateMenuRow = 47;      // the tray's "Firmware Update"
inline constexpr int kUpdateFoundRow = 43;     // "New version is found! Download it now?"
inline constexpr int kNoUpdateRow = 44;
inline constexpr int kCannotConnectRow = 45;
inline constexpr int kCancelledRow = 51;
inline constexpr int kUnsafeUpdateRow = 76;    // the update failed its safety checks
// Row 76's detail line: the check that refused the update.
inline constexpr int kUnsafeAddressRow = 98;           // the offer's address breaks the address rule
inline constexpr int kUnsafeVersionRow = 99;           // the offer's version can't name a file
inline constexpr int kNoSignerKeyRow = 100;            // the build pins no publisher key
inline constexpr int kLinkInPathRow = 101;             // a link in the download folder's path
inline constexpr int kFolderNotMadeRow = 102;          // the update's own folder couldn't be made
inline constexpr int kArchiveNameRow = 103;            // an entry that may not be unpacked by its name
inline constexpr int kArchiveTooLargeRow = 104;        // more entries or bytes than allowed or room for
inline constexpr int kArchiveDamagedRow = 105;         // unreadable, encrypted, failing or unwritable
inline constexpr int kNotWindowsProgramRow = 106;      // a program ("MZ") that can't carry a signature
inline constexpr int kNoValidSignatureRow = 107;       // no signature, or one that fails
inline constexpr int kNotMakersSignatureRow = 108;     // valid, but not the pinned signer and key
inline constexpr int kRevocationUnknownRow = 109;      // whether a certificate is revoked isn't known
inline constexpr int kLooseCertificateTableRow = 110;  // more than the signature in the table
inline constexpr int kToolNotStartedRow = 111;         // the checked tool couldn't be started
inline constexpr int kFinalPathUnknownRow = 112;       // where the download folder lies can't be read

// The value between the first `key` and the first `terminator` after it, untrimmed; empty when
// the key is missing or no terminator follows it. Case counts.
std::string GetReplyValue(std::string_view text, std::string_view key, std::string_view terminator);

// The items of a reply. Every item but Version may end the reply without a terminator; Version
// counts only when one follows it (so a reply that ends with it names the file "_win.zip").
_PROGRAM_UPDATE_INFO_ ParseUpdateReply(std::string_view reply);

// The request's path for a firmware name, the name percent-encoded (letters, digits and "-._~"
// stay as they are).
std::string UpdateQueryPath(std::string_view firmwareName);

enum class UpdateTool { None, Dos, Windows };

// What the user is asked, and which tool each answer takes.
struct UpdateOffer {
    int messageRow = 0;             // without a question: the information to show (row 44)
    bool ask = false;               // the question (row 43) with these buttons
    std::string firstButton, secondButton;
    UpdateTool onFirst = UpdateTool::None;
    UpdateTool onSecond = UpdateTool::None;
    UpdateTool onClosed = UpdateTool::None;  // the box closed without a button
};

// Both addresses: "DOS Tool" or "Windows Tool". One address: that tool or "CANCEL"; a lone DOS
// address with the release note "WINDOWS" offers the Windows tool, which has no address: no
// update. No address: no update.
UpdateOffer DecideUpdate(const _PROGRAM_UPDATE_INFO_& info);

// What the chosen tool's download is.
struct DownloadPlan {
    // The check that refused it (row 76's detail; nothing is downloaded then), 0 when none did.
    int refusedRow = kUnsafeAddressRow;
    std::string address;      // passes IsAllowedUpdateAddress
    std::string fileName;     // Version + "_dos.zip" or "_win.zip"
    bool Safe() const { return refusedRow == 0; }
};

// A Version becomes a file name only as 0 to 64 letters, digits, ".", "_" and "-", without "..".
bool IsSafeVersion(std::string_view version);
// An address with the scheme http or https, a host, and nothing but the characters a URL is made
// of (no blank, no control character, no "\", nothing beyond ASCII).
bool IsHttpAddress(std::string_view address);
// The one rule for every address the update talks to (its server, a download): https to any
// host; plain http only when `loopbackHttp` (the stand-in servers of tests and the simulated
// build), and then only to the loopback literals 127.0.0.1 and [::1]. The host is a name or an
// address of letters, digits, "." and "-" (or a bracketed IPv6 literal), with an optional port
// from 1 to 65535; nothing else (no user part before "@") is taken. What an attacker on the
// network may answer over plain http is never run with the program's rights.
bool IsAllowedUpdateAddress(std::string_view address, bool loopbackHttp);
DownloadPlan PlanDownload(const _PROGRAM_UPDATE_INFO_& info, UpdateTool tool, bool loopbackHttp);

// The download folder beside the executable: "download" added to a drive root such as "C:\",
// "\download" to any other folder.
std::string DownloadFolder(const std::string& executableFolder);

// A download smaller than this is not used: the folder is opened for the user instead.
inline constexpr uint64_t kSmallestUsableDownload = 501 * 1024;

// The tool an archive holds: the archive's name up to its first ".zip" (or, without one, its
// first ".rar"), then ".exe"; empty when the name has neither.
std::string ToolNameForArchive(std::string_view archiveName);

// True when an archive entry's path (SafeEntryPath) names, in any of its parts, a file that runs
// or changes what a program loads: a script, an installer package, a shortcut, a program of
// another kind, or a .manifest, .config or .local beside a program. Case and the dots and blanks
// that Windows drops from the end of a name don't count.
bool IsRefusedUpdateFileName(std::string_view path);

// An archive entry's name as a path relative to the folder it is unpacked into, with "\" for
// "/"; empty when the name may not be written: empty, absolute, drive-qualified, holding ":" or
// a NUL, or with a part ".." (or made only of dots and blanks, which Windows reads the same way).
std::string SafeEntryPath(std::string_view entryName);

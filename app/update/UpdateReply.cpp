/*
 * Parses the update server's "Key=value<br/>" reply into its four items, builds the query path
 * from a firmware name, and turns the parsed items into an offer for the user and a download plan.
 * PlanDownload runs the address and version checks on the chosen tool's item, and the result is a
 * row number for the refusal or 0. ToolNameForArchive, IsRefusedUpdateFileName and SafeEntryPath
 * then judge the downloaded archive and the names of its entries. Every function works only on the
 * strings it is given and keeps no state between calls.
 */
#include "app/update/UpdateReply.h"

#include <cctype>

namespace {

constexpr size_t kMaxVersionLength = 64;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

}  // namespace

// Example: in "Version=1.2<br/>" the key "Version=" is found at 0, the value starts at 8, the
// terminator is at 11, and the result is "1.2".
std::string GetReplyValue(std::string_view text, std::string_view key, std::string_view terminator) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return {};
    const size_t start = at + key.size();
    // Looked for from the key's own position: a terminator that overlaps the key gives nothing.
    const size_t end = text.find(terminator, at);
    if (end == std::string_view::npos || end < start) return {};
    return std::string(text.substr(start, end - start));
}

_PROGRAM_UPDATE_INFO_ ParseUpdateReply(std::string_view reply) {
    // The appended terminator lets the reply's last item count even when the server sent it
    // without one.
    const std::string closed = std::string(reply) + kReplyTerminator;
    _PROGRAM_UPDATE_INFO_ info;
    info.DownLoadWinURL = GetReplyValue(closed, "DownLoadWinURL=", kReplyTerminator);
    info.DownLoadURL = GetReplyValue(closed, "DownLoadURL=", kReplyTerminator);
    info.ReleaseNotes = GetReplyValue(closed, "ReleaseNotes=", kReplyTerminator);
    // Taken from the unclosed reply: "Version=3.1" alone gives an empty Version.
    info.Version = GetReplyValue(reply, "Version=", kReplyTerminator);
    return info;
}

std::string UpdateQueryPath(std::string_view firmwareName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = kUpdateQueryPath;
    for (unsigned char c : firmwareName) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            path.push_back(static_cast<char>(c));
        } else {
            path.push_back('%');
            // The high and low nibbles become two hex digits, so a blank (0x20) becomes "%20".
            path.push_back(kHex[c >> 4]);
            path.push_back(kHex[c & 15]);
        }
    }
    return path;
}

UpdateOffer DecideUpdate(const _PROGRAM_UPDATE_INFO_& info) {
    UpdateOffer offer;
    const bool windows = !info.DownLoadWinURL.empty();
    const bool dos = !info.DownLoadURL.empty();
    // With both addresses, onClosed keeps its default of None.
    if (windows && dos) {
        offer.ask = true;
        offer.firstButton = "DOS Tool";
        offer.secondButton = "Windows Tool";
        offer.onFirst = UpdateTool::Dos;
        offer.onSecond = UpdateTool::Windows;
        // Closing the box is no choice: nothing is downloaded.
        return offer;
    }
    // Traces: only DownLoadURL and notes "windows" gives isDos false, so the Windows address is
    // checked, it is empty, and the offer is row 44. No address at all gives isDos true, an empty
    // DOS address, and again row 44.
    const bool isDos = !windows && UpperCase(info.ReleaseNotes) != "WINDOWS";
    // A DOS address alone for a Windows release leaves the Windows tool without an address:
    // there is nothing to offer.
    if (!(isDos ? dos : windows)) {
        offer.messageRow = kNoUpdateRow;
        return offer;
    }
    offer.ask = true;
    offer.firstButton = isDos ? "DOS Tool" : "Windows Tool";
    offer.secondButton = "CANCEL";
    offer.onFirst = isDos ? UpdateTool::Dos : UpdateTool::Windows;
    return offer;
}

bool IsSafeVersion(std::string_view version) {
    if (version.size() > kMaxVersionLength || version.find("..") != std::string_view::npos) return false;
    for (unsigned char c : version)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

bool IsHttpAddress(std::string_view address) {
    // The characters of RFC 3986: unreserved, reserved and "%".
    static constexpr std::string_view kUrlPunctuation = "-._~:/?#[]@!$&'()*+,;=%";
    for (unsigned char c : address) {
        // The c < 0x80 test keeps bytes beyond ASCII out whatever the locale's isalnum says.
        const bool letterOrDigit = c < 0x80 && std::isalnum(c);
        if (!letterOrDigit && kUrlPunctuation.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!StartsWithNoCase(address, scheme)) continue;
        const std::string_view rest = address.substr(scheme.size());
        return !rest.empty() && rest.front() != '/';
    }
    return false;
}

bool IsAllowedUpdateAddress(std::string_view address, bool loopbackHttp) {
    if (!IsHttpAddress(address)) return false;
    const bool secure = StartsWithNoCase(address, "https://");
    const std::string_view rest = address.substr(secure ? 8 : 7);
    // The authority runs to the first "/"; it is only a host and an optional port, so that no
    // reading of it (a user part, a query or fragment before the path) can name another host.
    const std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        const std::string_view inner = host.substr(1, host.size() - 2);
        if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return false;
        port = authority.substr(close + 1);
    } else {
        // An "@" fails the host's character test below, so a user part is refused and never
        // skipped.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (host.empty()) return false;
        for (unsigned char c : host)
            if (!std::isalnum(c) && c != '.' && c != '-') return false;
    }
    if (!port.empty()) {
        // The port is 1 to 5 digits after the colon. That caps the number at 99999, so the loop
        // below cannot overflow before the range test.
        if (port.front() != ':' || port.size() < 2 || port.size() > 6 ||
            port.find_first_not_of("0123456789", 1) != std::string_view::npos)
            return false;
        unsigned number = 0;
        for (char digit : port.substr(1)) number = number * 10 + unsigned(digit - '0');
        if (number < 1 || number > 65535) return false;
    }
    // The loopback hosts are compared as exact text, so "localhost" or "127.1" over http is
    // refused.
    return secure || (loopbackHttp && (host == "127.0.0.1" || host == "[::1]"));
}

DownloadPlan PlanDownload(const _PROGRAM_UPDATE_INFO_& info, UpdateTool tool, bool loopbackHttp) {
    DownloadPlan plan;
    // The plan returned keeps the default refusedRow kUnsafeAddressRow, so Safe() is false for no
    // tool.
    if (tool == UpdateTool::None) return plan;
    plan.address = tool == UpdateTool::Dos ? info.DownLoadURL : info.DownLoadWinURL;
    plan.fileName = info.Version + (tool == UpdateTool::Dos ? "_dos.zip" : "_win.zip");
    // The address is checked first, so a plan failing both checks reports row 98.
    plan.refusedRow = !IsAllowedUpdateAddress(plan.address, loopbackHttp) ? kUnsafeAddressRow
                      : !IsSafeVersion(info.Version)                   ? kUnsafeVersionRow
                                                                       : 0;
    return plan;
}

std::string DownloadFolder(const std::string& executableFolder) {
    // An empty folder gives "\download".
    if (!executableFolder.empty() && executableFolder.back() == '\\') return executableFolder + "download";
    return executableFolder + "\\download";
}

std::string ToolNameForArchive(std::string_view archiveName) {
    // The first ".zip" wins even before a ".rar": "1.2_win.zip" gives "1.2_win.exe", and
    // "a.zip.rar" gives "a.exe".
    size_t end = archiveName.find(".zip");
    if (end == std::string_view::npos) end = archiveName.find(".rar");
    if (end == std::string_view::npos) return {};
    return std::string(archiveName.substr(0, end)) + ".exe";
}

bool IsRefusedUpdateFileName(std::string_view path) {
    // What Windows runs or starts by its name, and what changes what a program beside it loads.
    static constexpr std::string_view kRefusedEndings[] = {
        ".appref-ms", ".application", ".bat", ".cmd", ".com", ".cpl", ".hta", ".job", ".js", ".jse",
        ".lnk", ".msc", ".msh", ".msi", ".msp", ".pif", ".ps1", ".ps1xml", ".psm1", ".reg", ".scr",
        ".settingcontent-ms", ".url", ".vbe", ".vbs", ".ws", ".wsf", ".config", ".manifest", ".local",
    };
    size_t start = 0;
    // Every folder part is checked as well as the last one. The `<=` also visits the empty part
    // after a trailing separator.
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        // "run.cmd." and "run.cmd " are "run.cmd" to Windows.
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
        // Example "tools\run.CMD. ": the last part loses its blank and dot, is lowered to
        // "run.cmd", and matches ".cmd".
        const std::string lower = LowerCase(part);
        for (std::string_view ending : kRefusedEndings)
            if (lower.size() >= ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
                return true;
        // When end is the path's length, start passes it and the loop stops.
        start = end + 1;
    }
    return false;
}

std::string SafeEntryPath(std::string_view entryName) {
    std::string path(entryName);
    for (char& c : path)
        if (c == '/') c = '\\';
    // A NUL ends the name where Windows reads it: "..\0x" would be checked as one name and
    // written as another.
    if (path.empty() || path.front() == '\\' || path.find(':') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return {};
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part = std::string_view(path).substr(start, end - start);
        // "..", "..." and ". " are refused. "." and the empty part between doubled separators
        // pass, so "a/../b" becomes "a\..\b" and is refused, while "a//b" is kept as "a\\b".
        if (part.find_first_not_of(". ") == std::string_view::npos && !part.empty() && part != ".")
            return {};
        start = end + 1;
    }
    return path;
}

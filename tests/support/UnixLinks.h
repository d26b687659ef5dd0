// Links for the tests of what the program deletes: wine makes none of its own (its
// CreateSymbolicLink does nothing), but it follows the host's symbolic links inside the prefix and
// shows them as reparse points. These run the host's own ln and rm, which wine starts as it
// starts any program.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// The host's path of a Windows path; empty when wine can't tell.
inline std::string UnixPath(const std::string& path) {
    using Convert = char* (*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH * 2] = {};
    if (convert == nullptr || ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH * 2) == 0) return {};
    char* unixPath = convert(wide);
    if (unixPath == nullptr) return {};
    std::string result = unixPath;
    ::HeapFree(::GetProcessHeap(), 0, unixPath);
    return result;
}

// The Windows path of a host path (through wine's Z: drive, whatever the working folder is); empty
// when wine can't tell.
inline std::string DosPath(const std::string& unixPath) {
    using Convert = wchar_t* (*)(const char*);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* dos = convert == nullptr ? nullptr : convert(unixPath.c_str());
    if (dos == nullptr) return {};
    char narrow[MAX_PATH * 2] = {};
    ::WideCharToMultiByte(CP_ACP, 0, dos, -1, narrow, sizeof narrow, nullptr, nullptr);
    ::HeapFree(::GetProcessHeap(), 0, dos);
    return narrow;
}

// Waits up to 10 s for `done` to hold.
template <typename Done>
bool WaitFor(Done done) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited >= 10000) return false;
        ::Sleep(10);
    }
    return true;
}

// Starts a host program (its host path) with its arguments (each quoted). Wine runs it apart from
// the process it reports, which tells neither its end nor its exit code: the callers wait for what
// it does.
inline bool RunHost(const std::string& program, const std::string& arguments) {
    const std::string dosProgram = DosPath(program);
    if (dosProgram.empty()) return false;
    std::string line = "\"" + dosProgram + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(dosProgram.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // Wine gives no handles that can be waited on for such a program.
    if (process.hThread != nullptr) ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
    return true;
}

// Makes `link` a symbolic link to `target` (both Windows paths; `target` must exist).
inline bool MakeLink(const std::string& target, const std::string& link) {
    const std::string from = UnixPath(target);
    // The link's folder exists; the link itself doesn't yet, so its own name is added to the folder's.
    const size_t slash = link.find_last_of('\\');
    const std::string folder = UnixPath(link.substr(0, slash));
    if (from.empty() || folder.empty()) return false;
    return RunHost("/bin/ln", "-s \"" + from + "\" \"" + folder + "/" + link.substr(slash + 1) + "\"") &&
           WaitFor([&] { return ::GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; });
}

// Removes `path` with everything in it, links themselves and never what they lead to (the host's
// rm): wine can't remove a link to a folder.
inline bool RemoveTree(const std::string& path) {
    const std::string unixPath = UnixPath(path);
    return !unixPath.empty() && unixPath != "/" && RunHost("/bin/rm", "-rf \"" + unixPath + "\"") &&
           WaitFor([&] { return ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

}  // namespace testsupport

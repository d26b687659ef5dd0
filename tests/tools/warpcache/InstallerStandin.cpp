// installwc stand-in: answers the WarpCache installer switches from a state file, so that the
// program's runner can be tested end to end. Built for x64 and x86, enciphered at build time into
// "quillbox_x64.res" and "quillbox_x86.res".
//
//   installwc /c      0 when installed, 1 when not
//   installwc /s N    1 when WarpCache is on for disk N, else 0
//   installwc /e N    installs and switches disk N on: 1
//   installwc /d N    switches disk N off: 1 when installed, 0 when not
//   installwc /u      uninstalls, every disk off: 0
//   anything else     87
//
// The state lives in the file QB_WARPCACHE_STATE names (default: quillbox-warpcache-state.txt
// in the temporary folder), as lines "installed", "on N". Each run also writes what it saw:
// "command-line: " (as Windows passed it), "program: " (its own path), "companion: found" or
// "companion: missing" (QB_COMPANION_DLL loaded by its bare name and answering), "companion-from: "
// (where the library loaded lies), "path: " (its PATH),
// "folder-access: " (its folder's access list as SDDL), "process: " (its id), "working-folder: ".
// Knobs: QB_WARPCACHE_HANG=<name> makes it record, start a copy of itself that never ends (in its
// job, as everything it starts; the copy runs from its folder and works there), append
// "hung-child: " (the copy's id), set the event "<name>-hung" (made by the test) and never end;
// QB_WARPCACHE_EXIT=N makes it record and exit with N, changing nothing; QB_WARPCACHE_EXIT=/s=N
// does so for "/s" alone (any switch can be named), the other switches answer as usual.
// QB_WARPCACHE_HANDOFF=<name> makes it hand off, as an installer may, to a copy of itself that
// outlives it: the copy appends "handoff-process: " (its id), waits for the installer's end, sets
// the event "<name>-gone", waits for the event "<name>-release" (both made by the test) and
// appends "handoff: ended".
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#ifndef QB_COMPANION_DLL
#error "QB_COMPANION_DLL names the companion library of this build"
#endif

namespace {

constexpr int kBadArguments = 87;
constexpr int kCompanionAnswer = 0x51C0;

struct State {
    bool installed = false;
    std::set<long> on;
};

std::string Environment(const char* name) {
    std::string value(32768, '\0');
    const DWORD length = ::GetEnvironmentVariableA(name, value.data(), DWORD(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

std::string StatePath() {
    std::string path = Environment("QB_WARPCACHE_STATE");
    if (!path.empty()) return path;
    char temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof temp, temp);
    return std::string(temp, length) + "quillbox-warpcache-state.txt";
}

State Load(const std::string& path) {
    State state;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "installed") state.installed = true;
        if (line.rfind("on ", 0) == 0) state.on.insert(std::strtol(line.c_str() + 3, nullptr, 10));
    }
    return state;
}

std::string OwnPath() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, length);
}

// Loads the companion by its bare name, as an installer does: the system's search finds it in the
// program's own folder, or else in the system's folders and those on PATH. `from` gets where the
// library loaded came from.
bool CompanionAnswers(std::string& from) {
    HMODULE companion = ::LoadLibraryA(QB_COMPANION_DLL);
    if (!companion) return false;
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(companion, path, MAX_PATH);
    from.assign(path, length < MAX_PATH ? length : 0);
    using Answer = int(__cdecl*)();
    const auto answer = reinterpret_cast<Answer>(
        reinterpret_cast<void (*)()>(::GetProcAddress(companion, "WarpCacheCompanion")));
    const bool answers = answer && answer() == kCompanionAnswer;
    ::FreeLibrary(companion);
    return answers;
}

std::string FolderAccess(const std::string& ownPath) {
    const std::string folder = ownPath.substr(0, ownPath.find_last_of('\\'));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return "unreadable";
    char* text = nullptr;
    std::string access = "unreadable";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        access = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return access;
}

void Save(const std::string& path, const State& state, const std::string& ownPath) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (state.installed) out << "installed\n";
    for (long disk : state.on) out << "on " << disk << "\n";
    out << "command-line: " << ::GetCommandLineA() << "\n";
    out << "program: " << ownPath << "\n";
    std::string companionFrom;
    out << "companion: " << (CompanionAnswers(companionFrom) ? "found" : "missing") << "\n";
    out << "companion-from: " << companionFrom << "\n";
    out << "path: " << Environment("PATH") << "\n";
    out << "folder-access: " << FolderAccess(ownPath) << "\n";
    out << "process: " << ::GetCurrentProcessId() << "\n";
    char workingFolder[MAX_PATH];
    const DWORD length = ::GetCurrentDirectoryA(sizeof workingFolder, workingFolder);
    out << "working-folder: " << std::string(workingFolder, length < sizeof workingFolder ? length : 0) << "\n";
}

void Append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::binary | std::ios::app) << line << "\n";
}

// Starts the copy that outlives this process, giving it a handle on this one to wait for.
void HandOff(const std::string& ownPath) {
    HANDLE self = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                           SYNCHRONIZE, TRUE, 0))
        return;
    std::string commandLine = "\"" + ownPath + "\" /handoff " +
                              std::to_string(reinterpret_cast<uintptr_t>(self));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessA(ownPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &process)) {
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(self);
}

int RunHandedOff(const std::string& statePath, const char* parentHandle) {
    const std::string name = Environment("QB_WARPCACHE_HANDOFF");
    const HANDLE parent = reinterpret_cast<HANDLE>(std::strtoull(parentHandle, nullptr, 10));
    HANDLE gone = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "-gone").c_str());
    HANDLE release = ::OpenEventA(SYNCHRONIZE, FALSE, (name + "-release").c_str());
    if (!gone || !release) return 1;
    Append(statePath, "handoff-process: " + std::to_string(::GetCurrentProcessId()));
    ::WaitForSingleObject(parent, INFINITE);
    ::SetEvent(gone);
    ::WaitForSingleObject(release, INFINITE);
    Append(statePath, "handoff: ended");
    return 0;
}

// Starts the copy that never ends, records it, tells the test and never ends either.
[[noreturn]] void Hang(const std::string& statePath, const std::string& ownPath, const std::string& name) {
    std::string commandLine = "\"" + ownPath + "\" /hang";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (::CreateProcessA(ownPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &process)) {
        Append(statePath, "hung-child: " + std::to_string(process.dwProcessId));
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (HANDLE hung = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "-hung").c_str())) ::SetEvent(hung);
    for (;;) ::Sleep(INFINITE);
}

bool DiskArgument(int argc, char** argv, long& disk) {
    if (argc != 3) return false;
    char* end = nullptr;
    disk = std::strtol(argv[2], &end, 10);
    return end != argv[2] && *end == 0 && disk >= 0;
}

int Answer(int argc, char** argv, State& state) {
    const std::string verb = argc > 1 ? argv[1] : "";
    long disk = 0;
    if (verb == "/c" && argc == 2) return state.installed ? 0 : 1;
    if (verb == "/u" && argc == 2) {
        state = State{};
        return 0;
    }
    if (!DiskArgument(argc, argv, disk)) return kBadArguments;
    if (verb == "/s") return state.installed && state.on.count(disk) ? 1 : 0;
    if (verb == "/e") {
        state.installed = true;
        state.on.insert(disk);
        return 1;
    }
    if (verb == "/d") {
        if (!state.installed) return 0;
        state.on.erase(disk);
        return 1;
    }
    return kBadArguments;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = StatePath();
    const std::string ownPath = OwnPath();
    if (argc == 3 && std::strcmp(argv[1], "/handoff") == 0) return RunHandedOff(path, argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "/hang") == 0)
        for (;;) ::Sleep(INFINITE);
    State state = Load(path);

    std::string forcedExit = Environment("QB_WARPCACHE_EXIT");
    const size_t named = forcedExit.find('=');
    if (named != std::string::npos) {
        const bool forThisSwitch = argc > 1 && forcedExit.substr(0, named) == argv[1];
        forcedExit = forThisSwitch ? forcedExit.substr(named + 1) : std::string();
    }
    const std::string hang = Environment("QB_WARPCACHE_HANG");
    if (!hang.empty() || !forcedExit.empty()) {
        Save(path, state, ownPath);
        if (!hang.empty()) Hang(path, ownPath, hang);
        return std::atoi(forcedExit.c_str());
    }
    const int code = Answer(argc, argv, state);
    Save(path, state, ownPath);
    if (!Environment("QB_WARPCACHE_HANDOFF").empty()) HandOff(ownPath);
    return code;
}

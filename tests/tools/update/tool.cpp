// A stand-in firmware tool for the update tests: when it runs it writes its folder into the file
// that QB_UPDATE_MARKER names, so that a test can tell that (and where) it ran. With
// QB_UPDATE_LIBRARY it first loads that library from its folder and adds "|loaded" or "|not
// loaded"; with QB_UPDATE_RELEASE it then runs on until that file exists (at most 30 s), so that
// a test can look at the update while the tool runs. With QB_UPDATE_PATH_RECORD it writes its PATH
// into that file.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Environment(const char* name) {
    char value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

}  // namespace

int main() {
    const std::string marker = Environment("QB_UPDATE_MARKER");
    if (marker.empty()) return 1;
    char folder[MAX_PATH] = {};
    ::GetCurrentDirectoryA(sizeof folder, folder);
    std::string text = folder;
    const std::string library = Environment("QB_UPDATE_LIBRARY");
    if (!library.empty()) {
        HMODULE module = ::LoadLibraryA((text + "\\" + library).c_str());
        text += module != nullptr && ::GetProcAddress(module, "QuillboxTestLibrary") != nullptr ? "|loaded"
                                                                                                 : "|not loaded";
    }
    const std::string pathRecord = Environment("QB_UPDATE_PATH_RECORD");
    if (!pathRecord.empty()) {
        std::string path(32768, '\0');
        path.resize(::GetEnvironmentVariableA("PATH", path.data(), DWORD(path.size())));
        if (FILE* record = std::fopen(pathRecord.c_str(), "wb")) {
            std::fputs(path.c_str(), record);
            std::fclose(record);
        }
    }
    // Written beside it and renamed into place, so that a test waiting for the marker never reads
    // it half written.
    const std::string partial = marker + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return 1;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    if (!::MoveFileExA(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    const std::string release = Environment("QB_UPDATE_RELEASE");
    for (int waited = 0; !release.empty() && waited < 30000; waited += 20) {
        if (::GetFileAttributesA(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        ::Sleep(20);
    }
    return 0;
}

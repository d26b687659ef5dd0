// A stand-in for fsutil's delete-notification verbs, so that tests never touch a system's TRIM
// (wine's own fsutil knows only hard links).
//
//   fsutil behavior query disabledeletenotify   prints "NTFS DisableDeleteNotify = N" with N the
//                                               DWORD "DisableDeleteNotification" of the key
//   fsutil behavior set disabledeletenotify N   writes N there
//
// The key is HKEY_CURRENT_USER\<QB_FSUTIL_KEY>. Other environment variables script the rest:
//   QB_FSUTIL_LOG      a file that gets one line per run: the arguments as received
//   QB_FSUTIL_OUTPUT   the query prints this text instead
//   QB_FSUTIL_PIECES   the query prints this many bytes instead, in pieces with a pause between
//                      them: "300,10"
//   QB_FSUTIL_DELAY_MS the set waits this long before writing
//   QB_FSUTIL_HANG     the query prints nothing and doesn't end (for a minute, longer than any
//                      bound of the program's)
//   QB_FSUTIL_FLOOD    the query prints without end, until nobody reads any more
//   QB_FSUTIL_PID_FILE a file that gets the process id of each run
//   QB_FSUTIL_CONSOLE_FILE a file that gets a line per run: "console" when the run is attached
//                      to a console, else "no console"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
    char value[1024];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void Print(const std::string& text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                &written, nullptr);
}

HKEY OpenKey() {
    HKEY key = nullptr;
    const std::string path = Environment("QB_FSUTIL_KEY");
    if (path.empty() || ::RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

int Query() {
    if (!Environment("QB_FSUTIL_HANG").empty()) {
        ::Sleep(60000);
        return 0;
    }
    if (!Environment("QB_FSUTIL_FLOOD").empty()) {
        const std::string line = "NTFS DisableDeleteNotify = 0\r\n";
        std::string block;
        while (block.size() < 4096) block += line;
        DWORD written = 0;
        while (::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), block.data(), DWORD(block.size()), &written, nullptr)) {
        }
        return 0;
    }
    const std::string scripted = Environment("QB_FSUTIL_OUTPUT");
    if (!scripted.empty()) {
        Print(scripted);
        return 0;
    }
    const std::string pieces = Environment("QB_FSUTIL_PIECES");
    if (!pieces.empty()) {
        char digit = '0';
        for (size_t start = 0; start < pieces.size();) {
            size_t end = pieces.find(',', start);
            if (end == std::string::npos) end = pieces.size();
            std::string piece(std::strtoul(pieces.substr(start, end - start).c_str(), nullptr, 10), ' ');
            for (char& c : piece) c = digit = digit == '9' ? '0' : static_cast<char>(digit + 1);
            Print(piece);
            ::Sleep(200);  // the reader sees the pieces apart
            start = end + 1;
        }
        return 0;
    }
    HKEY key = OpenKey();
    DWORD value = 0, size = sizeof value;
    const bool found = key != nullptr &&
                       ::RegQueryValueExA(key, "DisableDeleteNotification", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
    if (key != nullptr) ::RegCloseKey(key);
    if (!found) {
        Print("Error:  The system cannot find the file specified.\r\n");
        return 2;
    }
    Print("NTFS DisableDeleteNotify = " + std::to_string(value) + "\r\n");
    return 0;
}

int Set(const char* text) {
    const std::string delay = Environment("QB_FSUTIL_DELAY_MS");
    if (!delay.empty()) ::Sleep(std::strtoul(delay.c_str(), nullptr, 10));
    HKEY key = OpenKey();
    if (key == nullptr) return 2;
    const DWORD value = std::strtoul(text, nullptr, 10);
    ::RegSetValueExA(key, "DisableDeleteNotification", 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pidFile = Environment("QB_FSUTIL_PID_FILE");
    if (!pidFile.empty()) {
        if (FILE* file = std::fopen(pidFile.c_str(), "ab")) {
            std::fprintf(file, "%lu\n", ::GetCurrentProcessId());
            std::fclose(file);
        }
    }
    const std::string consoleFile = Environment("QB_FSUTIL_CONSOLE_FILE");
    if (!consoleFile.empty()) {
        if (FILE* file = std::fopen(consoleFile.c_str(), "ab")) {
            DWORD attached = 0;
            std::fputs(::GetConsoleProcessList(&attached, 1) > 0 ? "console\n" : "no console\n", file);
            std::fclose(file);
        }
    }
    const std::string log = Environment("QB_FSUTIL_LOG");
    if (!log.empty()) {
        if (FILE* file = std::fopen(log.c_str(), "ab")) {
            for (int i = 1; i < argc; ++i) std::fprintf(file, i == 1 ? "%s" : " %s", argv[i]);
            std::fputs("\n", file);
            std::fclose(file);
        }
    }
    const std::string verb = argc >= 4 ? std::string(argv[1]) + " " + argv[2] + " " + argv[3] : "";
    if (verb == "behavior query disabledeletenotify" && argc == 4) return Query();
    if (verb == "behavior set disabledeletenotify" && argc == 5) return Set(argv[4]);
    Print("Usage: fsutil behavior query|set disabledeletenotify [0|1]\r\n");
    return 1;
}

#include "app/Startup.h"

#include "app/MainForm.h"
#include "system/HeldFolder.h"
#include "system/PathText.h"

#include <shellapi.h>

namespace {

// How long the program's end waits for a sweep to stop after the file or folder in hand.
constexpr DWORD kSweepEndMilliseconds = 2000;

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    const int length = ::GetClassNameW(window, name, int(std::size(name)));
    return std::wstring(name, size_t(std::max(length, 0)));
}

std::wstring TextOf(HWND window) {
    wchar_t text[128] = {};
    const int length = ::GetWindowTextW(window, text, int(std::size(text)));
    return std::wstring(text, size_t(std::max(length, 0)));
}

struct Search {
    const wchar_t* className;
    const wchar_t* text;
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (ClassOf(window) == search->className &&
        ::CompareStringOrdinal(TextOf(window).c_str(), -1, search->text, -1, TRUE) == CSTR_EQUAL) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool HandOverToRunningInstance() {
    Search form{instance::kWindowClass, instance::kWindowTitle};
    ::EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&form));
    if (form.found == nullptr) return false;
    DWORD owner = 0;
    ::GetWindowThreadProcessId(form.found, &owner);
    // The running instance may then bring itself to the front.
    ::AllowSetForegroundWindow(owner);
    Search button{instance::kRestoreClass, instance::kRestoreCaption};
    ::EnumChildWindows(form.found, &MatchWindow, reinterpret_cast<LPARAM>(&button));
    if (button.found != nullptr) ::SendMessageW(button.found, BM_CLICK, 0, 0);
    ::SetForegroundWindow(form.found);
    return true;
}

std::vector<std::string> CommandLineParameters() {
    std::vector<std::string> parameters;
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (arguments == nullptr) return parameters;
    for (int i = 1; i < count; ++i) parameters.push_back(Utf8Path(arguments[i]));
    ::LocalFree(arguments);
    return parameters;
}

int RunQuillbox(ui::Application& application) {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, instance::kMutexName);
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || (mutex == nullptr && error == ERROR_ACCESS_DENIED)) {
        HandOverToRunningInstance();
        // Only closed: the mutex belongs to the running instance, which alone may release it.
        if (mutex != nullptr) ::CloseHandle(mutex);
        return 0;
    }
    ui::Application::Guard([&] {
        TfrmMainForm form(application, CommandLineParameters());
        application.SetMainForm(&form);
        form.FormCreate();
        form.Show();
        application.Run();
    });
    // A sweep of earlier folders still running stops here: it never outlives the program, which a
    // later run's sweep of the same folders could meet.
    EndHeldFolderSweeps(kSweepEndMilliseconds);
    // The mutex is held until the process ends.
    return 0;
}

// Two instances: this test program plays the running one (its mutex, its main form hidden in the
// tray) and starts the program itself as the second.
#include "app/form/FormFixture.h"
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct WindowsOf {
    DWORD process;
    int count = 0;
};

BOOL CALLBACK CountMainForms(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowsOf*>(data);
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->process && std::wstring(name) == instance::kWindowClass) ++search->count;
    return TRUE;
}

}  // namespace

TEST_F(FormTest, ASecondStartHandsOverToTheInstanceInTheTrayAndEnds) {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, instance::kMutexName);
    ASSERT_NE(nullptr, mutex);
    ASSERT_NE(ERROR_ALREADY_EXISTS, ::GetLastError()) << "another instance runs";
    TfrmMainForm& form = StartForm();
    form.lbMiniClick();
    ASSERT_FALSE(::IsWindowVisible(form.Handle()));

    std::wstring commandLine = L"\"" + ui::Widen(QB_QUILLBOX_EXE) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION second{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &second));
    // The second start clicks our Restore button: our thread must be pumping to take the click.
    WindowsOf itsWindows{second.dwProcessId};
    const ULONGLONG deadline = ::GetTickCount64() + 30000;
    while (::MsgWaitForMultipleObjects(1, &second.hProcess, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0 &&
           ::GetTickCount64() < deadline) {
        App().ProcessMessages();
        ::EnumWindows(&CountMainForms, reinterpret_cast<LPARAM>(&itsWindows));
    }
    DWORD exitCode = STILL_ACTIVE;
    ::GetExitCodeProcess(second.hProcess, &exitCode);
    if (exitCode == STILL_ACTIVE) ::TerminateProcess(second.hProcess, 1);
    ::CloseHandle(second.hThread);
    ::CloseHandle(second.hProcess);
    App().ProcessMessages();

    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(0, itsWindows.count);
    EXPECT_TRUE(::IsWindowVisible(form.Handle()));
    EXPECT_FALSE(form.RzTrayIcon1->AppHidden());
    EXPECT_EQ(form.Handle(), ::GetForegroundWindow());
    // The running instance still owns the mutex: the second one only closed its handle. Asked
    // from another thread, which this thread's ownership keeps out (on its owning thread a wait
    // would succeed whoever else had released or taken it).
    DWORD otherThreadsWait = WAIT_FAILED;
    std::thread([&otherThreadsWait] {
        HANDLE named = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, instance::kMutexName);
        if (named == nullptr) return;
        otherThreadsWait = ::WaitForSingleObject(named, 0);
        if (otherThreadsWait == WAIT_OBJECT_0 || otherThreadsWait == WAIT_ABANDONED) ::ReleaseMutex(named);
        ::CloseHandle(named);
    }).join();
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), otherThreadsWait);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

TEST_F(FormTest, HandOverFindsTheWindowWhateverTheCaseOfItsTitle) {
    TfrmMainForm& form = StartForm();
    form.lbMiniClick();
    EXPECT_TRUE(HandOverToRunningInstance());  // "QuillBox" is found by "Quillbox"
    App().ProcessMessages();
    EXPECT_TRUE(::IsWindowVisible(form.Handle()));
    ::DestroyWindow(form.Handle());
    EXPECT_FALSE(HandOverToRunningInstance());
}

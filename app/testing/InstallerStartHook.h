// Lets tests stop a WarpCache installer run at three moments: right after its private folder is
// made (nothing placed in it yet), the last moment before the installer starts, with everything
// deciphered and held, and once it runs in its job, before the wait for it begins; and look at the
// installer's process before it goes in its job, and end a hung installer's job in their own time.
// Never part of the production program.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

// Where a run calls the hook, and with what path.
enum class InstallerRunPoint {
    FolderMade,  // the private folder's path
    Start,       // the installer's path
    Running,     // the installer's path; the run's wait is counted from the hook's return
};

// Puts `hook` in place at `point` until the guard is destroyed; every run then calls it there.
// The hook in place before comes back then.
class InstallerStartHook {
public:
    explicit InstallerStartHook(std::function<void(const std::string& installer)> hook)
        : InstallerStartHook(InstallerRunPoint::Start, std::move(hook)) {}
    InstallerStartHook(InstallerRunPoint point, std::function<void(const std::string& path)> hook);
    ~InstallerStartHook();
    InstallerStartHook(const InstallerStartHook&) = delete;
    InstallerStartHook& operator=(const InstallerStartHook&) = delete;

private:
    std::function<void(const std::string&)> hook_;
    const std::function<void(const std::string&)>** slot_;
    const std::function<void(const std::string&)>* previous_;
};

// The installer's process just made, before it is put in its job: its process and its thread.
using InstallerCreatedFunction = std::function<void(const PROCESS_INFORMATION& installer)>;
// In place of the run's own end of a hung installer's job, as Windows may end its processes after
// the call has returned: ends the job (its handle, open until the run returns) whenever it likes,
// and says whether it will. The run then waits for the job's end as ever.
using InstallerJobEndFunction = std::function<bool(HANDLE job)>;

// Puts `hook` in place until the guard is destroyed; every run then calls it. The hook of its kind
// in place before comes back then.
template <class Function>
class InstallerHook {
public:
    explicit InstallerHook(Function hook);
    ~InstallerHook();
    InstallerHook(const InstallerHook&) = delete;
    InstallerHook& operator=(const InstallerHook&) = delete;

private:
    Function hook_;
    const Function* previous_;
};

// Lets tests stop a WarpCache installer run at three moments: right after its private folder is
// made (nothing placed in it yet), the last moment before the installer starts, with everything
// deciphered and held, and once it runs in its job, before the wait for it begins. Never part of
// the production program.
#pragma once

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

// Lets tests stop a WarpCache installer run at three moments: right after its private folder is
// made (nothing placed in it yet), the last moment before the installer starts, with everything
// deciphered and held, and once it runs in its job, before the wait for it begins; and look at the
// installer's process before it goes in its job, and end a hung installer's job in their own time.
// Never part of the production program.
#pragma once

#include "app/warpcache/InstallerHooks.h"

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
    explicit InstallerStartHook(InstallerPathFunction hook)
        : InstallerStartHook(InstallerRunPoint::Start, std::move(hook)) {}
    InstallerStartHook(InstallerRunPoint point, InstallerPathFunction hook);
    ~InstallerStartHook();
    InstallerStartHook(const InstallerStartHook&) = delete;
    InstallerStartHook& operator=(const InstallerStartHook&) = delete;

private:
    InstallerPathFunction hook_;
    const InstallerPathFunction** slot_;
    const InstallerPathFunction* previous_;
};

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

// Lets tests stop a WarpCache installer run at the last moment before the installer starts,
// with everything deciphered and held. Never part of the production program.
#pragma once

#include <functional>
#include <string>

// Puts `hook` in place until the guard is destroyed; every run then calls it with the
// installer's path just before starting it. The hook in place before comes back then.
class InstallerStartHook {
public:
    explicit InstallerStartHook(std::function<void(const std::string& installer)> hook);
    ~InstallerStartHook();
    InstallerStartHook(const InstallerStartHook&) = delete;
    InstallerStartHook& operator=(const InstallerStartHook&) = delete;

private:
    std::function<void(const std::string&)> hook_;
    const std::function<void(const std::string&)>* previous_;
};

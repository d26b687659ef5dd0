#include "app/testing/InstallerStartHook.h"

extern const std::function<void(const std::string&)>* g_installerStartHook;

InstallerStartHook::InstallerStartHook(std::function<void(const std::string&)> hook)
    : hook_(std::move(hook)), previous_(g_installerStartHook) {
    g_installerStartHook = &hook_;
}

InstallerStartHook::~InstallerStartHook() { g_installerStartHook = previous_; }

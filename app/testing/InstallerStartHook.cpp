#include "app/testing/InstallerStartHook.h"

extern const std::function<void(const std::string&)>* g_installerFolderHook;
extern const std::function<void(const std::string&)>* g_installerStartHook;

InstallerStartHook::InstallerStartHook(InstallerRunPoint point, std::function<void(const std::string&)> hook)
    : hook_(std::move(hook)),
      slot_(point == InstallerRunPoint::FolderMade ? &g_installerFolderHook : &g_installerStartHook),
      previous_(*slot_) {
    *slot_ = &hook_;
}

InstallerStartHook::~InstallerStartHook() { *slot_ = previous_; }

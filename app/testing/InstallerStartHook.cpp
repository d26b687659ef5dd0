#include "app/testing/InstallerStartHook.h"

extern const std::function<void(const std::string&)>* g_installerFolderHook;
extern const std::function<void(const std::string&)>* g_installerStartHook;
extern const std::function<void(const std::string&)>* g_installerRunningHook;

namespace {

const std::function<void(const std::string&)>** Slot(InstallerRunPoint point) {
    switch (point) {
    case InstallerRunPoint::FolderMade: return &g_installerFolderHook;
    case InstallerRunPoint::Start: return &g_installerStartHook;
    case InstallerRunPoint::Running: break;
    }
    return &g_installerRunningHook;
}

}  // namespace

InstallerStartHook::InstallerStartHook(InstallerRunPoint point, std::function<void(const std::string&)> hook)
    : hook_(std::move(hook)),
      slot_(Slot(point)),
      previous_(*slot_) {
    *slot_ = &hook_;
}

InstallerStartHook::~InstallerStartHook() { *slot_ = previous_; }

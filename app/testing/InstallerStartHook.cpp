#include "app/testing/InstallerStartHook.h"

extern const std::function<void(const std::string&)>* g_installerFolderHook;
extern const std::function<void(const std::string&)>* g_installerStartHook;
extern const std::function<void(const std::string&)>* g_installerRunningHook;
extern const InstallerCreatedFunction* g_installerCreatedHook;
extern const InstallerJobEndFunction* g_installerJobEndHook;

namespace {

const std::function<void(const std::string&)>** Slot(InstallerRunPoint point) {
    switch (point) {
    case InstallerRunPoint::FolderMade: return &g_installerFolderHook;
    case InstallerRunPoint::Start: return &g_installerStartHook;
    case InstallerRunPoint::Running: break;
    }
    return &g_installerRunningHook;
}

template <class Function>
const Function*& SlotOf();
template <>
const InstallerCreatedFunction*& SlotOf() { return g_installerCreatedHook; }
template <>
const InstallerJobEndFunction*& SlotOf() { return g_installerJobEndHook; }

}  // namespace

InstallerStartHook::InstallerStartHook(InstallerRunPoint point, std::function<void(const std::string&)> hook)
    : hook_(std::move(hook)),
      slot_(Slot(point)),
      previous_(*slot_) {
    *slot_ = &hook_;
}

InstallerStartHook::~InstallerStartHook() { *slot_ = previous_; }

template <class Function>
InstallerHook<Function>::InstallerHook(Function hook)
    : hook_(std::move(hook)),
      previous_(SlotOf<Function>()) {
    SlotOf<Function>() = &hook_;
}

template <class Function>
InstallerHook<Function>::~InstallerHook() {
    SlotOf<Function>() = previous_;
}

template class InstallerHook<InstallerCreatedFunction>;
template class InstallerHook<InstallerJobEndFunction>;

/*
 * Test guards write their own hook into a global slot and put the slot's earlier pointer back on
 * destruction, so nested guards unwind like a stack. InstallerStartHook picks one of three
 * path-hook slots by run point; InstallerHook finds its slot by function type through the SlotOf
 * specialisations. Each slot points at the guard's own member, which is why copying is deleted.
 */
#include "app/testing/InstallerStartHook.h"

namespace {

// Any point other than FolderMade and Start uses the running slot.
const InstallerPathFunction** Slot(InstallerRunPoint point) {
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

InstallerStartHook::InstallerStartHook(InstallerRunPoint point, InstallerPathFunction hook)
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

// Only these two kinds have a SlotOf specialisation, so only they are instantiated.
template class InstallerHook<InstallerCreatedFunction>;
template class InstallerHook<InstallerJobEndFunction>;

#include "app/format/ShutdownBlock.h"

namespace shutdownblock {
namespace {

Calls& InForce() {
    static Calls calls = SystemCalls();
    return calls;
}

}  // namespace

Calls SystemCalls() { return {&::ShutdownBlockReasonCreate, &::ShutdownBlockReasonDestroy}; }

Calls Replace(const Calls& calls) {
    const Calls old = InForce();
    InForce() = calls.Create && calls.Destroy ? calls : SystemCalls();
    return old;
}

BOOL Create(HWND window, const std::wstring& reason) { return InForce().Create(window, reason.c_str()); }

BOOL Destroy(HWND window) { return InForce().Destroy(window); }

}  // namespace shutdownblock

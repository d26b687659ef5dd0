#include "app/ReentryGuard.h"

#include <algorithm>

void ReentryGuard::Run(const std::function<void()>& work) {
    ++depth_;
    try {
        work();
    } catch (...) {
        --depth_;
        throw;
    }
    if (--depth_ == 0) RunPending();
}

bool ReentryGuard::RunOrDefer(Deferred kind, std::function<void()> work) {
    if (!Held()) {
        Run(work);
        return true;
    }
    const auto kept = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Pending& p) { return p.kind == kind; });
    if (kept != pending_.end()) kept->work = std::move(work);
    else pending_.push_back({kind, std::move(work)});
    return false;
}

bool ReentryGuard::IsPending(Deferred kind) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.kind == kind; });
}

void ReentryGuard::RunPending() {
    // Each kept event runs as outermost work of its own; whatever it defers in turn is run by
    // that Run's own end, so this loop only starts the first waiting one each time.
    while (!pending_.empty() && !Held()) {
        Pending next = std::move(pending_.front());
        pending_.erase(pending_.begin());
        Run(next.work);
    }
}

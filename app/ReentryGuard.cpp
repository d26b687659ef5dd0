#include "app/ReentryGuard.h"

#include <algorithm>

void ReentryGuard::Run(const std::function<void()>& work) {
    ++depth_;
    try {
        work();
    } catch (...) {
        // The work has ended all the same: what it kept waiting (a close among it) runs now.
        if (--depth_ == 0) RunPending();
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
        auto next = std::find_if(pending_.begin(), pending_.end(),
                                 [](const Pending& p) { return p.kind != Deferred::Close; });
        if (next == pending_.end()) {
            RunClose();
            return;
        }
        Pending taken = std::move(*next);
        pending_.erase(next);
        Run(taken.work);
    }
}

void ReentryGuard::RunClose() {
    // Held while the window goes, so that nothing arriving meanwhile runs on what it takes with
    // it; what was kept then is dropped.
    Pending close = std::move(pending_.front());
    pending_.clear();
    ++depth_;
    try {
        close.work();
    } catch (...) {
        --depth_;
        pending_.clear();
        throw;
    }
    --depth_;
    pending_.clear();
}

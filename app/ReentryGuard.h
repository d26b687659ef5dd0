// The one guard over drive work of the user-interface thread. Drive commands wait in
// message-pumping loops, so a timer tick, a device change or a click can arrive in the middle of
// a refresh or a scan. Work that the program itself nests (a scan selecting a drive, a selection
// refreshing the dashboard) runs through Run and may nest freely; events that arrive from the
// message loop ask RunOrDefer and, while the guard is held, are kept and run once when the
// outermost work ends. A device change only asks Held: while it is held the rescan waits for its
// timer instead. A kept close runs last of all: it ends the window, and nothing kept runs after it.
#pragma once

#include <functional>
#include <vector>

class ReentryGuard {
public:
    // What an event that arrives during drive work becomes when it is kept.
    enum class Deferred {
        LifeTick,
        SelectionChange,
        SmartGridRefresh,  // the S.M.A.R.T. tab's click
        Close,             // the window's close: after every other kept event, and the last
    };

    bool Held() const { return depth_ > 0; }

    // Runs `work` holding the guard. When the outermost work ends, also by an exception (which
    // then goes on), the kept events run, each under the guard again, until none is left; a kept
    // close runs once the others are done, and whatever is kept while it runs is dropped.
    void Run(const std::function<void()>& work);

    // Runs `work` through Run when the guard is free (true); otherwise keeps it, once per kind
    // (a later one of the same kind takes the place of the first, keeping the first's turn), and
    // returns false.
    bool RunOrDefer(Deferred kind, std::function<void()> work);

    // Whether an event of `kind` is waiting.
    bool IsPending(Deferred kind) const;

private:
    struct Pending {
        Deferred kind;
        std::function<void()> work;
    };
    void RunPending();
    void RunClose();

    int depth_ = 0;
    std::vector<Pending> pending_;
};

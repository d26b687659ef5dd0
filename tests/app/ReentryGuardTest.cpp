/*
 * Tests ReentryGuard, which keeps window events from running inside other work. Run holds the
 * guard for the length of one piece of work. RunOrDefer runs an event at once and returns true
 * when the guard is free; while the guard is held, it keeps the event under its Deferred kind and
 * returns false. When the outermost Run ends, the kept events run once per kind, in the order they
 * were kept, with the guard still held; whatever they defer runs after them. A kept Close runs
 * last, and anything kept while it runs is dropped. An exception from the work still runs the kept
 * events before it propagates.
 */
#include "app/ReentryGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Deferred = ReentryGuard::Deferred;

// Even the immediate path holds the guard while the event runs, so anything the event itself tries
// to run is kept rather than nested. The guard is free again after the event returns.
TEST(ReentryGuard, FreeGuardRunsAtOnce) {
    ReentryGuard guard;
    std::vector<std::string> log;
    EXPECT_TRUE(guard.RunOrDefer(Deferred::LifeTick, [&] {
        log.push_back(guard.Held() ? "tick held" : "tick free");
    }));
    EXPECT_EQ(log, std::vector<std::string>{"tick held"});
    EXPECT_FALSE(guard.Held());
}

// Two LifeTicks kept during one Run collapse into a single "tick" in the log. The nested Run
// leaves them pending, and only the end of the outer Run releases them.
TEST(ReentryGuard, EventsDuringWorkRunOnceEachWhenTheOutermostWorkEnds) {
    ReentryGuard guard;
    std::vector<std::string> log;
    const auto tick = [&] { log.push_back("tick"); };
    guard.Run([&] {
        log.push_back("refresh begins");
        // What the pumping waits let through: two ticks and a selection change.
        EXPECT_FALSE(guard.RunOrDefer(Deferred::LifeTick, tick));
        EXPECT_FALSE(guard.RunOrDefer(Deferred::SelectionChange, [&] { log.push_back("selection"); }));
        EXPECT_FALSE(guard.RunOrDefer(Deferred::LifeTick, tick));
        guard.Run([&] { log.push_back("nested scan"); });  // nested work does not release them
        EXPECT_TRUE(guard.IsPending(Deferred::LifeTick));
        log.push_back("refresh ends");
    });
    const std::vector<std::string> expected = {"refresh begins", "nested scan", "refresh ends",
                                               "tick", "selection"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(guard.IsPending(Deferred::LifeTick));
    EXPECT_FALSE(guard.Held());
}

// The kept selection runs with the guard held, so the tick it asks for is kept too. That tick runs
// after the selection ends, not in the middle of it.
TEST(ReentryGuard, KeptEventsRunHeldAndWhatTheyDeferRunsAfterThem) {
    ReentryGuard guard;
    std::vector<std::string> log;
    guard.Run([&] {
        guard.RunOrDefer(Deferred::SelectionChange, [&] {
            log.push_back(guard.Held() ? "selection held" : "selection free");
            // A tick that falls due inside the deferred selection's own wait.
            EXPECT_FALSE(guard.RunOrDefer(Deferred::LifeTick, [&] { log.push_back("tick"); }));
            log.push_back("selection ends");
        });
    });
    const std::vector<std::string> expected = {"selection held", "selection ends", "tick"};
    EXPECT_EQ(log, expected);
}

// A failed scan must not keep the user's close or choice waiting for whatever work comes next.
TEST(ReentryGuard, ExceptionFreesTheGuardAndRunsTheWaitingEventsBeforeItGoesOn) {
    // The tick runs held, before the exception reaches the catch, as the order of the log shows.
    // After that, nothing is pending and the guard is free.
    ReentryGuard guard;
    std::vector<std::string> log;
    try {
        guard.Run([&] {
            guard.RunOrDefer(Deferred::LifeTick, [&] { log.push_back(guard.Held() ? "tick held" : "tick free"); });
            throw std::runtime_error("scan failed");
        });
        ADD_FAILURE() << "the exception was lost";
    } catch (const std::runtime_error& e) {
        log.push_back(e.what());
    }
    EXPECT_FALSE(guard.Held());
    EXPECT_EQ(log, (std::vector<std::string>{"tick held", "scan failed"}));
    EXPECT_FALSE(guard.IsPending(Deferred::LifeTick));
}

// The close ends the window: every other kept event runs before it, and nothing kept while it
// runs is run afterwards.
TEST(ReentryGuard, AKeptCloseRunsAfterEveryOtherKeptEventAndNothingAfterIt) {
    ReentryGuard guard;
    std::vector<std::string> log;
    guard.Run([&] {
        EXPECT_FALSE(guard.RunOrDefer(Deferred::Close, [&] {
            log.push_back(guard.Held() ? "close held" : "close free");
            // This tick is kept while the close runs and never appears in the log: a close ends
            // the flush.
            EXPECT_FALSE(guard.RunOrDefer(Deferred::LifeTick, [&] { log.push_back("tick during the close"); }));
        }));
        guard.RunOrDefer(Deferred::LifeTick, [&] { log.push_back("tick"); });
        guard.RunOrDefer(Deferred::SelectionChange, [&] {
            log.push_back("selection");
            guard.RunOrDefer(Deferred::SmartGridRefresh, [&] { log.push_back("grid"); });
        });
    });
    // The grid refresh, which the selection deferred, still runs before the close, even though the
    // close was kept first.
    EXPECT_EQ(log, (std::vector<std::string>{"tick", "selection", "grid", "close held"}));
    EXPECT_FALSE(guard.IsPending(Deferred::LifeTick));
    EXPECT_FALSE(guard.IsPending(Deferred::Close));
    EXPECT_FALSE(guard.Held());
}

}  // namespace

#include "app/ReentryGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Deferred = ReentryGuard::Deferred;

TEST(ReentryGuard, FreeGuardRunsAtOnce) {
    ReentryGuard guard;
    std::vector<std::string> log;
    EXPECT_TRUE(guard.RunOrDefer(Deferred::LifeTick, [&] {
        log.push_back(guard.Held() ? "tick held" : "tick free");
    }));
    EXPECT_EQ(log, std::vector<std::string>{"tick held"});
    EXPECT_FALSE(guard.Held());
}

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

TEST(ReentryGuard, ExceptionFreesTheGuardAndKeepsWaitingEvents) {
    ReentryGuard guard;
    int ticks = 0;
    EXPECT_THROW(guard.Run([&] {
        guard.RunOrDefer(Deferred::LifeTick, [&] { ++ticks; });
        throw std::runtime_error("scan failed");
    }), std::runtime_error);
    EXPECT_FALSE(guard.Held());
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(guard.IsPending(Deferred::LifeTick));
    guard.Run([] {});
    EXPECT_EQ(ticks, 1);
}

}  // namespace

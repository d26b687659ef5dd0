#include "app/drives/DeviceChange.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Action = DeviceChangeAction;

struct Event {
    double at;  // seconds
    WPARAM event;
    std::optional<DWORD> deviceType;
};

// Plays the events against a debounce whose stopwatch restarts at every node rescan; returns
// the rescans in order.
std::vector<Action> Play(const std::vector<Event>& events, DriveWorkState state = {false, false, 0, false}) {
    DeviceChangeDebounce debounce;
    double lastNodeRescan = 0;
    std::vector<Action> actions;
    for (const Event& e : events) {
        const Action action = debounce.OnDeviceChange(e.event, e.deviceType, state, e.at - lastNodeRescan);
        if (action == Action::RescanNodes) {
            debounce.NodeRescanDone();
            lastNodeRescan = e.at;
        }
        if (action != Action::PassOn) actions.push_back(action);
    }
    return actions;
}

Event Node(double at) { return {at, DBT_DEVNODES_CHANGED, std::nullopt}; }

TEST(DeviceChange, NodeChangesAreDebouncedAndOtherEventsDisarm) {
    const DWORD volume = DBT_DEVTYP_VOLUME, port = DBT_DEVTYP_PORT;
    struct Case { const char* what; std::vector<Event> events; std::vector<Action> rescans; };
    const Case cases[] = {
        {"two node changes 1 s apart", {Node(0), Node(1)}, {Action::RescanNodes}},
        {"a volume arrival between them",
         {Node(0), {0.5, DBT_DEVICEARRIVAL, volume}, Node(1)},
         {Action::RescanNodes, Action::RescanVolumes, Action::RescanNodes}},
        {"a port arrival between them disarms without a rescan",
         {Node(0), {0.5, DBT_DEVICEARRIVAL, port}, Node(1)},
         {Action::RescanNodes, Action::RescanNodes}},
        {"a removal with no header is not read but disarms",
         {Node(0), {0.5, DBT_DEVICEREMOVECOMPLETE, std::nullopt}, Node(1)},
         {Action::RescanNodes, Action::RescanNodes}},
        {"2.1 s apart", {Node(0), Node(2.1)}, {Action::RescanNodes, Action::RescanNodes}},
        {"exactly 2 s apart", {Node(0), Node(2.0)}, {Action::RescanNodes}},
        {"a volume removal", {{0, DBT_DEVICEREMOVECOMPLETE, volume}}, {Action::RescanVolumes}},
    };
    for (const Case& c : cases) EXPECT_EQ(Play(c.events), c.rescans) << c.what;
}

TEST(DeviceChange, BusyOrGuardedWorkLeavesTheRescanToTheTimer) {
    for (const DriveWorkState state : {DriveWorkState{false, false, 3, false}, DriveWorkState{false, false, 0, true}}) {
        EXPECT_EQ(Play({Node(0), {0.5, DBT_DEVICEARRIVAL, DWORD(DBT_DEVTYP_VOLUME)}}, state),
                  (std::vector<Action>{Action::ArmRescanTimer, Action::ArmRescanTimer}));
        EXPECT_FALSE(DeviceChangeDebounce::RescanTimerMayRescan(state));
    }
    EXPECT_TRUE(DeviceChangeDebounce::RescanTimerMayRescan({false, false, 0, false}));
    EXPECT_FALSE(DeviceChangeDebounce::RescanTimerMayRescan({true, false, 0, false}));
}

TEST(DeviceChange, IgnoredForGoodBeforeActivationOrDuringAScan) {
    for (const DriveWorkState state : {DriveWorkState{false, true, 0, false}, DriveWorkState{true, false, 3, false}})
        EXPECT_TRUE(Play({Node(0), {0.5, DBT_DEVICEARRIVAL, DWORD(DBT_DEVTYP_VOLUME)}}, state).empty());
}

TEST(DeviceChange, BusyEventsDoNotDisarm) {
    DeviceChangeDebounce debounce;
    const DriveWorkState idle{false, false, 0, false}, busy{false, false, 5, false};
    ASSERT_EQ(debounce.OnDeviceChange(DBT_DEVNODES_CHANGED, std::nullopt, idle, 0), Action::RescanNodes);
    debounce.NodeRescanDone();
    EXPECT_EQ(debounce.OnDeviceChange(DBT_DEVICEARRIVAL, DWORD(DBT_DEVTYP_PORT), busy, 0.2), Action::ArmRescanTimer);
    EXPECT_TRUE(debounce.Armed());
    EXPECT_EQ(debounce.OnDeviceChange(DBT_DEVNODES_CHANGED, std::nullopt, idle, 0.5), Action::PassOn);
}

}  // namespace

/*
 * Drives DeviceChangeDebounce through timed device events and checks which rescans it asks for.
 * Play keeps the clock itself: it feeds each event with the seconds since the last node rescan,
 * fires every debounce end that falls due before that event, and drains any ends left at the
 * close. The other tests call the debounce directly to check how a work state hands the rescan to
 * the timer and when the debounce stays armed.
 */
#include "app/drives/DeviceChange.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Action = DeviceChangeAction;

struct Event {
    double at;  // seconds
    WPARAM event;
    // Set to nullopt where there is no header to read.
    std::optional<DWORD> deviceType;
};

// Plays the events against a debounce whose stopwatch restarts at every node rescan and whose end
// falls due kDebounceSeconds later; returns the rescans in order, the trailing ones included.
std::vector<Action> Play(const std::vector<Event>& events, DriveWorkState state = {false, false, 0, false}) {
    DeviceChangeDebounce debounce;
    double lastNodeRescan = 0;
    std::optional<double> debounceEnd;
    std::vector<Action> actions;
    // PassOn records nothing, and ArmRescanTimer starts no scan. Any rescan counts as a started
    // scan, and only a node rescan restarts the stopwatch and sets the debounce's end.
    const auto act = [&](Action action, double at) {
        if (action == Action::PassOn) return;
        actions.push_back(action);
        if (action == Action::ArmRescanTimer) return;
        debounce.ScanStarted();
        if (action != Action::RescanNodes) return;
        debounce.NodeRescanDone();
        lastNodeRescan = at;
        debounceEnd = at + DeviceChangeDebounce::kDebounceSeconds;
    };
    const auto endDebounceBy = [&](double at) {
        // This loops because the rescan that an ended debounce asks for sets a new end. The end is
        // cleared first so that act can set it.
        while (debounceEnd && *debounceEnd <= at) {
            const double end = *debounceEnd;
            debounceEnd.reset();
            act(debounce.DebounceEnded(state), end);
        }
    };
    for (const Event& e : events) {
        endDebounceBy(e.at);
        act(debounce.OnDeviceChange(e.event, e.deviceType, state, e.at - lastNodeRescan), e.at);
    }
    // A time past every event, so the trailing rescans are counted too.
    endDebounceBy(1e9);
    return actions;
}

Event Node(double at) { return {at, DBT_DEVNODES_CHANGED, std::nullopt}; }

TEST(DeviceChange, NodeChangesAreDebouncedWithOneTrailingRescanAndOtherEventsDisarm) {
    const DWORD volume = DBT_DEVTYP_VOLUME, port = DBT_DEVTYP_PORT;
    const Action nodes = Action::RescanNodes, volumes = Action::RescanVolumes;
    struct Case { const char* what; std::vector<Event> events; std::vector<Action> rescans; };
    // Traced through the first case: Node(0) rescans at once, and Node(1), one second into the
    // debounce, passes on. When the debounce ends, its swallowed change gives the trailing
    // RescanNodes. A volume rescan counts as a scan and takes a swallowed change in, so no
    // trailing rescan follows it.
    const Case cases[] = {
        {"two node changes 1 s apart: one at once, one at the debounce's end", {Node(0), Node(1)}, {nodes, nodes}},
        {"a burst: still one at once and one trailing", {Node(0), Node(0.5), Node(1), Node(1.5)}, {nodes, nodes}},
        {"a change after the trailing rescan has a debounce of its own",
         {Node(0), Node(1), Node(2.5)}, {nodes, nodes, nodes}},
        {"a volume arrival between them rescans and the next node change too",
         {Node(0), {0.5, DBT_DEVICEARRIVAL, volume}, Node(1)}, {nodes, volumes, nodes}},
        {"a volume's rescan after the swallowed change takes it in",
         {Node(0), Node(0.5), {1, DBT_DEVICEREMOVECOMPLETE, volume}}, {nodes, volumes}},
        {"a port arrival between them disarms without a rescan",
         {Node(0), {0.5, DBT_DEVICEARRIVAL, port}, Node(1)}, {nodes, nodes}},
        {"a removal with no header is not read but disarms",
         {Node(0), {0.5, DBT_DEVICEREMOVECOMPLETE, std::nullopt}, Node(1)}, {nodes, nodes}},
        {"2.1 s apart", {Node(0), Node(2.1)}, {nodes, nodes}},
        {"exactly 2 s apart: the debounce has ended", {Node(0), Node(2.0)}, {nodes, nodes}},
        {"a single node change", {Node(0)}, {nodes}},
        {"a volume removal", {{0, DBT_DEVICEREMOVECOMPLETE, volume}}, {volumes}},
    };
    for (const Case& c : cases) EXPECT_EQ(Play(c.events), c.rescans) << c.what;
}

TEST(DeviceChange, ATrailingRescanDueWhileWorkRunsIsLeftToTheTimer) {
    DeviceChangeDebounce debounce;
    const DriveWorkState idle{false, false, 0, false}, busy{false, false, 3, false};
    ASSERT_EQ(debounce.OnDeviceChange(DBT_DEVNODES_CHANGED, std::nullopt, idle, 0), Action::RescanNodes);
    debounce.NodeRescanDone();
    EXPECT_EQ(debounce.OnDeviceChange(DBT_DEVNODES_CHANGED, std::nullopt, idle, 0.5), Action::PassOn);
    EXPECT_TRUE(debounce.TrailingRescanDue());
    // A trailing rescan that falls due under busy work goes to the timer, and the debounce is no
    // longer armed.
    EXPECT_EQ(debounce.DebounceEnded(busy), Action::ArmRescanTimer);
    EXPECT_FALSE(debounce.Armed());
    // The timer's rescan is a scan like any other: it takes the change in.
    debounce.ScanStarted();
    // After the timer's scan, ending the debounce again leaves no change to rescan.
    EXPECT_EQ(debounce.DebounceEnded(idle), Action::PassOn);
}

TEST(DeviceChange, BusyOrGuardedWorkLeavesTheRescanToTheTimer) {
    for (const DriveWorkState state : {DriveWorkState{false, false, 3, false}, DriveWorkState{false, false, 0, true}}) {
        // Both the node change and the volume arrival arm the timer instead of rescanning, and the
        // timer may not rescan in either state. In the idle state it may, but not with the first
        // member set.
        EXPECT_EQ(Play({Node(0), {0.5, DBT_DEVICEARRIVAL, DWORD(DBT_DEVTYP_VOLUME)}}, state),
                  (std::vector<Action>{Action::ArmRescanTimer, Action::ArmRescanTimer}));
        EXPECT_FALSE(DeviceChangeDebounce::RescanTimerMayRescan(state));
    }
    EXPECT_TRUE(DeviceChangeDebounce::RescanTimerMayRescan({false, false, 0, false}));
    EXPECT_FALSE(DeviceChangeDebounce::RescanTimerMayRescan({true, false, 0, false}));
}

TEST(DeviceChange, BeforeActivationOrDuringAScanTheRescanWaitsForTheTimer) {
    for (const DriveWorkState state : {DriveWorkState{false, true, 0, false}, DriveWorkState{true, false, 3, false}}) {
        // As with busy work, both events arm the timer, and the timer waits too.
        EXPECT_EQ(Play({Node(0), {0.5, DBT_DEVICEARRIVAL, DWORD(DBT_DEVTYP_VOLUME)}}, state),
                  (std::vector<Action>{Action::ArmRescanTimer, Action::ArmRescanTimer}));
        EXPECT_FALSE(DeviceChangeDebounce::RescanTimerMayRescan(state));
    }
}

TEST(DeviceChange, BusyEventsDoNotDisarm) {
    DeviceChangeDebounce debounce;
    const DriveWorkState idle{false, false, 0, false}, busy{false, false, 5, false};
    ASSERT_EQ(debounce.OnDeviceChange(DBT_DEVNODES_CHANGED, std::nullopt, idle, 0), Action::RescanNodes);
    debounce.NodeRescanDone();
    // Under busy work the port arrival arms the timer but leaves the debounce armed, unlike the
    // idle port arrival in the table, so the node change at 0.5 s is still swallowed.
    EXPECT_EQ(debounce.OnDeviceChange(DBT_DEVICEARRIVAL, DWORD(DBT_DEVTYP_PORT), busy, 0.2), Action::ArmRescanTimer);
    EXPECT_TRUE(debounce.Armed());
    EXPECT_EQ(debounce.OnDeviceChange(DBT_DEVNODES_CHANGED, std::nullopt, idle, 0.5), Action::PassOn);
}

}  // namespace

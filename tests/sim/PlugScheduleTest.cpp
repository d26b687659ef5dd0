// The order of a machine's plug timelines (sim/PlugSchedule.h). Portable: it runs in the Windows
// build and natively beside the plug-timeline fuzz target.
#include "sim/PlugSchedule.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace sim {
// A step in a failure's report, by what it does (printed raw, its bytes show padding).
void PrintTo(const PlugStep& step, std::ostream* out) {
    *out << (step.plug ? "plug-in" : "pull-out") << " of " << step.device << " at " << step.at << " s";
}
}  // namespace sim

namespace {

sim::PlugTimeline Timeline(std::optional<double> plugAt, std::optional<double> unplugAt) {
    return sim::PlugTimeline{plugAt, unplugAt};
}

}  // namespace

// Device 0 comes at 4 s and goes at 9 s, device 1 goes at 4 s, device 2 has no timeline and
// device 3 comes at 2 s: steps by time, those of one second in the description's order.
TEST(PlugSchedule, StepsRunByTimeAndThoseOfOneSecondInTheDescriptionsOrder) {
    sim::PlugSchedule schedule({Timeline(4, 9), Timeline(std::nullopt, 4), Timeline(std::nullopt, std::nullopt),
                                Timeline(2, std::nullopt)});
    ASSERT_TRUE(schedule.HasSteps());
    EXPECT_EQ(2.0, schedule.Next());
    EXPECT_TRUE(schedule.TakeDue(1.99).empty());
    EXPECT_EQ((std::vector<sim::PlugStep>{{2, true, 3}}), schedule.TakeDue(2));
    EXPECT_EQ((std::vector<sim::PlugStep>{{4, true, 0}, {4, false, 1}}), schedule.TakeDue(8));
    EXPECT_EQ(9.0, schedule.Next());
    EXPECT_EQ((std::vector<sim::PlugStep>{{9, false, 0}}), schedule.TakeDue(100));
    EXPECT_FALSE(schedule.Next());
    EXPECT_TRUE(schedule.TakeDue(1000).empty());
}

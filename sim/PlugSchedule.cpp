/*
 * Turns the devices' plug timelines into one list of steps sorted by time, one step per `plug-at`
 * or `unplug-at`. A cursor, next_, moves forward in TakeDue, so each step is handed out once, and
 * Next shows the time of the first step not yet taken.
 */
#include "sim/PlugSchedule.h"

#include <algorithm>

namespace sim {

PlugSchedule::PlugSchedule(const std::vector<PlugTimeline>& timelines) {
    for (size_t device = 0; device < timelines.size(); ++device) {
        const PlugTimeline& timeline = timelines[device];
        // Each step keeps the index of its timeline, which the caller uses to find the device.
        if (timeline.plugAt) steps_.push_back({*timeline.plugAt, true, device});
        if (timeline.unplugAt) steps_.push_back({*timeline.unplugAt, false, device});
    }
    // Steps at the same time keep the order of the description.
    std::stable_sort(steps_.begin(), steps_.end(), [](const PlugStep& a, const PlugStep& b) { return a.at < b.at; });
}

std::optional<double> PlugSchedule::Next() const {
    if (next_ >= steps_.size()) return std::nullopt;
    return steps_[next_].at;
}

std::vector<PlugStep> PlugSchedule::TakeDue(double now) {
    std::vector<PlugStep> due;
    // Stops at the first step that is later than `now`. This relies on the steps being sorted by
    // time.
    for (; next_ < steps_.size() && steps_[next_].at <= now; ++next_) due.push_back(steps_[next_]);
    return due;
}

}  // namespace sim

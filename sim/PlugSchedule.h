// The order in which a machine runs its plug timelines (sim/Plug.cpp): every `plug-at` and
// `unplug-at` of the description as a step by time, steps at the same time in the description's
// order. Pure code, so that it is also built natively for fuzzing.
#pragma once

#include "sim/PlugTimeline.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace sim {

struct PlugStep {
    double at = 0;
    bool plug = false;
    size_t device = 0;  // the index of its timeline

    bool operator==(const PlugStep&) const = default;
};

class PlugSchedule {
public:
    PlugSchedule() = default;
    // The devices' timelines in the order of the description.
    explicit PlugSchedule(const std::vector<PlugTimeline>& timelines);

    bool HasSteps() const { return !steps_.empty(); }
    // The time of the next step not yet taken; none when all have been.
    std::optional<double> Next() const;
    // The steps due by `now` (seconds since the start) not taken yet, in the order they run.
    std::vector<PlugStep> TakeDue(double now);

private:
    std::vector<PlugStep> steps_;  // by time
    size_t next_ = 0;
};

}  // namespace sim

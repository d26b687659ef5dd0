// A drive's or volume's plug timeline in a machine description: `plug-at` and `unplug-at`, in
// seconds since the machine started. Pure code, so that the reader is also built natively for
// fuzzing; the machine runs the timeline (sim/Plug.cpp).
#pragma once

#include "sim/Description.h"

#include <optional>

namespace sim {

struct PlugTimeline {
    std::optional<double> plugAt;
    std::optional<double> unplugAt;

    bool Empty() const { return !plugAt && !unplugAt; }
    // Whichever comes first decides the start: a device plugged in later starts unplugged.
    bool StartsPlugged() const { return !plugAt || (unplugAt && *unplugAt < *plugAt); }
};

// Reads both keys; refuses a value that is no number of seconds, and the two at the same time.
PlugTimeline ReadPlugTimeline(SectionReader& section);

// `plugged` of a section with a timeline: it may be left out, and when given must agree with the
// start the timeline implies.
bool ReadPluggedAtStart(SectionReader& section, const PlugTimeline& timeline);

}  // namespace sim

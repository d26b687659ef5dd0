/*
 * Reads the `plug-at` and `unplug-at` keys of a drive or volume section, and checks that an
 * explicit `plugged` agrees with the starting state the timeline implies. A timeline with both
 * keys at the same time is refused, because it would leave the order of its steps undecided.
 */
#include "sim/PlugTimeline.h"

namespace sim {

PlugTimeline ReadPlugTimeline(SectionReader& section) {
    PlugTimeline timeline;
    timeline.plugAt = section.Seconds("plug-at");
    timeline.unplugAt = section.Seconds("unplug-at");
    if (timeline.plugAt && timeline.unplugAt && *timeline.plugAt == *timeline.unplugAt)
        section.Fail(section.Line(), "'plug-at' and 'unplug-at' name the same time");
    return timeline;
}

bool ReadPluggedAtStart(SectionReader& section, const PlugTimeline& timeline) {
    const bool plugged = section.Flag("plugged", timeline.StartsPlugged());
    // With no timeline, any value of `plugged` is accepted. For example, `plug-at = 5` alone
    // implies the device starts unplugged, so `plugged = yes` is refused.
    if (!timeline.Empty() && plugged != timeline.StartsPlugged())
        section.Fail(section.Line(), plugged ? "'plugged = yes' contradicts a 'plug-at' before any 'unplug-at'"
                                             : "'plugged = no' contradicts an 'unplug-at' before any 'plug-at'");
    return plugged;
}

}  // namespace sim

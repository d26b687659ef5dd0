// The plug timelines of a machine description, read section by section and run: every section's
// `plug-at`, `unplug-at` and `plugged` through the timeline's reader, the timelines that read
// into the machine's schedule, and the schedule taken at the times of the `[clock]` sections'
// `at` values, in their order (a clock counted again from the start goes back), then at the end
// of time. The schedule is checked against the order the target works out itself: by time, and
// within one time by the description's order.
#include "FuzzCheck.h"

#include "sim/Description.h"
#include "sim/PlugSchedule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace {

const std::string kSource = "fuzz.machine";

struct Input {
    std::vector<sim::PlugTimeline> timelines;  // of the sections that read, in order
    std::vector<double> clock;
};

// A timeline's times are seconds, never the same twice; `plugged` agrees with the start it implies.
void ReadTimeline(sim::SectionReader& reader, Input& input) {
    const sim::PlugTimeline timeline = sim::ReadPlugTimeline(reader);
    const bool plugged = sim::ReadPluggedAtStart(reader, timeline);
    for (const std::optional<double>& at : {timeline.plugAt, timeline.unplugAt})
        FUZZ_CHECK(!at || (std::isfinite(*at) && *at >= 0));
    FUZZ_CHECK(!timeline.plugAt || !timeline.unplugAt || *timeline.plugAt != *timeline.unplugAt);
    FUZZ_CHECK(timeline.Empty() || plugged == timeline.StartsPlugged());
    input.timelines.push_back(timeline);
}

Input Read(const std::string& text) {
    Input input;
    std::vector<sim::DescriptionSection> sections;
    try {
        sections = sim::ParseDescription(text, kSource);
    } catch (const std::runtime_error&) {
        return input;
    }
    for (sim::DescriptionSection& section : sections) {
        sim::SectionReader reader(section, kSource, "");
        try {
            if (section.type != "clock") {
                ReadTimeline(reader, input);
                continue;
            }
            for (const sim::DescriptionEntry& at : reader.TakeAllEntries("at"))
                if (const std::optional<double> seconds = sim::ParseSeconds(at.value)) input.clock.push_back(*seconds);
        } catch (const std::runtime_error& e) {
            FUZZ_CHECK(std::string(e.what()).rfind(kSource + ":", 0) == 0);
        }
    }
    return input;
}

// Every step of the timelines, by time and then in the description's order.
std::vector<sim::PlugStep> ExpectedOrder(const std::vector<sim::PlugTimeline>& timelines) {
    std::vector<sim::PlugStep> steps;
    for (size_t device = 0; device < timelines.size(); ++device) {
        if (timelines[device].plugAt) steps.push_back({*timelines[device].plugAt, true, device});
        if (timelines[device].unplugAt) steps.push_back({*timelines[device].unplugAt, false, device});
    }
    std::sort(steps.begin(), steps.end(), [](const sim::PlugStep& a, const sim::PlugStep& b) {
        return std::tie(a.at, a.device) < std::tie(b.at, b.device);
    });
    return steps;
}

// Takes the due steps at `now`: exactly the next ones of the expected order that are due.
void TakeAt(sim::PlugSchedule& schedule, double now, const std::vector<sim::PlugStep>& expected, size_t& taken) {
    for (const sim::PlugStep& step : schedule.TakeDue(now)) {
        FUZZ_CHECK(taken < expected.size() && step == expected[taken]);
        FUZZ_CHECK(step.at <= now);
        ++taken;
    }
    const std::optional<double> next = schedule.Next();
    FUZZ_CHECK(next.has_value() == (taken < expected.size()));
    FUZZ_CHECK(!next || (*next == expected[taken].at && *next > now));
}

std::vector<sim::PlugStep> Run(const Input& input) {
    const std::vector<sim::PlugStep> expected = ExpectedOrder(input.timelines);
    sim::PlugSchedule schedule(input.timelines);
    FUZZ_CHECK(schedule.HasSteps() == !expected.empty());
    size_t taken = 0;
    for (double now : input.clock) TakeAt(schedule, now, expected, taken);
    TakeAt(schedule, std::numeric_limits<double>::infinity(), expected, taken);
    FUZZ_CHECK(taken == expected.size());
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy copy(data, size);
    const std::string text(reinterpret_cast<const char*>(copy.data()), copy.size());
    const Input input = Read(text);
    FUZZ_CHECK(Run(input) == Run(Read(text)));
    return 0;
}

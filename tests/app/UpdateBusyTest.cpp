// The busy gate around the tray's update checks.
#include "app/update/Update.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The busy gate around checks, with a check that only counts.
struct BusyRecord {
    int busyKind = 0;
    // Each value the gate passed to SetBusy, in order: a check that starts no download shows as
    // true then false, so two maker drives without a download give four calls.
    std::vector<bool> busyCalls;
    std::vector<int> rows;
    int checks = 0;
    // The callback captures this, so the record must outlive the run; here it lives for the whole
    // loop iteration.
    std::function<void(bool)> SetBusy() {
        return [this](bool busy) { busyCalls.push_back(busy); };
    }
};

TEST(UpdateBusyTest, TrayChecksEveryMakerDriveInBusyStateFourUntilADownloadStarts) {
    const std::vector<std::string> models = {"KORVANE KR256", "OTHER DISK", "Heron 1T"};
    struct Case {
        const char* name;
        int busyBefore;
        int makerCount;
        // Counted from 1, so 0 never matches the counter at 399 and no check starts a download.
        int downloadAt;  // the check that starts a download; 0: none does
        int checks;
        int busyAfter;
        std::vector<bool> busyCalls;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"no download", 0, 2, 0, 2, 0, {true, false, true, false}, {}},
        {"the first starts one", 0, 2, 1, 1, update::kUpdateBusyKind, {true}, {}},
        {"another operation runs", 1, 2, 0, 0, 1, {}, {}},
        {"no maker drive", 0, 0, 0, 0, 0, {}, {kNoMakerDriveRow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusyRecord record;
        record.busyKind = c.busyBefore;
        // busyKind is read and changed in place: "the first starts one" leaves it at
        // kUpdateBusyKind with only {true} recorded, while a nonzero kind beforehand blocks every
        // check.
        update::RunTrayUpdate(record.busyKind, record.SetBusy(), c.makerCount, models,
                              [&] {
                                  // Each check must run with the gate already set to the update's
                                  // kind.
                                  EXPECT_EQ(record.busyKind, update::kUpdateBusyKind);
                                  return ++record.checks == c.downloadAt;
                              },
                              [&](int row, const std::string&) { record.rows.push_back(row); });
        EXPECT_EQ(record.checks, c.checks);
        EXPECT_EQ(record.busyKind, c.busyAfter);
        EXPECT_EQ(record.busyCalls, c.busyCalls);
        EXPECT_EQ(record.rows, c.rows);
    }
}

}  // namespace

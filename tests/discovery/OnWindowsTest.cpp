// The enumerator on the real platform: under wine the configuration manager is a stub and no
// disk interface is present, so a scan finds little or nothing, but it must finish cleanly.
#include "discovery/DiskEnumerator.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(DiscoveryOnWindowsTest, AScanFinishesWithWhatTheSystemGives) {
    ASSERT_EQ(&platform::Api(), &platform::WindowsOps());
    DiskEnumerator enumerator;
    EXPECT_EQ(enumerator.WindowsDirectory.size(), 3u);
    enumerator.IncludeAllDrives();
    std::vector<_HARD_DRIVE> drives;
    EXPECT_TRUE(enumerator.EnumerateDrives(drives));
    for (const _HARD_DRIVE& drive : drives) EXPECT_FALSE(drive.Device_Path.empty());
}

}  // namespace

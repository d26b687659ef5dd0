// The volumes of the machine and the physical drive each lies on.
#include "discovery/DiskEnumerator.h"

#include "platform/Platform.h"

#include <vector>

bool DiskEnumerator::RefreshDriveLetters() {
    const platform::Ops& api = platform::Api();
    const DWORD needed = api.GetLogicalDriveStringsA(0, nullptr);
    if (needed == 0) return false;
    std::vector<char> roots(static_cast<size_t>(needed) + 1, '\0');
    const DWORD written = api.GetLogicalDriveStringsA(needed, roots.data());
    // A list that grew between the two calls does not fit: its length comes back instead.
    if (written == 0 || written > needed) return false;
    DriveLetters.clear();
    // Roots ended by a zero each, the list by an empty one; nothing past what was written counts.
    for (size_t pos = 0; pos < written && roots[pos] != '\0';) {
        const std::string root(roots.data() + pos);
        pos += root.size() + 1;
        const UINT type = api.GetDriveTypeA(root.c_str());
        if (type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_RAMDISK)
            AddDriveLetter(root, static_cast<int32_t>(type));
    }
    return true;
}

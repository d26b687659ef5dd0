#include "discovery/DiskEnumerator.h"

// The volume calls of the seam are not there yet: no volume is known, so no disk is listed.
bool DiskEnumerator::RefreshDriveLetters() {
    DriveLetters.clear();
    return false;
}

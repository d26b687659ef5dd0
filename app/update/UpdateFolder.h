// The folder of one update: a new held folder of a random name under "download" (HeldFolder.h),
// held from its creation until the tool started from it has ended, so that nothing placed before
// the update, or beside it afterwards, is found by the tool. Earlier runs' update folders go behind
// the first check of a run.
#pragma once

#include "system/HeldFolder.h"

#include <memory>
#include <string>

namespace update {

// Full control for Administrators and SYSTEM, read and execute for Users (the desktop's own
// shell shows the download to them), owned by Administrators, and nothing inherited: the
// descriptor of "download" and of every update folder in it.
inline constexpr char kUpdateFolderAccess[] =
    "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
// "qbup-" and 16 hex digits.
inline constexpr HeldFolderKind kUpdateFolderKind{"qbup-", false, kUpdateFolderAccess};

using UpdateFolder = HeldFolder;

// Makes a new update folder inside `downloadFolder` (an absolute path) and holds it; null when none
// could be made, or when "download" isn't the plain folder its path names (`failure` tells which).
std::shared_ptr<UpdateFolder> CreateUpdateFolder(const std::string& downloadFolder, HeldFolderFailure& failure);

// Makes "download" with kUpdateFolderAccess when it is missing; an existing one is used as it is
// (the update's own folder in it is what is trusted). False when it can't be had as a folder.
bool MakeDownloadFolder(const std::string& downloadFolder);

// Starts, on a worker and once per program run, the removal of the update folders in
// `downloadFolder` that nothing holds (a running tool's is held) and that this run didn't make.
void StartUpdateFolderSweep(const std::string& downloadFolder);

}  // namespace update

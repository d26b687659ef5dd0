/*
 * Binds the held-folder helpers to the update kind "qbup-", and makes "download" itself under
 * kUpdateFolderAccess; an existing "download" is kept with whatever access it already has.
 */
#include "app/update/UpdateFolder.h"

#include "system/PathText.h"

#include <windows.h>
#include <sddl.h>

namespace update {

std::shared_ptr<UpdateFolder> CreateUpdateFolder(const std::string& downloadFolder, HeldFolderFailure& failure) {
    return HeldFolder::Create(downloadFolder, kUpdateFolderKind, &failure);
}

bool MakeDownloadFolder(const std::string& downloadFolder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kUpdateFolderAccess, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = ::CreateDirectoryW(WidePath(downloadFolder).c_str(), &attributes) != FALSE;
    // The error is read before LocalFree, which may change the thread's last error.
    const DWORD error = made ? ERROR_SUCCESS : ::GetLastError();
    ::LocalFree(descriptor);
    if (!made && error != ERROR_ALREADY_EXISTS) return false;
    // Made or already there, the path must still be a directory: a file named "download" answers
    // false.
    const DWORD kind = ::GetFileAttributesW(WidePath(downloadFolder).c_str());
    return kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY);
}

void StartUpdateFolderSweep(const std::string& downloadFolder) {
    StartHeldFolderSweep(downloadFolder, kUpdateFolderKind);
}

}  // namespace update

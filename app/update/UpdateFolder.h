// The folder of one update: a new folder of a random name under "download", made with a
// descriptor of its own and held from its creation until the tool started from it has ended, so
// that nothing placed before the update, or beside it afterwards, is found by the tool. Earlier
// updates' folders go at the next check.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace update {

// Full control for Administrators and SYSTEM, read and execute for Users, owned by
// Administrators, and nothing inherited from "download".
inline constexpr char kUpdateFolderAccess[] =
    "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
// Every update folder's name starts with it.
inline constexpr char kUpdateFolderPrefix[] = "qbup-";

class UpdateFolder {
public:
    // Makes a new folder inside `downloadFolder` (an absolute path) and holds it; null when none
    // could be made, or when it or "download" isn't the plain folder its path names (a junction
    // or link in any part of it).
    static std::shared_ptr<UpdateFolder> Create(const std::string& downloadFolder);
    ~UpdateFolder();
    UpdateFolder(const UpdateFolder&) = delete;
    UpdateFolder& operator=(const UpdateFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    UpdateFolder(std::string path, HANDLE held) : path_(std::move(path)), held_(held) {}
    std::string path_;
    HANDLE held_;
};

// True when the open file or folder `handle` is no reparse point and the system's final path for
// it is `path` (so no part of the path was a junction or link).
bool IsOpenedAsNamed(HANDLE handle, const std::string& path);

// Removes, with everything in them, the update folders in `downloadFolder` that nothing holds
// (a running tool's is held); a link in their place is removed, never followed.
void SweepUpdateFolders(const std::string& downloadFolder);

}  // namespace update

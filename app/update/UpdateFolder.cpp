#include "app/update/UpdateFolder.h"

#include "app/ui/Application.h"

#include <bcrypt.h>
#include <sddl.h>

#include <cstdio>
#include <cwctype>

namespace update {
namespace {

constexpr int kFolderNameTries = 8;
// Opens a folder itself, never what a link in its place points at.
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// A folder held: read and written beside it, but neither renamed nor removed. (A handle with only
// attribute access would take part in no sharing check: it lists the folder too.)
HANDLE HoldFolder(const std::string& path) {
    return ::CreateFileW(ui::Widen(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, kFolderFlags, nullptr);
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

std::string RandomName() {
    unsigned char random[8];
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    std::string name = kUpdateFolderPrefix;
    char hex[3];
    for (unsigned char byte : random) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name;
}

// Removes everything inside a folder; links inside are removed, never followed.
void RemoveContents(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        const DWORD kind = entry.dwFileAttributes;
        if (kind & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesA(path.c_str(), kind & ~FILE_ATTRIBUTE_READONLY);
        if (!(kind & FILE_ATTRIBUTE_DIRECTORY)) {
            ::DeleteFileA(path.c_str());
        } else {
            if (!(kind & FILE_ATTRIBUTE_REPARSE_POINT)) RemoveContents(path);
            ::RemoveDirectoryA(path.c_str());
        }
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
}

}  // namespace

bool IsOpenedAsNamed(HANDLE handle, const std::string& path) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    wchar_t final[MAX_PATH * 2];
    const DWORD length = ::GetFinalPathNameByHandleW(handle, final, DWORD(std::size(final)), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= std::size(final)) return false;
    return SameText(std::wstring(final, length), L"\\\\?\\" + ui::Widen(path));
}

std::shared_ptr<UpdateFolder> UpdateFolder::Create(const std::string& downloadFolder) {
    // "download" is held while the folder is made in it: it can't be swapped for a link between
    // the look and the making.
    HANDLE parent = HoldFolder(downloadFolder);
    if (parent == INVALID_HANDLE_VALUE) return nullptr;
    std::shared_ptr<UpdateFolder> made;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (IsOpenedAsNamed(parent, downloadFolder) &&
        ::ConvertStringSecurityDescriptorToSecurityDescriptorA(kUpdateFolderAccess, SDDL_REVISION_1, &descriptor,
                                                               nullptr)) {
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        for (int attempt = 0; attempt < kFolderNameTries && !made; ++attempt) {
            const std::string name = RandomName();
            if (name.empty()) break;
            const std::string path = downloadFolder + "\\" + name;
            // Never an existing folder: whoever prepared it could have put anything in it.
            if (!::CreateDirectoryW(ui::Widen(path).c_str(), &attributes)) {
                if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
                break;
            }
            HANDLE held = HoldFolder(path);
            if (held != INVALID_HANDLE_VALUE && IsOpenedAsNamed(held, path)) {
                made.reset(new UpdateFolder(path, held));
            } else {
                if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
                break;
            }
        }
        ::LocalFree(descriptor);
    }
    ::CloseHandle(parent);
    return made;
}

UpdateFolder::~UpdateFolder() { ::CloseHandle(held_); }

void SweepUpdateFolders(const std::string& downloadFolder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((downloadFolder + "\\" + kUpdateFolderPrefix + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::string path = downloadFolder + "\\" + entry.cFileName;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            ::RemoveDirectoryA(path.c_str());
            continue;
        }
        // A held folder (its tool still runs, in this process or another) shares no deletion.
        HANDLE probe = ::CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, kFolderFlags, nullptr);
        if (probe == INVALID_HANDLE_VALUE) continue;
        ::CloseHandle(probe);
        RemoveContents(path);
        ::RemoveDirectoryA(path.c_str());
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
}

}  // namespace update

#include "system/HeldFolder.h"

#include <bcrypt.h>
#include <sddl.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int kNameTries = 8;
constexpr size_t kNameRandomBytes = 8;
// Deeper than any folder the program makes; what lies below stays.
constexpr int kMaxFolderDepth = 64;
constexpr size_t kListingBufferBytes = 64 * 1024;

// A folder held: listed through this handle, read and written beside it, but neither renamed nor
// removed by anyone else. Processes that run in it open it as their working folder, which shares
// no deletion: the hold of a folder in use has no delete access of its own.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
// The folder itself, never what a link in its place leads to.
constexpr DWORD kFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);  // STATUS_OBJECT_NAME_COLLISION

// The tests' hooks, and what this program run's sweeps share, are never destroyed: a sweep worker
// that outlived the end's wait may still read them while the program's statics go.
std::function<void(const std::wstring&)>& ListedHook() {
    static auto* hook = new std::function<void(const std::wstring&)>;
    return *hook;
}

std::function<void(const std::wstring&, HeldFolderHandleView&)>& HandleHook() {
    static auto* hook = new std::function<void(const std::wstring&, HeldFolderHandleView&)>;
    return *hook;
}

struct SweepRun {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::wstring>> started;  // prefix, parent's full path
    std::vector<HANDLE> workers;
    std::vector<std::wstring> made;  // names of this run's folders that are still there
    std::atomic<bool> ending{false};
};

SweepRun& ThisRun() {
    static SweepRun* run = new SweepRun;
    return *run;
}

// Set on a thread while it sweeps: the program's end stops a sweep, never a folder's own removal.
thread_local bool t_sweeping = false;

bool SweepStopped() { return t_sweeping && ThisRun().ending.load(); }

bool MadeThisRun(const std::wstring& name) {
    SweepRun& run = ThisRun();
    const std::lock_guard<std::mutex> lock(run.mutex);
    for (const std::wstring& made : run.made)
        if (made == name) return true;
    return false;
}

void RecordMade(const std::wstring& name, bool made) {
    SweepRun& run = ThisRun();
    const std::lock_guard<std::mutex> lock(run.mutex);
    std::erase(run.made, name);
    if (made) run.made.push_back(name);
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { Close(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE Release() { return std::exchange(handle_, nullptr); }
    void Close() {
        if (handle_) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

std::wstring Wide(const std::string& text) {
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(size_t(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    wide.resize(size_t(length) - 1);
    return wide;
}

// The full path of `folder`, without a trailing backslash unless it is a drive's root.
std::string FullFolderPath(const std::string& folder) {
    char full[MAX_PATH * 2];
    const DWORD length = folder.empty() ? 0 : ::GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return {};
    std::string path(full, length);
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == '\\' ? folder + name : folder + '\\' + name;
}

// Where an open file or folder really lies ("\\?\C:\..."); empty when that can't be learnt.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length);
    }
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() &&
           ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

DWORD AttributesOf(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return INVALID_FILE_ATTRIBUTES;
    return tag.FileAttributes;
}

bool IsReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether the open `handle` is the plain file or folder at `path` ("\\?\..."): Windows shows a link
// opened as itself by its attribute (its final path is the link's own); wine follows it, and then
// only the real path tells.
bool IsPlainAt(HANDLE handle, const std::wstring& path) {
    HeldFolderHandleView view{AttributesOf(handle), FinalPath(handle)};
    if (HandleHook()) HandleHook()(path, view);
    return view.attributes != INVALID_FILE_ATTRIBUTES && !IsReparsePoint(view.attributes) &&
           SamePath(view.finalPath, path);
}

// Marks what `handle` is open on for removal when it closes (a folder only once it is empty).
void RemoveOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

struct Entry {
    std::wstring name;
    DWORD attributes;
};

// The entries of the folder open as `held`, read through that very handle; the hook is told then.
std::vector<Entry> ListHeld(HANDLE held, const std::wstring& path) {
    std::vector<Entry> entries;
    std::vector<ULONGLONG> buffer(kListingBufferBytes / sizeof(ULONGLONG));
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(held, kind, buffer.data(), DWORD(buffer.size() * sizeof(ULONGLONG)))) {
        kind = FileIdBothDirectoryInfo;
        const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") entries.push_back({std::move(name), entry->FileAttributes});
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    if (ListedHook()) {
        constexpr std::wstring_view kLong = L"\\\\?\\";
        ListedHook()(path.compare(0, kLong.size(), kLong) == 0 ? path.substr(kLong.size()) : path);
    }
    return entries;
}

// Removes the file at `path` through a handle of its own: a link is removed itself, never what
// it leads to (where the handle shows it followed one, the file stays).
void RemoveFile(const std::wstring& path) {
    Handle file(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return;
    const DWORD attributes = AttributesOf(file.Get());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (!IsReparsePoint(attributes) && !SamePath(FinalPath(file.Get()), path)) return;
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        // The attribute is the file's, not the name's: cleared here, it would be cleared under the
        // file's other names too.
        BY_HANDLE_FILE_INFORMATION information{};
        if (!::GetFileInformationByHandle(file.Get(), &information) || information.nNumberOfLinks != 1) return;
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) ? attributes & ~FILE_ATTRIBUTE_READONLY
                                                                       : FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    RemoveOnClose(file.Get());
}

void RemoveFolder(const std::wstring& path, DWORD listedAttributes, int depth);

// Removes everything in the folder held as `held`, whose real path is `path`, level by level. A
// sweep stops after the entry in hand at the program's end.
void EmptyHeld(HANDLE held, const std::wstring& path, int depth) {
    for (const Entry& entry : ListHeld(held, path)) {
        if (SweepStopped()) return;
        const std::wstring child = path + L"\\" + entry.name;
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveFolder(child, entry.attributes, depth + 1);
        else
            RemoveFile(child);
    }
}

// Holds the folder at `path` for its removal, sharing no deletion: the handle when it is the plain
// folder at `path`, else none. A link is removed itself, never entered; a folder something else
// holds can't be had.
Handle HoldForRemoval(const std::wstring& path, DWORD listedAttributes) {
    if (IsReparsePoint(listedAttributes)) {
        ::RemoveDirectoryW(path.c_str());  // a link: only the link itself goes
        return Handle();
    }
    Handle folder(::CreateFileW(path.c_str(), kHoldAccess | DELETE, kShareNoDelete, nullptr, OPEN_EXISTING,
                                kFolderFlags, nullptr));
    if (folder && !IsPlainAt(folder.Get(), path)) {
        // Opened as itself, a link is what the handle holds: it goes, and nothing behind it.
        if (IsReparsePoint(AttributesOf(folder.Get()))) RemoveOnClose(folder.Get());
        folder.Close();
    }
    return folder;
}

// Removes the folder held as `folder` at `path` with everything in it.
void RemoveHeld(const Handle& folder, const std::wstring& path, int depth) {
    if (depth > kMaxFolderDepth) return;
    EmptyHeld(folder.Get(), path, depth);
    RemoveOnClose(folder.Get());
}

void RemoveFolder(const std::wstring& path, DWORD listedAttributes, int depth) {
    const Handle folder = HoldForRemoval(path, listedAttributes);
    if (folder) RemoveHeld(folder, path, depth);
}

// Holds `folder` (absolute) when it is the plain folder its path names; `notPlain` set when it
// could be opened but isn't.
Handle HoldParent(const std::string& folder, bool* notPlain = nullptr) {
    Handle held(::CreateFileW(Wide(folder).c_str(), kHoldAccess, kShareNoDelete, nullptr, OPEN_EXISTING,
                              kFolderFlags, nullptr));
    const bool plain = !held || IsOpenedAsNamed(held.Get(), folder);
    if (notPlain != nullptr) *notPlain = !plain;
    if (!plain) held.Close();
    return held;
}

std::string RandomName(const HeldFolderKind& kind) {
    unsigned char random[kNameRandomBytes];
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    std::string name = kind.prefix;
    if (kind.processId) name += std::to_string(::GetCurrentProcessId()) + "-";
    char hex[3];
    for (unsigned char byte : random) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return name;
}

// Makes the folder `path` with `descriptor` and opens it in the same step, so that it never
// exists unheld; an existing one is never taken. Null and `collision` set when the name is taken.
HANDLE CreateHeld(const std::string& path, PSECURITY_DESCRIPTOR descriptor, bool& collision) {
    collision = false;
    const std::wstring ntPath = L"\\??\\" + Wide(path);
    UNICODE_STRING objectName;
    ::RtlInitUnicodeString(&objectName, ntPath.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
    IO_STATUS_BLOCK status;
    HANDLE handle = nullptr;
    const NTSTATUS created = ::NtCreateFile(
        &handle, kHoldAccess, &attributes, &status, nullptr, FILE_ATTRIBUTE_DIRECTORY, kShareNoDelete,
        FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
    collision = created == kNameCollision;
    return NT_SUCCESS(created) ? handle : nullptr;
}

DWORD WINAPI SweepWorker(void* job) {
    const std::unique_ptr<std::pair<std::string, HeldFolderKind>> sweep(
        static_cast<std::pair<std::string, HeldFolderKind>*>(job));
    SweepHeldFolders(sweep->first, sweep->second);
    return 0;
}

// Waits at most `milliseconds` for the sweeps' workers; true when none runs any more.
bool WaitForWorkers(DWORD milliseconds) {
    SweepRun& run = ThisRun();
    std::vector<HANDLE> workers;
    {
        // Not held while waiting: the workers take it too.
        const std::lock_guard<std::mutex> lock(run.mutex);
        workers.swap(run.workers);
    }
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    std::vector<HANDLE> running;
    for (HANDLE worker : workers) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = now < end ? DWORD(end - now) : 0;
        if (::WaitForSingleObject(worker, left) == WAIT_OBJECT_0)
            ::CloseHandle(worker);
        else
            running.push_back(worker);
    }
    const std::lock_guard<std::mutex> lock(run.mutex);
    run.workers.insert(run.workers.end(), running.begin(), running.end());
    return running.empty();
}

bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsAsciiHexDigit(wchar_t c) { return IsAsciiDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

}  // namespace

bool IsHeldFolderName(const HeldFolderKind& kind, std::wstring_view name) {
    size_t at = 0;
    for (const char* prefix = kind.prefix; *prefix != '\0'; ++prefix, ++at)
        if (at >= name.size() || name[at] != wchar_t(static_cast<unsigned char>(*prefix))) return false;
    if (kind.processId) {
        const size_t digits = at;
        while (at < name.size() && IsAsciiDigit(name[at])) ++at;
        if (at == digits || at >= name.size() || name[at] != L'-') return false;
        ++at;
    }
    if (name.size() - at != kNameRandomBytes * 2) return false;
    for (; at < name.size(); ++at)
        if (!IsAsciiHexDigit(name[at])) return false;
    return true;
}

bool IsOpenedAsNamed(HANDLE handle, const std::string& path) {
    return IsPlainAt(handle, L"\\\\?\\" + Wide(path));
}

std::unique_ptr<HeldFolder> HeldFolder::Create(const std::string& parent, const HeldFolderKind& kind,
                                               HeldFolderFailure* failure) {
    HeldFolderFailure ignored;
    HeldFolderFailure& why = failure != nullptr ? *failure : ignored;
    why = HeldFolderFailure::NotMade;
    const std::string full = FullFolderPath(parent);
    if (full.empty()) return nullptr;
    // The parent is held while the folder is made in it: it can't be swapped for a link between
    // the look and the making.
    bool notPlain = false;
    const Handle parentHold = HoldParent(full, &notPlain);
    if (notPlain) why = HeldFolderFailure::LinkInPath;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!parentHold ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorA(kind.access, SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    std::unique_ptr<HeldFolder> made;
    bool collision = true;
    for (int attempt = 0; attempt < kNameTries && collision && !made; ++attempt) {
        const std::string name = RandomName(kind);
        if (name.empty()) break;
        const std::string path = Join(full, name);
        Handle held(CreateHeld(path, descriptor, collision));
        if (held && IsOpenedAsNamed(held.Get(), path)) {
            // Recorded while it is held: a sweep running meanwhile can't have it before it knows it.
            RecordMade(Wide(name), true);
            made.reset(new HeldFolder(path, held.Release()));
        }
    }
    ::LocalFree(descriptor);
    if (made) why = HeldFolderFailure::None;
    return made;
}

HeldFolder::~HeldFolder() {
    if (held_) ::CloseHandle(held_);
}

void HeldFolder::Remove() {
    if (!held_) return;
    // Without its real path nothing in it is touched: the paths built would lead elsewhere.
    const std::wstring final = FinalPath(held_);
    if (!final.empty()) EmptyHeld(held_, final, 0);
    ::CloseHandle(std::exchange(held_, nullptr));
    // Empty now; nobody but an administrator could have put anything in its place.
    if (::RemoveDirectoryW(Wide(path_).c_str())) RecordMade(Wide(path_.substr(path_.find_last_of('\\') + 1)), false);
}

void SweepHeldFolders(const std::string& parent, const HeldFolderKind& kind) {
    const std::string full = FullFolderPath(parent);
    if (full.empty()) return;
    const Handle parentHold = HoldParent(full);
    if (!parentHold) return;
    const std::wstring parentFinal = FinalPath(parentHold.Get());
    if (parentFinal.empty()) return;
    struct Sweeping {
        Sweeping() { t_sweeping = true; }
        ~Sweeping() { t_sweeping = false; }
    } sweeping;
    for (const Entry& entry : ListHeld(parentHold.Get(), parentFinal)) {
        if (SweepStopped()) return;
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || !IsHeldFolderName(kind, entry.name) ||
            MadeThisRun(entry.name))
            continue;
        // A folder in use is held without deletion shared: it can't be had to be removed. One of
        // this run's is known as such by the time it can be had, and it is let go of at once.
        const std::wstring path = parentFinal + L"\\" + entry.name;
        const Handle folder = HoldForRemoval(path, entry.attributes);
        if (folder && !MadeThisRun(entry.name)) RemoveHeld(folder, path, 0);
    }
}

void StartHeldFolderSweep(const std::string& parent, const HeldFolderKind& kind) {
    const std::wstring full = Wide(FullFolderPath(parent));
    if (full.empty()) return;
    SweepRun& run = ThisRun();
    const std::lock_guard<std::mutex> lock(run.mutex);
    for (const auto& [prefix, folder] : run.started)
        if (prefix == kind.prefix && SamePath(folder, full)) return;
    run.started.emplace_back(kind.prefix, full);
    auto job = std::make_unique<std::pair<std::string, HeldFolderKind>>(parent, kind);
    // Without a worker the folders stay, for the next run.
    if (HANDLE worker = ::CreateThread(nullptr, 0, &SweepWorker, job.get(), 0, nullptr)) {
        job.release();
        run.workers.push_back(worker);
    }
}

bool EndHeldFolderSweeps(DWORD milliseconds) {
    ThisRun().ending = true;
    return WaitForWorkers(milliseconds);
}

bool WaitForHeldFolderSweeps(DWORD milliseconds) { return WaitForWorkers(milliseconds); }

void ForgetHeldFolderRun() {
    SweepRun& run = ThisRun();
    const std::lock_guard<std::mutex> lock(run.mutex);
    run.started.clear();
    run.made.clear();
    run.ending = false;
}

void SetHeldFolderHandleHook(std::function<void(const std::wstring& path, HeldFolderHandleView& view)> hook) {
    HandleHook() = std::move(hook);
}

void SetHeldFolderListedHook(std::function<void(const std::wstring& folder)> hook) {
    ListedHook() = std::move(hook);
}

#include "system/HeldFolder.h"

#include "system/PathText.h"

#include <bcrypt.h>
#include <sddl.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>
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

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

bool StartsWith(std::wstring_view text, std::wstring_view start) { return text.substr(0, start.size()) == start; }

// The full path of `folder`, without a trailing backslash unless it is a drive's root.
std::wstring FullFolderPath(const std::string& folder) {
    const std::wstring wide = WidePath(folder);
    if (wide.empty()) return {};
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    while (full.size() > 1 && full.back() == L'\\' && full[full.size() - 2] != L':') full.pop_back();
    return full;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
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

// `path` (absolute) in the form the system gives a final path in: long names for short ones,
// "\\?\" in front, "\\?\UNC\" for a share's "\\". Only the case can still differ.
std::wstring AsFinalPathForm(const std::wstring& path) {
    std::wstring named = path;
    std::wstring longer(path.size() + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetLongPathNameW(path.c_str(), longer.data(), DWORD(longer.size()));
        if (length == 0) break;  // kept as given: then only a final path of that very form matches
        if (length < longer.size()) {
            named = longer.substr(0, length);
            break;
        }
        longer.resize(length);
    }
    if (StartsWith(named, kLongPrefix)) return named;
    if (StartsWith(named, L"\\\\.\\")) return std::wstring(kLongPrefix) + named.substr(4);
    if (StartsWith(named, L"\\\\")) return L"\\\\?\\UNC\\" + named.substr(2);
    return std::wstring(kLongPrefix) + named;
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

// What the open `handle` shows of itself, as the test hook may change it; `path` is its path
// ("\\?\...") for the hook.
HeldFolderHandleView ViewOf(HANDLE handle, const std::wstring& path, DWORD attributes, std::wstring finalPath) {
    HeldFolderHandleView view{attributes, std::move(finalPath)};
    if (HandleHook()) HandleHook()(path, view);
    return view;
}

enum class Plainness { Plain, NotPlain, Unknown };

// Whether the open `handle` is the plain file or folder at `path` (absolute, in any form): Windows
// shows a link opened as itself by its attribute (its final path is the link's own); wine follows
// it, and then only the real path tells. Unknown when the handle's final path can't be read.
Plainness PlainnessAt(HANDLE handle, const std::wstring& path) {
    const std::wstring named = AsFinalPathForm(path);
    const HeldFolderHandleView view = ViewOf(handle, named, AttributesOf(handle), FinalPath(handle));
    if (view.attributes == INVALID_FILE_ATTRIBUTES || view.finalPath.empty()) return Plainness::Unknown;
    return !IsReparsePoint(view.attributes) && SamePath(view.finalPath, named) ? Plainness::Plain
                                                                              : Plainness::NotPlain;
}

// True when the folder held as `held` (at `path`, "\\?\...") has become a link or mount point, or
// can't tell: nothing more is done in it, since a name in it could lead elsewhere.
bool BecameLink(HANDLE held, const std::wstring& path) {
    const DWORD attributes = ViewOf(held, path, AttributesOf(held), {}).attributes;
    return attributes == INVALID_FILE_ATTRIBUTES || IsReparsePoint(attributes);
}

// Marks what `handle` is open on for removal when it closes (a folder only once it is empty).
bool RemoveOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// What a folder's listing says of an entry: its name in the folder, its attributes, its file id.
struct Entry {
    std::wstring name;
    DWORD attributes;
    ULONGLONG id;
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
            if (name != L"." && name != L"..")
                entries.push_back({std::move(name), entry->FileAttributes, ULONGLONG(entry->FileId.QuadPart)});
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    if (ListedHook()) ListedHook()(StartsWith(path, kLongPrefix) ? path.substr(kLongPrefix.size()) : path);
    return entries;
}

// Who an open file or folder is: its file id and its attributes (not read through
// GetFileInformationByHandle, whose volume query costs wine milliseconds a file).
struct Identity {
    ULONGLONG id;
    DWORD attributes;
};

bool IdentityOf(HANDLE handle, Identity& identity) {
    FILE_INTERNAL_INFORMATION internal{};
    IO_STATUS_BLOCK status;
    if (!NT_SUCCESS(::NtQueryInformationFile(handle, &status, &internal, sizeof internal, FileInternalInformation)))
        return false;
    identity = {ULONGLONG(internal.IndexNumber.QuadPart), AttributesOf(handle)};
    return identity.attributes != INVALID_FILE_ATTRIBUTES;
}

// Opens `name` in the folder open as `folder` by that name there, never by a path (which a link
// or mount point above it could lead elsewhere), and as itself: a link is opened, never followed.
Handle OpenIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
              ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr, NTSTATUS* result = nullptr) {
    if (name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) return Handle();
    UNICODE_STRING objectName{USHORT(name.size() * sizeof(wchar_t)), USHORT(name.size() * sizeof(wchar_t)),
                              const_cast<PWSTR>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, 0, folder, descriptor);
    IO_STATUS_BLOCK status;
    HANDLE handle = nullptr;
    const NTSTATUS opened = ::NtCreateFile(&handle, access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                           share, disposition,
                                           options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                               FILE_OPEN_FOR_BACKUP_INTENT,
                                           nullptr, 0);
    if (result != nullptr) *result = opened;
    return Handle(NT_SUCCESS(opened) ? handle : nullptr);
}

bool IsPlainFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(attributes);
}

// Opens the entry listed in the folder open as `folder` for its removal; the handle only when it is
// still the very entry listed there: the same file id and kind, and the final path of the folder's
// (`path`, "\\?\...") and its name (so on the same volume). Else something took its place since,
// and it stays for a later sweep; or the handle followed a link, as wine's does even when the link
// itself is asked for (and wine removes a file by the name it reached), and only the final path
// shows it. A plain folder is held as it is emptied, sharing
// no deletion: it can't be renamed meanwhile, and one that something else holds so can't be had.
Handle OpenListed(HANDLE folder, const Entry& entry, const std::wstring& path, Identity& identity) {
    constexpr DWORD kKind = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    Handle opened = IsPlainFolder(entry.attributes)
                        ? OpenIn(folder, entry.name, kHoldAccess | DELETE, kShareNoDelete, FILE_OPEN, 0)
                        : OpenIn(folder, entry.name,
                                 DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (!opened || !IdentityOf(opened.Get(), identity)) return Handle();
    const HeldFolderHandleView view = ViewOf(opened.Get(), path, identity.attributes, FinalPath(opened.Get()));
    identity.attributes = view.attributes;
    if (identity.id != entry.id || (identity.attributes & kKind) != (entry.attributes & kKind) ||
        !SamePath(view.finalPath, path))
        return Handle();
    return opened;
}

void EmptyHeld(HANDLE held, const std::wstring& path, int depth);

// Removes the entry open as `opened` (checked to be the one listed at `path`): a link itself,
// never what it leads to; a folder with everything in it.
void RemoveOpened(const Handle& opened, const Identity& identity, const std::wstring& path, int depth) {
    if (IsPlainFolder(identity.attributes)) {
        if (depth > kMaxFolderDepth) return;
        EmptyHeld(opened.Get(), path, depth);
    } else if (!IsReparsePoint(identity.attributes) && (identity.attributes & FILE_ATTRIBUTE_READONLY)) {
        // The attribute is the file's, not the name's: cleared here, it would be cleared under the
        // file's other names too.
        FILE_STANDARD_INFO standard{};
        if (!::GetFileInformationByHandleEx(opened.Get(), FileStandardInfo, &standard, sizeof standard) ||
            standard.NumberOfLinks != 1)
            return;
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = (identity.attributes & ~FILE_ATTRIBUTE_READONLY)
                                   ? identity.attributes & ~FILE_ATTRIBUTE_READONLY
                                   : FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(opened.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    RemoveOnClose(opened.Get());
}

// Removes everything in the folder held as `held` (at `path`, "\\?\..."), each entry by its name
// in that folder and through a handle of its own. It stops when the folder shows itself made a link
// or mount point (looked at once listed, and again whenever an entry isn't the one listed), and, in
// a sweep, after the entry in hand at the program's end.
void EmptyHeld(HANDLE held, const std::wstring& path, int depth) {
    const std::vector<Entry> entries = ListHeld(held, path);
    if (BecameLink(held, path)) return;
    for (const Entry& entry : entries) {
        if (SweepStopped()) return;
        const std::wstring child = path + L"\\" + entry.name;
        Identity identity{};
        const Handle opened = OpenListed(held, entry, child, identity);
        if (opened)
            RemoveOpened(opened, identity, child, depth + 1);
        else if (BecameLink(held, path))
            return;
    }
}

// Holds the folder `full` (absolute) without sharing its deletion: it can't be renamed or replaced
// while held. `plainness` tells whether it is the plain folder its path names.
Handle HoldFolder(const std::wstring& full, Plainness& plainness) {
    Handle held(::CreateFileW(full.c_str(), kHoldAccess, kShareNoDelete, nullptr, OPEN_EXISTING, kFolderFlags,
                              nullptr));
    plainness = held ? PlainnessAt(held.Get(), full) : Plainness::Unknown;
    return held;
}

std::wstring RandomName(const HeldFolderKind& kind) {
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
    return std::wstring(name.begin(), name.end());  // ASCII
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

std::unique_ptr<HeldFolder> HeldFolder::Create(const std::string& parent, const HeldFolderKind& kind,
                                               HeldFolderFailure* failure) {
    HeldFolderFailure ignored;
    HeldFolderFailure& why = failure != nullptr ? *failure : ignored;
    why = HeldFolderFailure::NotMade;
    const std::wstring full = FullFolderPath(parent);
    if (full.empty()) return nullptr;
    // The parent is held from the look until the folder is let go of, and the folder is made and
    // removed by its name in that very parent: neither can lead anywhere else meanwhile.
    Plainness plainness = Plainness::Unknown;
    Handle parentHold = HoldFolder(full, plainness);
    if (!parentHold) return nullptr;
    if (plainness != Plainness::Plain) {
        why = plainness == Plainness::NotPlain ? HeldFolderFailure::LinkInPath : HeldFolderFailure::FinalPathUnknown;
        return nullptr;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kind.access, SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    std::unique_ptr<HeldFolder> made;
    for (int attempt = 0; attempt < kNameTries && !made; ++attempt) {
        const std::wstring name = RandomName(kind);
        if (name.empty()) break;
        // Made and opened in the same step, so that it never exists unheld; an existing one is
        // never taken.
        NTSTATUS created = 0;
        Handle held = OpenIn(parentHold.Get(), name, kHoldAccess, kShareNoDelete, FILE_CREATE, FILE_DIRECTORY_FILE,
                             descriptor, &created);
        if (held) {
            // Recorded while it is held: a sweep running meanwhile can't have it before it knows it.
            RecordMade(name, true);
            made.reset(new HeldFolder(Utf8Path(Join(full, name)), held.Release(), parentHold.Release()));
        } else if (created != kNameCollision) {
            break;
        }
    }
    ::LocalFree(descriptor);
    if (made) why = HeldFolderFailure::None;
    return made;
}

HeldFolder::~HeldFolder() {
    if (held_) ::CloseHandle(held_);
    if (parent_) ::CloseHandle(parent_);
}

void HeldFolder::Remove() {
    if (!held_) return;
    // Without its real path nothing in it is touched: no entry could be told from what a link
    // leads to.
    const std::wstring path = FinalPath(held_);
    if (!path.empty()) EmptyHeld(held_, path, 0);
    Identity self{};
    const bool known = !path.empty() && IdentityOf(held_, self);
    // The hold shares no deletion (a process working in the folder shares none either): let go of
    // first, the folder is then opened again by its name in the parent, and removed only when it is
    // still the folder held.
    ::CloseHandle(std::exchange(held_, nullptr));
    const std::wstring name = WidePath(path_.substr(path_.find_last_of('\\') + 1));
    Identity identity{};
    const Handle folder = known ? OpenListed(parent_, {name, self.attributes, self.id}, path, identity) : Handle();
    if (folder && RemoveOnClose(folder.Get())) RecordMade(name, false);
}

void SweepHeldFolders(const std::string& parent, const HeldFolderKind& kind) {
    const std::wstring full = FullFolderPath(parent);
    if (full.empty()) return;
    Plainness plainness = Plainness::Unknown;
    const Handle parentHold = HoldFolder(full, plainness);
    if (!parentHold || plainness != Plainness::Plain) return;
    const std::wstring parentFinal = FinalPath(parentHold.Get());
    struct Sweeping {
        Sweeping() { t_sweeping = true; }
        ~Sweeping() { t_sweeping = false; }
    } sweeping;
    const std::vector<Entry> entries = ListHeld(parentHold.Get(), parentFinal);
    if (BecameLink(parentHold.Get(), parentFinal)) return;
    for (const Entry& entry : entries) {
        if (SweepStopped()) return;
        if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || !IsHeldFolderName(kind, entry.name) ||
            MadeThisRun(entry.name))
            continue;
        // A folder in use is held without deletion shared: it can't be had to be removed. One of
        // this run's is known as such by the time it can be had, and it is let go of at once.
        const std::wstring path = parentFinal + L"\\" + entry.name;
        Identity identity{};
        const Handle folder = OpenListed(parentHold.Get(), entry, path, identity);
        if (folder && !MadeThisRun(entry.name))
            RemoveOpened(folder, identity, path, 0);
        else if (!folder && BecameLink(parentHold.Get(), parentFinal))
            return;
    }
}

void StartHeldFolderSweep(const std::string& parent, const HeldFolderKind& kind) {
    const std::wstring full = FullFolderPath(parent);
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

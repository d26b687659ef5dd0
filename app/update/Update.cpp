#include "app/update/Update.h"

#include "app/Endpoints.h"
#include "app/PeImage.h"
#include "app/ui/Application.h"
#include "discovery/DriveRules.h"
#include "system/HandleWait.h"
#include "system/PathText.h"
#include "system/SystemFolders.h"
#include "system/StartEnvironment.h"

#include <bcrypt.h>
#include <shlobj.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <iowin32.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace update {
namespace {

// How long a started tool's watcher may take to see that it is to stop.
constexpr DWORD kWatcherStopMilliseconds = 5000;

// ---- Unpacking --------------------------------------------------------------------------------

std::string FullPath(const std::string& path) {
    wchar_t full[MAX_PATH * 2];
    const DWORD length = ::GetFullPathNameW(WidePath(path).c_str(), MAX_PATH * 2, full, nullptr);
    return length > 0 && length < MAX_PATH * 2 ? Utf8Path(std::wstring_view(full, length)) : std::string();
}

bool CreateFolders(const std::string& folder) {
    const std::wstring wide = WidePath(folder);
    const int result = ::SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class Archive {
public:
    // Opened by the wide path: minizip's own opening takes the 8-bit code page's.
    explicit Archive(const std::string& path) {
        zlib_filefunc64_def files;
        fill_win32_filefunc64W(&files);
        const std::wstring wide = WidePath(path);
        zip_ = unzOpen2_64(wide.c_str(), &files);
    }
    ~Archive() {
        if (zip_ != nullptr) unzClose(zip_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile Get() const { return zip_; }

private:
    unzFile zip_;
};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the entries under `root` (an absolute folder). Each file is held from the moment it has
// been written (read shared, neither write nor delete), so that what is checked afterwards is
// what was unpacked; `files` records it, and every folder made, for the checks and the undo.
class FileWriter final : public EntryWriter {
public:
    FileWriter(std::string root, UnpackedFiles& files) : root_(std::move(root)), files_(files) {}
    ~FileWriter() override {
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    }

    bool Admit(std::string_view, const ArchiveEntry& entry) override {
        // Nothing that runs, or changes what the tool loads, lies beside it.
        if (IsRefusedUpdateFileName(entry.path)) return false;
        const std::string full = FullPath(root_ + "\\" + entry.path);
        return full.size() > root_.size() + 1 && full.compare(0, root_.size() + 1, root_ + "\\") == 0;
    }
    bool MakeFolder(const ArchiveEntry& entry) override { return MakeFolders(FullPath(root_ + "\\" + entry.path)); }
    bool Open(const ArchiveEntry& entry) override {
        path_ = FullPath(root_ + "\\" + entry.path);
        if (path_.empty() || !MakeFolders(FolderOf(path_))) return false;
        file_ = ::CreateFileW(WidePath(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        return file_ != INVALID_HANDLE_VALUE;
    }
    bool Write(const char* bytes, size_t size) override {
        DWORD written = 0;
        return ::WriteFile(file_, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    }
    bool Close(bool whole) override {
        ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        const std::wstring path = WidePath(path_);
        HANDLE held = whole ? ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr)
                            : INVALID_HANDLE_VALUE;
        if (held == INVALID_HANDLE_VALUE) {
            ::DeleteFileW(path.c_str());
            return false;
        }
        files_.AddFile(path_, held);
        return true;
    }

private:
    // Makes `folder` (root or below it) and every missing folder between, recording each made.
    bool MakeFolders(std::string folder) {
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        if (folder.size() < root_.size() || folder.compare(0, root_.size(), root_) != 0) return false;
        for (size_t end = root_.size(); end != std::string::npos;) {
            end = folder.find('\\', end + 1);
            const std::string part = folder.substr(0, end);
            const DWORD attributes = ::GetFileAttributesW(WidePath(part).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
                continue;
            }
            if (!::CreateDirectoryW(WidePath(part).c_str(), nullptr)) return false;
            files_.AddFolder(part);
        }
        return true;
    }

    std::string root_;
    UnpackedFiles& files_;
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// ---- Running the tool -------------------------------------------------------------------------

// The common name of a certificate's subject; empty when it has none.
std::wstring SubjectCommonName(PCCERT_CONTEXT certificate) {
    wchar_t name[256] = {};
    const DWORD length = ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0,
                                              const_cast<char*>(szOID_COMMON_NAME), name, 256);
    return length > 1 ? std::wstring(name, length - 1) : std::wstring();
}

// The SHA-256 of the certificate's SubjectPublicKeyInfo (DER), lower-case hex; empty on failure.
std::string PublicKeyHash(PCCERT_CONTEXT certificate) {
    DWORD size = 0;
    CERT_PUBLIC_KEY_INFO* key = &certificate->pCertInfo->SubjectPublicKeyInfo;
    if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, nullptr, &size)) return {};
    std::vector<BYTE> encoded(size);
    if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, encoded.data(), &size))
        return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    UCHAR digest[32] = {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool hashed = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    hashed = hashed && BCRYPT_SUCCESS(::BCryptHashData(hash, encoded.data(), size, 0)) &&
             BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!hashed) return {};
    std::string hex;
    char pair[3];
    for (UCHAR byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// What WinVerifyTrust answers when it can't learn whether a certificate is revoked, named.
const char* RevocationUnknownCause(LONG status) {
    switch (static_cast<HRESULT>(status)) {
        case CERT_E_REVOCATION_FAILURE: return "CERT_E_REVOCATION_FAILURE";
        case CRYPT_E_REVOCATION_OFFLINE: return "CRYPT_E_REVOCATION_OFFLINE";
        default: return nullptr;
    }
}

bool StartExplorer(const std::string& program, const std::string& commandLine) {
    std::wstring line = WidePath(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(WidePath(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

HWND DesktopShellWindow() { return ::GetShellWindow(); }

std::atomic<ProgramStartFunction> g_explorerStart{&StartExplorer};
std::atomic<ShellWindowFunction> g_shellWindow{&DesktopShellWindow};

// The unpacking and its checks, on a worker.
struct UnpackJob {
    std::string archive, folder, tool;
    std::shared_ptr<UpdateFolder> hold;
    Unpacked unpacked = Unpacked::Damaged;
    ToolStart start = ToolStart::Refused;
    Refusal refusal;
    std::unique_ptr<StartedTool> started;
};

// The refusal told for an unpacking that didn't end Done.
int UnpackedRefusalRow(Unpacked unpacked) {
    switch (unpacked) {
        case Unpacked::Refused: return kArchiveNameRow;
        case Unpacked::TooLarge: return kArchiveTooLargeRow;
        case Unpacked::Done:
        case Unpacked::Damaged: break;
    }
    return kArchiveDamagedRow;
}

DWORD WINAPI UnpackWorker(void* parameter) {
    auto& job = *static_cast<UnpackJob*>(parameter);
    UnpackedFiles files;
    job.unpacked = ExtractArchive(job.archive, job.folder, files);
    if (job.unpacked == Unpacked::Done) {
        job.start = StartCheckedTool(files, job.tool, job.hold, job.started, job.refusal);
    } else {
        job.refusal = {UnpackedRefusalRow(job.unpacked), {}};
    }
    return 0;
}

}  // namespace

int64_t GetFileSize(const std::string& path) {
    HANDLE file = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    const bool known = ::GetFileSizeEx(file, &size);
    ::CloseHandle(file);
    return known ? size.QuadPart : 0;
}

UnpackedFiles::~UnpackedFiles() {
    for (const File& file : files_) ::CloseHandle(file.held);
}

void UnpackedFiles::Remove() {
    for (const File& file : files_) {
        ::CloseHandle(file.held);
        ::DeleteFileW(WidePath(file.path).c_str());
    }
    files_.clear();
    // The deepest first: each was made inside the one before it.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
        ::RemoveDirectoryW(WidePath(*folder).c_str());
    folders_.clear();
}

std::vector<HANDLE> UnpackedFiles::TakeHolds() {
    std::vector<HANDLE> holds;
    for (const File& file : files_) holds.push_back(file.held);
    files_.clear();
    folders_.clear();
    return holds;
}

Unpacked ExtractArchive(const std::string& archive, const std::string& folder, UnpackedFiles& files) {
    const std::string root = FullPath(folder);
    if (root.empty()) return Unpacked::Damaged;
    // What the archive may write: its bound, and never the volume's last free bytes. A volume
    // whose free space can't be read takes nothing.
    ArchiveLimits limits;
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(WidePath(root + "\\").c_str(), &available, nullptr, nullptr))
        return Unpacked::TooLarge;
    const uint64_t usable =
        available.QuadPart > kUnpackFreeSpaceReserve ? available.QuadPart - kUnpackFreeSpaceReserve : 0;
    limits.maxBytes = std::min(limits.maxBytes, usable);

    Archive zip(archive);
    FileWriter writer(root, files);
    const Unpacked result = UnpackArchive(zip.Get(), limits, writer);
    if (result != Unpacked::Done) files.Remove();
    return result;
}

SignatureCheck CheckSignature(const std::string& path, HANDLE held, const std::string& signer,
                              const std::vector<std::string>& keys) {
    SignatureCheck check;
    if (signer.empty() || keys.empty()) {
        check.refusal.row = kNoSignerKeyRow;
        return check;
    }
    const std::wstring widePath = WidePath(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = widePath.c_str();
    file.hFile = held;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // A leaked certificate of the maker, or of a CA above it, is revoked: every one is looked at.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // A trusted chain is not enough: any publisher's would do, and any certificate that bears the
    // maker's name under a root the machine trusts. The signer's own certificate must name the
    // maker and hold one of its keys.
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* first = provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    PCCERT_CONTEXT leaf = first != nullptr && first->csCertChain > 0 && first->pasCertChain != nullptr
                              ? first->pasCertChain[0].pCert
                              : nullptr;
    const bool maker = leaf != nullptr && SubjectCommonName(leaf) == ui::Widen(signer) &&
                       std::find(keys.begin(), keys.end(), PublicKeyHash(leaf)) != keys.end();
    if (status == ERROR_SUCCESS && maker && !HasTightCertificateTable(held)) {
        // The signed digest leaves the table out: whatever rides in it beside the signature is unsigned.
        check.refusal.row = kLooseCertificateTableRow;
    } else if (status == ERROR_SUCCESS && maker) {
        check.verdict = Signature::Trusted;
    } else if (const char* cause = RevocationUnknownCause(status)) {
        // Not known to be revoked, but not known to be good: refused, and the reason told.
        check.verdict = Signature::RevocationUnknown;
        check.refusal = {kRevocationUnknownRow, cause};
    } else {
        check.refusal.row = status == ERROR_SUCCESS ? kNotMakersSignatureRow : kNoValidSignatureRow;
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return check;
}

StartedTool::StartedTool(HANDLE process, std::vector<HANDLE> held, std::shared_ptr<UpdateFolder> folder)
    : process_(process),
      held_(std::move(held)),
      folder_(std::move(folder)),
      stop_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Without a watcher the files stay held until this object goes.
    if (stop_ != nullptr) watcher_ = ::CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
}

StartedTool::~StartedTool() {
    if (watcher_ != nullptr) {
        ::SetEvent(stop_);
        ::WaitForSingleObject(watcher_, kWatcherStopMilliseconds);
        ::CloseHandle(watcher_);
    }
    if (!released_) Release();
    if (stop_ != nullptr) ::CloseHandle(stop_);
    ::CloseHandle(process_);
}

bool StartedTool::WaitEnded(DWORD limitMilliseconds) const {
    return watcher_ != nullptr && ::WaitForSingleObject(watcher_, limitMilliseconds) == WAIT_OBJECT_0 && released_;
}

DWORD WINAPI StartedTool::Watch(void* self) {
    auto* tool = static_cast<StartedTool*>(self);
    // The tool may run as long as the user works with it; this thread only waits, and the
    // program's end (stop_) ends the wait.
    const HANDLE ends[] = {tool->process_, tool->stop_};
    if (::WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0) tool->Release();
    return 0;
}

void StartedTool::Release() {
    for (HANDLE held : held_) ::CloseHandle(held);
    held_.clear();
    // The folder then goes at the next program run's first check.
    folder_.reset();
    released_ = true;
}

ToolStart StartCheckedTool(UnpackedFiles& files, const std::string& tool, std::shared_ptr<UpdateFolder> folder,
                           std::unique_ptr<StartedTool>& started, Refusal& refusal) {
    started.reset();
    refusal = {};
    const Endpoints& endpoints = CurrentEndpoints();
    const UnpackedFiles::File* toolFile = nullptr;
    for (const UnpackedFiles::File& file : files.Files()) {
        const bool isTool = ::lstrcmpiW(WidePath(file.path).c_str(), WidePath(tool).c_str()) == 0;
        if (isTool) toolFile = &file;
        // Every program the tool or the system could load or run from its folder, whatever its
        // name (a DOS or 16-bit program too), and the tool: a PE image signed by the maker.
        if (!isTool && !StartsWithMz(file.held)) continue;
        const SignatureCheck check =
            IsPeImage(file.held) ? CheckSignature(file.path, file.held, endpoints.updateSigner, endpoints.updateSignerKeys)
                                 : SignatureCheck{Signature::Refused, {kNotWindowsProgramRow, {}}};
        if (check.verdict != Signature::Trusted) {
            refusal = check.refusal;
            files.Remove();
            return ToolStart::Refused;
        }
    }
    if (toolFile == nullptr) return ToolStart::NotInArchive;

    std::wstring commandLine = L"\"" + WidePath(tool) + L"\"";
    const std::wstring workingFolder = WidePath(FolderOf(tool));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A library the tool loads by name is never taken from a folder of the user's on PATH.
    std::vector<wchar_t> environment = SystemPathEnvironment();
    if (environment.empty() ||
        !::CreateProcessW(WidePath(tool).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(),
                          workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process)) {
        refusal.row = kToolNotStartedRow;
        return ToolStart::Refused;
    }
    ::CloseHandle(process.hThread);
    started = std::make_unique<StartedTool>(process.hProcess, files.TakeHolds(), std::move(folder));
    return ToolStart::Started;
}

std::string ExplorerPath() {
    std::string path = WindowsFolder();
    if (path.empty()) return {};
    if (path.back() != '\\') path += '\\';
    return path + "explorer.exe";
}

void ShowDownload(const std::string& path, const Dialogs& dialogs) {
    // Nothing downloaded is opened here: the program runs elevated, and so would whatever opened
    // it. Without a desktop shell the explorer started would be this process's child, elevated.
    const ShellWindowFunction shellWindow = g_shellWindow.load();
    const std::string explorer = ExplorerPath();
    if (shellWindow() != nullptr && !explorer.empty() &&
        g_explorerStart.load()(explorer, "\"" + explorer + "\" /select,\"" + path + "\""))
        return;
    dialogs.information(kNoRow, path);
}

ProgramStartFunction SetExplorerStart(ProgramStartFunction function) {
    return g_explorerStart.exchange(function != nullptr ? function : &StartExplorer);
}

ShellWindowFunction SetShellWindow(ShellWindowFunction function) {
    return g_shellWindow.exchange(function != nullptr ? function : &DesktopShellWindow);
}

bool CheckUpdate(const CheckContext& context, const std::string& firmwareName, const Dialogs& dialogs,
                 PendingDownload& pending) {
    pending = PendingDownload{};
    std::string reply;
    if (!PostUpdateQuery(UpdateQueryPath(firmwareName), reply, context.timeoutMilliseconds)) {
        dialogs.information(kCannotConnectRow, {});
        return false;
    }
    const _PROGRAM_UPDATE_INFO_ info = ParseUpdateReply(reply);
    const UpdateOffer offer = DecideUpdate(info);
    if (!offer.ask) {
        dialogs.information(offer.messageRow, {});
        return false;
    }
    UpdateTool tool = offer.onClosed;
    switch (dialogs.question(kUpdateFoundRow, offer.firstButton, offer.secondButton)) {
        case Answer::First: tool = offer.onFirst; break;
        case Answer::Second: tool = offer.onSecond; break;
        case Answer::Closed: break;
    }
    if (tool == UpdateTool::None) return false;

    const Endpoints& endpoints = CurrentEndpoints();
    // Without the maker's key nothing downloaded could be trusted: nothing is downloaded.
    const DownloadPlan plan = PlanDownload(info, tool, endpoints.loopbackHttp);
    if (!plan.Safe() || endpoints.updateSignerKeys.empty()) {
        dialogs.refused({plan.Safe() ? kNoSignerKeyRow : plan.refusedRow, {}});
        return false;
    }
    const std::string downloadPath = FullPath(DownloadFolder(context.executableFolder));
    // The program's folder (a drive's root keeps its backslash), then "download" itself.
    std::string programFolder = FolderOf(downloadPath);
    if (programFolder.size() == 2) programFolder += '\\';
    if (downloadPath.empty() || !CreateFolders(programFolder) || !MakeDownloadFolder(downloadPath)) return false;
    StartUpdateFolderSweep(downloadPath);
    HeldFolderFailure failure = HeldFolderFailure::None;
    std::shared_ptr<UpdateFolder> folder = CreateUpdateFolder(downloadPath, failure);
    if (!folder) {
        dialogs.refused({failure == HeldFolderFailure::LinkInPath         ? kLinkInPathRow
                         : failure == HeldFolderFailure::FinalPathUnknown ? kFinalPathUnknownRow
                                                                          : kFolderNotMadeRow,
                         {}});
        return false;
    }
    pending.tool = tool;
    pending.address = plan.address;
    pending.folder = folder->Path();
    pending.file = pending.folder + "\\" + plan.fileName;
    pending.hold = std::move(folder);
    return true;
}

std::unique_ptr<StartedTool> FinishDownload(PendingDownload& pending, DownloadEnd end, const Dialogs& dialogs) {
    // Only a started tool keeps the folder held; otherwise it goes at the next program run's
    // first check.
    const std::shared_ptr<UpdateFolder> hold = std::move(pending.hold);
    switch (end) {
        case DownloadEnd::Cancelled: dialogs.information(kCancelledRow, {}); return nullptr;
        case DownloadEnd::TooLarge: dialogs.information(kCannotConnectRow, {}); return nullptr;
        // Nothing of the download is left in the folder.
        case DownloadEnd::Failed: ShowDownload(pending.folder, dialogs); return nullptr;
        case DownloadEnd::Succeeded: break;
    }
    if (GetFileSize(pending.file) < static_cast<int64_t>(kSmallestUsableDownload) ||
        pending.tool == UpdateTool::Dos) {
        ShowDownload(pending.file, dialogs);
        return nullptr;
    }
    UnpackJob job;
    job.archive = pending.file;
    job.folder = pending.folder;
    const std::string toolName = ToolNameForArchive(NameOf(pending.file));
    job.tool = toolName.empty() ? std::string() : pending.folder + "\\" + toolName;
    job.hold = hold;
    // Thousands of entries or a gigabyte take seconds: the windows keep answering meanwhile.
    HANDLE worker = ::CreateThread(nullptr, 0, &UnpackWorker, &job, 0, nullptr);
    if (worker == nullptr) {
        dialogs.refused({kArchiveDamagedRow, {}});
        return nullptr;
    }
    if (dialogs.unpacking) dialogs.unpacking(true);
    WaitForHandleAnswering(worker, INFINITE);
    ::CloseHandle(worker);
    if (dialogs.unpacking) dialogs.unpacking(false);
    if (job.unpacked != Unpacked::Done) {
        dialogs.refused(job.refusal);
        return nullptr;
    }
    switch (job.start) {
        case ToolStart::Started: break;
        case ToolStart::Refused: dialogs.refused(job.refusal); break;
        case ToolStart::NotInArchive: ShowDownload(pending.file, dialogs); break;
    }
    return std::move(job.started);
}

bool RunBusyCheck(int& busyKind, const std::function<void(bool)>& setBusy, const std::function<bool()>& check) {
    busyKind = kUpdateBusyKind;
    setBusy(true);
    const bool downloading = check();
    if (!downloading) {
        busyKind = 0;
        setBusy(false);
    }
    return downloading;
}

void RunTrayUpdate(int& busyKind, const std::function<void(bool)>& setBusy, int makerCount,
                   const std::vector<std::string>& models, const std::function<bool()>& check,
                   const std::function<void(int row, const std::string& line)>& information) {
    // The tray stays reachable while a scan, an erase or a download runs: it must not start a
    // second drive command or a second download then.
    if (busyKind != 0) return;
    if (makerCount == 0) {
        information(kNoMakerDriveRow, {});
        return;
    }
    for (const std::string& model : models)
        if (IsMakerModel(model) && RunBusyCheck(busyKind, setBusy, check)) return;
}

}  // namespace update

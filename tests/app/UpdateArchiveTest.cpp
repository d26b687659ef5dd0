// The update check against a loopback server (tests/tools/http): the request, the answers, the
// download and what is done with it, with the test tool signed at build time (tests/tools/update).
#include "app/update/Update.h"
#include "app/PeImage.h"
#include "app/testing/EndpointOverride.h"

#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"
#include "signer-key.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <random>

namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::RefusingAddress;

std::string WinePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// Whether the file is gone, or goes within 20 s: a file deleted while a transfer's worker still
// holds it goes when the worker lets go.
bool Gone(const std::string& path) {
    for (int waited = 0; ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; waited += 20) {
        if (waited >= 20000) return false;
        ::Sleep(20);
    }
    return true;
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ScratchFolder::Read(path);
    return {bytes.begin(), bytes.end()};
}

std::string Incompressible(size_t size) {
    std::mt19937 random(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool badChecksum = false;
    size_t missingBytes = 0;  // the directory announces this many bytes more than the entry holds
    uint64_t zeros = 0;       // in place of the bytes: this many zeros, deflated (a few MiB per GiB)
};

// Writes `count` zero bytes into the open entry.
void WriteZeros(zipFile zip, uint64_t count) {
    const std::vector<char> piece(1 << 20, '\0');
    for (uint64_t left = count; left > 0;) {
        const unsigned size = static_cast<unsigned>(std::min<uint64_t>(left, piece.size()));
        zipWriteInFileInZip(zip, piece.data(), size);
        left -= size;
    }
}

// A ZIP archive in memory, entries stored as they are (or deflated zeros).
std::string MakeZip(const std::string& scratchPath, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(scratchPath.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        if (entry.zeros > 0) {
            EXPECT_EQ(zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, 1),
                      ZIP_OK);
            WriteZeros(zip, entry.zeros);
            zipCloseFileInZip(zip);
            continue;
        }
        // Raw writing takes the checksum as given: the wrong one makes a damaged entry.
        EXPECT_EQ(zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1),
                  ZIP_OK);
        zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size()));
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), entry.bytes.size());
        zipCloseFileInZipRaw(zip, entry.bytes.size() + entry.missingBytes, entry.badChecksum ? crc ^ 1 : crc);
    }
    zipClose(zip, nullptr);
    return ReadText(scratchPath);
}

// The explorer starts, by what they select ("/select,"<path>"), and the programs started.
std::vector<std::string> g_opened;
std::vector<std::string> g_programs;
bool RecordExplorer(const std::string& program, const std::string& commandLine) {
    g_programs.push_back(program);
    const std::string select = " /select,\"";
    const size_t at = commandLine.find(select);
    g_opened.push_back(at == std::string::npos || commandLine.back() != '"'
                           ? "unexpected: " + commandLine
                           : commandLine.substr(at + select.size(), commandLine.size() - at - select.size() - 1));
    return true;
}
// A desktop shell runs (any window stands for it), or none does.
HWND SomeShellWindow() { return ::GetDesktopWindow(); }
HWND NoShellWindow() { return nullptr; }

// The endpoints of the tests: the loopback server, the test signer and its key.
Endpoints TestEndpoints(const std::string& server) {
    Endpoints endpoints{"", nullptr, "", server, QB_TEST_UPDATE_SIGNER};
    endpoints.updateSignerKeys = {QB_TEST_UPDATE_SIGNER_KEY};
    return endpoints;
}

constexpr UINT kDoneMessage = WM_APP + 7;
std::vector<WPARAM> g_doneMessages;

LRESULT CALLBACK DoneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDoneMessage) g_doneMessages.push_back(wParam);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window standing in for the progress window.
HWND DoneWindow() {
    static const ATOM windowClass = [] {
        WNDCLASSA description{};
        description.lpfnWndProc = &DoneWindowProc;
        description.hInstance = ::GetModuleHandleA(nullptr);
        description.lpszClassName = "QuillboxTestDownloadDone";
        return ::RegisterClassA(&description);
    }();
    return ::CreateWindowExA(0, MAKEINTATOM(windowClass), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
}

class UpdateTest : public ::testing::Test {
protected:
    UpdateTest() : override_(TestEndpoints(server_.Address())) {}

    void SetUp() override {
        ASSERT_NE(server_.Port(), 0);
        ::CreateDirectoryA(program_.c_str(), nullptr);
        context_.executableFolder = program_;
        context_.timeoutMilliseconds = 3000;
        ::SetEnvironmentVariableA("QB_UPDATE_MARKER", marker_.c_str());
        g_opened.clear();
        g_programs.clear();
        update::SetExplorerStart(&RecordExplorer);
        update::SetShellWindow(&SomeShellWindow);
        dialogs_.information = [this](int row, const std::string& line) { Box("information", row, line); };
        dialogs_.error = [this](int row, const std::string& line) { Box("error", row, line); };
        dialogs_.question = [this](int row, const std::string& first, const std::string& second) {
            boxes_.push_back("question " + std::to_string(row) + " " + first + " / " + second);
            const update::Answer answer = answers_.empty() ? update::Answer::First : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            return answer;
        };
    }
    void Box(const std::string& kind, int row, const std::string& line) {
        boxes_.push_back(kind + " " + std::to_string(row) + (line.empty() ? "" : ": " + line));
    }
    void TearDown() override {
        update::SetExplorerStart(nullptr);
        update::SetShellWindow(nullptr);
        // A tool still running (a test that stopped early) ends before its folder is removed.
        char release[MAX_PATH];
        const DWORD length = ::GetEnvironmentVariableA("QB_UPDATE_RELEASE", release, sizeof release);
        if (length > 0 && length < sizeof release) ScratchFolder::Write(release, {1});
        if (started_) started_->WaitEnded(10000);
        for (const char* name : {"QB_UPDATE_MARKER", "QB_UPDATE_LIBRARY", "QB_UPDATE_RELEASE"})
            ::SetEnvironmentVariableA(name, nullptr);
    }

    void ServeReply(const std::string& reply) { server_.Serve("/file_compare.asp", HttpReply{200, reply}); }

    // A check answered with the first button, its download (within `maxBytes`), and what follows
    // it. A tool it starts is kept in started_.
    void RunUpdate(const std::string& reply, const HttpReply& archive, bool cancel = false,
                   const update::DownloadLimits& limits = {}) {
        ServeReply(reply);
        server_.Serve("/tool.zip", archive);
        ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending_));
        // The end reaches the window that shows the progress as a message (dispatched by the
        // wait's message pump).
        HWND window = DoneWindow();
        ASSERT_NE(window, nullptr);
        g_doneMessages.clear();
        update::Download download;
        ASSERT_TRUE(download.Start(pending_.address, pending_.file, window, kDoneMessage, 3000, limits));
        if (cancel) {
            for (int i = 0; i < 500 && download.Received() == 0; ++i) ::Sleep(10);
            download.Cancel();
        }
        ASSERT_TRUE(download.Wait(20000));
        MSG pending;
        while (::PeekMessageA(&pending, window, 0, 0, PM_REMOVE)) ::DispatchMessageA(&pending);
        EXPECT_EQ(g_doneMessages, std::vector<WPARAM>{download.End() == update::DownloadEnd::Succeeded ? 1u : 0u});
        ::DestroyWindow(window);
        received_ = download.Received();
        started_ = update::FinishDownload(pending_, download.End(), dialogs_);
    }
    std::string WindowsOffer() const {
        return "DownLoadWinURL=" + server_.Address() + "/tool.zip<br/>Version=1.02<br/>";
    }
    std::string DosOffer() const {
        return "DownLoadURL=" + server_.Address() + "/tool.zip<br/>Version=1.02<br/>ReleaseNotes=dos";
    }
    // The signed tool as "1.02_win.exe", with enough beside it to make a download worth unpacking.
    std::string ToolArchive(const std::string& tool) {
        return MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", tool}, {"notes.bin", Incompressible(520 * 1024)}});
    }
    // Whether the tool wrote its marker within `milliseconds`. Where it must not run, the refusal
    // came before any process was created; the shorter look only keeps the test quick. The marker
    // counts once it can be read: just after renaming it into place the tool may still hold it
    // open for the rename, with delete access, which a reader that doesn't share delete must wait
    // out.
    bool ToolRan(int milliseconds = 1000) {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (!ReadText(marker_).empty()) return true;
            ::Sleep(20);
        }
        return false;
    }
    // What the last update's own folder holds.
    std::vector<std::string> UpdateFolderNames() const { return ScratchFolder::Names(pending_.folder); }
    std::string DownloadFolder() const { return program_ + "\\download"; }

    ScratchFolder scratch_;
    LoopbackHttpServer server_;
    EndpointOverride override_;
    const std::string program_ = scratch_ / "program";
    const std::string marker_ = scratch_ / "marker.txt";
    update::CheckContext context_;
    update::Dialogs dialogs_;
    std::vector<std::string> boxes_;
    std::deque<update::Answer> answers_;
    update::PendingDownload pending_;
    uint64_t received_ = 0;
    // Last: it releases the unpacked files before the scratch folder goes.
    std::unique_ptr<update::StartedTool> started_;
};

TEST_F(UpdateTest, CheckPostsAnEmptyFormWithTheFirmwareName) {
    ServeReply("ReleaseNotes=none<br/>");
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_FALSE(update::CheckUpdate(context_, "", dialogs_, pending));  // a foreign drive
    const std::vector<testsupport::HttpRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/file_compare.asp?FWNAME=KR21A0B1");
    EXPECT_NE(requests[0].headers.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_NE(requests[0].headers.find("User-Agent: WebPost"), std::string::npos);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].target, "/file_compare.asp?FWNAME=");
    EXPECT_EQ(boxes_, (std::vector<std::string>{"information 44", "information 44"}));
}

TEST_F(UpdateTest, AFailedPostIsCannotConnect) {
    struct Case {
        const char* name;
        HttpReply reply;
        bool refuse;
    };
    const Case cases[] = {
        {"status 404", {404, WindowsOffer()}, false},
        {"status 500", {500, WindowsOffer()}, false},
        {"a slow server", {200, WindowsOffer(), 5000}, false},
        {"a reply that is too long", {200, std::string(update::kMaxReplyBytes + 1, 'x')}, false},
        {"a refused connection", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        const RefusingAddress refusing;
        const std::string server = c.refuse ? refusing.Address() : server_.Address();
        EndpointOverride target(TestEndpoints(server));
        server_.Serve("/file_compare.asp", c.reply);
        update::PendingDownload pending;
        update::CheckContext quick = context_;
        quick.timeoutMilliseconds = 500;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_FALSE(update::CheckUpdate(quick, "KR21A0B1", dialogs_, pending));
        EXPECT_LT(::GetTickCount64() - start, 4000u);
        EXPECT_EQ(boxes_, std::vector<std::string>{"information 45"});
    }
}

TEST_F(UpdateTest, TheAnswerChoosesTheTool) {
    const std::string both = "DownLoadWinURL=https://h/w.zip<br/>DownLoadURL=https://h/d.zip<br/>Version=1.02<br/>";
    struct Case {
        update::Answer answer;
        bool downloads;
        const char* address;
        const char* file;
    };
    const Case cases[] = {
        {update::Answer::First, true, "https://h/d.zip", "1.02_dos.zip"},
        {update::Answer::Second, true, "https://h/w.zip", "1.02_win.zip"},
        {update::Answer::Closed, false, "", ""},
    };
    ServeReply(both);
    for (const Case& c : cases) {
        boxes_.clear();
        answers_ = {c.answer};
        update::PendingDownload pending;
        EXPECT_EQ(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending), c.downloads);
        EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 DOS Tool / Windows Tool"});
        EXPECT_EQ(pending.address, c.address);
        EXPECT_EQ(pending.file, c.downloads ? pending.folder + "\\" + c.file : "");
        // A folder of its own under "download".
        EXPECT_EQ(pending.folder.rfind(DownloadFolder() + "\\qbup-", 0), c.downloads ? 0u : std::string::npos);
    }
}

TEST_F(UpdateTest, AnOfferThatCouldNameAnotherFileIsRefused) {
    answers_ = {update::Answer::First};
    ServeReply("DownLoadWinURL=https://h/w.zip<br/>Version=..\\..\\evil<br/>");
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
    EXPECT_EQ(::GetFileAttributesA((program_ + "\\download").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UpdateTest, ASignedToolIsUnpackedAndRunInItsOwnFolder) {
    RunUpdate(WindowsOffer(), {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    ASSERT_TRUE(ToolRan(10000));
    EXPECT_EQ(ReadText(marker_), pending_.folder);
    EXPECT_EQ(pending_.folder.rfind(DownloadFolder() + "\\qbup-", 0), 0u);
    EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 Windows Tool / CANCEL"});
    EXPECT_TRUE(g_opened.empty());
}

// The signer's own certificate must bear the pinned name and key; a CA above it that bears them
// makes another publisher's leaf no more the maker's. (Revocation, checked for the whole chain,
// isn't seen here: wine 8 answers success for certificates without a CRL address.)
TEST_F(UpdateTest, AToolWithoutAValidSignatureIsNotRun) {
    std::string altered = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    altered[0x400] ^= 0x55;  // code, covered by the signed digest
    const std::pair<const char*, std::string> tools[] = {
        {"unsigned", ReadText(WinePath(QB_UPDATE_TOOL_UNSIGNED))},
        {"signed, then altered", altered},
        // Valid signatures, but not the maker's: wine's check accepts every test certificate.
        {"signed by another publisher", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER))},
        {"signed with the maker's name but another key", ReadText(WinePath(QB_UPDATE_TOOL_SAME_NAME))},
        {"another publisher's under a CA with the maker's name and key",
         ReadText(WinePath(QB_UPDATE_TOOL_UNDER_PINNED_CA))},
        {"signed by a publisher whose name begins with the maker's",
         ReadText(WinePath(QB_UPDATE_TOOL_IMPOSTOR_SIGNER))},
    };
    for (const auto& [name, tool] : tools) {
        SCOPED_TRACE(name);
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, ToolArchive(tool)});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_FALSE(ToolRan());
        EXPECT_TRUE(g_opened.empty());
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
    }
}

// The check itself, both of its halves: the key must be one of the pinned ones, byte for byte (a
// key that differs from the pinned one only in its last byte is another key), and without a
// pinned key no signer is the maker, not even one that bears the maker's name.
TEST(SignatureCheckTest, OnlyAPinnedKeyOfTheMakersNameIsTrusted) {
    std::string nearMiss = QB_TEST_UPDATE_SIGNER_KEY;
    nearMiss.back() = nearMiss.back() == '0' ? '1' : '0';
    const struct {
        const char* name;
        const char* tool;
        std::vector<std::string> keys;
        update::Signature verdict;
    } cases[] = {
        {"the maker's, its key pinned", QB_UPDATE_TOOL_SIGNED, {QB_TEST_UPDATE_SIGNER_KEY}, update::Signature::Trusted},
        {"the maker's, a key that differs in its last byte pinned", QB_UPDATE_TOOL_SIGNED, {nearMiss},
         update::Signature::Refused},
        {"the maker's, no key pinned", QB_UPDATE_TOOL_SIGNED, {}, update::Signature::Refused},
        {"the maker's name with another key, no key pinned", QB_UPDATE_TOOL_SAME_NAME, {}, update::Signature::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WinePath(c.tool);
        HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        EXPECT_EQ(update::CheckSignature(path, held, QB_TEST_UPDATE_SIGNER, c.keys).verdict, c.verdict);
        ::CloseHandle(held);
    }
}

// The tool loads its libraries from its own folder: each program of the archive, whatever its
// name, must carry the maker's signature, or nothing of the archive stays.
TEST_F(UpdateTest, EveryProgramInTheArchiveMustBeSignedByThePinnedSigner) {
    const std::string tool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    const std::string notes = Incompressible(520 * 1024);
    const std::string unsignedLibrary = ReadText(WinePath(QB_UPDATE_LIBRARY_UNSIGNED));
    struct Case {
        const char* name;
        std::vector<ZipEntry> extra;
        bool runs;
    };
    const Case cases[] = {
        {"an unsigned library", {{"helper.dll", unsignedLibrary}}, false},
        {"an unsigned program named readme.txt", {{"readme.txt", unsignedLibrary}}, false},
        {"an unsigned library in a folder of its own", {{"bin/", ""}, {"bin/helper.dll", unsignedLibrary}}, false},
        {"a library signed by another publisher", {{"helper.dll", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER))}},
         false},
        {"a program that isn't PE (DOS, NE)", {{"readme.txt", "MZ, but no PE header"}}, false},
        {"a script", {{"run.cmd", "@echo off"}}, false},
        {"a manifest for the tool", {{"1.02_win.exe.manifest", "<assembly/>"}}, false},
        {"a signed library and data files", {{"helper.dll", ReadText(WinePath(QB_UPDATE_LIBRARY_SIGNED))},
                                             {"firmware.bin", "firmware image"}, {"readme.txt", "text"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        ::DeleteFileA(marker_.c_str());
        std::vector<ZipEntry> entries = {{"1.02_win.exe", tool}, {"notes.bin", notes}};
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", entries)});
        if (c.runs) {
            EXPECT_TRUE(ToolRan(10000));
            EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 Windows Tool / CANCEL"});
            ASSERT_TRUE(started_ && started_->WaitEnded(10000));
            continue;
        }
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_FALSE(ToolRan());
        EXPECT_EQ(started_, nullptr);
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
    }
}

// From their check until the tool has ended, nothing unpacked can be changed, renamed or deleted:
// the tool loads its libraries after it has started.
TEST_F(UpdateTest, TheUnpackedFilesAreHeldUntilTheToolEnds) {
    const std::string release = scratch_ / "release";
    ::SetEnvironmentVariableA("QB_UPDATE_LIBRARY", "update-library.dll");
    ::SetEnvironmentVariableA("QB_UPDATE_RELEASE", release.c_str());
    const std::string archive = MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))},
                                                                 {"update-library.dll", ReadText(WinePath(QB_UPDATE_LIBRARY_SIGNED))},
                                                                 {"notes.bin", Incompressible(520 * 1024)}});
    RunUpdate(WindowsOffer(), {200, archive});
    ASSERT_TRUE(ToolRan(10000));
    // The holds let the tool start and load its library.
    EXPECT_EQ(ReadText(marker_), pending_.folder + "|loaded");
    ASSERT_NE(started_, nullptr);
    EXPECT_FALSE(started_->Ended());

    const std::vector<std::string> names = {"1.02_win.exe", "update-library.dll", "notes.bin"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = pending_.folder + "\\" + name;
        HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
        EXPECT_FALSE(::MoveFileA(path.c_str(), (path + ".old").c_str()));
        EXPECT_FALSE(::DeleteFileA(path.c_str()));
    }

    ScratchFolder::Write(release, {1});
    ASSERT_TRUE(started_->WaitEnded(10000));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        HANDLE writer = ::CreateFileA((pending_.folder + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
    }
}

// http only to the loopback literals, https anywhere: a name that resolves to the loopback server
// is still refused before any connection.
TEST_F(UpdateTest, AnAddressOutsideTheRuleIsNeverConnectedTo) {
    const std::string byName = "http://localhost:" + std::to_string(server_.Port());
    server_.Serve("/tool.zip", {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});

    // The server itself.
    {
        EndpointOverride target(Endpoints{"", nullptr, "", byName, QB_TEST_UPDATE_SIGNER});
        ServeReply(WindowsOffer());
        update::PendingDownload pending;
        EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
        EXPECT_EQ(boxes_, std::vector<std::string>{"information 45"});
        EXPECT_TRUE(server_.Requests().empty());
    }
    // A download address in the reply.
    boxes_.clear();
    ServeReply("DownLoadWinURL=" + byName + "/tool.zip<br/>Version=1.02<br/>");
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
    // And a transfer given one anyway.
    update::Download download;
    ASSERT_TRUE(download.Start(byName + "/tool.zip", scratch_ / "tool.zip"));
    ASSERT_TRUE(download.Wait(10000));
    EXPECT_EQ(download.End(), update::DownloadEnd::Failed);
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].target, "/file_compare.asp?FWNAME=KR21A0B1");
    EXPECT_FALSE(ToolRan());
}

// A redirect could send an https reply on to plain http: none is followed, by the check or the
// download.
TEST_F(UpdateTest, ARedirectIsNotFollowed) {
    const std::string elsewhere = "Location: " + server_.Address() + "/elsewhere\r\n";
    server_.Serve("/elsewhere", {200, WindowsOffer()});

    server_.Serve("/file_compare.asp", {302, "", 0, 0, static_cast<size_t>(-1), elsewhere});
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_EQ(boxes_, std::vector<std::string>{"information 45"});

    boxes_.clear();
    server_.Serve("/elsewhere", {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    RunUpdate(WindowsOffer(), {302, "", 0, 0, static_cast<size_t>(-1), elsewhere});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.folder});
    EXPECT_TRUE(UpdateFolderNames().empty());
    EXPECT_FALSE(ToolRan());
    for (const testsupport::HttpRequest& request : server_.Requests()) EXPECT_NE(request.target, "/elsewhere");
}

// A transfer's bound (small here, 256 MiB in the program): a longer announced length is refused
// before any byte is read; a reply without one is stopped once it passes the bound.
TEST_F(UpdateTest, ADownloadPastItsBoundIsStoppedAndLeavesNothing) {
    constexpr uint64_t kBound = 1024 * 1024;
    HttpReply unannounced{200, Incompressible(2 * kBound)};
    unannounced.announceLength = false;
    struct Case {
        const char* name;
        HttpReply archive;
        bool refusedBeforeReading;
    };
    const Case cases[] = {
        {"a longer announced length", {200, Incompressible(kBound + 1)}, true},
        {"a reply that passes it", unannounced, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        RunUpdate(DosOffer(), c.archive, false, update::DownloadLimits{kBound});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 DOS Tool / CANCEL", "information 45"}));
        EXPECT_TRUE(g_opened.empty());
        EXPECT_TRUE(UpdateFolderNames().empty());
        if (c.refusedBeforeReading) {
            EXPECT_EQ(received_, 0u);
        } else {
            EXPECT_LE(received_, kBound);
        }
    }
    // At the bound exactly, the download is taken.
    RunUpdate(DosOffer(), {200, Incompressible(kBound)}, false, update::DownloadLimits{kBound});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
}

TEST_F(UpdateTest, AnArchivePastItsBoundsIsRefusedAndLeavesNothing) {
    const ZipEntry tool{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))};
    const ZipEntry notes{"notes.bin", Incompressible(520 * 1024)};
    std::vector<ZipEntry> tooMany = {tool, notes};
    for (size_t i = tooMany.size(); i <= update::kMaxArchiveEntries; ++i)
        tooMany.push_back({"many/" + std::to_string(i), "x"});
    const uint64_t half = update::kMaxUnpackedBytes / 2 + 1;
    const std::pair<const char*, std::vector<ZipEntry>> cases[] = {
        {"entries that add up past 1 GiB", {tool, notes, {"a.bin", "", false, 0, half}, {"b.bin", "", false, 0, half}}},
        {"one entry more than allowed", tooMany},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", entries)});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_FALSE(ToolRan());
    }
}

// What lies in "download" before an update is never the update's: the tool runs in a folder of
// its own, where neither an earlier file under the archive's name nor a library planted for the
// tool to load is found.
TEST_F(UpdateTest, WhatLiesInTheDownloadFolderBeforehandIsNotUsed) {
    const std::string archive = ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)));
    ::CreateDirectoryA(DownloadFolder().c_str(), nullptr);
    const std::string planted = DownloadFolder() + "\\1.02_win.zip";
    ScratchFolder::Write(planted, std::vector<uint8_t>(archive.begin(), archive.end()));
    const std::string library = ReadText(WinePath(QB_UPDATE_LIBRARY_UNSIGNED));
    ScratchFolder::Write(DownloadFolder() + "\\update-library.dll", std::vector<uint8_t>(library.begin(), library.end()));
    HANDLE held = ::CreateFileA(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ::SetEnvironmentVariableA("QB_UPDATE_LIBRARY", "update-library.dll");
    RunUpdate(WindowsOffer(), {200, archive});
    ::CloseHandle(held);
    ASSERT_TRUE(ToolRan(10000));
    EXPECT_EQ(ReadText(marker_), pending_.folder + "|not loaded");
    EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 Windows Tool / CANCEL"});
}

TEST_F(UpdateTest, AnArchiveWithANameOutsideTheFolderWritesNothing) {
    const std::string tool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    for (const char* bad : {"../x", "..\\x", "C:\\x", "/x", "sub/../../x"}) {
        SCOPED_TRACE(bad);
        boxes_.clear();
        // The good entries come first: nothing of them may be written either.
        const std::string archive = MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", tool},
                                                                     {"notes.bin", Incompressible(520 * 1024)},
                                                                     {bad, "escaped"}});
        RunUpdate(WindowsOffer(), {200, archive});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_EQ(::GetFileAttributesA((program_ + "\\x").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(::GetFileAttributesA((scratch_ / "x").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(::GetFileAttributesA("C:\\x"), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(ToolRan());
    }
}

// A wrong checksum; and an entry that ends before the bytes its directory announces (found while
// fuzzing the archive reading: minizip checks the checksum only once all of them have come).
TEST_F(UpdateTest, ADamagedEntryLeavesNothingUnpacked) {
    const std::string notes = Incompressible(520 * 1024);
    for (const ZipEntry& damaged : {ZipEntry{"notes.bin", notes, true}, ZipEntry{"notes.bin", notes, false, 4096}}) {
        SCOPED_TRACE(damaged.badChecksum ? "checksum" : "short");
        boxes_.clear();
        const std::string archive =
            MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))}, damaged});
        RunUpdate(WindowsOffer(), {200, archive});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_FALSE(ToolRan());
    }
}

TEST_F(UpdateTest, AnArchiveWithoutTheToolIsOpened) {
    RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", {{"other.exe", Incompressible(520 * 1024)}})});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
    EXPECT_FALSE(ToolRan());
}

// What the user is shown: the file when it arrived (too small to use, or a DOS tool), the
// update's folder when nothing did.
TEST_F(UpdateTest, ADownloadThatCantBeUsedIsShown) {
    struct Case {
        const char* name;
        HttpReply archive;
        bool showsFile;
        bool fileKept;
    };
    const std::string smallest(kSmallestUsableDownload, 'd');
    const Case cases[] = {
        {"one byte short", {200, smallest.substr(1)}, true, true},
        {"exactly the smallest", {200, smallest}, true, true},
        {"a transfer cut short", {200, smallest + "more", 0, 0, 100000}, false, false},
        {"status 404", {404, smallest}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_opened.clear();
        RunUpdate(DosOffer(), c.archive);
        EXPECT_EQ(g_opened, std::vector<std::string>{c.showsFile ? pending_.file : pending_.folder});
        EXPECT_EQ(::GetFileAttributesA(pending_.file.c_str()) != INVALID_FILE_ATTRIBUTES, c.fileKept);
        ::DeleteFileA(pending_.file.c_str());
    }
}

TEST_F(UpdateTest, ACancelledDownloadSaysCancelAndLeavesNoFile) {
    RunUpdate(DosOffer(), {200, Incompressible(2 * 1024 * 1024), 0, 50}, true);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 DOS Tool / CANCEL", "information 51"}));
    // Deleted at the cancel; gone once the worker's read in progress has returned.
    EXPECT_TRUE(Gone(pending_.file));
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(UpdateTest, FileSizeIsZeroForAFileThatCantBeOpened) {
    EXPECT_EQ(update::GetFileSize(scratch_ / "missing"), 0);
    ScratchFolder::Write(scratch_ / "five", {1, 2, 3, 4, 5});
    EXPECT_EQ(update::GetFileSize(scratch_ / "five"), 5);
}

}  // namespace

namespace {

// The busy gate around checks, with a check that only counts.
struct BusyRecord {
    int busyKind = 0;
    std::vector<bool> busyCalls;
    std::vector<int> rows;
    int checks = 0;
    std::function<void(bool)> SetBusy() {
        return [this](bool busy) { busyCalls.push_back(busy); };
    }
};

TEST(UpdateBusyTest, TrayChecksEveryMakerDriveInBusyStateFourUntilADownloadStarts) {
    const std::vector<std::string> models = {"KORVANE KR256", "OTHER DISK", "Heron 1T"};
    struct Case {
        const char* name;
        int busyBefore;
        int makerCount;
        int downloadAt;  // the check that starts a download; 0: none does
        int checks;
        int busyAfter;
        std::vector<bool> busyCalls;
        std::vector<int> rows;
    };
    const Case cases[] = {
        {"no download", 0, 2, 0, 2, 0, {true, false, true, false}, {}},
        {"the first starts one", 0, 2, 1, 1, update::kUpdateBusyKind, {true}, {}},
        {"another operation runs", 1, 2, 0, 0, 1, {}, {}},
        {"no maker drive", 0, 0, 0, 0, 0, {}, {kNoMakerDriveRow}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusyRecord record;
        record.busyKind = c.busyBefore;
        update::RunTrayUpdate(record.busyKind, record.SetBusy(), c.makerCount, models,
                              [&] {
                                  EXPECT_EQ(record.busyKind, update::kUpdateBusyKind);
                                  return ++record.checks == c.downloadAt;
                              },
                              [&](int row, const std::string&) { record.rows.push_back(row); });
        EXPECT_EQ(record.checks, c.checks);
        EXPECT_EQ(record.busyKind, c.busyAfter);
        EXPECT_EQ(record.busyCalls, c.busyCalls);
        EXPECT_EQ(record.rows, c.rows);
    }
}

}  // namespace

namespace {

// Sends the window a message from another thread every few milliseconds, counting the answers
// that came within five seconds (a window that is merely slow on a loaded machine answers) and
// those that didn't, while `counting` is set.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : window_(window), thread_(::CreateThread(nullptr, 0, &Run, this, 0, nullptr)) {}
    ~AnswerProbe() {
        stop_ = true;
        ::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
    }
    std::atomic<bool> counting{true};
    std::atomic<int> answered{0}, unanswered{0};

private:
    static DWORD WINAPI Run(void* self) {
        auto& probe = *static_cast<AnswerProbe*>(self);
        while (!probe.stop_) {
            if (probe.counting) {
                DWORD_PTR result = 0;
                const bool answered =
                    ::SendMessageTimeoutA(probe.window_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0;
                if (probe.counting) ++(answered ? probe.answered : probe.unanswered);
            }
            ::Sleep(5);
        }
        return 0;
    }
    HWND window_;
    std::atomic<bool> stop_{false};
    HANDLE thread_;
};

}  // namespace

// Without a pinned key nothing downloaded could be trusted: the update is refused at the user's
// yes, before any folder or request. The program's own endpoints take no plain http.
TEST_F(UpdateTest, WithoutAPinnedKeyEveryUpdateIsRefusedBeforeDownloading) {
    EXPECT_FALSE(SystemEndpoints().loopbackHttp);
    Endpoints keyless = TestEndpoints(server_.Address());
    keyless.updateSignerKeys.clear();
    EndpointOverride target(keyless);
    for (const std::string& offer : {WindowsOffer(), DosOffer()}) {
        boxes_.clear();
        ServeReply(offer);
        update::PendingDownload pending;
        EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_EQ(boxes_[1], "error 76");
    }
    EXPECT_EQ(::GetFileAttributesA(DownloadFolder().c_str()), INVALID_FILE_ATTRIBUTES);
    for (const testsupport::HttpRequest& request : server_.Requests()) EXPECT_NE(request.target, "/tool.zip");
}

// Wine keeps no descriptors, so the one the program gives each update's folder is read here:
// protected from what "download" passes down, owned by Administrators, full control for them and
// SYSTEM, read and execute for Users, each passed on to what the folder holds.
TEST(UpdateFolderTest, TheFoldersDescriptorGrantsUsersOnlyReadAndExecute) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(update::kUpdateFolderAccess, SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    auto sid = [](WELL_KNOWN_SID_TYPE type) {
        std::vector<BYTE> bytes(SECURITY_MAX_SID_SIZE);
        DWORD size = DWORD(bytes.size());
        ::CreateWellKnownSid(type, nullptr, bytes.data(), &size);
        return bytes;
    };
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    EXPECT_TRUE(owner != nullptr && ::EqualSid(owner, sid(WinBuiltinAdministratorsSid).data()));
    BOOL present = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr);
    struct Grant {
        WELL_KNOWN_SID_TYPE who;
        ACCESS_MASK access;
    };
    const Grant grants[] = {{WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                            {WinLocalSystemSid, FILE_ALL_ACCESS},
                            {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}};
    ASSERT_EQ(dacl->AceCount, std::size(grants));
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, grants[i].access) << i;
        EXPECT_TRUE(::EqualSid(&ace->SidStart, sid(grants[i].who).data())) << i;
    }
    ::LocalFree(descriptor);
}

// "download" itself a link to another folder: nothing is downloaded through it. (The link is made
// by the build: wine 8 makes none; its final path is what shows it here.)
TEST_F(UpdateTest, ADownloadFolderThatIsALinkIsRefused) {
    const std::string program = WinePath(QB_UPDATE_LINK_PROGRAM);
    // The link's target lies outside the test's scratch folder: what a faulty run leaves there goes
    // when the test ends, passed or failed, and what a run that was killed left goes first.
    const std::string elsewhere = WinePath(QB_UPDATE_LINK_TARGET);
    struct Emptied {
        std::string folder;
        ~Emptied() { ScratchFolder::Empty(folder); }
    } emptied{elsewhere};
    ScratchFolder::Empty(elsewhere);
    context_.executableFolder = program;
    ServeReply(WindowsOffer());
    server_.Serve("/tool.zip", {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
    EXPECT_TRUE(ScratchFolder::Names(elsewhere).empty());
}

// Each update's folder goes at the next check, unless the tool started from it still runs; what
// isn't an update's folder stays.
TEST_F(UpdateTest, EarlierUpdateFoldersGoAtTheNextCheckUnlessTheirToolRuns) {
    const std::string release = scratch_ / "release";
    ::SetEnvironmentVariableA("QB_UPDATE_RELEASE", release.c_str());
    RunUpdate(WindowsOffer(), {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    ASSERT_TRUE(ToolRan(10000));
    const std::string running = pending_.folder;
    const std::string earlier = DownloadFolder() + "\\qbup-0123456789abcdef";
    ASSERT_TRUE(::CreateDirectoryA(earlier.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((earlier + "\\sub").c_str(), nullptr));
    ScratchFolder::Write(earlier + "\\sub\\left.dll", {'M', 'Z'});
    ASSERT_TRUE(::CreateDirectoryA((DownloadFolder() + "\\mine").c_str(), nullptr));

    ServeReply(DosOffer());
    update::PendingDownload next;
    ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, next));
    std::vector<std::string> names = ScratchFolder::Names(DownloadFolder());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"mine", NameOf(running), NameOf(next.folder)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    ScratchFolder::Write(release, {1});
    ASSERT_TRUE(started_->WaitEnded(10000));
    next = {};
    ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, next));
    names = ScratchFolder::Names(DownloadFolder());
    std::sort(names.begin(), names.end());
    expected = {"mine", NameOf(next.folder)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

// The download is shown by the desktop's own shell, never opened by this elevated process:
// explorer.exe from the Windows folder selects it; without a desktop shell a box shows its path.
TEST_F(UpdateTest, TheDownloadIsShownByTheDesktopShellNeverOpened) {
    char windows[MAX_PATH] = {};
    const UINT length = ::GetSystemWindowsDirectoryA(windows, sizeof windows);
    ASSERT_GT(length, 0u);
    const std::string dos = Incompressible(kSmallestUsableDownload);
    RunUpdate(DosOffer(), {200, dos});
    EXPECT_EQ(g_programs, std::vector<std::string>{std::string(windows, length) + "\\explorer.exe"});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
    EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 DOS Tool / CANCEL"});

    update::SetShellWindow(&NoShellWindow);
    boxes_.clear();
    g_opened.clear();
    RunUpdate(DosOffer(), {200, dos});
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 DOS Tool / CANCEL", "information 0: " + pending_.file}));
}

// Whatever the server sends, the transfer ends: at a cancel, when nothing comes for the stall
// time, at the overall limit (both shrunk here), and at once past the bound. The end is posted
// without waiting for the server, the partial file goes, and the window keeps answering.
TEST_F(UpdateTest, ADownloadAlwaysEnds) {
    constexpr uint64_t kBound = 64 * 1024;
    HttpReply endless{200, std::string(1024, 'e'), 0, 200};
    endless.pieceBytes = 1024;
    endless.chunked = true;
    endless.endless = true;
    HttpReply trickle{200, std::string(4096, 't'), 0, 500};
    trickle.pieceBytes = 1;
    HttpReply silent{200, std::string(4096, 's'), 0, 60000};
    silent.pieceBytes = 1;
    HttpReply pastBound{200, std::string(16 * 1024, 'p'), 0, 10};
    pastBound.announcedLength = 1024 * kBound;
    pastBound.endless = true;
    struct Case {
        const char* name;
        HttpReply reply;
        update::DownloadLimits limits;
        DWORD cancelAfter;  // 0: not cancelled
        update::DownloadEnd end;
        DWORD endsAfter;    // what ends it comes no earlier: the body itself is read well
    };
    const Case cases[] = {
        {"a chunked body that never ends", endless, {kBound, 15000, 1000}, 0, update::DownloadEnd::Failed, 2000},
        {"a byte every 500 ms, cancelled", trickle, {kBound}, 2000, update::DownloadEnd::Cancelled, 2000},
        {"a server that stops sending", silent, {kBound, 1000}, 0, update::DownloadEnd::Failed, 1000},
        {"a length past the bound, a body after it", pastBound, {kBound}, 0, update::DownloadEnd::TooLarge, 0},
    };
    HWND window = DoneWindow();
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hostile = std::make_unique<LoopbackHttpServer>();
        hostile->Serve("/tool.zip", c.reply);
        const std::string file = scratch_ / "tool.zip";
        g_doneMessages.clear();
        AnswerProbe probe(window);
        const ULONGLONG start = ::GetTickCount64();
        auto download = std::make_unique<update::Download>();
        ASSERT_TRUE(download->Start(hostile->Address() + "/tool.zip", file, window, kDoneMessage, 30000, c.limits));
        if (c.cancelAfter != 0) {
            EXPECT_FALSE(download->Wait(c.cancelAfter));
            download->Cancel();
        }
        const ULONGLONG asked = ::GetTickCount64();
        // Hours for the trickle, never for the others: what ends them is the program.
        ASSERT_TRUE(download->Wait(30000));
        const ULONGLONG ended = ::GetTickCount64();
        EXPECT_EQ(download->End(), c.end);
        if (c.cancelAfter != 0) EXPECT_LT(ended - asked, 5000u);
        // The tick count moves in steps of up to 16 ms.
        EXPECT_GE(ended - start + 16, c.endsAfter);
        EXPECT_LT(ended - start, 15000u);
        MSG message;
        while (::PeekMessageA(&message, window, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);
        EXPECT_EQ(g_doneMessages, std::vector<WPARAM>{0});
        // Going, the transfer doesn't wait for the server either.
        const ULONGLONG before = ::GetTickCount64();
        download.reset();
        EXPECT_LT(::GetTickCount64() - before, 5000u);
        probe.counting = false;
        EXPECT_GT(probe.answered, 0);
        EXPECT_EQ(probe.unanswered, 0);
        // Deleted at the end; it may stay pending until the worker's read returns, which the
        // server's going brings about.
        hostile.reset();
        EXPECT_TRUE(Gone(file));
    }
    ::DestroyWindow(window);
}

// The unpacking and its checks run on a worker: the window keeps answering through thousands of
// entries.
TEST_F(UpdateTest, TheWindowAnswersWhileALargeArchiveIsUnpacked) {
    std::vector<ZipEntry> entries = {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))},
                                     {"notes.bin", Incompressible(520 * 1024)}};
    while (entries.size() < update::kMaxArchiveEntries) entries.push_back({"data/" + std::to_string(entries.size()), "x"});
    const std::string archive = MakeZip(scratch_ / "made.zip", entries);
    HWND window = DoneWindow();
    ASSERT_NE(window, nullptr);
    AnswerProbe probe(window);
    probe.counting = false;
    bool unpacked = false;
    dialogs_.unpacking = [&](bool running) {
        probe.counting = running;
        unpacked = unpacked || running;
    };
    RunUpdate(WindowsOffer(), {200, archive});
    probe.counting = false;
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(ToolRan(10000));
    EXPECT_GT(probe.answered, 0);
    EXPECT_EQ(probe.unanswered, 0);
    ::DestroyWindow(window);
}

// The tool, like every program started elevated, finds no library on a user's PATH: its PATH
// holds only the system's folders.
TEST_F(UpdateTest, TheToolRunsWithThePathOfTheSystemFolders) {
    const std::string record = scratch_ / "path.txt";
    ::SetEnvironmentVariableA("QB_UPDATE_PATH_RECORD", record.c_str());
    std::string path(32768, '\0');
    path.resize(::GetEnvironmentVariableA("PATH", path.data(), DWORD(path.size())));
    ::SetEnvironmentVariableA("PATH", (scratch_.Path() + ";" + path).c_str());
    RunUpdate(WindowsOffer(), {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    ::SetEnvironmentVariableA("PATH", path.c_str());
    ::SetEnvironmentVariableA("QB_UPDATE_PATH_RECORD", nullptr);
    ASSERT_TRUE(ToolRan(10000));
    char system[MAX_PATH], windows[MAX_PATH];
    const std::string systemFolder(system, ::GetSystemDirectoryA(system, MAX_PATH));
    const std::string windowsFolder(windows, ::GetSystemWindowsDirectoryA(windows, MAX_PATH));
    EXPECT_EQ(ReadText(record), systemFolder + ";" + windowsFolder + ";" + systemFolder + "\\Wbem");
}

// The check's POST ends as the download does: a server that takes the connection and never
// answers holds it no longer than the time without a byte, a cancel ends it at once, and the
// worker doesn't stay blocked on the connection afterwards.
TEST_F(UpdateTest, ACheckAlwaysEnds) {
    HttpReply silent{200, "never sent", 60000};
    const struct {
        const char* name;
        bool cancel;
        DWORD within;
    } cases[] = {
        {"a server that accepts and never answers", false, 2500},
        {"cancelled", true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.Serve("/file_compare.asp", silent);
        const std::atomic<bool> cancel{c.cancel};
        std::string reply;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_FALSE(update::PostUpdateQuery(UpdateQueryPath("KR21A0B1"), reply, 1000, &cancel));
        EXPECT_LT(::GetTickCount64() - start, c.within);
        int running = update::RunningQueryWorkers();
        for (int waited = 0; running != 0 && waited < 5000; waited += 20) {
            ::Sleep(20);
            running = update::RunningQueryWorkers();
        }
        EXPECT_EQ(running, 0) << "the worker ended";
    }
}

// The signed digest leaves the certificate table out: a table longer than its one signature
// (rounded up to 8 bytes) could carry anything beside it, and is refused with a line that says so.
TEST_F(UpdateTest, ACertificateTableLongerThanItsSignatureIsRefused) {
    const std::string signedTool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    uint32_t offset = 0, length = 0;
    ASSERT_TRUE(FindCertificateTable(reinterpret_cast<const uint8_t*>(signedTool.data()), signedTool.size(), offset,
                                     length));
    ASSERT_EQ(uint64_t{offset} + length, signedTool.size()) << "the table ends the file";
    // Where the directory's size lies: found again by its value after the offset.
    const size_t directory = signedTool.find(std::string(reinterpret_cast<const char*>(&offset), 4) +
                                             std::string(reinterpret_cast<const char*>(&length), 4));
    ASSERT_NE(directory, std::string::npos);
    const auto grown = [&](bool entryToo) {
        std::string tool = signedTool + std::string(4096, '\0');
        const uint32_t longer = length + 4096;
        tool.replace(directory + 4, 4, reinterpret_cast<const char*>(&longer), 4);
        if (entryToo) {
            uint32_t entry = 0;
            std::memcpy(&entry, tool.data() + offset, 4);
            entry += 4096;
            tool.replace(offset, 4, reinterpret_cast<const char*>(&entry), 4);
        }
        return tool;
    };
    for (bool entryToo : {false, true}) {
        SCOPED_TRACE(entryToo ? "the entry grown with the table" : "the table grown past its entry");
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, ToolArchive(grown(entryToo))});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL",
                                                    std::string("error 76: ") + update::kLooseCertificateTableCause}));
        EXPECT_FALSE(ToolRan());
    }
}

// The access list of a folder as wine reports it, as SDDL.
std::string FolderAccess(const std::string& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return "unreadable";
    char* text = nullptr;
    std::string access = "unreadable";
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
        access = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return access;
}

// "download" is made with the update folders' descriptor, not what the program's folder passes
// down. Wine keeps no descriptor: what it reports follows the mode bits the descriptor set, and a
// folder made without one is open to everyone there.
TEST_F(UpdateTest, TheDownloadFolderIsMadeWithItsOwnDescriptor) {
    ServeReply(DosOffer());
    ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending_));
    ASSERT_NE(FolderAccess(program_).find(";WD)"), std::string::npos) << FolderAccess(program_);
    const std::string access = FolderAccess(DownloadFolder());
    for (const char* everyone : {";WD)", ";AU)", ";BU)"}) EXPECT_EQ(access.find(everyone), std::string::npos) << access;
}

// The keys the build was configured with: hex of any case, ";" or "," between them; one item that
// isn't a SHA-256 leaves no key at all (and so no update), never a list without it.
TEST(UpdateSignerKeysTest, OnlyWholeSha256DigestsArePinned) {
    const std::string a(64, 'a'), upper(64, 'B'), lower(64, 'b');
    struct Case {
        std::string list;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"", {}},
        {a, {a}},
        {a + ";" + upper, {a, lower}},
        {a + "," + upper, {a, lower}},
        {a + ";abc", {}},
        {std::string(63, 'a') + "g", {}},
        {a + "0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSignerKeys(c.list), c.keys) << c.list;
}

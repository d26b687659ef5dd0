// The update check against a loopback server (tests/tools/http): the request, the answers, the
// download and what is done with it, with the test tool signed at build time (tests/tools/update).
#include "app/Update.h"
#include "app/testing/EndpointOverride.h"

#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <deque>
#include <random>

namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::RefusingAddress;

// Turns each '/' into '\\', so a build-time path such as "a/b/tool.exe" becomes "a\\b\\tool.exe"
// before it is read.
std::string WinePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Takes the file's bytes one for one into a string. ToolRan treats an empty result as "no marker
// yet".
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ScratchFolder::Read(path);
    return {bytes.begin(), bytes.end()};
}

// Seeding the generator with the size makes the same size always give the same bytes, so an
// archive built twice is identical. Each char keeps the low byte of one 32-bit draw. Random bytes
// don't deflate, so an entry keeps its full size in the download.
std::string Incompressible(size_t size) {
    std::mt19937 random(size);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

struct ZipEntry {
    std::string name;
    std::string bytes;
    // Flips the lowest bit of the CRC handed to the raw close, so the directory's checksum
    // disagrees with the bytes.
    bool badChecksum = false;
    size_t missingBytes = 0;  // the directory announces this many bytes more than the entry holds
    uint64_t zeros = 0;       // in place of the bytes: this many zeros, deflated (a few MiB per GiB)
};

// Writes `count` zero bytes into the open entry.
void WriteZeros(zipFile zip, uint64_t count) {
    // One 1 MiB buffer of zeros is written again and again. For 2.5 MiB the steps are 1 MiB, 1
    // MiB, then 0.5 MiB. The cast to unsigned can't lose bits, because a step is never more than
    // the buffer's 2^20 bytes.
    const std::vector<char> piece(1 << 20, '\0');
    for (uint64_t left = count; left > 0;) {
        const unsigned size = static_cast<unsigned>(std::min<uint64_t>(left, piece.size()));
        zipWriteInFileInZip(zip, piece.data(), size);
        left -= size;
    }
}

// A ZIP archive in memory, entries stored as they are (or deflated zeros).
std::string MakeZip(const std::string& scratchPath, const std::vector<ZipEntry>& entries) {
    // The archive is built in a file at scratchPath and returned as that file's bytes.
    // APPEND_STATUS_CREATE starts a new file, so callers can reuse one path for each archive they
    // make.
    zipFile zip = zipOpen64(scratchPath.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        if (entry.zeros > 0) {
            // Zero entries are deflated at level 1 and written through the normal API, so minizip
            // computes their sizes and checksum itself.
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
        // The announced uncompressed size is the real size plus missingBytes. With 4096 missing, a
        // 532480-byte entry is announced as 536576.
        zipCloseFileInZipRaw(zip, entry.bytes.size() + entry.missingBytes, entry.badChecksum ? crc ^ 1 : crc);
    }
    zipClose(zip, nullptr);
    return ReadText(scratchPath);
}

// Collects every path the update code hands to the shell-open hook installed in SetUp. Returning
// true reports success without opening anything.
std::vector<std::string> g_opened;
bool RecordOpen(const std::string& path) {
    g_opened.push_back(path);
    return true;
}

// A private message id in the WM_APP range, used only between the download and DoneWindow.
constexpr UINT kDoneMessage = WM_APP + 7;
// The wParam of each done message in arrival order. RunUpdate clears it before a download and
// expects exactly one entry afterwards.
std::vector<WPARAM> g_doneMessages;

// Records the done message and lets every message, that one included, go on to the default
// handling.
LRESULT CALLBACK DoneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kDoneMessage) g_doneMessages.push_back(wParam);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window standing in for the progress window.
HWND DoneWindow() {
    // The static lambda registers the class once per process. Later calls reuse the atom;
    // registering again would fail because the class already exists.
    static const ATOM windowClass = [] {
        WNDCLASSA description{};
        description.lpfnWndProc = &DoneWindowProc;
        description.hInstance = ::GetModuleHandleA(nullptr);
        description.lpszClassName = "QuillboxTestDownloadDone";
        return ::RegisterClassA(&description);
    }();
    // HWND_MESSAGE as parent makes a message-only window: it receives posted messages but is never
    // shown.
    return ::CreateWindowExA(0, MAKEINTATOM(windowClass), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
}

class UpdateTest : public ::testing::Test {
protected:
    // override_ is declared after scratch_ and server_, so both already exist here. The check is
    // pointed at this loopback server, with the signer the test tools were signed with.
    UpdateTest() : override_(Endpoints{"", nullptr, "", server_.Address(), QB_TEST_UPDATE_SIGNER}) {}

    void SetUp() override {
        // A port of 0 means the loopback server didn't start, and every later request would fail
        // for that reason alone.
        ASSERT_NE(server_.Port(), 0);
        ::CreateDirectoryA(program_.c_str(), nullptr);
        // The download folder is derived from this folder: pending_.folder ends up as program_ +
        // "\\download".
        context_.executableFolder = program_;
        context_.timeoutMilliseconds = 3000;
        ::SetEnvironmentVariableA("QB_UPDATE_MARKER", marker_.c_str());
        // SetUp clears the record before each test, because g_opened is a global shared by all of
        // them.
        g_opened.clear();
        update::SetShellOpen(&RecordOpen);
        dialogs_.information = [this](int row) { boxes_.push_back("information " + std::to_string(row)); };
        dialogs_.error = [this](int row) { boxes_.push_back("error " + std::to_string(row)); };
        dialogs_.question = [this](int row, const std::string& first, const std::string& second) {
            boxes_.push_back("question " + std::to_string(row) + " " + first + " / " + second);
            // The queued answers are used one per question. Once the queue is empty, every
            // question is answered with the first button.
            const update::Answer answer = answers_.empty() ? update::Answer::First : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            return answer;
        };
    }
    // Removing the hook keeps the global pointer from outliving the fixture.
    void TearDown() override {
        update::SetShellOpen(nullptr);
        // A tool still running (a test that stopped early) ends before its folder is removed.
        char release[MAX_PATH];
        // GetEnvironmentVariableA returns 0 when the variable is unset, and the needed size when
        // the buffer is too small. Only a value that fits is used as the release file's path.
        const DWORD length = ::GetEnvironmentVariableA("QB_UPDATE_RELEASE", release, sizeof release);
        // Writing the release file is what lets a tool waiting on it end, as
        // TheUnpackedFilesAreHeldUntilTheToolEnds shows.
        if (length > 0 && length < sizeof release) ScratchFolder::Write(release, {1});
        if (started_) started_->WaitEnded(10000);
        // Clears the variables so that the next test's tool sees none of this test's settings.
        for (const char* name : {"QB_UPDATE_MARKER", "QB_UPDATE_LIBRARY", "QB_UPDATE_RELEASE"})
            ::SetEnvironmentVariableA(name, nullptr);
    }

    void ServeReply(const std::string& reply) { server_.Serve("/file_compare.asp", HttpReply{200, reply}); }

    // A check answered with the first button, its download (within `maxBytes`), and what follows
    // it. A tool it starts is kept in started_.
    void RunUpdate(const std::string& reply, const HttpReply& archive, bool cancel = false,
                   uint64_t maxBytes = update::kMaxDownloadBytes) {
        // The reply and the archive are served before the check, because the check posts at once
        // and the download follows it.
        ServeReply(reply);
        server_.Serve("/tool.zip", archive);
        // On success the check fills pending_ with the address, the target file and the folder
        // used by everything below.
        ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending_));
        // The end reaches the window that shows the progress as a message (dispatched by the
        // wait's message pump).
        HWND window = DoneWindow();
        ASSERT_NE(window, nullptr);
        g_doneMessages.clear();
        update::Download download;
        // The window and message make the download report its end by posting kDoneMessage, with
        // wParam 1 on success and 0 otherwise.
        ASSERT_TRUE(download.Start(pending_.address, pending_.file, window, kDoneMessage, 3000, maxBytes));
        if (cancel) {
            // Waits up to 500 × 10 ms for the first bytes, so the cancel falls in the middle of
            // the transfer rather than before it.
            for (int i = 0; i < 500 && download.Received() == 0; ++i) ::Sleep(10);
            download.Cancel();
        }
        ASSERT_TRUE(download.Wait(20000));
        MSG pending;
        while (::PeekMessageA(&pending, window, 0, 0, PM_REMOVE)) ::DispatchMessageA(&pending);
        EXPECT_EQ(g_doneMessages, std::vector<WPARAM>{download.End() == update::DownloadEnd::Succeeded ? 1u : 0u});
        ::DestroyWindow(window);
        // Read before FinishDownload, which acts on the end state and may remove the file.
        received_ = download.Received();
        // FinishDownload shows its own boxes through dialogs_ and returns the started tool, or
        // null when nothing was run.
        started_ = update::FinishDownload(pending_, download.End(), dialogs_);
    }
    // A reply with only the Windows address. Its question reads "Windows Tool / CANCEL", and the
    // default first answer picks the Windows download.
    std::string WindowsOffer() const {
        return "DownLoadWinURL=" + server_.Address() + "/tool.zip<br/>Version=1.02<br/>";
    }
    // Only the DOS address is given, so the first button picks the DOS download. Without a Windows
    // address there is no tool to run, so a finished download goes to the shell.
    std::string DosOffer() const {
        return "DownLoadURL=" + server_.Address() + "/tool.zip<br/>Version=1.02<br/>ReleaseNotes=dos";
    }
    // The signed tool as "1.02_win.exe", with enough beside it to make a download worth unpacking.
    std::string ToolArchive(const std::string& tool) {
        // The entry name matches ToolNameForArchive("1.02_win.zip"), which is "1.02_win.exe". The
        // 520 KiB of random bytes keep the download large enough to be unpacked.
        return MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", tool}, {"notes.bin", Incompressible(520 * 1024)}});
    }
    // Whether the tool wrote its marker within `milliseconds`. Where it must not run, the refusal
    // came before any process was created; the shorter look only keeps the test quick. The marker
    // counts once it can be read: just after renaming it into place the tool may still hold it
    // open for the rename, with delete access, which a reader that doesn't share delete must wait
    // out.
    bool ToolRan(int milliseconds = 1000) {
        // Polls every 20 ms, so the default 1000 ms is 50 reads of the marker.
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (!ReadText(marker_).empty()) return true;
            ::Sleep(20);
        }
        return false;
    }
    std::vector<std::string> DownloadFolderNames() const { return ScratchFolder::Names(program_ + "\\download"); }

    // scratch_ is declared first so that it is destroyed last, after the server, the tool and the
    // files they hold.
    ScratchFolder scratch_;
    LoopbackHttpServer server_;
    EndpointOverride override_;
    // Both paths use scratch_, which is initialised before them because it is declared earlier.
    const std::string program_ = scratch_ / "program";
    const std::string marker_ = scratch_ / "marker.txt";
    update::CheckContext context_;
    update::Dialogs dialogs_;
    std::vector<std::string> boxes_;
    std::deque<update::Answer> answers_;
    // Written by RunUpdate's check and read by the tests' assertions afterwards.
    update::PendingDownload pending_;
    uint64_t received_ = 0;
    // Last: it releases the unpacked files before the scratch folder goes.
    std::unique_ptr<update::StartedTool> started_;
};

TEST_F(UpdateTest, CheckPostsAnEmptyFormWithTheFirmwareName) {
    // The reply has no download address, so each check ends with an information box and returns
    // false.
    ServeReply("ReleaseNotes=none<br/>");
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    // An empty firmware name still posts, with an empty FWNAME value, as the second request shows.
    EXPECT_FALSE(update::CheckUpdate(context_, "", dialogs_, pending));  // a foreign drive
    const std::vector<testsupport::HttpRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/file_compare.asp?FWNAME=KR21A0B1");
    // These header checks run on the raw header text, so they depend on the exact spelling and
    // spacing.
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
    // Each case fails the post in a different way: a bad status, a reply held too long, a reply
    // one byte over kMaxReplyBytes, or a refused connection.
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
        // Created for every case, though only the refusing case connects to it.
        const RefusingAddress refusing;
        const std::string server = c.refuse ? refusing.Address() : server_.Address();
        // Points the check at either the refusing address or the loopback server, with the same
        // signer as the fixture.
        EndpointOverride target(Endpoints{"", nullptr, "", server, QB_TEST_UPDATE_SIGNER});
        server_.Serve("/file_compare.asp", c.reply);
        update::PendingDownload pending;
        update::CheckContext quick = context_;
        // A short timeout, so the slow case fails well inside the 4000 ms limit checked below.
        quick.timeoutMilliseconds = 500;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_FALSE(update::CheckUpdate(quick, "KR21A0B1", dialogs_, pending));
        EXPECT_LT(::GetTickCount64() - start, 4000u);
        EXPECT_EQ(boxes_, std::vector<std::string>{"information 45"});
    }
}

TEST_F(UpdateTest, TheAnswerChoosesTheTool) {
    // With both addresses the offer puts "DOS Tool" first and "Windows Tool" second. First picks
    // d.zip, Second picks w.zip, and closing picks nothing. The host h is never contacted, because
    // no download starts here.
    const std::string both = "DownLoadWinURL=https://h/w.zip<br/>DownLoadURL=https://h/d.zip<br/>Version=1.02<br/>";
    const std::string download = program_ + "\\download";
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
        // One answer per case, so the single question in each check takes exactly that answer.
        answers_ = {c.answer};
        update::PendingDownload pending;
        EXPECT_EQ(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending), c.downloads);
        EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 DOS Tool / Windows Tool"});
        EXPECT_EQ(pending.address, c.address);
        // The file name is the version joined to "_dos.zip" or "_win.zip", placed in the download
        // folder.
        EXPECT_EQ(pending.file, c.downloads ? download + "\\" + c.file : "");
    }
}

TEST_F(UpdateTest, AnOfferThatCouldNameAnotherFileIsRefused) {
    answers_ = {update::Answer::First};
    // The version holds '\\' and "..", which PlanDownload refuses, so the question is followed by
    // error 76.
    ServeReply("DownLoadWinURL=https://h/w.zip<br/>Version=..\\..\\evil<br/>");
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
    // The refusal comes before the download folder is created.
    EXPECT_EQ(::GetFileAttributesA((program_ + "\\download").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(UpdateTest, ASignedToolIsUnpackedAndRunInTheDownloadFolder) {
    // The fourth-to-last argument of RunUpdate is left at its default, so the question is answered
    // with the first button and the Windows tool is downloaded.
    RunUpdate(WindowsOffer(), {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    ASSERT_TRUE(ToolRan(10000));
    // The tool writes the folder it runs in, so this shows it was started in the download folder
    // itself.
    EXPECT_EQ(ReadText(marker_), pending_.folder);
    EXPECT_EQ(pending_.folder, program_ + "\\download");
    EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 Windows Tool / CANCEL"});
    // A tool that runs replaces any opening of the archive or folder by the shell.
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(UpdateTest, AToolWithoutAValidSignatureIsNotRun) {
    std::string altered = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    // XOR with 0x55 changes one byte inside the signed range, so the digest no longer matches the
    // signature.
    altered[0x400] ^= 0x55;  // code, covered by the signed digest
    const std::pair<const char*, std::string> tools[] = {
        {"unsigned", ReadText(WinePath(QB_UPDATE_TOOL_UNSIGNED))},
        {"signed, then altered", altered},
        // A valid signature, but not the maker's: wine's check accepts both test certificates.
        {"signed by another publisher", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER))},
        {"signed by a publisher whose name begins with the maker's",
         ReadText(WinePath(QB_UPDATE_TOOL_IMPOSTOR_SIGNER))},
        {"signed by a publisher whose certificate the maker issued",
         ReadText(WinePath(QB_UPDATE_TOOL_ISSUED_SIGNER))},
    };
    for (const auto& [name, tool] : tools) {
        SCOPED_TRACE(name);
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, ToolArchive(tool)});
        // Whichever signature fails, the result is error 76. The unpacked files are removed, and
        // only the downloaded archive stays.
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_FALSE(ToolRan());
        EXPECT_TRUE(g_opened.empty());
        EXPECT_EQ(DownloadFolderNames(), std::vector<std::string>{"1.02_win.zip"});
    }
}

// The tool loads its libraries from its own folder: each program of the archive, whatever its
// name, must carry the maker's signature, or nothing of the archive stays.
TEST_F(UpdateTest, EveryProgramInTheArchiveMustBeSignedByThePinnedSigner) {
    const std::string tool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    // Built once and reused, since every case needs the same 520 KiB of padding.
    const std::string notes = Incompressible(520 * 1024);
    const std::string unsignedLibrary = ReadText(WinePath(QB_UPDATE_LIBRARY_UNSIGNED));
    struct Case {
        const char* name;
        std::vector<ZipEntry> extra;
        bool runs;
    };
    // Programs are recognised by content, not by name: an unsigned library named readme.txt is
    // refused, while a text beginning "MZ" that is no program is accepted.
    const Case cases[] = {
        {"an unsigned library", {{"helper.dll", unsignedLibrary}}, false},
        {"an unsigned program named readme.txt", {{"readme.txt", unsignedLibrary}}, false},
        {"an unsigned library in a folder of its own", {{"bin/", ""}, {"bin/helper.dll", unsignedLibrary}}, false},
        {"a library signed by another publisher", {{"helper.dll", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER))}},
         false},
        {"a signed library and a text", {{"helper.dll", ReadText(WinePath(QB_UPDATE_LIBRARY_SIGNED))},
                                         {"readme.txt", "MZ, but no program"}}, true},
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
            // The tool is waited out before the next case, so it can't hold files the next
            // download replaces.
            ASSERT_TRUE(started_ && started_->WaitEnded(10000));
            continue;
        }
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_FALSE(ToolRan());
        // No tool object means no process was created for a refused archive.
        EXPECT_EQ(started_, nullptr);
        EXPECT_EQ(DownloadFolderNames(), std::vector<std::string>{"1.02_win.zip"});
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
        // Asks for write access while sharing everything. It still fails with a sharing violation,
        // so the holder shares no write access.
        HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
        // Renaming and deleting need delete access, which the holds also deny.
        EXPECT_FALSE(::MoveFileA(path.c_str(), (path + ".old").c_str()));
        EXPECT_FALSE(::DeleteFileA(path.c_str()));
    }

    // Writing the release file lets the tool end. Once it has ended, an exclusive write must
    // succeed, so every hold has been released.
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
    // The port is the loopback server's, so only the name, not the host reached, keeps the address
    // outside the rule.
    const std::string byName = "http://localhost:" + std::to_string(server_.Port());
    server_.Serve("/tool.zip", {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});

    // The server itself.
    {
        EndpointOverride target(Endpoints{"", nullptr, "", byName, QB_TEST_UPDATE_SIGNER});
        ServeReply(WindowsOffer());
        update::PendingDownload pending;
        EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
        EXPECT_EQ(boxes_, std::vector<std::string>{"information 45"});
        // No request reached the server: the address was refused before connecting.
        EXPECT_TRUE(server_.Requests().empty());
    }
    // A download address in the reply.
    boxes_.clear();
    ServeReply("DownLoadWinURL=" + byName + "/tool.zip<br/>Version=1.02<br/>");
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    // Back under the fixture's server, the check does post, but the offered download address is
    // refused with error 76.
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
    // And a transfer given one anyway.
    update::Download download;
    // Started with no window or done message, so only Wait and End report the result.
    ASSERT_TRUE(download.Start(byName + "/tool.zip", scratch_ / "tool.zip"));
    ASSERT_TRUE(download.Wait(10000));
    EXPECT_EQ(download.End(), update::DownloadEnd::Failed);
    // The check's post is the one request recorded: neither refusal produced a connection.
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].target, "/file_compare.asp?FWNAME=KR21A0B1");
    EXPECT_FALSE(ToolRan());
}

// A redirect could send an https reply on to plain http: none is followed, by the check or the
// download.
TEST_F(UpdateTest, ARedirectIsNotFollowed) {
    // The extra header text carries the Location header for both 302 replies below.
    const std::string elsewhere = "Location: " + server_.Address() + "/elsewhere\r\n";
    server_.Serve("/elsewhere", {200, WindowsOffer()});

    server_.Serve("/file_compare.asp", {302, "", 0, 0, static_cast<size_t>(-1), elsewhere});
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    // The check does not follow the redirect, so its reply is treated as a failed post.
    EXPECT_EQ(boxes_, std::vector<std::string>{"information 45"});

    boxes_.clear();
    server_.Serve("/elsewhere", {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    // The archive moves to /elsewhere and /tool.zip answers with a 302. The download fails, so the
    // folder is opened and nothing is kept in it.
    RunUpdate(WindowsOffer(), {302, "", 0, 0, static_cast<size_t>(-1), elsewhere});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.folder});
    EXPECT_TRUE(DownloadFolderNames().empty());
    EXPECT_FALSE(ToolRan());
    for (const testsupport::HttpRequest& request : server_.Requests()) EXPECT_NE(request.target, "/elsewhere");
}

// A transfer's bound (small here, 256 MiB in the program): a longer announced length is refused
// before any byte is read; a reply without one is stopped once it passes the bound.
TEST_F(UpdateTest, ADownloadPastItsBoundIsStoppedAndLeavesNothing) {
    // 1 MiB here: passed to RunUpdate as the download's maxBytes.
    constexpr uint64_t kBound = 1024 * 1024;
    HttpReply unannounced{200, Incompressible(2 * kBound)};
    // Without a length header the bound can be enforced only while reading.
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
        RunUpdate(DosOffer(), c.archive, false, kBound);
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 DOS Tool / CANCEL", "information 45"}));
        EXPECT_TRUE(g_opened.empty());
        EXPECT_TRUE(DownloadFolderNames().empty());
        if (c.refusedBeforeReading) {
            EXPECT_EQ(received_, 0u);
        } else {
            // The stop happens at or before the bound, so no more than kBound bytes are ever
            // counted.
            EXPECT_LE(received_, kBound);
        }
    }
    // At the bound exactly, the download is taken.
    RunUpdate(DosOffer(), {200, Incompressible(kBound)}, false, kBound);
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
}

TEST_F(UpdateTest, AnArchivePastItsBoundsIsRefusedAndLeavesNothing) {
    const ZipEntry tool{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))};
    const ZipEntry notes{"notes.bin", Incompressible(520 * 1024)};
    std::vector<ZipEntry> tooMany = {tool, notes};
    // The loop runs from 2 to kMaxArchiveEntries inclusive, adding kMaxArchiveEntries − 1 entries,
    // for kMaxArchiveEntries + 1 in all.
    for (size_t i = tooMany.size(); i <= update::kMaxArchiveEntries; ++i)
        tooMany.push_back({"many/" + std::to_string(i), "x"});
    // Two entries of half + 1 bytes unpack to 2 bytes more than kMaxUnpackedBytes when it is even,
    // or 1 byte more when it is odd. Deflated zeros keep the archive itself small.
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
        EXPECT_EQ(DownloadFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_FALSE(ToolRan());
    }
}

// An earlier file under the download's name that someone else holds open keeps the transfer from
// writing it: the download has failed, and what lies there is not taken for it.
TEST_F(UpdateTest, AnEarlierFileTheTransferCantWriteIsNotUsed) {
    const std::string archive = ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)));
    const std::string folder = program_ + "\\download";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    const std::string planted = folder + "\\1.02_win.zip";
    ScratchFolder::Write(planted, std::vector<uint8_t>(archive.begin(), archive.end()));
    // Sharing read only blocks any writer, so the transfer can't replace the planted archive.
    HANDLE held = ::CreateFileA(planted.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RunUpdate(WindowsOffer(), {200, archive});
    ::CloseHandle(held);
    // The failed download opens the folder, and the planted archive, though it holds a signed
    // tool, is neither unpacked nor run.
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.folder});
    EXPECT_EQ(DownloadFolderNames(), std::vector<std::string>{"1.02_win.zip"});
    EXPECT_FALSE(ToolRan());
}

TEST_F(UpdateTest, AnArchiveWithANameOutsideTheFolderWritesNothing) {
    const std::string tool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    // Each name is refused by SafeEntryPath, as the reply tests show.
    for (const char* bad : {"../x", "..\\x", "C:\\x", "/x", "sub/../../x"}) {
        SCOPED_TRACE(bad);
        boxes_.clear();
        // The good entries come first: nothing of them may be written either.
        const std::string archive = MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", tool},
                                                                     {"notes.bin", Incompressible(520 * 1024)},
                                                                     {bad, "escaped"}});
        RunUpdate(WindowsOffer(), {200, archive});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_EQ(DownloadFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        // Checks the places each bad name could reach from the download folder, and the drive
        // root.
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
    // The first ZipEntry flags the checksum; the second is a short entry with its directory
    // announcing 4096 bytes more than it holds.
    for (const ZipEntry& damaged : {ZipEntry{"notes.bin", notes, true}, ZipEntry{"notes.bin", notes, false, 4096}}) {
        SCOPED_TRACE(damaged.badChecksum ? "checksum" : "short");
        boxes_.clear();
        const std::string archive =
            MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))}, damaged});
        RunUpdate(WindowsOffer(), {200, archive});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", "error 76"}));
        EXPECT_EQ(DownloadFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_FALSE(ToolRan());
    }
}

TEST_F(UpdateTest, AnArchiveWithoutTheToolIsOpened) {
    // No entry is named 1.02_win.exe, so no tool is checked or run and the archive goes to the
    // shell.
    RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", {{"other.exe", Incompressible(520 * 1024)}})});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
    EXPECT_FALSE(ToolRan());
}

TEST_F(UpdateTest, ADownloadTooSmallToUseOpensTheFolder) {
    struct Case {
        const char* name;
        HttpReply archive;
        bool opensArchive;
        bool fileKept;
    };
    // kSmallestUsableDownload bytes exactly: the size below which a download is sent to the
    // folder, not opened.
    const std::string smallest(kSmallestUsableDownload, 'd');
    const Case cases[] = {
        {"one byte short", {200, smallest.substr(1)}, false, true},
        {"exactly the smallest", {200, smallest}, true, true},
        {"a transfer cut short", {200, smallest + "more", 0, 0, 100000}, false, false},
        {"status 404", {404, smallest}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_opened.clear();
        RunUpdate(DosOffer(), c.archive);
        // Only a complete download of at least the smallest size is opened as a file. A short file
        // is kept, but the folder is opened instead.
        EXPECT_EQ(g_opened, std::vector<std::string>{c.opensArchive ? pending_.file : pending_.folder});
        EXPECT_EQ(::GetFileAttributesA(pending_.file.c_str()) != INVALID_FILE_ATTRIBUTES, c.fileKept);
        ::DeleteFileA(pending_.file.c_str());
    }
}

TEST_F(UpdateTest, ACancelledDownloadSaysCancelAndLeavesNoFile) {
    // With cancel set, RunUpdate waits for the first bytes and then cancels.
    RunUpdate(DosOffer(), {200, Incompressible(2 * 1024 * 1024), 0, 50}, true);
    // Cancelling shows information 51 in place of any opening, and the partial file is removed.
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 DOS Tool / CANCEL", "information 51"}));
    EXPECT_EQ(::GetFileAttributesA(pending_.file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(UpdateTest, FileSizeIsZeroForAFileThatCantBeOpened) {
    // A missing file reports 0, the same as an empty one.
    EXPECT_EQ(update::GetFileSize(scratch_ / "missing"), 0);
    ScratchFolder::Write(scratch_ / "five", {1, 2, 3, 4, 5});
    EXPECT_EQ(update::GetFileSize(scratch_ / "five"), 5);
}

}  // namespace

namespace {

// The busy gate around checks, with a check that only counts.
struct BusyRecord {
    // Passed to RunTrayUpdate by reference. It records what the busy state is before, during and
    // after the checks.
    int busyKind = 0;
    std::vector<bool> busyCalls;
    std::vector<int> rows;
    int checks = 0;
    // Each call of the returned setter appends its argument, so busyCalls shows the order of the
    // busy switches.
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
                              [&](int row) { record.rows.push_back(row); });
        EXPECT_EQ(record.checks, c.checks);
        EXPECT_EQ(record.busyKind, c.busyAfter);
        EXPECT_EQ(record.busyCalls, c.busyCalls);
        EXPECT_EQ(record.rows, c.rows);
    }
}

}  // namespace

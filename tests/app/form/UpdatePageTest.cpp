// The firmware-tool update on the window, against the loopback server (tests/tools/http): the
// action and the tray item, the selected drive's real firmware name, the question's answers,
// the download with its progress window and cancel, what follows the end, and the busy state.
#include "app/form/Disks.h"
#include "app/form/FeatureFixture.h"
#include "app/testing/EndpointOverride.h"

#include "AnswerProbe.h"
#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"
#include "signer-key.h"
#include "system/PathText.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <random>

namespace {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::RefusingAddress;

// What the desktop's shell was started to select ("/select,"<path>").
std::vector<std::string> g_opened;
// Records what the shell was asked to select: the text after ` /select,"` up to the last
// character, which drops the closing quote. For `explorer.exe /select,"C:\d\f.zip"` that is
// `C:\d\f.zip`. Without the marker the whole command line is recorded. The first argument is
// ignored, and every start reports success by returning true.
bool RecordExplorer(const std::string&, const std::string& commandLine) {
    const std::string select = " /select,\"";
    const size_t at = commandLine.find(select);
    // The length is size − at − marker length − 1, so the one character cut off is the final
    // quote; the command line is taken to end with it.
    g_opened.push_back(at == std::string::npos ? commandLine
                                               : commandLine.substr(at + select.size(),
                                                                    commandLine.size() - at - select.size() - 1));
    return true;
}
// Hands the update code a real window handle, the desktop's, so no particular shell window has to
// exist.
HWND SomeShellWindow() { return ::GetDesktopWindow(); }

// Points the update check at `server` with the test signer and its key; the earlier fields stay
// empty. Failure cases call it again with a refusing address.
Endpoints TestEndpoints(const std::string& server) {
    Endpoints endpoints{"", nullptr, "", server, QB_TEST_UPDATE_SIGNER};
    endpoints.updateSignerKeys = {QB_TEST_UPDATE_SIGNER_KEY};
    return endpoints;
}

// With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole text comes
// back; for `a\b\4_dos.zip` it gives `4_dos.zip`.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// Copies bytes one for one into a std::string, so binary contents such as signed executables pass
// through unchanged.
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ScratchFolder::Read(path);
    return {bytes.begin(), bytes.end()};
}

// Seeded with the size, so a given size yields the same bytes on every run; each character keeps
// the low byte of a 32-bit draw.
std::string Incompressible(size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// A ZIP archive of stored entries.
std::string MakeZip(const std::string& scratchPath, const std::vector<std::pair<std::string, std::string>>& entries) {
    // minizip writes a new archive at scratchPath; the trailing `0, 0` are method and level, so
    // entries are stored, not deflated, and the archive keeps the entries' full size. The finished
    // file is read back as the bytes to serve.
    zipFile zip = zipOpen64(scratchPath.c_str(), APPEND_STATUS_CREATE);
    // EXPECT rather than ASSERT because gtest's ASSERT_* can only return from functions returning
    // void.
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0);
        zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return ReadText(scratchPath);
}

// Members are built in declaration order: scratch_, then server_, then override_ from server_'s
// address, then marker_ from scratch_. Both initializers rely on that order, and destruction runs
// in reverse, so the override goes before the server stops.
class UpdateFormTest : public FormTest {
protected:
    UpdateFormTest() : override_(TestEndpoints(server_.Address())) {}

    // The base setup runs first; the marker variable, then the shell hooks, are set only after the
    // server has a port.
    void SetUp() override {
        FormTest::SetUp();
        // A port of 0 means the server never got one, and nothing later could reach it.
        ASSERT_NE(server_.Port(), 0);
        ::SetEnvironmentVariableA("QB_UPDATE_MARKER", marker_.c_str());
        // Cleared before the hook is installed, so each test sees only the selections it caused.
        g_opened.clear();
        update::SetExplorerStart(&RecordExplorer);
        update::SetShellWindow(&SomeShellWindow);
    }
    void TearDown() override {
        // The sweep a check started holds "download" until it ends.
        EXPECT_TRUE(WaitForHeldFolderSweeps(kManyFilesSweepMilliseconds));
        // The hooks are taken back only after the sweeps have ended, in the reverse of SetUp's
        // order.
        update::SetExplorerStart(nullptr);
        update::SetShellWindow(nullptr);
        ::SetEnvironmentVariableA("QB_UPDATE_MARKER", nullptr);
        FormTest::TearDown();
    }

    // The form on the two-drive machine, the update tab shown and its action open, no box yet.
    TfrmMainForm& Start() {
        // A 3000 ms bound on update requests, the busy state cleared whatever start-up left, the
        // third tab's button clicked to show the update page, and the recorder emptied, so only
        // boxes raised from here on are counted.
        TfrmMainForm& form = StartForm(MakerAndOtherMachine());
        form.updateTimeoutMilliseconds = 3000;
        form.SetBusy(false);
        form.btnTab1Click(*form.btnTab[2]);
        testsupport::MessageBoxRecorder::Instance().Reset();
        return form;
    }
    // Clicks at the label's centre, so the click goes through the form's own hit path rather than
    // a direct call.
    void ClickUpdate(TfrmMainForm& form) { form.ClickAt(CentreOf(*form.lbUpdate)); }
    // Pumps the application's messages until the form reports no busy work, and returns what
    // RunUntil reports.
    bool WaitIdle(TfrmMainForm& form) {
        return RunUntil(App(), [&] { return form.busyKind == busy::None; });
    }
    void ServeReply(const std::string& reply) { server_.Serve("/file_compare.asp", HttpReply{200, reply}); }
    // Each recorded request's target, in the order Requests() holds them; a query string is part
    // of the target.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const testsupport::HttpRequest& request : server_.Requests()) targets.push_back(request.target);
        return targets;
    }
    // Each box as its kind's icon and text row, the question with its buttons; a refusal as row 76
    // and the refusing check's row ("76/103").
    std::vector<std::wstring> BoxSummary(TfrmMainForm& form) const {
        // For each box, every known row is tried and the last match wins; text matching none stays
        // "?". A question box with row 43 and buttons "DOS Tool" and "CANCEL" becomes `question 43
        // DOS Tool / CANCEL`. Any icon other than Question or Error counts as information. at()
        // throws if a question box has fewer than two buttons.
        std::vector<std::wstring> summary;
        for (const msgbox::Request& box : Boxes()) {
            std::wstring row = L"?";
            for (int r : {32, 43, 44, 45, 51}) {
                if (box.text == WrapText(form.Row(r))) row = std::to_wstring(r);
            }
            // A refusal's text is the unsafe-update row, a newline, then the reason row, wrapped
            // as one; each reason row from kUnsafeAddressRow to kFinalPathUnknownRow is tried.
            for (int r = kUnsafeAddressRow; r <= kFinalPathUnknownRow; ++r) {
                if (box.text == WrapText(form.Row(kUnsafeUpdateRow) + L"\n" + form.Row(r))) row = L"76/" + std::to_wstring(r);
            }
            std::wstring kind = box.icon == msgbox::Icon::Question ? L"question "
                                : box.icon == msgbox::Icon::Error  ? L"error "
                                                                    : L"information ";
            std::wstring line = kind + row;
            if (box.icon == msgbox::Icon::Question) line += L" " + box.buttons.at(0) + L" / " + box.buttons.at(1);
            summary.push_back(line);
        }
        return summary;
    }
    // The folder downloads are expected under, built the same way the form's paths are compared.
    std::string Download() const { return WinePath(ui::Narrow(isolation_->ProgramFolder())) + "\\download"; }
    // Polls the QB_UPDATE_MARKER file every 20 ms and returns as soon as it exists; 500 ms gives
    // at most 25 looks. That file appearing is taken as the tool having run.
    bool ToolRan(int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += 20) {
            if (::GetFileAttributesA(marker_.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
            ::Sleep(20);
        }
        return false;
    }

    ScratchFolder scratch_;
    LoopbackHttpServer server_;
    EndpointOverride override_;
    // Declared after scratch_, so the scratch folder exists when this path is formed.
    const std::string marker_ = scratch_ / "marker.txt";
};

TEST_F(UpdateFormTest, TheActionAsksAboutTheSelectedDrivesFirmwareNameAndEndsIdle) {
    TfrmMainForm& form = Start();
    ServeReply("ReleaseNotes=none<br/>");
    ClickUpdate(form);
    // The reply carries only release notes, so the click ends in a single information box and the
    // actions come back.
    EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"information 44"});
    EXPECT_EQ(form.busyKind, busy::None);
    EXPECT_TRUE(form.lbUpdate->Visible() && form.lbClose->Visible() && form.cboDrives->Enabled());

    // Another maker's disk: the name is left empty.
    form.cboDrives->SetItemIndex(1);
    ClickUpdate(form);
    // Both checks go to the same page: the first carries the Korvane drive's firmware name, and
    // the other maker's disk sends FWNAME with nothing after it.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/file_compare.asp?FWNAME=KRFW0102", "/file_compare.asp?FWNAME="}));
    EXPECT_EQ(server_.Requests().at(0).method, "POST");
    EXPECT_EQ(form.busyKind, busy::None);
}

TEST_F(UpdateFormTest, ServerFailuresSayCannotConnect) {
    TfrmMainForm& form = Start();
    // The short bound keeps the slow server's case quick: its reply ends in the same "cannot
    // connect" box as the other failures.
    form.updateTimeoutMilliseconds = 500;
    struct Case {
        const char* name;
        HttpReply reply;
        bool refuse;
    };
    const Case cases[] = {
        {"status 404", {404, "DownLoadWinURL=http://h/w.zip<br/>"}, false},
        {"a slow server", {200, "DownLoadWinURL=http://h/w.zip<br/>", 4000}, false},
        {"a refused connection", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MessageBoxRecorder::Instance().Reset();
        // A fresh override per pass points the check at the refusing address or at the server; it
        // lives only for this pass of the loop.
        const RefusingAddress refusing;
        const std::string address = c.refuse ? refusing.Address() : server_.Address();
        EndpointOverride target(TestEndpoints(address));
        server_.Serve("/file_compare.asp", c.reply);
        ClickUpdate(form);
        EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"information 45"});
        EXPECT_EQ(form.busyKind, busy::None);
        EXPECT_TRUE(form.lbUpdate->Visible());
    }
}

TEST_F(UpdateFormTest, TheQuestionsAnswerChoosesTheDownload) {
    TfrmMainForm& form = Start();
    const std::string dos = server_.Address() + "/dos.zip";
    const std::string win = server_.Address() + "/win.zip";
    // Too small to use: each download ends with its file shown.
    server_.Serve("/dos.zip", HttpReply{200, "dos"});
    server_.Serve("/win.zip", HttpReply{200, "win"});
    struct Case {
        const char* name;
        std::string reply;
        int answer;  // the question's button, 0: closed
        std::vector<std::wstring> boxes;
        std::string fetched;  // the archive requested, and under which name it was kept
        std::string file;
    };
    // "Version last" has no trailing `<br/>` after Version=1.02, and its expected file is
    // `_win.zip`, so the version is taken only when closed by `<br/>`. "DOS only for Windows"
    // differs from "DOS only" just in its release notes and ends in an information box with
    // nothing fetched.
    const Case cases[] = {
        {"both, first button", "DownLoadWinURL=" + win + "<br/>DownLoadURL=" + dos + "<br/>Version=1.02<br/>",
         msgbox::kFirstButton, {L"question 43 DOS Tool / Windows Tool"}, "/dos.zip", "1.02_dos.zip"},
        {"both, second button", "DownLoadWinURL=" + win + "<br/>DownLoadURL=" + dos + "<br/>Version=1.02<br/>",
         msgbox::kFirstButton + 1, {L"question 43 DOS Tool / Windows Tool"}, "/win.zip", "1.02_win.zip"},
        {"both, box closed", "DownLoadWinURL=" + win + "<br/>DownLoadURL=" + dos + "<br/>Version=1.02<br/>", 0,
         {L"question 43 DOS Tool / Windows Tool"}, "", ""},
        {"Windows only, version last", "DownLoadWinURL=" + win + "<br/>Version=1.02", msgbox::kFirstButton,
         {L"question 43 Windows Tool / CANCEL"}, "/win.zip", "_win.zip"},
        {"DOS only", "DownLoadURL=" + dos + "<br/>Version=2<br/>ReleaseNotes=dos", msgbox::kFirstButton,
         {L"question 43 DOS Tool / CANCEL"}, "/dos.zip", "2_dos.zip"},
        {"DOS only, CANCEL", "DownLoadURL=" + dos + "<br/>Version=2<br/>ReleaseNotes=dos", msgbox::kFirstButton + 1,
         {L"question 43 DOS Tool / CANCEL"}, "", ""},
        {"DOS only for Windows", "DownLoadURL=" + dos + "<br/>ReleaseNotes=windows", msgbox::kFirstButton,
         {L"information 44"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MessageBoxRecorder::Instance().Reset();
        // The scripted answer picks the question's button; 0 closes the box, and nothing is
        // fetched then.
        testsupport::MessageBoxRecorder::Instance().Script({c.answer});
        g_opened.clear();
        const size_t before = server_.Requests().size();
        ServeReply(c.reply);
        ClickUpdate(form);
        ASSERT_TRUE(WaitIdle(form));
        EXPECT_EQ(BoxSummary(form), c.boxes);
        const std::vector<std::string> targets = Targets();
        // Skips every request made before this pass plus the compare request itself: with before =
        // 2, index 2 is the compare and index 3 onward are archives.
        const std::vector<std::string> fetched(targets.begin() + std::ptrdiff_t(before) + 1, targets.end());
        EXPECT_EQ(fetched, c.fetched.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fetched});
        if (c.file.empty()) {
            EXPECT_TRUE(g_opened.empty());
        } else {
            ASSERT_TRUE(form.WebCopy1);
            const std::string file = form.WebCopy1->pending.file;
            EXPECT_EQ(file, form.WebCopy1->pending.folder + "\\" + c.file);
            // rfind(prefix, 0) == 0 is a starts-with test: the folder lies inside the download
            // folder.
            EXPECT_EQ(form.WebCopy1->pending.folder.rfind(Download() + "\\", 0), 0u);
            EXPECT_EQ(g_opened, std::vector<std::string>{file});
            EXPECT_EQ(ReadText(file), c.fetched == "/dos.zip" ? "dos" : "win");
            // updateIsDos follows the archive actually fetched, not the one listed first.
            EXPECT_EQ(form.updateIsDos, c.fetched == "/dos.zip");
        }
        EXPECT_TRUE(form.lbUpdate->Visible());
    }
}

// Started from a folder whose name holds a letter outside the code page: "download" is made in that
// very folder, the file is kept there, and the desktop's shell is shown that path.
TEST_F(UpdateFormTest, FromAFolderNamedOutsideTheCodePageTheDownloadGoesBesideTheProgram) {
    // Switched before the form starts, so the form's program folder is the one with the outside
    // letter; the expected path is held in UTF-8, as the form's pending paths are compared.
    const std::string program = Utf8Path(UseFolderNamedOutsideTheCodePage());
    TfrmMainForm& form = Start();
    server_.Serve("/dos.zip", HttpReply{200, "dos"});  // too small to use: shown
    ServeReply("DownLoadURL=" + server_.Address() + "/dos.zip<br/>Version=2<br/>ReleaseNotes=dos");
    testsupport::MessageBoxRecorder::Instance().Script({msgbox::kFirstButton});
    ClickUpdate(form);
    ASSERT_TRUE(WaitIdle(form));
    EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"question 43 DOS Tool / CANCEL"});
    ASSERT_TRUE(form.WebCopy1);
    const std::string file = form.WebCopy1->pending.file;
    EXPECT_EQ(form.WebCopy1->pending.folder.rfind(program + "\\download\\qbup-", 0), 0u) << file;
    EXPECT_EQ(g_opened, std::vector<std::string>{file});
    WIN32_FILE_ATTRIBUTE_DATA kept{};
    // WidePath turns the UTF-8 path back into UTF-16 for the W call, since an A call would pass
    // through the code page and lose the letter.
    ASSERT_TRUE(::GetFileAttributesExW(WidePath(file).c_str(), GetFileExInfoStandard, &kept)) << file;
    // Three bytes, the size of the served "dos".
    EXPECT_EQ(kept.nFileSizeLow, 3u);
}

TEST_F(UpdateFormTest, ADownloadKeepsTheWindowBusyBehindItsProgressWindowUntilItEnds) {
    TfrmMainForm& form = Start();
    ServeReply("DownLoadURL=" + server_.Address() + "/dos.zip<br/>Version=3<br/>");
    // 600 KiB of random bytes sent with a 30 ms pause per piece keeps the transfer running long
    // enough to observe the busy window.
    HttpReply slow{200, Incompressible(600 * 1024)};
    slow.pieceDelayMs = 30;
    server_.Serve("/dos.zip", slow);
    ClickUpdate(form);
    // The click has already returned while the download runs, with its progress window up.
    ASSERT_TRUE(form.WebCopy1 && form.WebCopy1->window);
    const HWND progress = form.WebCopy1->window->Handle();
    EXPECT_TRUE(::IsWindowVisible(progress));
    EXPECT_NE(::GetWindowLongPtrW(progress, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(form.WebCopy1->window->Text(), L"Downloading");
    EXPECT_EQ(form.busyKind, busy::Update);
    EXPECT_FALSE(form.lbUpdate->Visible() || form.lbClose->Visible() || form.cboDrives->Enabled());
    // The busy window is not closed, and the tray starts no second check.
    form.PopupMenu1.Click("CloseQuillbox1");
    form.PopupMenu1.Click("FWUpdate1");
    EXPECT_TRUE(::IsWindow(form.Handle()));

    // The position must rise above 0 while running and read 100 at the end.
    EXPECT_TRUE(RunUntil(App(), [&] { return form.WebCopy1->window->Position() > 0; }));
    ASSERT_TRUE(WaitIdle(form));
    EXPECT_FALSE(::IsWindowVisible(progress));
    EXPECT_EQ(form.WebCopy1->window->Position(), 100);
    // 600 KiB is enough: the DOS tool's archive itself is opened.
    EXPECT_EQ(g_opened, std::vector<std::string>{form.WebCopy1->pending.file});
    EXPECT_EQ(NameOf(form.WebCopy1->pending.file), "3_dos.zip");
    // Exactly the compare request and the archive: the tray item added nothing.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"/file_compare.asp?FWNAME=KRFW0102", "/dos.zip"}));
    EXPECT_TRUE(form.lbUpdate->Visible() && form.lbClose->Visible());
}

// An earlier run's update folder of tens of thousands of files: the sweep runs behind the window,
// which answers throughout, and leaves this run's download, shown to the user.
TEST_F(UpdateFormTest, AnEarlierFolderOfManyFilesIsSweptWhileTheWindowAnswers) {
    TfrmMainForm& form = Start();
    ASSERT_TRUE(::CreateDirectoryA(Download().c_str(), nullptr));
    const std::string earlier = Download() + "\\qbup-0123456789abcdef";
    // The folder name uses the qbup- prefix this run's own folders carry.
    ASSERT_TRUE(MakeFolderOfFiles(earlier, kManyFiles));
    ServeReply("DownLoadURL=" + server_.Address() + "/dos.zip<br/>Version=5<br/>");
    server_.Serve("/dos.zip", HttpReply{200, std::string(513024, 'x')});
    AnswerProbe probe(form.Handle());
    ClickUpdate(form);
    // Checked as soon as the click returns; the old folder still existing shows the click did not
    // wait for the sweep.
    EXPECT_TRUE(Exists(earlier)) << "the click waited for the sweep";
    EXPECT_TRUE(RunUntil(App(), [&] { return !Exists(earlier); }, kManyFilesSweepMilliseconds));
    probe.counting = false;
    // No probe message went unanswered during the sweep, and at least one was answered.
    EXPECT_EQ(probe.unanswered, 0);
    EXPECT_GT(probe.answered, 0);
    ASSERT_TRUE(WaitIdle(form));
    ASSERT_TRUE(form.WebCopy1);
    // The sweep is waited out before the check, so a late sweep would have removed this run's
    // file.
    EXPECT_TRUE(WaitForHeldFolderSweeps(kManyFilesSweepMilliseconds));
    EXPECT_TRUE(Exists(form.WebCopy1->pending.file)) << "this run's download was swept";
}

TEST_F(UpdateFormTest, CancelInTheProgressWindowSaysCancelAndKeepsNothing) {
    TfrmMainForm& form = Start();
    ServeReply("DownLoadURL=" + server_.Address() + "/dos.zip<br/>Version=3<br/>");
    HttpReply slow{200, Incompressible(2 * 1024 * 1024)};
    slow.pieceDelayMs = 50;
    server_.Serve("/dos.zip", slow);
    ClickUpdate(form);
    ASSERT_TRUE(form.WebCopy1 && form.WebCopy1->window);
    // Cancels only after bytes have arrived, so the cancel lands mid-transfer.
    ASSERT_TRUE(RunUntil(App(), [&] { return form.WebCopy1->transfer.Received() > 0; }));
    ::SendMessageW(form.WebCopy1->window->CancelButton(), BM_CLICK, 0, 0);
    // The Tag is set to 1 at the click itself, before the worker stops.
    EXPECT_EQ(form.WebCopy1->Tag, 1);
    ASSERT_TRUE(WaitIdle(form));
    // After the question, the cancel ends in row 51's box, and nothing is shown in the shell.
    EXPECT_EQ(BoxSummary(form), (std::vector<std::wstring>{L"question 43 DOS Tool / CANCEL", L"information 51"}));
    EXPECT_TRUE(g_opened.empty());
    // Deleted at the cancel; gone once the worker's read in progress has returned.
    const std::string folder = form.WebCopy1->pending.folder;
    EXPECT_TRUE(RunUntil(App(), [&] { return ScratchFolder::Names(folder).empty(); }));
}

TEST_F(UpdateFormTest, WhatIsDoneWithTheDownloadDependsOnItsSizeAndItsWholeness) {
    TfrmMainForm& form = Start();
    ServeReply("DownLoadURL=" + server_.Address() + "/dos.zip<br/>Version=4<br/>");
    HttpReply cut{200, Incompressible(600 * 1024)};
    // The server stops after 100 KiB of the 600 KiB promised, so the transfer ends short.
    cut.cutAfter = 100 * 1024;
    struct Case {
        const char* name;
        HttpReply archive;
        bool showsFile;  // else the update's folder
        bool kept;
    };
    // 513024 bytes is 501 × 1024. Both sides of that mark, and the 600 KiB archive in the busy
    // test, are whole downloads whose file is shown; only the cut transfer shows the folder and
    // deletes its file.
    const Case cases[] = {
        {"one byte short of 501 KiB", {200, std::string(513023, 'x')}, true, true},
        {"501 KiB", {200, std::string(513024, 'x')}, true, true},
        {"a transfer that ends short", cut, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_opened.clear();
        server_.Serve("/dos.zip", c.archive);
        ClickUpdate(form);
        ASSERT_TRUE(WaitIdle(form));
        ASSERT_TRUE(form.WebCopy1);
        const update::PendingDownload& pending = form.WebCopy1->pending;
        // Every pass uses the same reply, so the name is always the version, 4, joined with
        // `_dos.zip`.
        EXPECT_EQ(NameOf(pending.file), "4_dos.zip");
        EXPECT_EQ(g_opened, std::vector<std::string>{c.showsFile ? pending.file : pending.folder});
        EXPECT_EQ(::GetFileAttributesA(pending.file.c_str()) != INVALID_FILE_ATTRIBUTES, c.kept);
    }
}

TEST_F(UpdateFormTest, ASignedToolIsUnpackedAndRunAndAnythingElseIsRefused) {
    TfrmMainForm& form = Start();
    ServeReply("DownLoadWinURL=" + server_.Address() + "/win.zip<br/>Version=1.02<br/>");
    const std::string signedTool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    std::string altered = signedTool;
    // Flipping bit 0x20 of the middle byte changes the signed content, so its signature no longer
    // matches.
    altered[altered.size() / 2] ^= 0x20;
    // 520 KiB of stored random bytes keeps every archive larger than the small downloads, which
    // are only shown.
    const std::string padding = Incompressible(520 * 1024);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        int refusedRow;  // 0: the tool runs
    };
    const Case cases[] = {
        {"signed then altered", {{"1.02_win.exe", altered}, {"notes.bin", padding}}, kNoValidSignatureRow},
        {"signed by another publisher",
         {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER))}, {"notes.bin", padding}},
         kNotMakersSignatureRow},
        {"an unsigned library beside it",
         {{"1.02_win.exe", signedTool}, {"helper.dll", ReadText(WinePath(QB_UPDATE_LIBRARY_UNSIGNED))},
          {"notes.bin", padding}}, kNoValidSignatureRow},
        {"a name outside the folder", {{"1.02_win.exe", signedTool}, {"../x", padding}}, kArchiveNameRow},
        {"signed", {{"1.02_win.exe", signedTool}, {"notes.bin", padding}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::MessageBoxRecorder::Instance().Reset();
        // The archive is built on disk, served from memory, and its file deleted, so each pass
        // builds a fresh one.
        server_.Serve("/win.zip", HttpReply{200, MakeZip(scratch_ / "made.zip", c.entries)});
        ::DeleteFileA((scratch_ / "made.zip").c_str());
        ClickUpdate(form);
        ASSERT_TRUE(WaitIdle(form));
        if (c.refusedRow == 0) {
            // Success waits up to 10 s for the marker; a refusal waits only 500 ms to make sure it
            // never appears.
            EXPECT_TRUE(ToolRan(10000));
            EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"question 43 Windows Tool / CANCEL"});
            // The window keeps the tool's unpacked files held until it ends.
            ASSERT_EQ(form.startedTools.size(), 1u);
            // The started tool is waited out, so its held files are released before the next pass.
            EXPECT_TRUE(form.startedTools[0]->WaitEnded(10000));
        } else {
            EXPECT_FALSE(ToolRan(500));
            EXPECT_EQ(BoxSummary(form), (std::vector<std::wstring>{L"question 43 Windows Tool / CANCEL",
                                                                   L"error 76/" + std::to_wstring(c.refusedRow)}));
        }
        // In every case, no file named x may appear in the program folder, whatever the entry
        // `../x` was meant to reach.
        EXPECT_EQ(::GetFileAttributesA((ui::Narrow(isolation_->ProgramFolder()) + "\\x").c_str()),
                  INVALID_FILE_ATTRIBUTES);
    }
}

TEST_F(UpdateFormTest, TheTrayItemPassesTheBusyGate) {
    TfrmMainForm& form = Start();
    ServeReply("ReleaseNotes=none<br/>");

    // While another kind of busy work holds the form, the item sends nothing, shows nothing, and
    // leaves that busy kind as it was.
    form.busyKind = busy::ScanRead;
    form.PopupMenu1.Click("FWUpdate1");
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(form.busyKind, busy::ScanRead);

    // One Korvane drive: one check, for the drive the combo shows.
    form.busyKind = busy::None;
    form.PopupMenu1.Click("FWUpdate1");
    EXPECT_EQ(Targets(), std::vector<std::string>{"/file_compare.asp?FWNAME=KRFW0102"});
    EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"information 44"});
    EXPECT_EQ(form.busyKind, busy::None);

    testsupport::MessageBoxRecorder::Instance().Reset();
    // With no maker drives counted, the item ends in row 32's box and sends no request; the count
    // stays at the one earlier check.
    form.makerCount = 0;
    form.PopupMenu1.Click("FWUpdate1");
    EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"information 32"});
    EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(UpdateFormTest, NoCheckStartsInsideOtherDriveWork) {
    TfrmMainForm& form = Start();
    ServeReply("ReleaseNotes=none<br/>");
    // Both entry points are called from inside other drive work; neither may reach the server or
    // mark the form busy.
    form.driveWork.Run([&] {
        form.lbUpdateClick();
        form.FWUpdate1Click();
    });
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_EQ(form.busyKind, busy::None);
}

// Whether a server like the loopback one could listen on `port` of 127.0.0.1 now.
bool AnotherServerCouldListenOn(uint16_t port) {
    // Bind and listen on the loopback address; listen is tried only if bind succeeded, and the
    // socket is closed either way, so the port is not kept.
    SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool listening = ::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           ::listen(other, 1) == 0;
    ::closesocket(other);
    return listening;
}

// The tray's item asks once for each Korvane drive in the list. Without a server each of these
// checks ends in its own "cannot connect" box, shown or in the tray, also when a life tick falls
// due inside the first check's drive read and runs between the checks.
TEST_F(UpdateFormTest, TheTrayItemWithoutAServerSaysCannotConnectOncePerKorvaneDrive) {
    struct Case {
        const char* name;
        bool inTray;
        bool lifeTickDuringRead;
    };
    const Case cases[] = {{"window shown", false, false}, {"window in the tray", true, false},
                          {"a life tick inside the first read", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three maker disks on separate volumes, the third a different model, so the item makes
        // three checks.
        formtest::Disk second = formtest::MakerDisk(), third = formtest::MakerDisk("", "KORVANE KR512 SSD");
        second.volumes = "D";
        third.volumes = "E";
        TfrmMainForm& form = StartForm(formtest::MachineWith({formtest::MakerDisk(), second, third}));
        form.updateTimeoutMilliseconds = 500;
        ASSERT_EQ(3, form.makerCount);
        // The window is sent to the tray first, so the boxes are raised from there.
        if (c.inTray) form.lbMiniClick();
        // No server for the whole item: a port merely freed by a server can be taken a moment
        // later by the server of a test running beside this one, and the later checks reach it.
        RefusingAddress refusing;
        ASSERT_NE(refusing.Port(), 0);
        ::Sleep(200);
        // No other listener can take the port now, so each of the three checks meets a refusal.
        EXPECT_FALSE(AnotherServerCouldListenOn(refusing.Port()));
        EndpointOverride noServer(Endpoints{"", nullptr, "", refusing.Address()});
        if (c.lifeTickDuringRead) {
            bool due = false;
            // The first time drive 0 answers while an update runs, the life timer fires once
            // inside that read; `due` keeps it from firing again.
            Machine().FindAs<sim::Drive>("\\\\.\\PhysicalDrive0")->TestAnswer = [&](sim::AtaExchange&) {
                if (due || form.busyKind != busy::Update) return;
                due = true;
                form.tmrLifeTimer();  // kept: the read holds the drive
            };
        }
        testsupport::MessageBoxRecorder::Instance().Reset();
        form.PopupMenu1.Click("FWUpdate1");
        // One "cannot connect" box per Korvane drive, in each case, including when the tick ran
        // between checks.
        EXPECT_EQ(BoxSummary(form),
                  (std::vector<std::wstring>{L"information 45", L"information 45", L"information 45"}));
        EXPECT_EQ(form.busyKind, busy::None);
        EXPECT_TRUE(form.cboDrives->Enabled() && form.lbClose->Visible());
        // Each case starts its own form, so the fixture is torn down and set up between passes;
        // the last SetUp pairs with the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

// The tray's item runs with any drive selected; its end gives the actions back as the selected
// drive has them, closed for another maker's disk.
TEST_F(UpdateFormTest, TheTrayItemLeavesTheActionsOfAnotherMakersDiskClosed) {
    TfrmMainForm& form = Start();
    ServeReply("ReleaseNotes=none<br/>");
    form.cboDrives->SetItemIndex(1);
    // Called directly so the form handles the new selection before the item runs.
    form.cboDrivesChange();
    ASSERT_FALSE(form.lbFormat->Visible());
    form.PopupMenu1.Click("FWUpdate1");
    EXPECT_EQ(BoxSummary(form), std::vector<std::wstring>{L"information 44"});
    EXPECT_EQ(form.busyKind, busy::None);
    // The four drive actions stay hidden for the other maker's disk, while closing and drive
    // choice come back.
    EXPECT_FALSE(form.lbFormat->Visible() || form.lbScan->Visible() || form.lbUpdate->Visible() ||
                 form.lbWarpCache->Visible());
    EXPECT_TRUE(form.lbClose->Visible() && form.cboDrives->Enabled());
}

}  // namespace

// The update's download from the loopback server: its bound, its end whatever the server sends,
// and how a download that can't be used is shown.
#include "UpdateFixture.h"

#include <memory>

namespace updatetest {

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
        RunUpdate(DosOffer(), c.archive, false, update::TransferLimits{kBound});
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
    RunUpdate(DosOffer(), {200, Incompressible(kBound)}, false, update::TransferLimits{kBound});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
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
        update::TransferLimits limits;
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
        ASSERT_TRUE(probe.AwaitFirstAnswer());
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

}  // namespace updatetest

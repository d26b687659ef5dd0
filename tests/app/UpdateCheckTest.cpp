// The update check against the loopback server (tests/tools/http): the request, the answers and
// the question, the addresses it refuses, and the POST that always ends.
#include "UpdateFixture.h"

#include <atomic>
#include <memory>

namespace updatetest {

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
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kUnsafeVersionRow)}));
    EXPECT_EQ(::GetFileAttributesA((program_ + "\\download").c_str()), INVALID_FILE_ATTRIBUTES);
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
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kUnsafeAddressRow)}));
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

// The check's POST ends by its own watch, as the download does: a server silent after its head at
// the stall bound, one that trickles a byte every 0.8 of the stall bound at the overall bound, and
// a cancel at once. The connection's own time-out is far longer here: only the watch ends them.
// The worker ends too; on wine its read returns once the server has gone.
TEST_F(UpdateTest, ACheckAlwaysEnds) {
    constexpr DWORD kStall = 2000;
    constexpr DWORD kConnectionTimeout = 30000;
    HttpReply silent{200, "never sent"};
    silent.bodyDelayMs = 60000;
    HttpReply trickle{200, std::string(20, 't'), 0, kStall * 8 / 10};
    trickle.pieceBytes = 1;
    // The overall bound: 3 s, and 1 s for the reply's 64 KiB at the slowest rate. Written out as a
    // number, so that a wrong bound can't move what the case expects with it.
    const update::TransferLimits shortOverall{update::kMaxReplyBytes, kStall, 3000};
    constexpr uint64_t kShortOverall = 4000;
    const update::TransferLimits longOverall{update::kMaxReplyBytes, kStall};
    const struct {
        const char* name;
        HttpReply reply;
        update::TransferLimits limits;
        bool cancel;
        uint64_t endsAfter;  // what ends it comes no earlier
        DWORD within;        // and well before anything but the watch would
    } cases[] = {
        {"a server silent after its head", silent, longOverall, false, kStall, 10000},
        {"a byte every 0.8 of the stall bound", trickle, shortOverall, false, kShortOverall, 10000},
        {"cancelled", silent, longOverall, true, 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for each case: the one before may still be sending.
        auto server = std::make_unique<LoopbackHttpServer>();
        server->Serve("/file_compare.asp", c.reply);
        EndpointOverride target(TestEndpoints(server->Address()));
        const std::atomic<bool> cancel{c.cancel};
        std::string reply;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_FALSE(
            update::PostUpdateQuery(UpdateQueryPath("KR21A0B1"), reply, kConnectionTimeout, &cancel, c.limits));
        const ULONGLONG ended = ::GetTickCount64();
        // The tick count moves in steps of up to 16 ms.
        EXPECT_GE(ended - start + 16, c.endsAfter);
        EXPECT_LT(ended - start, c.within);
        server.reset();
        int running = update::RunningQueryWorkers();
        for (int waited = 0; running != 0 && waited < 5000; waited += 20) {
            ::Sleep(20);
            running = update::RunningQueryWorkers();
        }
        EXPECT_EQ(running, 0) << "the worker ended";
    }
}

// The watches' one rule: a last byte newer than the clock (stored by the worker between the
// watch's two reads) is no wait at all, never a difference that wraps to a stall.
TEST(TransferWatchTest, ALastByteNewerThanTheClockIsNoStall) {
    const update::TransferLimits limits{update::kMaxReplyBytes, 1000, 3000};
    const ULONGLONG start = 50000;
    const struct {
        const char* name;
        ULONGLONG lastByte, now;
        bool overdue;
    } cases[] = {
        {"a byte just now", start + 500, start + 500, false},
        {"a byte newer than the clock", start + 501, start + 500, false},
        {"a byte newer than the clock, at the start", start + 1, start, false},
        {"the stall bound reached", start, start + 1000, false},
        {"the stall bound passed", start, start + 1001, true},
        {"the overall bound reached, bytes still coming", start + 3999, start + 4000, false},
        {"the overall bound passed, bytes still coming", start + 4000, start + 4001, true},
    };
    for (const auto& c : cases) EXPECT_EQ(update::TransferOverdue(limits, start, c.lastByte, c.now), c.overdue) << c.name;
}

}  // namespace updatetest

// The update tests' fixture: the loopback server (tests/tools/http) with the test signer's
// endpoints, the recorders of the explorer starts and the boxes, RunUpdate (a check, its download
// and what follows it), and the helpers that write archives and watch the window.
#pragma once

#include "app/update/Update.h"
#include "app/testing/EndpointOverride.h"
#include "system/HandleWait.h"

#include "AnswerProbe.h"
#include "LoopbackHttpServer.h"
#include "ScratchFolder.h"
#include "signer-key.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace updatetest {

using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;
using testsupport::RefusingAddress;

std::string WinePath(std::string path);
std::string NameOf(const std::string& path);
// Whether the file is gone, or goes within 20 s: a file deleted while a transfer's worker still
// holds it goes when the worker lets go.
bool Gone(const std::string& path);
std::string ReadText(const std::string& path);
std::string Incompressible(size_t size);

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool badChecksum = false;
    size_t missingBytes = 0;  // the directory announces this many bytes more than the entry holds
    uint64_t zeros = 0;       // in place of the bytes: this many zeros, deflated (a few MiB per GiB)
};

// A ZIP archive in memory, entries stored as they are (or deflated zeros).
std::string MakeZip(const std::string& scratchPath, const std::vector<ZipEntry>& entries);

// The explorer starts, by what they select ("/select,"<path>"), and the programs started.
extern std::vector<std::string> g_opened;
extern std::vector<std::string> g_programs;
bool RecordExplorer(const std::string& program, const std::string& commandLine);
// A desktop shell runs (any window stands for it), or none does.
HWND SomeShellWindow();
HWND NoShellWindow();

// The endpoints of the tests: the loopback server, the test signer and its key.
Endpoints TestEndpoints(const std::string& server);

// The end of a download as the message the window that shows the progress is sent.
constexpr UINT kDoneMessage = WM_APP + 7;
extern std::vector<WPARAM> g_doneMessages;
// A message-only window standing in for the progress window.
HWND DoneWindow();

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
        dialogs_.refused = [this](const update::Refusal& refusal) { boxes_.push_back(Refused(refusal.row, refusal.line)); };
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
    // A refusal's box as recorded: row 76 and the refusing check's row (and its line).
    static std::string Refused(int checkRow, const std::string& line = {}) {
        return "error 76/" + std::to_string(checkRow) + (line.empty() ? "" : ": " + line);
    }
    void TearDown() override {
        // The sweep a check started holds "download" until it ends.
        EXPECT_TRUE(WaitForHeldFolderSweeps(60000));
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
                   const update::TransferLimits& limits = {}) {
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

}  // namespace updatetest

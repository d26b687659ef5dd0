// The update's folders: each update's own folder under "download", its descriptor, a link in the
// path to it, and the sweep of earlier folders.
#include "UpdateFixture.h"
#include "support/UnixLinks.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

namespace updatetest {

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

// A link anywhere in the path to the update's folder: "download" itself a link to another folder
// (made by the build: wine 8 makes none), or a link in the program's own folder path (made by the
// host's ln). Nothing is downloaded through it, and the refusal says why; wine shows the link by
// its final path.
TEST_F(UpdateTest, ALinkInThePathToTheDownloadFolderIsRefusedAndSaysSo) {
    // The build's link leads outside the test's scratch folder: what a faulty run leaves there goes
    // when the test ends, passed or failed, and what a run that was killed left goes first.
    const std::string elsewhere = WinePath(QB_UPDATE_LINK_TARGET);
    const std::string real = scratch_ / "real";
    const std::string linked = scratch_ / "linked";
    struct Cleaned {
        std::string elsewhere, linked;
        ~Cleaned() {
            ScratchFolder::Empty(elsewhere);
            // Wine can't remove a link to a folder; the host's rm removes the link itself.
            testsupport::RemoveTree(linked);
        }
    } cleaned{elsewhere, linked};
    ScratchFolder::Empty(elsewhere);
    ASSERT_TRUE(::CreateDirectoryA(real.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((real + "\\program").c_str(), nullptr));
    ASSERT_TRUE(testsupport::MakeLink(real, linked));
    const struct {
        const char* name;
        std::string program;
        std::string reached;  // where a download through the link would land
    } cases[] = {
        {"download a link", WinePath(QB_UPDATE_LINK_PROGRAM), elsewhere},
        {"a link in the program's folder path", linked + "\\program", real + "\\program\\download"},
    };
    ServeReply(WindowsOffer());
    server_.Serve("/tool.zip", {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        context_.executableFolder = c.program;
        update::PendingDownload pending;
        EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kLinkInPathRow)}));
        EXPECT_TRUE(ScratchFolder::Names(c.reached).empty());
    }
    for (const testsupport::HttpRequest& request : server_.Requests()) EXPECT_NE(request.target, "/tool.zip");
}

// Where "download" really lies can't be read (wine always tells: the hook takes it away): nothing
// is downloaded, and the refusal says so with a row of its own.
TEST_F(UpdateTest, ADownloadFolderWhoseRealPathCantBeReadIsRefusedAndSaysSo) {
    SetHeldFolderHandleHook([](const std::wstring&, HeldFolderHandleView& view) { view.finalPath.clear(); });
    struct Unhooked {
        ~Unhooked() { SetHeldFolderHandleHook({}); }
    } unhooked;
    ServeReply(WindowsOffer());
    update::PendingDownload pending;
    EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
    EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kFinalPathUnknownRow)}));
    EXPECT_TRUE(ScratchFolder::Names(DownloadFolder()).empty());
}

// Earlier runs' update folders go behind the first check of a program run, unless the tool started
// from one still runs; the run's own folders, and what isn't an update's folder, stay.
TEST_F(UpdateTest, EarlierRunsUpdateFoldersGoBehindTheFirstCheckUnlessTheirToolRuns) {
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
    auto namesAfterTheSweep = [&] {
        EXPECT_TRUE(WaitForHeldFolderSweeps(60000));
        std::vector<std::string> names = ScratchFolder::Names(DownloadFolder());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };

    ForgetHeldFolderRun();  // the program starts again while the tool it started runs
    ServeReply(DosOffer());
    update::PendingDownload next;
    ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, next));
    const std::string dos = next.folder;
    EXPECT_EQ(namesAfterTheSweep(), sorted({"mine", NameOf(running), NameOf(dos)}));

    ScratchFolder::Write(release, {1});
    ASSERT_TRUE(started_->WaitEnded(10000));
    next = {};  // let go of, as a DOS tool's folder is
    ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, next));
    EXPECT_EQ(namesAfterTheSweep(), sorted({"mine", NameOf(running), NameOf(dos), NameOf(next.folder)}))
        << "one sweep for each program run";

    next = {};
    ForgetHeldFolderRun();
    ASSERT_TRUE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, next));
    EXPECT_EQ(namesAfterTheSweep(), sorted({"mine", NameOf(next.folder)}));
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

}  // namespace updatetest

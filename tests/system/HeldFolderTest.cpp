// The held-folder unit: what a sweep of earlier folders removes, and what it leaves, when links,
// hard links, look-alike names and held folders lie where it looks, and the sweep of a program run
// on its worker.
#include "system/HeldFolder.h"

#include "support/UnixLinks.h"
#include "system/PathText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::MakeLink;

constexpr HeldFolderKind kKind{"qbup-", false, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"};
constexpr char kEarlier[] = "qbup-0123456789abcdef";
// A user's names that a code page would make into the patterns: a full-width last letter, a
// full-width prefix, full-width digits for the process id.
constexpr const wchar_t* kLookAlikes[] = {L"qbup-0123456789abcde\uff46", L"\uff51\uff42\uff55\uff50-0123456789abcdef",
                                          L"qbwc-\uff11\uff12-0123456789abcdef"};

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ExistsW(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// How many entries a folder holds.
int EntryCount(const std::string& folder) {
    int count = 0;
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (std::string(entry.cFileName) != "." && std::string(entry.cFileName) != "..") ++count;
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return count;
}

void Write(const std::string& path) { std::ofstream(path, std::ios::binary) << "kept"; }

// A folder of the test's own in the temporary folder: "parent" where the sweep looks, and "victim"
// beside it, which links lead to: files, an empty folder and an empty one nested in another, since
// an empty folder is what only a folder's own check keeps. The host's rm removes it whole, links
// and all.
class HeldFolderTest : public ::testing::Test {
public:  // the cases' lay-outs use it
    void SetUp() override {
        char temp[MAX_PATH + 1];
        const DWORD length = ::GetTempPathA(sizeof temp, temp);
        char full[MAX_PATH * 2];
        const std::string name = std::string(temp, length) + "qbheld-" + std::to_string(::GetCurrentProcessId()) +
                                 "-" + std::to_string(::GetTickCount64());
        ::GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
        root_ = full;
        for (const std::string& folder : {root_, parent_(), victim_(), victim_() + "\\inner",
                                          victim_() + "\\empty", victim_() + "\\inner\\nested"})
            ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        Write(victim_() + "\\a.txt");
        Write(victim_() + "\\inner\\b.txt");
    }
    void TearDown() override {
        EXPECT_TRUE(WaitForHeldFolderSweeps(60000));
        ForgetHeldFolderRun();
        SetHeldFolderListedHook({});
        SetHeldFolderHandleHook({});
        testsupport::RemoveTree(root_);
    }

    std::string parent_() const { return root_ + "\\parent"; }
    std::string victim_() const { return root_ + "\\victim"; }
    std::string In(const std::string& relative) const { return parent_() + "\\" + relative; }
    void Folder(const std::string& relative) const { ASSERT_TRUE(::CreateDirectoryA(In(relative).c_str(), nullptr)); }
    bool VictimIntact() const {
        return Exists(victim_() + "\\a.txt") && Exists(victim_() + "\\inner\\b.txt") && Exists(victim_() + "\\empty") &&
               Exists(victim_() + "\\inner\\nested");
    }

    std::string root_;
};

TEST_F(HeldFolderTest, TheSweepTakesOnlyItsOwnFoldersAndNeverFollowsALink) {
    struct Case {
        const char* name;
        std::function<void(HeldFolderTest&)> lay;
        std::vector<std::string> gone;  // what the sweep must have removed
        std::vector<std::string> kept;  // what it must have left
    };
    const std::string earlier = kEarlier;
    const Case cases[] = {
        {"an earlier folder with folders in it",
         [&](HeldFolderTest& t) {
             t.Folder(earlier);
             t.Folder(earlier + "\\a");
             Write(t.In(earlier + "\\a\\x.txt"));
             Write(t.In(earlier + "\\y.txt"));
         },
         {earlier},
         {}},
        {"a link in place of the top folder",
         [&](HeldFolderTest& t) { ASSERT_TRUE(MakeLink(t.victim_(), t.In(earlier))); }, {}, {}},
        {"a link one level down",
         [&](HeldFolderTest& t) {
             t.Folder(earlier);
             Write(t.In(earlier + "\\x.txt"));
             ASSERT_TRUE(MakeLink(t.victim_(), t.In(earlier + "\\sub")));
         },
         {earlier + "\\x.txt"},
         {}},
        {"a link two levels down",
         [&](HeldFolderTest& t) {
             t.Folder(earlier);
             t.Folder(earlier + "\\a");
             Write(t.In(earlier + "\\a\\x.txt"));
             ASSERT_TRUE(MakeLink(t.victim_(), t.In(earlier + "\\a\\sub")));
         },
         {earlier + "\\a\\x.txt"},
         {}},
        {"a link to a file",
         [&](HeldFolderTest& t) {
             t.Folder(earlier);
             ASSERT_TRUE(MakeLink(t.victim_() + "\\a.txt", t.In(earlier + "\\a.txt")));
         },
         {},
         {}},
        {"a file with the pattern's name", [&](HeldFolderTest& t) { Write(t.In(earlier)); }, {}, {earlier}},
        {"a folder of a user's named like one",
         [&](HeldFolderTest& t) {
             t.Folder("qbup-my-notes");
             Write(t.In("qbup-my-notes\\notes.txt"));
             t.Folder("qbup-0123456789abcdef0");
             Write(t.In("qbup-0123456789abcdef0\\notes.txt"));
         },
         {},
         {"qbup-my-notes\\notes.txt", "qbup-0123456789abcdef0\\notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::RemoveTree(parent_());
        ASSERT_TRUE(::CreateDirectoryA(parent_().c_str(), nullptr));
        c.lay(*this);
        SweepHeldFolders(parent_(), kKind);
        EXPECT_TRUE(VictimIntact());
        for (const std::string& path : c.gone) EXPECT_FALSE(Exists(In(path))) << path;
        for (const std::string& path : c.kept) EXPECT_TRUE(Exists(In(path))) << path;
    }
}

TEST_F(HeldFolderTest, AFolderSomethingHoldsIsLeft) {
    Folder(kEarlier);
    Write(In(std::string(kEarlier) + "\\x.txt"));
    // Held as a run holds its own: listed and used, never removed.
    HANDLE held = ::CreateFileA(In(kEarlier).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SweepHeldFolders(parent_(), kKind);
    EXPECT_TRUE(Exists(In(std::string(kEarlier) + "\\x.txt")));
    ::CloseHandle(held);
    SweepHeldFolders(parent_(), kKind);
    EXPECT_FALSE(Exists(In(kEarlier)));
}

// A subfolder swapped for a link after its folder was listed, before it is reached. Wine follows a
// link even when the link itself is asked for, so there only the final path shows it; what Windows
// shows instead (the reparse attribute, the link's own path) is fed through the handle hook.
TEST_F(HeldFolderTest, ASubfolderSwappedForALinkAfterTheListingIsNotEntered) {
    for (const bool asWindowsShowsIt : {false, true}) {
        SCOPED_TRACE(asWindowsShowsIt ? "as Windows shows the link" : "as wine shows it");
        testsupport::RemoveTree(parent_());
        ASSERT_TRUE(::CreateDirectoryA(parent_().c_str(), nullptr));
        Folder(kEarlier);
        Folder(std::string(kEarlier) + "\\sub");
        Write(In(std::string(kEarlier) + "\\sub\\s.txt"));
        Write(In(std::string(kEarlier) + "\\x.txt"));
        const std::string listed = In(kEarlier);
        const std::string moved = root_ + "\\moved" + (asWindowsShowsIt ? "-windows" : "-wine");
        const std::wstring link = WidePath(listed + "\\sub");
        bool swapped = false, linkListed = false;
        SetHeldFolderListedHook([&](const std::wstring& folder) {
            linkListed = linkListed || (swapped && ::lstrcmpiW(folder.c_str(), link.c_str()) == 0);
            if (swapped || ::lstrcmpiW(folder.c_str(), WidePath(listed).c_str()) != 0) return;
            swapped = ::MoveFileA((listed + "\\sub").c_str(), moved.c_str()) && MakeLink(victim_(), listed + "\\sub");
        });
        SetHeldFolderHandleHook([&](const std::wstring& path, HeldFolderHandleView& view) {
            if (!asWindowsShowsIt || !swapped || ::lstrcmpiW(path.c_str(), (L"\\\\?\\" + link).c_str()) != 0) return;
            view.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            view.finalPath = path;
        });
        SweepHeldFolders(parent_(), kKind);
        ASSERT_TRUE(swapped);
        EXPECT_FALSE(linkListed) << "the link was entered";
        EXPECT_TRUE(VictimIntact());
        EXPECT_FALSE(Exists(listed + "\\x.txt"));
    }
}

// A file put in the place of one listed, after the listing: not the entry listed, it stays for a
// later sweep; the rest goes.
TEST_F(HeldFolderTest, AFilePutInThePlaceOfOneListedStays) {
    Folder(kEarlier);
    const std::string listed = In(kEarlier);
    Write(listed + "\\x.txt");
    Write(listed + "\\y.txt");
    bool replaced = false;
    SetHeldFolderListedHook([&](const std::wstring& folder) {
        if (replaced || ::lstrcmpiW(folder.c_str(), WidePath(listed).c_str()) != 0) return;
        replaced = ::MoveFileA((listed + "\\x.txt").c_str(), (root_ + "\\x-listed.txt").c_str());
        Write(listed + "\\x.txt");
    });
    SweepHeldFolders(parent_(), kKind);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(Exists(listed + "\\x.txt")) << "removed, though not the file listed";
    EXPECT_FALSE(Exists(listed + "\\y.txt"));
}

TEST_F(HeldFolderTest, AFolderIsMadeOfThePatternWithItsDescriptorAndHeld) {
    const HeldFolderKind withProcess{"qbwc-", true, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"};
    for (const HeldFolderKind& kind : {kKind, withProcess}) {
        SCOPED_TRACE(kind.prefix);
        std::unique_ptr<HeldFolder> folder = HeldFolder::Create(parent_(), kind);
        ASSERT_NE(folder, nullptr);
        const std::string name = folder->Path().substr(parent_().size() + 1);
        EXPECT_TRUE(IsHeldFolderName(kind, WidePath(name))) << name;
        EXPECT_FALSE(::MoveFileA(folder->Path().c_str(), (root_ + "\\renamed").c_str())) << "held: not renamed";
        Folder(name + "\\a");
        Write(folder->Path() + "\\a\\x.txt");
        folder->Remove();
        EXPECT_FALSE(Exists(In(name)));
    }
}

// The parent in each of its forms is the folder its path names; only a link in its path is refused,
// and a parent whose final path can't be read is refused as that.
TEST_F(HeldFolderTest, AParentIsTakenInAnyOfItsFormsButNotThroughALink) {
    wchar_t shortPath[MAX_PATH * 2];
    const DWORD shortLength = ::GetShortPathNameW(WidePath(parent_()).c_str(), shortPath, MAX_PATH * 2);
    ASSERT_TRUE(shortLength > 0 && shortLength < MAX_PATH * 2);
    const std::string shortParent = Utf8Path(std::wstring_view(shortPath, shortLength));
    ASSERT_NE(shortParent, parent_()) << "no short name to test with";
    ASSERT_TRUE(MakeLink(parent_(), root_ + "\\parent-link"));
    std::string lowerCase = parent_();
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(), [](char c) { return char(std::tolower(c)); });
    const struct {
        const char* name;
        std::string parent;
        HeldFolderFailure failure;
        bool unreadable;  // the handle's final path can't be read
    } cases[] = {
        {"its short path", shortParent, HeldFolderFailure::None, false},
        {"with \\\\?\\ in front", "\\\\?\\" + parent_(), HeldFolderFailure::None, false},
        {"another case", lowerCase, HeldFolderFailure::None, false},
        {"a trailing backslash", parent_() + "\\", HeldFolderFailure::None, false},
        {"a link in its path", root_ + "\\parent-link", HeldFolderFailure::LinkInPath, false},
        {"a link, with \\\\?\\", "\\\\?\\" + root_ + "\\parent-link", HeldFolderFailure::LinkInPath, false},
        {"an unreadable final path", parent_(), HeldFolderFailure::FinalPathUnknown, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHeldFolderHandleHook([&](const std::wstring&, HeldFolderHandleView& view) {
            if (c.unreadable) view.finalPath.clear();
        });
        HeldFolderFailure failure = HeldFolderFailure::NotMade;
        std::unique_ptr<HeldFolder> folder = HeldFolder::Create(c.parent, kKind, &failure);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(folder != nullptr, c.failure == HeldFolderFailure::None);
        if (folder == nullptr) continue;
        const std::string name = folder->Path().substr(folder->Path().find_last_of('\\') + 1);
        EXPECT_TRUE(Exists(In(name)));
        Write(folder->Path() + "\\x.txt");
        folder->Remove();
        EXPECT_FALSE(Exists(In(name)));
    }
    EXPECT_EQ(EntryCount(parent_()), 0);
}

// A folder whose name holds a letter outside any 8-bit code page: made, emptied and swept there,
// never in a folder of another name.
TEST_F(HeldFolderTest, AParentNamedOutsideTheCodePageIsMadeInAndSwept) {
    const std::wstring parent = WidePath(root_) + L"\\\u0141ukasz \u4e2d";
    ASSERT_TRUE(::CreateDirectoryW(parent.c_str(), nullptr));
    std::unique_ptr<HeldFolder> folder = HeldFolder::Create(Utf8Path(parent), kKind);
    ASSERT_NE(folder, nullptr);
    const std::wstring made = WidePath(folder->Path());
    EXPECT_EQ(made.substr(0, parent.size() + 1), parent + L"\\");
    ASSERT_TRUE(::CreateDirectoryW((made + L"\\a").c_str(), nullptr));
    HANDLE file = ::CreateFileW(WidePath(folder->Path() + "\\a\\x.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    EXPECT_TRUE(ExistsW(made + L"\\a\\x.txt"));
    folder->Remove();
    EXPECT_FALSE(ExistsW(made));

    const std::wstring earlier = parent + L"\\" + WidePath(kEarlier);
    ASSERT_TRUE(::CreateDirectoryW(earlier.c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryW((earlier + L"\\\u0141").c_str(), nullptr));
    SweepHeldFolders(Utf8Path(parent), kKind);
    EXPECT_FALSE(ExistsW(earlier));
    EXPECT_TRUE(ExistsW(parent));
}

// The folder being emptied made a link to a victim's folder once it has been listed, as a user who
// may write where it lies could try: by paths, each entry's name would then lead into the victim's
// folder, where the victim's empty folder, its folder link and its file link bear the names of the
// folder's links. The host's mv and ln make the link: wine's handle keeps the folder moved away,
// but wine removes a file by the name it was opened by, which now leads through the link, so there
// the entries' final paths show the change and everything stays. Windows shows such a folder as a
// reparse point (fed through the handle hook), which stops the emptying at once. Unchanged, the
// folder's own entries go and its links stay (wine can't remove a link itself).
TEST_F(HeldFolderTest, AFolderMadeALinkAfterItsListingLeadsNowhereElse) {
    const std::string elsewhere = root_ + "\\elsewhere";
    ASSERT_TRUE(::CreateDirectoryA(elsewhere.c_str(), nullptr));
    Write(elsewhere + "\\e.txt");
    ASSERT_TRUE(MakeLink(elsewhere, victim_() + "\\dirlink"));
    ASSERT_TRUE(MakeLink(elsewhere + "\\e.txt", victim_() + "\\filelink"));
    enum class Change { None, MadeALink, ShownAsAMountPoint };
    const std::string moved = root_ + "\\moved";
    for (const bool ownFolder : {false, true}) {
        for (const Change change : {Change::None, Change::MadeALink, Change::ShownAsAMountPoint}) {
            SCOPED_TRACE(std::string(ownFolder ? "a run's own folder, " : "a sweep, ") +
                         (change == Change::None        ? "unchanged"
                          : change == Change::MadeALink ? "made a link"
                                                        : "shown as a mount point"));
            testsupport::RemoveTree(parent_());
            testsupport::RemoveTree(moved);
            ASSERT_TRUE(::CreateDirectoryA(parent_().c_str(), nullptr));
            std::unique_ptr<HeldFolder> own = ownFolder ? HeldFolder::Create(parent_(), kKind) : nullptr;
            if (!ownFolder) Folder(kEarlier);
            const std::string folder = ownFolder ? own->Path() : In(kEarlier);
            // Links of the victim's entries' names, and the folder's own entries.
            for (const char* name : {"empty", "dirlink"}) ASSERT_TRUE(MakeLink(elsewhere, folder + "\\" + name));
            ASSERT_TRUE(MakeLink(elsewhere + "\\e.txt", folder + "\\filelink"));
            Write(folder + "\\own.txt");
            ASSERT_TRUE(::CreateDirectoryA((folder + "\\ownsub").c_str(), nullptr));
            Write(folder + "\\ownsub\\x.txt");
            bool changed = false;
            SetHeldFolderListedHook([&](const std::wstring& listed) {
                if (changed || change == Change::None || ::lstrcmpiW(listed.c_str(), WidePath(folder).c_str()) != 0)
                    return;
                changed = change == Change::ShownAsAMountPoint ||
                          (testsupport::RunHost("/bin/mv", "\"" + testsupport::UnixPath(folder) + "\" \"" +
                                                               testsupport::UnixPath(root_) + "/moved\"") &&
                           testsupport::WaitFor([&] { return Exists(moved) && !Exists(folder); }) &&
                           MakeLink(victim_(), folder));
            });
            SetHeldFolderHandleHook([&](const std::wstring& path, HeldFolderHandleView& view) {
                if (change == Change::ShownAsAMountPoint && changed &&
                    ::lstrcmpiW(path.c_str(), (L"\\\\?\\" + WidePath(folder)).c_str()) == 0)
                    view.attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            });
            if (ownFolder)
                own->Remove();
            else
                SweepHeldFolders(parent_(), kKind);
            SetHeldFolderListedHook({});
            SetHeldFolderHandleHook({});
            ASSERT_EQ(changed, change != Change::None);
            EXPECT_TRUE(VictimIntact());
            for (const char* kept : {"\\dirlink", "\\filelink", "\\dirlink\\e.txt"})
                EXPECT_TRUE(Exists(victim_() + kept)) << kept;
            EXPECT_TRUE(Exists(elsewhere + "\\e.txt"));
            const std::string now = change == Change::MadeALink ? moved : folder;
            for (const char* name : {"\\empty", "\\dirlink", "\\filelink"}) EXPECT_TRUE(Exists(now + name)) << name;
            EXPECT_EQ(Exists(now + "\\own.txt"), change != Change::None) << "the folder's own file";
            EXPECT_EQ(Exists(now + "\\ownsub"), change != Change::None) << "the folder's own folder";
        }
    }
}

// Names as the file system lists them: look-alikes of another script are no match, whatever a code
// page would make of them.
TEST(HeldFolderNameTest, OnlyTheExactPatternIsTheKinds) {
    const HeldFolderKind plain{"qbup-", false, ""};
    const HeldFolderKind withProcess{"qbwc-", true, ""};
    EXPECT_TRUE(IsHeldFolderName(plain, L"qbup-0123456789abcdef"));
    EXPECT_TRUE(IsHeldFolderName(plain, L"qbup-0123456789ABCDEF"));
    for (const wchar_t* name : {L"qbup-my-notes", L"qbup-0123456789abcde", L"qbup-0123456789abcdef0",
                                L"qbup-0123456789abcdeg", L"qbup-", L"xqbup-0123456789abcdef", kLookAlikes[0],
                                kLookAlikes[1], L"qbup-0123456789abcde\u0660", L"qbup-0123456789abcde\u0192",
                                L"QBUP-0123456789abcdef",
                                // Letters whose low byte is the pattern's: U+0171 reads as q, U+0166 as
                                // f, U+0130 as 0, U+012D as -.
                                L"\u0171bup-0123456789abcdef", L"qbup\u012d0123456789abcdef",
                                L"qbup-0123456789abcde\u0166", L"qbup-\u01300123456789abcde"})
        EXPECT_FALSE(IsHeldFolderName(plain, name)) << ::testing::PrintToString(std::wstring(name));
    EXPECT_TRUE(IsHeldFolderName(withProcess, L"qbwc-1234-0123456789abcdef"));
    for (const wchar_t* name : {L"qbwc-0123456789abcdef", L"qbwc--0123456789abcdef", L"qbwc-12a-0123456789abcdef",
                                L"qbwc-other", kLookAlikes[2], L"qbwc-12-0123456789abcde\uff46",
                                L"qbwc-1\u0130-0123456789abcdef", L"qbwc-12\u012d0123456789abcdef",
                                L"\u0171bwc-12-0123456789abcdef"})
        EXPECT_FALSE(IsHeldFolderName(withProcess, name)) << ::testing::PrintToString(std::wstring(name));
}


// A user's folders named with look-alikes, each holding a file, in the folder the sweep looks in.
TEST_F(HeldFolderTest, FoldersOfLookAlikeNamesAreKept) {
    const HeldFolderKind withProcess{"qbwc-", true, ""};
    for (const wchar_t* name : kLookAlikes) {
        const std::wstring folder = WidePath(parent_()) + L"\\" + name;
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        HANDLE file =
            ::CreateFileW((folder + L"\\notes.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ::CloseHandle(file);
    }
    for (const HeldFolderKind& kind : {kKind, withProcess}) SweepHeldFolders(parent_(), kind);
    for (const wchar_t* name : kLookAlikes)
        EXPECT_TRUE(ExistsW(WidePath(parent_()) + L"\\" + name + L"\\notes.txt"))
            << ::testing::PrintToString(std::wstring(name));
}

// A hard link to a read-only file elsewhere: clearing the attribute to remove the link would clear
// it on the file itself. It stays, and so does its folder; the rest goes.
TEST_F(HeldFolderTest, AReadOnlyFileWithAnotherNameIsLeftAsItIs) {
    const std::string readOnly = victim_() + "\\kept.txt";
    Write(readOnly);
    ASSERT_TRUE(::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    Folder(kEarlier);
    const std::string link = In(std::string(kEarlier) + "\\link.txt");
    ASSERT_TRUE(::CreateHardLinkA(link.c_str(), readOnly.c_str(), nullptr));
    const std::string alone = In(std::string(kEarlier) + "\\alone.txt");
    Write(alone);
    ASSERT_TRUE(::SetFileAttributesA(alone.c_str(), FILE_ATTRIBUTE_READONLY));
    Write(In(std::string(kEarlier) + "\\x.txt"));

    SweepHeldFolders(parent_(), kKind);
    EXPECT_TRUE(::GetFileAttributesA(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(Exists(link));
    EXPECT_FALSE(Exists(alone)) << "a read-only file of one name goes";
    EXPECT_FALSE(Exists(In(std::string(kEarlier) + "\\x.txt")));
    ::SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The sweep of a program run: on its worker, once for each folder, never of a folder the run made
// (an update's folder let go after a failed download, say, while the sweep still runs).
TEST_F(HeldFolderTest, ARunSweepsEachFolderOnceAndLeavesItsOwnFolders) {
    std::unique_ptr<HeldFolder> own = HeldFolder::Create(parent_(), kKind);
    ASSERT_NE(own, nullptr);
    const std::string ownFile = own->Path() + "\\tool.zip";
    Write(ownFile);
    own.reset();  // let go of, as a failed download lets go of its folder
    Folder(kEarlier);
    Write(In(std::string(kEarlier) + "\\x.txt"));

    StartHeldFolderSweep(parent_(), kKind);
    ASSERT_TRUE(WaitForHeldFolderSweeps(60000));
    EXPECT_FALSE(Exists(In(kEarlier)));
    EXPECT_TRUE(Exists(ownFile)) << "the run's own folder was swept";

    Folder(kEarlier);
    StartHeldFolderSweep(parent_() + "\\", kKind);
    ASSERT_TRUE(WaitForHeldFolderSweeps(60000));
    EXPECT_TRUE(Exists(In(kEarlier))) << "swept twice in one run";

    ForgetHeldFolderRun();  // the next program run
    StartHeldFolderSweep(parent_(), kKind);
    ASSERT_TRUE(WaitForHeldFolderSweeps(60000));
    EXPECT_FALSE(Exists(In(kEarlier)));
    EXPECT_FALSE(Exists(ownFile)) << "an earlier run's folder stays";
}

// The program's end while a sweep runs: the sweep stops after the entry in hand.
TEST_F(HeldFolderTest, TheProgramsEndStopsASweep) {
    Folder(kEarlier);
    constexpr int kFolders = 20;
    for (int i = 0; i < kFolders; ++i) {
        Folder(std::string(kEarlier) + "\\" + std::to_string(i));
        Write(In(std::string(kEarlier) + "\\" + std::to_string(i) + "\\x.txt"));
    }
    int listed = 0;
    // The end comes once the sweep has entered its first folder inside the earlier one.
    SetHeldFolderListedHook([&](const std::wstring&) {
        if (++listed == 3) EndHeldFolderSweeps(0);
    });
    StartHeldFolderSweep(parent_(), kKind);
    ASSERT_TRUE(WaitForHeldFolderSweeps(60000));
    EXPECT_EQ(listed, 3);
    EXPECT_GE(EntryCount(In(kEarlier)), kFolders - 1);
}

}  // namespace

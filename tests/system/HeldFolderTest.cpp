// The held-folder unit: what a sweep of earlier folders removes, and what it leaves, when links,
// look-alike names and held folders lie where it looks.
#include "system/HeldFolder.h"

#include "support/UnixLinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::MakeLink;

constexpr HeldFolderKind kKind{"qbup-", false, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"};
constexpr char kEarlier[] = "qbup-0123456789abcdef";

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Write(const std::string& path) { std::ofstream(path, std::ios::binary) << "kept"; }

// A folder of the test's own in the temporary folder: "parent" where the sweep looks, and "victim"
// beside it, which links lead to. The host's rm removes it whole, links and all.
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
        for (const std::string& folder : {root_, parent_(), victim_(), victim_() + "\\inner"})
            ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        Write(victim_() + "\\a.txt");
        Write(victim_() + "\\inner\\b.txt");
    }
    void TearDown() override {
        SetHeldFolderListedHook({});
        testsupport::RemoveTree(root_);
    }

    std::string parent_() const { return root_ + "\\parent"; }
    std::string victim_() const { return root_ + "\\victim"; }
    std::string In(const std::string& relative) const { return parent_() + "\\" + relative; }
    void Folder(const std::string& relative) const { ASSERT_TRUE(::CreateDirectoryA(In(relative).c_str(), nullptr)); }
    bool VictimIntact() const { return Exists(victim_() + "\\a.txt") && Exists(victim_() + "\\inner\\b.txt"); }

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

// A subfolder swapped for a link after its folder was listed, before it is reached.
TEST_F(HeldFolderTest, ASubfolderSwappedForALinkAfterTheListingIsNotEntered) {
    Folder(kEarlier);
    Folder(std::string(kEarlier) + "\\sub");
    Write(In(std::string(kEarlier) + "\\sub\\s.txt"));
    Write(In(std::string(kEarlier) + "\\x.txt"));
    const std::string listed = In(kEarlier);
    bool swapped = false;
    SetHeldFolderListedHook([&](const std::string& folder) {
        if (swapped || ::lstrcmpiA(folder.c_str(), listed.c_str()) != 0) return;
        swapped = ::MoveFileA((listed + "\\sub").c_str(), (root_ + "\\moved").c_str()) &&
                  MakeLink(victim_(), listed + "\\sub");
    });
    SweepHeldFolders(parent_(), kKind);
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(VictimIntact());
    EXPECT_FALSE(Exists(listed + "\\x.txt"));
}

TEST_F(HeldFolderTest, AFolderIsMadeOfThePatternWithItsDescriptorAndHeld) {
    const HeldFolderKind withProcess{"qbwc-", true, "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"};
    for (const HeldFolderKind& kind : {kKind, withProcess}) {
        SCOPED_TRACE(kind.prefix);
        std::unique_ptr<HeldFolder> folder = HeldFolder::Create(parent_(), kind);
        ASSERT_NE(folder, nullptr);
        const std::string name = folder->Path().substr(parent_().size() + 1);
        EXPECT_TRUE(IsHeldFolderName(kind, name)) << name;
        EXPECT_FALSE(::MoveFileA(folder->Path().c_str(), (root_ + "\\renamed").c_str())) << "held: not renamed";
        Folder(name + "\\a");
        Write(folder->Path() + "\\a\\x.txt");
        folder->Remove();
        EXPECT_FALSE(Exists(In(name)));
    }
    // The parent must be the folder its path names.
    ASSERT_TRUE(MakeLink(parent_(), root_ + "\\parent-link"));
    EXPECT_EQ(HeldFolder::Create(root_ + "\\parent-link", kKind), nullptr);
}

TEST(HeldFolderNameTest, OnlyTheExactPatternIsTheKinds) {
    const HeldFolderKind plain{"qbup-", false, ""};
    const HeldFolderKind withProcess{"qbwc-", true, ""};
    EXPECT_TRUE(IsHeldFolderName(plain, "qbup-0123456789abcdef"));
    EXPECT_TRUE(IsHeldFolderName(plain, "qbup-0123456789ABCDEF"));
    for (const char* name : {"qbup-my-notes", "qbup-0123456789abcde", "qbup-0123456789abcdef0", "qbup-0123456789abcdeg",
                             "qbup-", "xqbup-0123456789abcdef"})
        EXPECT_FALSE(IsHeldFolderName(plain, name)) << name;
    EXPECT_TRUE(IsHeldFolderName(withProcess, "qbwc-1234-0123456789abcdef"));
    for (const char* name : {"qbwc-0123456789abcdef", "qbwc--0123456789abcdef", "qbwc-12a-0123456789abcdef",
                             "qbwc-other"})
        EXPECT_FALSE(IsHeldFolderName(withProcess, name)) << name;
}

}  // namespace

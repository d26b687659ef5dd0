// WarpCache in the window, against the installer stand-in that the build enciphered and placed
// beside this program (tests/tools/warpcache): start-up's "/c" and "/u", the scan's "/s", the
// RAM-cache tab's messages and button, the switch and the restart question.
#include "app/form/FeatureFixture.h"
#include "app/form/FormFixture.h"

#include "app/Language.h"
#include "support/ProgramFolder.h"
#include "system/HeldFolder.h"
#include "system/PathText.h"
#include "AnswerProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <ostream>

namespace {

using testsupport::MessageBoxRecorder;

std::string OneKorvaneMachine() { return SourceText("tests/fixtures/one-korvane.machine"); }

// The machine's one drive: \\.\PhysicalDrive0, a Korvane drive whose firmware text
// matches the WarpCache pattern.
constexpr int kDisk = 0;

int g_restarts = 0;
size_t g_boxesAtRestart = 0;

bool RecordRestart() {
    ++g_restarts;
    g_boxesAtRestart = MessageBoxRecorder::Instance().Boxes().size();
    return true;
}

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return names;
}

class WarpCacheFormTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        program_ = isolation_->ProgramFolder();
        for (const char* name : {kInstallerX64, kCompanionX64, kKeyMaterialFileName})
            ASSERT_TRUE(PlaceInProgramFolder(name)) << name;
        // The stand-in's own file, outside the program's folder: it reads its name through the
        // 8-bit environment.
        char temp[MAX_PATH];
        const DWORD length = ::GetTempPathA(MAX_PATH, temp);
        ASSERT_TRUE(length > 0 && length < MAX_PATH);
        state_ = std::string(temp, length) + "warpcache-state.txt";
        ::SetEnvironmentVariableA("QB_WARPCACHE_STATE", state_.c_str());
        g_restarts = 0;
        g_boxesAtRestart = 0;
        previousRestart_ = SetRestartRequest(&RecordRestart);
        foldersBefore_ = OwnPrivateFolders();
    }

    // The runner's folders in the Windows folder's Temp that carry this process's id (others are
    // other processes' runs; an earlier process of the same id may have left some).
    static std::vector<std::wstring> OwnPrivateFolders() {
        const std::wstring ours = L"qbwc-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
        std::vector<std::wstring> own;
        for (const std::wstring& name : NamesIn(WidePath(InstallerFolderParent())))
            if (name.rfind(ours, 0) == 0) own.push_back(name);
        return own;
    }

    void TearDown() override {
        SetRestartRequest(previousRestart_);
        for (const char* knob : {"QB_WARPCACHE_STATE", "QB_WARPCACHE_EXIT"})
            ::SetEnvironmentVariableA(knob, nullptr);
        EXPECT_TRUE(WaitForHeldFolderSweeps(kManyFilesSweepMilliseconds));
        // Every installer run takes its private folder with it.
        for (const std::wstring& name : OwnPrivateFolders())
            if (std::find(foldersBefore_.begin(), foldersBefore_.end(), name) == foldersBefore_.end())
                ADD_FAILURE() << "left in the Windows folder's Temp: " << ui::Narrow(name);
        FormTest::TearDown();
    }

    void WriteState(bool installed, bool on) {
        std::ofstream out(state_, std::ios::binary | std::ios::trunc);
        if (installed) out << "installed\n";
        if (on) out << "on " << kDisk << "\n";
    }

    // What the stand-in keeps and saw on its last run, as "name: value" lines, and whether it
    // counts as installed.
    std::map<std::string, std::string> LastRun() const {
        std::map<std::string, std::string> record;
        std::ifstream in(state_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            const size_t colon = line.find(": ");
            if (colon != std::string::npos) record[line.substr(0, colon)] = line.substr(colon + 2);
            else record[line] = "";
        }
        return record;
    }

    // The switch of the last run: what follows the quoted installer path.
    std::string LastSwitch() const {
        const auto run = LastRun();
        const auto line = run.find("command-line");
        if (line == run.end()) return "(none)";
        const size_t close = line->second.find("\" ");
        return close == std::string::npos ? line->second : line->second.substr(close + 2);
    }

    // The form on the one-drive machine, its drive selected as a WarpCache drive.
    TfrmMainForm& StartOnOneKorvaneMachine(const std::vector<std::string>& parameters = {}) {
        TfrmMainForm& form = StartForm(OneKorvaneMachine(), parameters);
        if (!form.drives.empty()) {
            EXPECT_EQ(kDisk, form.drives[0].DiskNumber);
            form.warpCacheSupported = true;
            form.SetBusy(false);
        }
        return form;
    }

    void OpenWarpCacheTab(TfrmMainForm& form) { form.btnTab1Click(*form.btnTab[4]); }

    // A file the build placed beside this test program, copied into the program's folder.
    bool PlaceInProgramFolder(const char* name) const {
        return ::CopyFileW(ui::Widen(testsupport::ProgramFolder() + "\\" + name).c_str(),
                           (program_ + L"\\" + ui::Widen(name)).c_str(), FALSE) != FALSE;
    }

    std::wstring program_;
    std::string state_;
    RestartRequest previousRestart_ = nullptr;
    std::vector<std::wstring> foldersBefore_;
};

TEST_F(WarpCacheFormTest, TheInstallerRunsInAPrivateFolderInsideTheWindowsFoldersTemp) {
    // Not the user's temporary folder: any program of the user could rename that folder's
    // contents and put its own installer in their place.
    char windows[MAX_PATH];
    const UINT length = ::GetSystemWindowsDirectoryA(windows, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::string parent = std::string(windows, length) + "\\Temp";
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();  // start-up asks "/c"
    EXPECT_EQ(form.WarpCacheSetup().tempDir, parent);
    const std::string program = LastRun()["program"];
    const std::string folder = parent + "\\qbwc-";  // names of the file system in any case
    EXPECT_EQ(::_strnicmp(program.c_str(), folder.c_str(), folder.size()), 0) << program;
}

// Started from a folder whose name holds a letter outside the code page: "data.dat" and the
// installer's files are read from that very folder, and the installer answers.
TEST_F(WarpCacheFormTest, FromAFolderNamedOutsideTheCodePageTheInstallerRuns) {
    program_ = UseFolderNamedOutsideTheCodePage();
    for (const char* name : {kInstallerX64, kCompanionX64, kKeyMaterialFileName})
        ASSERT_TRUE(PlaceInProgramFolder(name)) << name;
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();  // start-up asks "/c"
    EXPECT_EQ(form.WarpCacheSetup().programFolder, Utf8Path(program_));
    EXPECT_TRUE(form.warpCacheInstalled);
    const std::string folder = InstallerFolderParent() + "\\qbwc-";
    const std::string program = LastRun()["program"];
    EXPECT_EQ(::_strnicmp(program.c_str(), folder.c_str(), folder.size()), 0) << program;
}

// An earlier program run's folder of tens of thousands of files where the installer's folders are
// made: start-up's sweep runs behind the window, which answers throughout.
TEST_F(WarpCacheFormTest, AnEarlierFolderOfManyFilesIsSweptWhileTheWindowAnswers) {
    const std::string earlier = InstallerFolderParent() + "\\qbwc-1-0123456789abcdef";
    ASSERT_TRUE(MakeFolderOfFiles(earlier, kManyFiles));
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    EXPECT_TRUE(Exists(earlier)) << "start-up waited for the sweep";
    AnswerProbe probe(form.Handle());
    EXPECT_TRUE(RunUntil(App(), [&] { return !Exists(earlier); }, kManyFilesSweepMilliseconds));
    probe.counting = false;
    EXPECT_EQ(probe.unanswered, 0);
    EXPECT_GT(probe.answered, 0);
}

TEST_F(WarpCacheFormTest, ScanFlagsEachKorvaneDriveByItsStateWhileInstalled) {
    WriteState(true, true);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    ASSERT_TRUE(form.warpCacheInstalled);
    EXPECT_EQ(1, form.warpCacheOn[0]);
    EXPECT_EQ("/s 0", LastSwitch());

    const struct {
        const char* what;
        bool installed;
        const char* forced;  // QB_WARPCACHE_EXIT
        int flag;
        const char* lastSwitch;
    } rescans[] = {
        {"/s answers 2: on", true, "/s=2", 1, "/s 0"},
        {"/s answers 0: off", true, "/s=0", 0, "/s 0"},
        {"/s gives no answer: off", true, "/s=-1", 0, "/s 0"},
        {"not installed: /s is not asked", false, "/s=1", 0, "/s 0"},
    };
    for (const auto& rescan : rescans) {
        SCOPED_TRACE(rescan.what);
        ::DeleteFileA(state_.c_str());
        WriteState(true, false);
        form.warpCacheInstalled = rescan.installed;
        ::SetEnvironmentVariableA("QB_WARPCACHE_EXIT", rescan.forced);
        form.warpCacheOn.fill(1);
        ASSERT_EQ(1, form.ScanDrives());
        EXPECT_EQ(rescan.flag, form.warpCacheOn[0]);
        EXPECT_EQ(0, form.warpCacheOn[1]) << "every flag is cleared first";
        EXPECT_EQ(rescan.installed ? rescan.lastSwitch : "(none)", LastSwitch());
    }
}

TEST_F(WarpCacheFormTest, OpeningTheTabTellsWhatTheDriveAllowsAndSetsTheButton) {
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    const std::wstring requirements = form.Row(65);
    ASSERT_NE(std::wstring::npos, requirements.find(L"Windows 7 or later"));
    std::wstring withServicePack = requirements;
    withServicePack.replace(requirements.find(L"Windows 7"), 9, L"Windows 7 Service Pack 1");
    const std::wstring note = WarpCacheInstalledNote(form.langBase);

    const struct {
        const char* what;
        bool supported, installed, on, resPresent;
        uint16_t langBase;  // 0: the form's own
        std::wstring message;
        int tag;  // -1: no installer run, the button as it was
    } cases[] = {
        {"not supported", false, true, true, true, 0, form.Row(62), -1},
        {"not installed", true, false, true, true, 0, withServicePack, -1},
        {"installed, on", true, true, true, true, 0, note, 1},
        {"installed, off", true, true, false, true, 0, note, 0},
        {"Traditional Chinese", true, true, false, true, kTraditionalChineseLangBase,
         WarpCacheInstalledNote(kTraditionalChineseLangBase), 0},
        {"installer gives no answer", true, true, true, false, 0, note, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileA(state_.c_str());
        WriteState(c.installed, c.on);
        if (!c.resPresent) ::DeleteFileW((program_ + L"\\" + ui::Widen(kInstallerX64)).c_str());
        form.warpCacheSupported = c.supported;
        form.warpCacheInstalled = c.installed;
        const uint16_t ownLanguage = form.langBase;
        if (c.langBase != 0) form.langBase = c.langBase;
        // A button state that no answer would give.
        form.lbWarpCache->Tag = 7;
        form.lbWarpCacheW->SetCaption(L"?");
        MessageBoxRecorder::Instance().Reset();

        OpenWarpCacheTab(form);

        EXPECT_EQ(5, form.curTab);
        EXPECT_TRUE(form.plTab[4]->Visible());
        const auto boxes = Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(WrapText(c.message), boxes[0].text);
        EXPECT_EQ(msgbox::Icon::Information, boxes[0].icon);
        if (c.tag < 0) {
            EXPECT_EQ(7, form.lbWarpCache->Tag);
            EXPECT_EQ(L"?", form.lbWarpCacheW->Caption());
        } else {
            EXPECT_EQ(c.tag, form.lbWarpCache->Tag);
            EXPECT_EQ(form.Row(c.tag ? 63 : 64), form.lbWarpCacheW->Caption());
            EXPECT_EQ("/s 0", LastSwitch());
            const ui::Item& button = *form.warpCache.button;
            EXPECT_EQ(button.Left() + (button.Width() - form.lbWarpCacheW->Width()) / 2,
                      form.lbWarpCacheW->Left());
        }
        form.langBase = ownLanguage;
        if (!c.resPresent) {
            ASSERT_TRUE(PlaceInProgramFolder(kInstallerX64));
        }
    }

    // Another tab asks nothing.
    MessageBoxRecorder::Instance().Reset();
    form.btnTab1Click(*form.btnTab[1]);
    form.InitWarpCacheTab();
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WarpCacheFormTest, ButtonSwitchesByTheInstallersAnswers) {
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    OpenWarpCacheTab(form);

    const struct {
        const char* what;
        bool on;             // before the click
        const char* forced;  // QB_WARPCACHE_EXIT
        int flag;            // warpCacheOn of the item after
        int row;             // the first box
        bool question;
        int tag;             // the button after, from the tab's own "/s"
    } cases[] = {
        {"/e 1 then /s 1", false, "", 1, 66, true, 1},
        {"/e 1 then /s 2", false, "/s=2", 0, 67, false, 1},
        {"/e 0", false, "/e=0", 0, 67, false, 0},
        {"/d 1 then /s 0", true, "", 0, 68, true, 0},
        {"/d 1 then /s 1", true, "/s=1", 1, 69, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::DeleteFileA(state_.c_str());
        WriteState(true, c.on);
        form.warpCacheOn.fill(0);
        form.warpCacheOn[0] = c.on ? 1 : 0;
        form.lbWarpCache->Tag = c.on ? 1 : 0;
        form.SetBusy(false);
        ::SetEnvironmentVariableA("QB_WARPCACHE_EXIT", c.forced);
        MessageBoxRecorder::Instance().Reset();
        MessageBoxRecorder::Instance().Script({msgbox::kFirstButton + 1});  // "No" to a question

        form.ClickAt(CentreOf(*form.lbWarpCache));

        EXPECT_EQ(c.flag, form.warpCacheOn[0]);
        if (c.question) {
            EXPECT_EQ(c.flag, form.nCombo->ItemFlags[0]) << "the combo's painter shows the new state";
        }
        const auto boxes = Boxes();
        ASSERT_EQ(2u, boxes.size());
        EXPECT_EQ(WrapText(form.Row(c.row)), boxes[0].text);
        EXPECT_EQ(c.question ? msgbox::Icon::Question : msgbox::Icon::Information, boxes[0].icon);
        // Then the tab's own message, and the button from its "/s".
        EXPECT_EQ(WrapText(WarpCacheInstalledNote(form.langBase)), boxes[1].text);
        EXPECT_EQ(c.tag, form.lbWarpCache->Tag);
        EXPECT_EQ(form.Row(c.tag ? 63 : 64), form.lbWarpCacheW->Caption());
        EXPECT_EQ("/s 0", LastSwitch());
        // The gate is open again; "No" keeps the program running.
        EXPECT_EQ(0, form.busyKind);
        EXPECT_TRUE(form.lbClose->Visible());
        EXPECT_TRUE(form.cboDrives->Enabled());
        EXPECT_TRUE(form.lbWarpCache->Visible());
        EXPECT_EQ(0, g_restarts);
        EXPECT_FALSE(App().Terminated());
    }
}

// What the busy gate looks like while a box of the switch is up.
struct GateSeen {
    int32_t busyKind;
    bool close, combo, format, update, scan, warpCache;
};
TfrmMainForm* g_watched = nullptr;
std::vector<GateSeen> g_gates;

int WatchGate(const msgbox::Request&) {
    const TfrmMainForm& f = *g_watched;
    g_gates.push_back({f.busyKind, f.lbClose->Visible(), f.cboDrives->Enabled(), f.lbFormat->Visible(),
                       f.lbUpdate->Visible(), f.lbScan->Visible(), f.lbWarpCache->Visible()});
    return msgbox::kFirstButton + 1;  // "No"
}

TEST_F(WarpCacheFormTest, OnlyTheWarpCacheActionStaysOpenWhileTheSwitchRuns) {
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    OpenWarpCacheTab(form);
    form.lbWarpCache->Tag = 0;
    g_watched = &form;
    g_gates.clear();
    const msgbox::Function recorder = msgbox::Replace(&WatchGate);

    form.ClickAt(CentreOf(*form.lbWarpCache));
    msgbox::Replace(recorder);

    ASSERT_EQ(2u, g_gates.size()) << "the question, then the tab's message";
    for (const GateSeen& gate : g_gates) {
        EXPECT_EQ(busy::WarpCache, gate.busyKind);
        EXPECT_FALSE(gate.close);
        EXPECT_FALSE(gate.combo);
        EXPECT_FALSE(gate.format || gate.update || gate.scan);
        EXPECT_TRUE(gate.warpCache);
    }
    EXPECT_EQ(0, form.busyKind);
    EXPECT_TRUE(form.lbClose->Visible() && form.cboDrives->Enabled() && form.lbScan->Visible());
}

TEST_F(WarpCacheFormTest, YesRestartsOnlyAfterTheTabsMessage) {
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    OpenWarpCacheTab(form);
    form.lbWarpCache->Tag = 0;
    MessageBoxRecorder::Instance().Reset();  // every box answered with its first button: "Yes"

    form.ClickAt(CentreOf(*form.lbWarpCache));

    EXPECT_EQ(1, form.warpCacheOn[0]);
    ASSERT_EQ(2u, Boxes().size());
    EXPECT_EQ(msgbox::Icon::Question, Boxes()[0].icon);
    EXPECT_EQ(1, g_restarts);
    EXPECT_EQ(2u, g_boxesAtRestart) << "the question and the tab's message come first";
    EXPECT_TRUE(App().Terminated());
    EXPECT_EQ(0, form.busyKind);
}

TEST_F(WarpCacheFormTest, ClickDuringOtherDriveWorkIsDropped) {
    WriteState(true, false);
    TfrmMainForm& form = StartOnOneKorvaneMachine();
    OpenWarpCacheTab(form);
    form.lbWarpCache->Tag = 0;
    MessageBoxRecorder::Instance().Reset();
    const std::string before = LastRun().at("command-line");

    form.driveWork.Run([&] { form.ClickAt(CentreOf(*form.lbWarpCache)); });

    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(before, LastRun().at("command-line")) << "no installer ran";
    EXPECT_EQ(0, LastRun().count("on 0"));
    EXPECT_EQ(0, form.warpCacheOn[0]);
    EXPECT_EQ(0, form.busyKind);
}

// Start-up with a command-line parameter: "/u" anywhere in it uninstalls, but only when installed,
// and then the program ends without scanning.
struct StartCase {
    const char* what;
    const char* parameter;
    bool installed;
    bool uninstalls;
};
// The case by its name in test names and reports: printed raw, its bytes would be addresses that
// change with every build.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.what; }

class WarpCacheStartTest : public WarpCacheFormTest,
                           public ::testing::WithParamInterface<StartCase> {};

TEST_P(WarpCacheStartTest, UninstallParameter) {
    const StartCase& c = GetParam();
    WriteState(c.installed, c.installed);
    TfrmMainForm& form = StartOnOneKorvaneMachine({"first", c.parameter});
    EXPECT_EQ(c.installed, form.warpCacheInstalled);
    const auto run = LastRun();
    if (c.uninstalls) {
        EXPECT_EQ("/u", LastSwitch());
        EXPECT_EQ(0, run.count("installed")) << "the stand-in was uninstalled";
        EXPECT_TRUE(App().Terminated());
        EXPECT_TRUE(form.drives.empty()) << "no scan";
        EXPECT_FALSE(form.diskEnumerator);
        EXPECT_FALSE(form.diskDevice);
    } else {
        EXPECT_NE("/u", LastSwitch());
        EXPECT_EQ(c.installed ? 1u : 0u, run.count("installed"));
        EXPECT_FALSE(App().Terminated());
        EXPECT_EQ(1u, form.drives.size());
        EXPECT_TRUE(form.diskDevice);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, WarpCacheStartTest,
    ::testing::Values(StartCase{"uninstall while installed", "/uninstall", true, true},
                      StartCase{"inside a longer word", "x/ux", true, true},
                      StartCase{"upper case", "/U", true, false},
                      StartCase{"not installed", "/uninstall", false, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace

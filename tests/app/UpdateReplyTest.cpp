// The update check's pure part: the reply, the offer, the file name and the archive names.
#include "app/update/UpdateReply.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateReplyTest, ValueRunsFromTheKeyToTheFirstTerminatorAfterIt) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"Version=1.02<br/>", "Version=", "1.02"},
        {"<br/>Version= 1.02 <br/>x<br/>", "Version=", " 1.02 "},  // untrimmed
        {"Version=1.02", "Version=", ""},                           // no terminator
        {"a<br/>Version=1.02", "Version=", ""},                     // none after the key
        {"DownLoadURL=d<br/>", "DownLoadWinURL=", ""},              // missing key
        {"version=1<br/>Version=2<br/>", "Version=", "2"},           // case counts
        {"Version=1<br/>Version=2<br/>", "Version=", "1"},           // the first one
        {"Version=<br/>", "Version=", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetReplyValue(c.text, c.key, "<br/>"), c.value) << c.text;
}

TEST(UpdateReplyTest, ItemsInAnyOrderAndTheLastOneWithoutTerminator) {
    _PROGRAM_UPDATE_INFO_ info = ParseUpdateReply(
        "ReleaseNotes=fixes<br/>Version=1.02<br/>DownLoadWinURL=http://h/a_win.zip");
    EXPECT_EQ(info.DownLoadWinURL, "http://h/a_win.zip");
    EXPECT_EQ(info.DownLoadURL, "");
    EXPECT_EQ(info.Version, "1.02");
    EXPECT_EQ(info.ReleaseNotes, "fixes");

    // The version counts only with a terminator after it: the file is then "_win.zip".
    info = ParseUpdateReply("DownLoadWinURL=http://h/a.zip<br/>Version=1.02");
    EXPECT_EQ(info.Version, "");
    EXPECT_EQ(PlanDownload(info, UpdateTool::Windows, true).fileName, "_win.zip");
}

TEST(UpdateReplyTest, OfferFollowsTheAddressesAndTheReleaseNote) {
    struct Case {
        const char* name;
        _PROGRAM_UPDATE_INFO_ info;
        int messageRow;
        const char* first;
        const char* second;
        UpdateTool onFirst, onSecond;
    };
    using T = UpdateTool;
    const Case cases[] = {
        {"no address", {"", "", "1", ""}, kNoUpdateRow, "", "", T::None, T::None},
        {"both", {"http://w", "http://d", "1", ""}, 0, "DOS Tool", "Windows Tool", T::Dos, T::Windows},
        {"Windows only", {"http://w", "", "1", ""}, 0, "Windows Tool", "CANCEL", T::Windows, T::None},
        {"Windows only, note WINDOWS", {"http://w", "", "1", "WINDOWS"}, 0, "Windows Tool", "CANCEL", T::Windows, T::None},
        {"DOS only", {"", "http://d", "1", "fixes"}, 0, "DOS Tool", "CANCEL", T::Dos, T::None},
        {"DOS only, note windows", {"", "http://d", "1", "windows"}, kNoUpdateRow, "", "", T::None, T::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateOffer offer = DecideUpdate(c.info);
        EXPECT_EQ(offer.ask, c.messageRow == 0);
        EXPECT_EQ(offer.messageRow, c.messageRow);
        EXPECT_EQ(offer.firstButton, c.first);
        EXPECT_EQ(offer.secondButton, c.second);
        EXPECT_EQ(offer.onFirst, c.onFirst);
        EXPECT_EQ(offer.onSecond, c.onSecond);
        EXPECT_EQ(offer.onClosed, T::None);  // closing the question downloads nothing
    }
}

// Each refusal names its check (row 76's detail line).
TEST(UpdateReplyTest, OnlyASafeVersionAndAnAllowedAddressAreDownloaded) {
    struct Case {
        const char* version;
        const char* address;
        int refusedRow;  // 0: safe
    };
    const std::string longest(64, 'v');
    const std::string tooLong(65, 'v');
    const Case cases[] = {
        {"1.02", "https://update.example/a.zip", 0},
        {"KR-1_02.b", "HTTPS://update.example/a.zip", 0},
        {"", "https://h/a.zip", 0},
        {longest.c_str(), "https://h/a.zip", 0},
        {tooLong.c_str(), "https://h/a.zip", kUnsafeVersionRow},
        {"..", "https://h/a.zip", kUnsafeVersionRow},
        {"1..2", "https://h/a.zip", kUnsafeVersionRow},
        {"..\\..\\evil", "https://h/a.zip", kUnsafeVersionRow},
        {"a/b", "https://h/a.zip", kUnsafeVersionRow},
        {"C:x", "https://h/a.zip", kUnsafeVersionRow},
        {"1 02", "https://h/a.zip", kUnsafeVersionRow},
        {"1.02", "http://update.example/a.zip", kUnsafeAddressRow},  // the address rule below
        {"..", "http://update.example/a.zip", kUnsafeAddressRow},
    };
    for (const Case& c : cases) {
        const _PROGRAM_UPDATE_INFO_ info{c.address, c.address, c.version, ""};
        for (UpdateTool tool : {UpdateTool::Windows, UpdateTool::Dos})
            EXPECT_EQ(PlanDownload(info, tool, true).refusedRow, c.refusedRow) << c.version << " " << c.address;
    }
    const _PROGRAM_UPDATE_INFO_ info{"https://w/x.zip", "https://d/x.zip", "1.02", ""};
    EXPECT_EQ(PlanDownload(info, UpdateTool::Dos, true).fileName, "1.02_dos.zip");
    EXPECT_EQ(PlanDownload(info, UpdateTool::Dos, true).address, "https://d/x.zip");
    EXPECT_EQ(PlanDownload(info, UpdateTool::Windows, true).fileName, "1.02_win.zip");
    EXPECT_EQ(PlanDownload(info, UpdateTool::Windows, true).address, "https://w/x.zip");
}

// The one rule for the server and every download: https to any host, http only to the loopback
// literals and only where tests and the simulated build allow it (the production program never);
// an address that could be read as another host, names no port, or holds what a URL can't, is
// refused.
TEST(UpdateReplyTest, AddressRule) {
    struct Case {
        const char* address;
        bool http;     // IsHttpAddress
        bool allowed;  // IsAllowedUpdateAddress with loopback http; without it only https passes
    };
    const Case cases[] = {
        {"https://update.example/a.zip", true, true},
        {"HTTPS://update.example", true, true},
        {"https://10.0.0.1:8443/a.zip?v=1&x=%20", true, true},
        {"https://[2001:db8::1]/a.zip", true, true},
        {"http://127.0.0.1/a.zip", true, true},
        {"http://127.0.0.1:8080", true, true},
        {"http://[::1]:8080/a.zip", true, true},
        {"http://127.0.0.1:1/a.zip", true, true},
        {"https://h:65535/a.zip", true, true},
        {"http://127.0.0.1:99999/", true, false},
        {"http://127.0.0.1:65536/", true, false},
        {"http://127.0.0.1:0/", true, false},
        {"https://h:000000/a.zip", true, false},
        {"http://update.example/a.zip", true, false},
        {"http://localhost/a.zip", true, false},
        {"http://127.0.0.2/a.zip", true, false},
        {"http://127.0.0.1.example/a.zip", true, false},
        {"http://[::2]/a.zip", true, false},
        {"http://127.0.0.1@update.example/a.zip", true, false},  // a user part: the host is the other
        {"https://user@update.example/a.zip", true, false},
        {"http://127.0.0.1:80@update.example/", true, false},
        {"http://127.0.0.1:/a.zip", true, false},
        {"http://127.0.0.1:8o/a.zip", true, false},
        {"http://127.0.0.1#@update.example/", true, false},
        {"http://127.0.0.1?@update.example/", true, false},
        {"https://[::1/a.zip", true, false},
        {"https://%75pdate.example/a.zip", true, false},
        {"https://", false, false},
        {"https:///a.zip", false, false},
        {"ftp://h/a.zip", false, false},
        {"file:///C:/x.zip", false, false},
        {"\\\\server\\share\\a.zip", false, false},
        {"https://h/a b.zip", false, false},
        {"https://h/a.zip\r\nX: 1", false, false},
        {"https://h/a.zip\t", false, false},
        {"https://h\\a.zip", false, false},
        {"https://h/\"a\".zip", false, false},
        {"https://h/<a>.zip", false, false},
        {"https://h/\xc3\xa4.zip", false, false},
        {" https://h/a.zip", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsHttpAddress(c.address), c.http) << c.address;
        EXPECT_EQ(IsAllowedUpdateAddress(c.address, true), c.allowed) << c.address;
        const bool https = std::string_view(c.address).substr(0, 8) == "https://" ||
                           std::string_view(c.address).substr(0, 8) == "HTTPS://";
        EXPECT_EQ(IsAllowedUpdateAddress(c.address, false), c.allowed && https) << c.address;
    }
    using namespace std::string_view_literals;
    EXPECT_FALSE(IsHttpAddress("https://h/a\0.zip"sv));
}

TEST(UpdateReplyTest, QueryCarriesTheFirmwareNamePercentEncoded) {
    EXPECT_EQ(UpdateQueryPath(""), "/file_compare.asp?FWNAME=");
    EXPECT_EQ(UpdateQueryPath("KR1.0-a_"), "/file_compare.asp?FWNAME=KR1.0-a_");
    EXPECT_EQ(UpdateQueryPath("A B&C=#\xff"), "/file_compare.asp?FWNAME=A%20B%26C%3D%23%FF");
}

TEST(UpdateReplyTest, DownloadFolderAndToolName) {
    EXPECT_EQ(DownloadFolder("C:\\"), "C:\\download");
    EXPECT_EQ(DownloadFolder("C:\\Program Files\\Quillbox"), "C:\\Program Files\\Quillbox\\download");
    EXPECT_EQ(ToolNameForArchive("1.02_win.zip"), "1.02_win.exe");
    EXPECT_EQ(ToolNameForArchive("tool.rar"), "tool.exe");
    EXPECT_EQ(ToolNameForArchive("a.zip.zip"), "a.exe");
    EXPECT_EQ(ToolNameForArchive("tool.7z"), "");
}

TEST(UpdateReplyTest, EntryNamesThatCouldLeaveTheFolderAreRefused) {
    struct Case {
        const char* name;
        const char* path;  // empty: refused
    };
    const Case cases[] = {
        {"tool.exe", "tool.exe"},
        {"sub/tool.exe", "sub\\tool.exe"},
        {"sub/", "sub\\"},
        {"./a", ".\\a"},
        {"a..b", "a..b"},
        {"../x", ""},
        {"..\\x", ""},
        {"a/../../x", ""},
        {"a/..", ""},
        {"C:\\x", ""},
        {"C:x", ""},
        {"/x", ""},
        {"\\x", ""},
        {"\\\\server\\share\\x", ""},
        {"a/.../x", ""},
        {"a/.. /x", ""},
        {"file.txt:stream", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeEntryPath(c.name), c.path) << c.name;
}

// Found by fuzzing: a name holding a NUL was taken whole, though Windows reads it only up to the
// NUL, so "..\0x" passed the check as one part and would be opened as "..".
TEST(UpdateReplyTest, EntryNameHoldingANulIsRefused) {
    using namespace std::string_view_literals;
    for (const std::string_view name : {"..\0x"sv, "a/..\0/x"sv, "tool.exe\0"sv})
        EXPECT_EQ(SafeEntryPath(name), "") << name.size();
}

}  // namespace

// Whatever Windows would run, or what changes what the tool loads, may not lie beside it: one
// row for each refused ending, then the ways a name can hide one, then data files that stay.
TEST(UpdateReplyTest, FilesThatRunOrChangeLoadingAreRefused) {
    for (const char* ending : {".appref-ms", ".application", ".bat", ".cmd", ".com", ".cpl", ".hta", ".job", ".js",
                               ".jse", ".lnk", ".msc", ".msh", ".msi", ".msp", ".pif", ".ps1", ".ps1xml", ".psm1",
                               ".reg", ".scr", ".settingcontent-ms", ".url", ".vbe", ".vbs", ".ws", ".wsf",
                               ".config", ".manifest", ".local"}) {
        EXPECT_TRUE(IsRefusedUpdateFileName(std::string("setup") + ending)) << ending;
    }
    struct Case {
        const char* path;
        bool refused;
    };
    const Case cases[] = {
        {"1.02_win.exe.manifest", true},
        {"1.02_win.exe.config", true},
        {"1.02_win.exe.local\\", true},          // a folder that redirects the tool's libraries
        {"1.02_win.exe.local\\helper.dll", true},
        {"sub\\RUN.CMD", true},
        {"run.cmd.", true},                       // Windows drops the dot and the blank
        {"run.cmd . ", true},
        {"1.02_win.exe", false},
        {"helper.dll", false},
        {"firmware.bin", false},
        {"readme.txt", false},
        {"notes.cmd.txt", false},
        {"sub.bat\\..x", true},
        {"js\\data.bin", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsRefusedUpdateFileName(c.path), c.refused) << c.path;
}

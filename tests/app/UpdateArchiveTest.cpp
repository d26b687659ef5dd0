// The update's archive and what is run from it: the unpacking, its bounds, the signatures of
// what it holds, with the test tool signed at build time (tests/tools/update), and the pinned keys.
#include "UpdateFixture.h"
#include "app/PeImage.h"

#include <cstring>
#include <string>
#include <vector>

namespace updatetest {

TEST_F(UpdateTest, ASignedToolIsUnpackedAndRunInItsOwnFolder) {
    RunUpdate(WindowsOffer(), {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    ASSERT_TRUE(ToolRan(10000));
    EXPECT_EQ(ReadText(marker_), pending_.folder);
    EXPECT_EQ(pending_.folder.rfind(DownloadFolder() + "\\qbup-", 0), 0u);
    EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 Windows Tool / CANCEL"});
    EXPECT_TRUE(g_opened.empty());
}

// The signer's own certificate must bear the pinned name and key; a CA above it that bears them
// makes another publisher's leaf no more the maker's. (Revocation, checked for the whole chain,
// isn't seen here: wine 8 answers success for certificates without a CRL address.)
TEST_F(UpdateTest, AToolWithoutAValidSignatureIsNotRun) {
    std::string altered = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    altered[0x400] ^= 0x55;  // code, covered by the signed digest
    const struct {
        const char* name;
        std::string tool;
        int refusedRow;
    } tools[] = {
        {"unsigned", ReadText(WinePath(QB_UPDATE_TOOL_UNSIGNED)), kNoValidSignatureRow},
        {"signed, then altered", altered, kNoValidSignatureRow},
        // Valid signatures, but not the maker's: wine's check accepts every test certificate.
        {"signed by another publisher", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER)), kNotMakersSignatureRow},
        {"signed with the maker's name but another key", ReadText(WinePath(QB_UPDATE_TOOL_SAME_NAME)),
         kNotMakersSignatureRow},
        {"another publisher's under a CA with the maker's name and key",
         ReadText(WinePath(QB_UPDATE_TOOL_UNDER_PINNED_CA)), kNotMakersSignatureRow},
        {"signed by a publisher whose name begins with the maker's",
         ReadText(WinePath(QB_UPDATE_TOOL_IMPOSTOR_SIGNER)), kNotMakersSignatureRow},
    };
    for (const auto& [name, tool, refusedRow] : tools) {
        SCOPED_TRACE(name);
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, ToolArchive(tool)});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(refusedRow)}));
        EXPECT_FALSE(ToolRan());
        EXPECT_TRUE(g_opened.empty());
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
    }
}

// The check itself, both of its halves: the key must be one of the pinned ones, byte for byte (a
// key that differs from the pinned one only in its last byte is another key), and without a
// pinned key no signer is the maker, not even one that bears the maker's name.
TEST(SignatureCheckTest, OnlyAPinnedKeyOfTheMakersNameIsTrusted) {
    std::string nearMiss = QB_TEST_UPDATE_SIGNER_KEY;
    nearMiss.back() = nearMiss.back() == '0' ? '1' : '0';
    const struct {
        const char* name;
        const char* tool;
        std::vector<std::string> keys;
        update::Signature verdict;
        int refusedRow;
    } cases[] = {
        {"the maker's, its key pinned", QB_UPDATE_TOOL_SIGNED, {QB_TEST_UPDATE_SIGNER_KEY}, update::Signature::Trusted,
         0},
        {"the maker's, a key that differs in its last byte pinned", QB_UPDATE_TOOL_SIGNED, {nearMiss},
         update::Signature::Refused, kNotMakersSignatureRow},
        {"the maker's, no key pinned", QB_UPDATE_TOOL_SIGNED, {}, update::Signature::Refused, kNoSignerKeyRow},
        {"the maker's name with another key, no key pinned", QB_UPDATE_TOOL_SAME_NAME, {}, update::Signature::Refused,
         kNoSignerKeyRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WinePath(c.tool);
        HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const update::SignatureCheck check = update::CheckSignature(path, held, QB_TEST_UPDATE_SIGNER, c.keys);
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.refusal.row, c.refusedRow);
        ::CloseHandle(held);
    }
}

// The tool loads its libraries from its own folder: each program of the archive, whatever its
// name, must carry the maker's signature, or nothing of the archive stays.
TEST_F(UpdateTest, EveryProgramInTheArchiveMustBeSignedByThePinnedSigner) {
    const std::string tool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    const std::string notes = Incompressible(520 * 1024);
    const std::string unsignedLibrary = ReadText(WinePath(QB_UPDATE_LIBRARY_UNSIGNED));
    struct Case {
        const char* name;
        std::vector<ZipEntry> extra;
        int refusedRow;  // 0: the tool runs
    };
    const Case cases[] = {
        {"an unsigned library", {{"helper.dll", unsignedLibrary}}, kNoValidSignatureRow},
        {"an unsigned program named readme.txt", {{"readme.txt", unsignedLibrary}}, kNoValidSignatureRow},
        {"an unsigned library in a folder of its own", {{"bin/", ""}, {"bin/helper.dll", unsignedLibrary}},
         kNoValidSignatureRow},
        {"a library signed by another publisher", {{"helper.dll", ReadText(WinePath(QB_UPDATE_TOOL_OTHER_SIGNER))}},
         kNotMakersSignatureRow},
        {"a program that isn't PE (DOS, NE)", {{"readme.txt", "MZ, but no PE header"}}, kNotWindowsProgramRow},
        {"a script", {{"run.cmd", "@echo off"}}, kArchiveNameRow},
        {"a manifest for the tool", {{"1.02_win.exe.manifest", "<assembly/>"}}, kArchiveNameRow},
        {"a signed library and data files", {{"helper.dll", ReadText(WinePath(QB_UPDATE_LIBRARY_SIGNED))},
                                             {"firmware.bin", "firmware image"}, {"readme.txt", "text"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        ::DeleteFileA(marker_.c_str());
        std::vector<ZipEntry> entries = {{"1.02_win.exe", tool}, {"notes.bin", notes}};
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", entries)});
        if (c.refusedRow == 0) {
            EXPECT_TRUE(ToolRan(10000));
            EXPECT_EQ(boxes_, std::vector<std::string>{"question 43 Windows Tool / CANCEL"});
            ASSERT_TRUE(started_ && started_->WaitEnded(10000));
            continue;
        }
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(c.refusedRow)}));
        EXPECT_FALSE(ToolRan());
        EXPECT_EQ(started_, nullptr);
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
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
        HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) ::CloseHandle(writer);
        EXPECT_FALSE(::MoveFileA(path.c_str(), (path + ".old").c_str()));
        EXPECT_FALSE(::DeleteFileA(path.c_str()));
    }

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

TEST_F(UpdateTest, AnArchivePastItsBoundsIsRefusedAndLeavesNothing) {
    const ZipEntry tool{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))};
    const ZipEntry notes{"notes.bin", Incompressible(520 * 1024)};
    std::vector<ZipEntry> tooMany = {tool, notes};
    for (size_t i = tooMany.size(); i <= update::kMaxArchiveEntries; ++i)
        tooMany.push_back({"many/" + std::to_string(i), "x"});
    const uint64_t half = update::kMaxUnpackedBytes / 2 + 1;
    const std::pair<const char*, std::vector<ZipEntry>> cases[] = {
        {"entries that add up past 1 GiB", {tool, notes, {"a.bin", "", false, 0, half}, {"b.bin", "", false, 0, half}}},
        {"one entry more than allowed", tooMany},
    };
    for (const auto& [name, entries] : cases) {
        SCOPED_TRACE(name);
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", entries)});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kArchiveTooLargeRow)}));
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_FALSE(ToolRan());
    }
}

TEST_F(UpdateTest, AnArchiveWithANameOutsideTheFolderWritesNothing) {
    const std::string tool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    for (const char* bad : {"../x", "..\\x", "C:\\x", "/x", "sub/../../x"}) {
        SCOPED_TRACE(bad);
        boxes_.clear();
        // The good entries come first: nothing of them may be written either.
        const std::string archive = MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", tool},
                                                                     {"notes.bin", Incompressible(520 * 1024)},
                                                                     {bad, "escaped"}});
        RunUpdate(WindowsOffer(), {200, archive});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kArchiveNameRow)}));
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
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
    for (const ZipEntry& damaged : {ZipEntry{"notes.bin", notes, true}, ZipEntry{"notes.bin", notes, false, 4096}}) {
        SCOPED_TRACE(damaged.badChecksum ? "checksum" : "short");
        boxes_.clear();
        const std::string archive =
            MakeZip(scratch_ / "made.zip", {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))}, damaged});
        RunUpdate(WindowsOffer(), {200, archive});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL", Refused(kArchiveDamagedRow)}));
        EXPECT_EQ(UpdateFolderNames(), std::vector<std::string>{"1.02_win.zip"});
        EXPECT_FALSE(ToolRan());
    }
}

TEST_F(UpdateTest, AnArchiveWithoutTheToolIsOpened) {
    RunUpdate(WindowsOffer(), {200, MakeZip(scratch_ / "made.zip", {{"other.exe", Incompressible(520 * 1024)}})});
    EXPECT_EQ(g_opened, std::vector<std::string>{pending_.file});
    EXPECT_FALSE(ToolRan());
}

// Without a pinned key nothing downloaded could be trusted: the update is refused at the user's
// yes, before any folder or request. The program's own endpoints take no plain http.
TEST_F(UpdateTest, WithoutAPinnedKeyEveryUpdateIsRefusedBeforeDownloading) {
    EXPECT_FALSE(SystemEndpoints().loopbackHttp);
    Endpoints keyless = TestEndpoints(server_.Address());
    keyless.updateSignerKeys.clear();
    EndpointOverride target(keyless);
    for (const std::string& offer : {WindowsOffer(), DosOffer()}) {
        boxes_.clear();
        ServeReply(offer);
        update::PendingDownload pending;
        EXPECT_FALSE(update::CheckUpdate(context_, "KR21A0B1", dialogs_, pending));
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_EQ(boxes_[1], Refused(kNoSignerKeyRow));
    }
    EXPECT_EQ(::GetFileAttributesA(DownloadFolder().c_str()), INVALID_FILE_ATTRIBUTES);
    for (const testsupport::HttpRequest& request : server_.Requests()) EXPECT_NE(request.target, "/tool.zip");
}

// The unpacking and its checks run on a worker: the window keeps answering through thousands of
// entries.
TEST_F(UpdateTest, TheWindowAnswersWhileALargeArchiveIsUnpacked) {
    std::vector<ZipEntry> entries = {{"1.02_win.exe", ReadText(WinePath(QB_UPDATE_TOOL_SIGNED))},
                                     {"notes.bin", Incompressible(520 * 1024)}};
    while (entries.size() < update::kMaxArchiveEntries) entries.push_back({"data/" + std::to_string(entries.size()), "x"});
    const std::string archive = MakeZip(scratch_ / "made.zip", entries);
    HWND window = DoneWindow();
    ASSERT_NE(window, nullptr);
    AnswerProbe probe(window);
    probe.counting = false;
    bool unpacked = false;
    dialogs_.unpacking = [&](bool running) {
        probe.counting = running;
        unpacked = unpacked || running;
    };
    RunUpdate(WindowsOffer(), {200, archive});
    probe.counting = false;
    ASSERT_TRUE(unpacked);
    EXPECT_TRUE(ToolRan(10000));
    EXPECT_GT(probe.answered, 0);
    EXPECT_EQ(probe.unanswered, 0);
    ::DestroyWindow(window);
}

// The tool, like every program started elevated, finds no library on a user's PATH: its PATH
// holds only the system's folders.
TEST_F(UpdateTest, TheToolRunsWithThePathOfTheSystemFolders) {
    const std::string record = scratch_ / "path.txt";
    ::SetEnvironmentVariableA("QB_UPDATE_PATH_RECORD", record.c_str());
    std::string path(32768, '\0');
    path.resize(::GetEnvironmentVariableA("PATH", path.data(), DWORD(path.size())));
    ::SetEnvironmentVariableA("PATH", (scratch_.Path() + ";" + path).c_str());
    RunUpdate(WindowsOffer(), {200, ToolArchive(ReadText(WinePath(QB_UPDATE_TOOL_SIGNED)))});
    ::SetEnvironmentVariableA("PATH", path.c_str());
    ::SetEnvironmentVariableA("QB_UPDATE_PATH_RECORD", nullptr);
    ASSERT_TRUE(ToolRan(10000));
    char system[MAX_PATH], windows[MAX_PATH];
    const std::string systemFolder(system, ::GetSystemDirectoryA(system, MAX_PATH));
    const std::string windowsFolder(windows, ::GetSystemWindowsDirectoryA(windows, MAX_PATH));
    EXPECT_EQ(ReadText(record), systemFolder + ";" + windowsFolder + ";" + systemFolder + "\\Wbem");
}

// The signed digest leaves the certificate table out: a table longer than its one signature
// (rounded up to 8 bytes) could carry anything beside it, and is refused with a line that says so.
TEST_F(UpdateTest, ACertificateTableLongerThanItsSignatureIsRefused) {
    const std::string signedTool = ReadText(WinePath(QB_UPDATE_TOOL_SIGNED));
    uint32_t offset = 0, length = 0;
    ASSERT_TRUE(FindCertificateTable(reinterpret_cast<const uint8_t*>(signedTool.data()), signedTool.size(), offset,
                                     length));
    ASSERT_EQ(uint64_t{offset} + length, signedTool.size()) << "the table ends the file";
    // Where the directory's size lies: found again by its value after the offset.
    const size_t directory = signedTool.find(std::string(reinterpret_cast<const char*>(&offset), 4) +
                                             std::string(reinterpret_cast<const char*>(&length), 4));
    ASSERT_NE(directory, std::string::npos);
    const auto grown = [&](bool entryToo) {
        std::string tool = signedTool + std::string(4096, '\0');
        const uint32_t longer = length + 4096;
        tool.replace(directory + 4, 4, reinterpret_cast<const char*>(&longer), 4);
        if (entryToo) {
            uint32_t entry = 0;
            std::memcpy(&entry, tool.data() + offset, 4);
            entry += 4096;
            tool.replace(offset, 4, reinterpret_cast<const char*>(&entry), 4);
        }
        return tool;
    };
    for (bool entryToo : {false, true}) {
        SCOPED_TRACE(entryToo ? "the entry grown with the table" : "the table grown past its entry");
        boxes_.clear();
        RunUpdate(WindowsOffer(), {200, ToolArchive(grown(entryToo))});
        EXPECT_EQ(boxes_, (std::vector<std::string>{"question 43 Windows Tool / CANCEL",
                                                    Refused(kLooseCertificateTableRow)}));
        EXPECT_FALSE(ToolRan());
    }
}

// The keys the build was configured with: hex of any case, ";" or "," between them; one item that
// isn't a SHA-256 leaves no key at all (and so no update), never a list without it.
TEST(UpdateSignerKeysTest, OnlyWholeSha256DigestsArePinned) {
    const std::string a(64, 'a'), upper(64, 'B'), lower(64, 'b');
    struct Case {
        std::string list;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"", {}},
        {a, {a}},
        {a + ";" + upper, {a, lower}},
        {a + "," + upper, {a, lower}},
        {a + ";abc", {}},
        {std::string(63, 'a') + "g", {}},
        {a + "0", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSignerKeys(c.list), c.keys) << c.list;
}

}  // namespace updatetest

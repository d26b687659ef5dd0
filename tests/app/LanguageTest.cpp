/*
 * Checks the program's localized texts. SelectLanguage turns a Windows language identifier into
 * the base of a block of rows. LoadTextRow reads one row of a block, and WrapText adds line breaks
 * to a long message. The English block is compared word for word with kEnglishRows. Every block in
 * kLanguageBases is checked for the same things the display code builds on: exactly kTextRows
 * rows, ending addresses, place-holders, trailing blanks, and no ASCII quotes. Each translated
 * block must also differ from English in a fixed list of rows.
 */
#include "app/Language.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The English rows as the program must show them, trailing blanks and slips included.
const wchar_t* const kEnglishRows[kTextRows] = {
    L"DRIVE STATUS",
    L"SECURE FORMAT",
    L"FIRMWARE UPDATE",
    L"Quillbox INFO",
    L"Korvane Rapid Reach Technology",
    L"CAPACITY",
    L"SATA SPEED",
    L"USED SPACE",
    L"FREE SPACE",
    L"SSD HEALTH",
    L"DRIVE TEMPERATURE",
    L"Attention! The remaining life of your SSD is limited. Please back up your data immediately and replace it with a new SSD. For the latest information about the Korvane SSD series, please refer to: https://www.korvane.example/",
    L"Security frozen lock might be detected on the drive, so please replug your drive to start Secure Format!",
    L"Continue",
    L"Are you sure you want to do this? Formatting will delete all data on the selected drive. ",
    L"Secure Format Completed !",
    L"Secure Format Failed !",
    L"To ensure your SSD in high performance, please update your Firmware.",
    L"Go",
    L"(1) CAPACITY : Total storage capacity of this SSD. There are 2 types of systems to calculate the total SSD capacity: binary (a KB is equal to 1024 bytes) and decimal (a KB is equal to 1000 bytes). Since Quillbox uses the binary system, the actual capacity is less than the label shown on the package.",
    L"(2) FREE : Remaining storage capacity available on your SSD.",
    L"(3) USED : SSD Space Used.",
    L"(4) SSD HEALTH STATUS : Shows the current health of the SSD. Green zone indicates normal status, yellow zone indicates fair status, red zone indicates users should backup data and purchase a replacement SSD.",
    L"(5) SATA SPEED : The transfer rate of the SATA connection linking the SSD to your PC.",
    L"(6) DRIVE TEMPERATURE : Korvane SSD can keep the best performance under room temp. If the system is over heated, the thermometer will turn to red. Please kindly be advised that drive speed will be adjusted (slow down) in order to keep the drive operatoin stability.",
    L"(7) TRIM : ON indicates that the operating system and SSD supports the TRIM command, and that it has been enabled.  OFF indicates that either the storage device does not support  TRIM, the operating system does not support TRIM, or that that the TRIM command has been disabled.",
    L"TRIM Indicator/Switch",
    L"In Windows 7 or later, this switch can be used to toggle TRIM support. Turing it  from OFF to ON will enable TRIM  in all storage devices that support TRIM, and ON to OFF will disable it in these devices.",
    L"Use system RAM to help accelerate SSD performance and extend SSD life.",
    L"Accelerate read/write performance by placing data in fast system RAM and use WarpCache to reduce duplicate writes to extend SSD lifetime.",
    L"Please check your network connection and register your Korvane products at: https://www.korvane.example/",
    L"No Korvane SSD detected! Quillbox is designed specifically for Korvane SSDs. Please use this tool for Korvane SSDs only. For details of Korvane SSDs, please refer to the following link: https://www.korvane.example/",
    L"No Hard Disk found !",
    L"Scanning ...",
    L"Question...",
    L"QuillBox is waiting for your instruction.",
    L"Information \u2026",
    L"You got a message from QuillBox.",
    L"Error \u2026",
    L"Quillbox found a error while running.",
    L"No Internet connection is available! Please connect to the Internet and register again.",
    L"Please replug your drive to start Secure Format!",
    L"New version is found! Download it now?",
    L"There is no new update!",
    L"Cannot connect to the server! Please check your network settings. ",
    L"Stay on Corner",
    L"Firmware Update",
    L"Close Quillbox",
    L"Diagnostic scan",
    L"Randomly tests the read and write functionality of a Korvane SSD to ensure data accuracy. Approximate run time is 5 minutes.",
    L"Cancel",
    L"Read Scan",
    L"Write Scan",
    L"waiting",
    L"SMART details",
    L"ID",
    L"Description",
    L"Raw",
    L"Normalized",
    L"Threshold",
    L"Comment",
    L"WarpCache only supports Korvane R3Max/R3n/R3L series SSD. ",
    L"Disable",
    L"Enable",
    L"Minimum System Requirements for WarpCache :\nOS : Windows 7 or later \nCPU : > 1GB Hz\nRAM : > 2G",
    L"WarpCache successfully enabled. Please restart your computer for the changes to take effect. Would you like to restart now?",
    L"WarpCache failed to enable!  ",
    L"WarpCache is now disabled. Please restart your computer for the changes to take effect. Would you like to restart now?",
    L"WarpCache failed to disable!",
    L"Not enough free disk space (1GB required).",
    L"Drive must be partitioned before running this test.",
    L"Quickly measure sequential read/write speed of your device.",
    L"PCIe SSD does not support this function.",
    L"The diagnostic scan component is missing or damaged.",
    L"Quillbox cannot erase the drive that Windows runs from.",
    L"The update failed its safety checks and was not used.",
    L"This drive still has, or may have, the secure format\u2019s user password, which will lock it at the next "
    L"power-on. To unlock the drive or disable the password, use the password below.",
    L"This drive already has a security password. Quillbox erases only drives without one. If an earlier secure format by Quillbox left it, this is that password: ",
    L"The drive is no longer the one you confirmed; nothing was erased.",
    // A typographic apostrophe: an ASCII one would open a passage that wrapping never breaks.
    L"Quillbox could not make sure that this drive doesn\u2019t hold Windows; nothing was erased.",
    L"This drive doesn\u2019t support the ATA security erase; nothing was erased.",
    L"This drive has refused too many passwords since it was powered on. Power it off and on, then try again; "
    L"nothing was erased.",
    L"A secure format is running. Ending Windows now can leave the drive locked.",
    L"This drive is locked now with the secure format\u2019s user password. Unlock it with the password below and "
    L"disable the password (with an ATA security tool) before you use it.",
    L"The drive may still be erasing: it stopped answering during the secure format. Keep it powered on and "
    L"connected for at least {time}. A completed erase removes the password by itself; if the drive is locked "
    L"after that, unlock it with the password below.",
    L"more than 8 hours",
    L"{minutes} minutes",
    L"The password, exactly as sent: \u201C{password}\u201D. The setting {setting} holds it.",
    L"The secure format\u2019s password setting {setting} can\u2019t be sent as it is: it must have 1 to 32 "
    L"characters, each of one byte (code 255 or less), and not only blanks. Nothing was sent to the drive.",
    L"{elapsed} min elapsed, the drive\u2019s estimate: {estimate}",
    L"The erase was interrupted: part of the drive may be erased.",
    L"Nothing was erased.",
    L"The password\u2019s transfer was reported short: only {bytes} of its 512 bytes reached the drive, which may "
    L"hold only the first part of the password, \u201C{part}\u201D, instead of the whole password sent, "
    L"\u201C{password}\u201D. The setting {setting} holds the whole password.",
    L"The drive has refused too many passwords since it was powered on and takes none now: power it off and on "
    L"first, then unlock it with the password below and disable the password.",
    L"Drive: {drive}",
    L"Serial number: {serial}",
    L"The drive reported the erase complete, yet it still shows the secure format\u2019s user password and refused "
    L"to disable it. Either the drive keeps the password, which will lock it at the next power-on, or the drive or "
    L"its adapter shows an old copy of its state. To tell which, power the drive off and on and read its security "
    L"state with an ATA security tool; if it shows a password, unlock it with the password below and disable the "
    L"password.",
    L"The server offered a download address that isn\u2019t allowed: updates are downloaded over https only.",
    L"The server offered a version name that can\u2019t be used as a file name.",
    L"This copy of Quillbox holds no publisher key to check an update\u2019s signature with.",
    L"The path to the download folder beside Quillbox holds a link or junction.",
    L"A protected folder for the update could not be made in the download folder.",
    L"The archive holds a file that may not be unpacked: a name outside its folder, a script, an "
    L"installer, a shortcut or a file that changes what a program loads.",
    L"The archive holds more files or more bytes than an update may, or than the drive has room for.",
    L"The archive is damaged or encrypted, or could not be unpacked.",
    L"A program in the archive is not a Windows program that can carry a signature.",
    L"A program in the archive has no valid signature.",
    L"A program in the archive is signed, but not with Korvane\u2019s publisher certificate and key.",
    L"Whether a certificate of a program\u2019s signature has been revoked could not be checked.",
    L"A program\u2019s certificate table holds more than its signature.",
    L"The update\u2019s tool could not be started.",
    L"The real path of the download folder beside Quillbox could not be read.",
    L"Quillbox sent the drive no command that removes the password.",
};

// Every block the program can select, English first.
constexpr uint16_t kLanguageBases[] = {30000, 31000, 32000, 33000, 34000, 35000, 37000, 38000,
                                       39000, 41000, 42000, 43000, 44000, 46000, 49000};

// Rows 12 and 32 of every block must end with this address. It is compared as a suffix, so a
// translation may reword everything before it but must not move or change it.
constexpr wchar_t kMakerAddress[] = L"https://www.korvane.example/";

// The size check comes first so that text.size() - tail.size() cannot wrap around. For example,
// text "ab" with tail "abc" returns false without calling compare.
bool EndsWith(const std::wstring& text, std::wstring_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Identifiers the table does not know fall back to the English base 30000. This includes 0x0000
// and 0x00FF. Only the listed Chinese identifiers reach 31000 or 32000; 0x1004 and 0x1404 go to
// English.
TEST(SelectLanguage, MapsLanguageIdentifiersToBlocks) {
    const struct {
        uint16_t languageId;
        uint16_t langBase;
    } cases[] = {
        {0x0409, 30000}, {0x0809, 30000},  // English
        {0x0401, 30000}, {0x040B, 30000}, {0x0414, 30000}, {0x041D, 30000}, {0x041E, 30000},
        {0x0000, 30000}, {0x00FF, 30000},
        {0x0404, 31000}, {0x0C04, 31000}, {0x7C04, 31000},  // Chinese, traditional script
        {0x0004, 32000}, {0x0804, 32000}, {0x7804, 32000},  // Chinese, simplified script
        {0x1004, 30000}, {0x1404, 30000},                   // other Chinese identifiers
        {0x0405, 46000}, {0x0406, 34000}, {0x0407, 38000}, {0x0807, 38000}, {0x0C07, 38000},
        {0x040A, 44000}, {0x080A, 44000}, {0x0C0A, 44000}, {0x040C, 37000}, {0x0C0C, 37000},
        {0x0410, 39000}, {0x0411, 33000}, {0x0412, 49000}, {0x0413, 35000}, {0x0813, 35000},
        {0x0415, 41000}, {0x0416, 42000}, {0x0816, 42000}, {0x0419, 43000},
    };
    for (const auto& c : cases) {
        // The identifier is streamed in hex, so a failure names it as it is written in the table
        // above.
        EXPECT_EQ(SelectLanguage(c.languageId), c.langBase) << std::hex << c.languageId;
    }
}

// Rows are numbered from 1, so row r is compared with kEnglishRows[r - 1]. Any change to a word, a
// trailing blank or a typographic character in the English block fails here.
TEST(StringTables, EnglishRowsAreExactlyTheProgramTexts) {
    for (int row = 1; row <= kTextRows; ++row) {
        EXPECT_EQ(LoadTextRow(kEnglishLangBase, row), kEnglishRows[row - 1]) << "row " << row;
    }
}

// An empty string is what LoadTextRow gives for a row that is not there. Row 0 and row kTextRows +
// 1 must be empty while every row between them is filled, which pins each block to exactly rows 1
// to kTextRows.
TEST(StringTables, EachSelectableBlockHoldsExactlyItsRows) {
    for (uint16_t base : kLanguageBases) {
        EXPECT_EQ(LoadTextRow(base, 0), L"") << base;
        for (int row = 1; row <= kTextRows; ++row) {
            EXPECT_FALSE(LoadTextRow(base, row).empty()) << base << " row " << row;
        }
        EXPECT_EQ(LoadTextRow(base, kTextRows + 1), L"") << base;
    }
    // Blocks that no language selects are not carried at all.
    for (uint16_t base : {36000, 40000, 45000, 47000, 48000, 50000}) {
        // For a base that no identifier selects, every row from 0 to kTextRows + 1 must be empty,
        // not only the edges.
        for (int row = 0; row <= kTextRows + 1; ++row) {
            EXPECT_EQ(LoadTextRow(base, row), L"") << base << " row " << row;
        }
    }
    EXPECT_EQ(LoadTextRow(65000, 600), L"");  // past the last possible identifier
}

// Whatever the system's code page, each script reads back as written.
TEST(StringTables, RowsInEveryScriptReadBackAsUtf16) {
    const struct {
        uint16_t langBase;
        int row;
        const wchar_t* text;
    } cases[] = {
        {43000, 14, L"\u041F\u0440\u043E\u0434\u043E\u043B\u0436\u0438\u0442\u044C"},
        {33000, 14, L"\u7D9A\u884C"},
        {49000, 14, L"\uACC4\uC18D"},
        {31000, 1, L"\u78C1\u789F\u6A5F\u72C0\u614B"},
        {32000, 1, L"\u9A71\u52A8\u5668\u72B6\u6001"},
        {38000, 6, L"KAPAZIT\u00C4T"},
        {41000, 39, L"B\u0142\u0105d \u2026"},
        {46000, 33, L"Nebyl nalezen \u017E\u00E1dn\u00FD pevn\u00FD disk!"},
    };
    for (const auto& c : cases) {
        // The wide strings are compared unit by unit. A row that came back through a narrow code
        // page with a lost or replaced character fails here.
        EXPECT_EQ(LoadTextRow(c.langBase, c.row), c.text) << c.langBase << " row " << c.row;
    }
}

// What the code that shows a row relies on, whatever the language.
TEST(StringTables, EveryLanguageKeepsWhatTheCodeBuildsOn) {
    for (uint16_t base : kLanguageBases) {
        // The trace names the block, so a failure inside the nested loops shows which language
        // broke the rule.
        SCOPED_TRACE(base);
        EXPECT_TRUE(EndsWith(LoadTextRow(base, 12), kMakerAddress));
        EXPECT_TRUE(EndsWith(LoadTextRow(base, 32), kMakerAddress));
        // Row 65 is shown as four lines, so every language needs exactly three line feeds in it.
        const std::wstring requirements = LoadTextRow(base, 65);
        EXPECT_EQ(std::count(requirements.begin(), requirements.end(), L'\n'), 3);
        // The owner's password follows row 78 directly.
        EXPECT_TRUE(EndsWith(LoadTextRow(base, 78), L": "));
        // What the erase fills in stays in every language.
        for (const auto& [row, field] : {std::pair{85, L"{time}"}, {87, L"{minutes}"}, {88, L"{password}"},
                                         {88, L"{setting}"}, {89, L"{setting}"}, {90, L"{elapsed}"},
                                         {90, L"{estimate}"}}) {
            // Each field name in braces must survive translation unchanged, because the erase's
            // messages find it by that exact text. Row 88 needs both {password} and {setting}; row
            // 90 needs both {elapsed} and {estimate}.
            EXPECT_NE(LoadTextRow(base, row).find(field), std::wstring::npos) << "row " << row << " " << field;
        }
        // The rows that end in a blank in English keep it: callers append more text to them.
        for (int row : {15, 45, 62, 67}) {
            // If one of these rows lost its trailing blank, the text appended after it would run
            // straight into its last word.
            EXPECT_TRUE(EndsWith(LoadTextRow(base, row), L" ")) << "row " << row;
        }
        // An ASCII quote or apostrophe would open a passage that message wrapping never breaks.
        for (int row = 1; row <= kTextRows; ++row) {
            // The check runs over every row of every block, English included. find_first_of looks
            // for either an ASCII apostrophe or an ASCII double quote.
            EXPECT_EQ(LoadTextRow(base, row).find_first_of(L"'\""), std::wstring::npos) << "row " << row;
        }
        // English is the reference, so it is left out of the comparison with itself.
        if (base != kEnglishLangBase) {
            // A block copied from English instead of translated.
            for (int row : {12,  15,  20,  32,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,
                            88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105,
                            106, 107, 108, 109, 110, 111, 112, 113}) {
                // A translated row equal to its English row fails. This is checked only for the
                // listed rows, so other rows, such as button labels, may legitimately read the
                // same in both.
                EXPECT_NE(LoadTextRow(base, row), kEnglishRows[row - 1]) << "row " << row;
            }
        }
    }
}

// From these cases: a text of 60 characters is never broken. A break goes after the last blank,
// hyphen, period or colon before the limit, and the break character stays at the end of the line.
// A word with no break character stays whole. No break is made inside quotes. For example, 59 'a's
// followed by " bc" breaks after the blank, but 60 'a's followed by " b" does not, because only
// one character would follow.
TEST(WrapText, BreaksLongLinesAtTheLastBreakCharacter) {
    // A single word of 100 characters, which is longer than any line and has no break character
    // inside it.
    const std::wstring hundred(100, L'w');
    const struct {
        const char* name;
        std::wstring text;
        std::wstring wrapped;
    } cases[] = {
        {"row 15 reaches column 61 inside a word: the break goes after the blank before it",
         kEnglishRows[14],
         L"Are you sure you want to do this? Formatting will delete \nall data on the selected drive. "},
        {"a text of 60 characters stays whole",
         std::wstring(L"Short words here. ") + std::wstring(42, L'x'),
         std::wstring(L"Short words here. ") + std::wstring(42, L'x')},
        {"one word of 100 characters stays on its line", hundred, hundred},
        {"after an overlong word the first break character ends the line",
         hundred + L" tail", hundred + L" \ntail"},
        {"a break character ends the line and stays at its end",
         std::wstring(50, L'a') + L"-" + std::wstring(20, L'b'),
         std::wstring(50, L'a') + L"-\n" + std::wstring(20, L'b')},
        {"a period and a colon are break characters too",
         std::wstring(40, L'a') + L"." + std::wstring(10, L'b') + L":" + std::wstring(20, L'c'),
         std::wstring(40, L'a') + L"." + std::wstring(10, L'b') + L":\n" + std::wstring(20, L'c')},
        {"a line feed starts a new line and its count",
         std::wstring(50, L'a') + L"\n" + std::wstring(50, L'b') + L" c",
         std::wstring(50, L'a') + L"\n" + std::wstring(50, L'b') + L" c"},
        {"no break inside a double-quoted passage",
         std::wstring(L"Open ") + L"\"" + std::wstring(30, L'q') + L" " + std::wstring(30, L'q') + L"\" end",
         std::wstring(L"Open \n") + L"\"" + std::wstring(30, L'q') + L" " + std::wstring(30, L'q') + L"\" \nend"},
        {"no break inside a single-quoted passage, then the next break after it",
         std::wstring(L"'") + std::wstring(30, L'q') + L" " + std::wstring(35, L'q') + L"' and more",
         std::wstring(L"'") + std::wstring(30, L'q') + L" " + std::wstring(35, L'q') + L"' \nand more"},
        {"no break when only one character would follow it",
         std::wstring(60, L'a') + L" b", std::wstring(60, L'a') + L" b"},
        {"a break when two characters follow it",
         std::wstring(59, L'a') + L" bc", std::wstring(59, L'a') + L" \nbc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // WrapText inserts "\n" only after an existing character and removes nothing, so each
        // expected text is the input plus line feeds.
        EXPECT_EQ(WrapText(c.text), c.wrapped);
    }
}

}  // namespace

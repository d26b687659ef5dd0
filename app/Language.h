#pragma once
// The program's texts in the user's language. Every language has one block of rows in the string
// tables (generated from resources/lang/); row k of the block at langBase has the id langBase + k.

#include <cstdint>
#include <string>
#include <string_view>

// The English block, and the one every language without a block of its own reads.
constexpr uint16_t kEnglishLangBase = 30000;
// Rows in every block, counted from 1.
constexpr int kTextRows = 113;

// The block for a Windows language identifier (GetUserDefaultLangID): its langBase.
uint16_t SelectLanguage(uint16_t languageId);

// Row `row` of the block at `langBase`, from this program's string tables; empty when there is
// no such string.
std::wstring LoadTextRow(uint16_t langBase, int row);

// Breaks a message into lines of at most 60 characters for a message box: after the last '.',
// '-', ' ' or ':' before the line grows past 60 (or the first one after, for a longer word),
// never inside a passage in single or double quotes, and not when fewer than two characters
// would follow. A line feed in the text starts a new line.
std::wstring WrapText(std::wstring_view text);

// Paths kept in the program's 8-bit form name the same file when they come back: every UTF-16 name,
// letters outside any code page and the unpaired surrogates Windows allows included.
#include "system/PathText.h"

#include <gtest/gtest.h>

namespace {

TEST(PathText, EveryNameRoundTrips) {
    const std::wstring names[] = {
        L"C:\\Program Files\\Quillbox",
        L"C:\\\u0141ukasz\\Quillbox",             // a letter outside the Western code page
        L"D:\\\u30c7\u30fc\u30bf\\qb",             // Japanese
        L"C:\\\U0001F4BE\\disk",                   // outside the basic plane: a surrogate pair
        std::wstring(L"C:\\a") + wchar_t(0xD800) + L"b",  // a lone high surrogate
        std::wstring(L"C:\\") + wchar_t(0xDC01),   // a lone low surrogate at the end
        std::wstring(L"x") + wchar_t(0xDC00) + wchar_t(0xD800),  // the pair the wrong way round
    };
    for (const std::wstring& name : names) EXPECT_EQ(WidePath(Utf8Path(name)), name);
}

TEST(PathText, KeepsUtf8AsItIs) {
    EXPECT_EQ(Utf8Path(L"C:\\\u0141ukasz"), "C:\\\xC5\x81ukasz");
    EXPECT_EQ(WidePath("C:\\\xC5\x81ukasz"), L"C:\\\u0141ukasz");
    EXPECT_EQ(WidePath(""), L"");
}

TEST(PathText, BytesNotOfThatFormNameNoFile) {
    struct Case { const char* bytes; std::wstring wide; };
    const Case cases[] = {
        {"a\xC3", L"a\uFFFD"},                     // cut short
        {"\xC0\xAF", L"\uFFFD\uFFFD"},             // an overlong '/'
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},   // an overlong '/' in three bytes
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF", L"\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(WidePath(c.bytes), c.wide) << c.bytes;
}

}  // namespace

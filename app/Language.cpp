#include "app/Language.h"

#include <windows.h>

namespace {

constexpr uint16_t BlockBase(int block) { return static_cast<uint16_t>(kEnglishLangBase + 1000 * block); }

// Primary language (the identifier's low byte) -> its block, for every language but Chinese.
struct LanguageBlock {
    uint8_t primary;
    int block;
};
constexpr LanguageBlock kLanguageBlocks[] = {
    {0x05, 16},  // Czech
    {0x06, 4},   // Danish
    {0x07, 8},   // German
    {0x0A, 14},  // Spanish
    {0x0C, 7},   // French
    {0x10, 9},   // Italian
    {0x11, 3},   // Japanese
    {0x12, 19},  // Korean
    {0x13, 5},   // Dutch
    {0x15, 11},  // Polish
    {0x16, 12},  // Portuguese
    {0x19, 13},  // Russian
};

}  // namespace

uint16_t SelectLanguage(uint16_t languageId) {
    const uint8_t primary = languageId & 0xFF;
    if (primary == 0x04) {
        // Chinese: the script follows the region, so the whole identifier decides.
        switch (languageId) {
        case 0x0404: case 0x0C04: case 0x7C04: return BlockBase(1);  // Traditional
        case 0x0004: case 0x0804: case 0x7804: return BlockBase(2);  // Simplified
        default: return kEnglishLangBase;
        }
    }
    for (const LanguageBlock& entry : kLanguageBlocks) {
        if (entry.primary == primary) return BlockBase(entry.block);
    }
    return kEnglishLangBase;
}

std::wstring LoadTextRow(uint16_t langBase, int row) {
    const int id = langBase + row;
    if (row < 0 || id > 0xFFFF) return {};
    // With no buffer, LoadStringW hands out the resource's own text and its length.
    const wchar_t* text = nullptr;
    const int length = ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(id),
                                     reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

std::wstring WrapText(std::wstring_view text) {
    constexpr size_t kMaxColumn = 60;
    constexpr std::wstring_view kBreakCharacters = L".- :";
    constexpr size_t kNone = std::wstring_view::npos;

    std::wstring wrapped;
    size_t lineStart = 0;     // the current line's first character
    size_t lastBreak = kNone;  // its last break character outside quotes
    wchar_t quote = 0;         // the quote that opened the passage we are in
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\n') {
            wrapped.append(text.substr(lineStart, i + 1 - lineStart));
            lineStart = i + 1;
            lastBreak = kNone;
            continue;
        }
        const bool overlong = i - lineStart + 1 > kMaxColumn;
        const bool twoFollow = lastBreak != kNone && text.size() - (lastBreak + 1) >= 2;
        if (overlong && quote == 0 && twoFollow) {
            wrapped.append(text.substr(lineStart, lastBreak + 1 - lineStart));
            wrapped += L'\n';
            lineStart = lastBreak + 1;
            lastBreak = kNone;
        }
        if (c == L'\'' || c == L'"') {
            if (quote == 0) {
                quote = c;
            } else if (quote == c) {
                quote = 0;
            }
        } else if (quote == 0 && kBreakCharacters.find(c) != kNone) {
            lastBreak = i;
        }
    }
    wrapped.append(text.substr(lineStart));
    return wrapped;
}

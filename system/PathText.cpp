/*
 * Converts paths between the system's UTF-16 and the program's UTF-8 form. Utf8Path joins each
 * valid surrogate pair into one code point and writes every other unit, a lone surrogate included,
 * as its own sequence. WidePath reads those sequences back, splits code points above U+FFFF into
 * pairs again, and turns each byte it can't read into U+FFFD.
 */
#include "system/PathText.h"

#include <cstdint>

namespace {

// Writes one code point in 1 to 4 bytes, chosen by its range: U+0141 gives 0xC5 0x81, and a lone
// 0xD800 takes the three-byte branch as 0xED 0xA0 0x80.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string Utf8Path(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        // Going through uint16_t keeps each unit within 0..0xFFFF whatever the signedness of
        // wchar_t.
        const uint32_t unit = uint16_t(wide[i]);
        if (IsHighSurrogate(unit) && i + 1 < wide.size() && IsLowSurrogate(uint16_t(wide[i + 1]))) {
            const uint32_t low = uint16_t(wide[++i]);
            // For example, 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            AppendUtf8(out, unit);  // a lone surrogate too: three bytes of its own
        }
    }
    return out;
}

std::wstring WidePath(std::string_view path) {
    constexpr wchar_t kReplacement = 0xFFFD;
    std::wstring out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        const uint8_t lead = uint8_t(path[i]);
        size_t length = 0;
        uint32_t code = 0;
        // The lead byte fixes the length and the first bits. 0xC0 and 0xC1 are left out, so no
        // two-byte form is overlong; a lead of 0x80 to 0xBF, or 0xF5 and up, leaves length 0.
        if (lead < 0x80) { length = 1; code = lead; }
        else if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; }
        bool valid = length != 0 && i + length <= path.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = uint8_t(path[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms and values past U+10FFFF are refused; a surrogate alone is a name's own.
        if (valid && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))))
            valid = false;
        if (!valid) {
            out += kReplacement;
            // Only the lead byte is skipped, so the next byte starts afresh: a sequence cut off at
            // the end gives one U+FFFD for its lead and one for each byte after it.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out += wchar_t(0xD800 + ((code - 0x10000) >> 10));
            out += wchar_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            out += wchar_t(code);
        }
        i += length;
    }
    return out;
}

/*
 * Classifies a firmware-revision text into a code and a layout by fixed character positions. Texts
 * opening with one of three two-character heads take layout 3. Others of five or more characters
 * whose first is not W or Z take layout 2 by a two-character key. The rest take layout 1 by tables
 * indexed on the third character. A text that matches nothing keeps code kNotMakerFirmware, and
 * any layout already set stays in the result.
 */
#include "discovery/FirmwareClassifier.h"

#include <string>

namespace {

// Pairs a two-character layout-2 key with the code it yields.
struct KeyCode {
    const char* key;
    int32_t code;
};

// Layout 2: characters 4 and 5 of the text.
constexpr KeyCode kLayout2Keys[] = {
    {"RD", 241}, {"DQ", 241}, {"BG", 69}, {"01", 1},  {"02", 13}, {"03", 13}, {"04", 13}, {"05", 13},
    {"06", 13},  {"07", 13},  {"08", 13}, {"11", 5},  {"12", 4},  {"14", 30}, {"15", 11}, {"16", 16},
    {"17", 31},  {"18", 2},   {"19", 25}, {"20", 24}, {"21", 22}, {"22", 12}, {"23", 10}, {"24", 32},
    {"25", 19},  {"26", 20},  {"27", 21}, {"28", 7},  {"29", 8},  {"30", 33}, {"31", 34}, {"32", 35},
    {"33", 27},  {"34", 23},  {"35", 52}, {"36", 52}, {"37", 37}, {"38", 40}, {"39", 41}, {"40", 42},
    {"41", 5},   {"42", 44},  {"43", 38}, {"44", 45}, {"45", 46}, {"46", 26}, {"47", 47}, {"48", 48},
    {"49", 56},  {"50", 16},  {"52", 12}, {"53", 71}, {"54", 51}, {"55", 57}, {"60", 58}, {"61", 60},
    {"62", 61},  {"63", 62},  {"64", 63}, {"65", 64}, {"66", 64}, {"67", 64}, {"68", 2},  {"69", 65},
    {"70", 7},   {"71", 66},  {"72", 67}, {"73", 68}, {"74", 70}, {"75", 72}, {"77", 73}, {"CV", 39},
    {"LG", 25},  {"SP", 53},  {"SS", 54}, {"SV", 241},
};

// Layout 1: the code by the third character, for the two first-character families. Index
// 0-9 the digits, 10-35 the letters A-Z.
constexpr int32_t kFamily1[36] = {
    30, 17, 19, 20, 21, 47, 34, 28, 29, 22,                                   // 0-9
    1, 2, 4, 5, 31, 7, 8, 23, 254, 24, 25, 10, 11, 12, 254, 13, 38, 26, 16,  // A-S
    241, 245, 242, 27, 50, 55, 49,                                            // T-Z
};
// Indexed like kFamily1, but read for texts led by M or P.
constexpr int32_t kFamilyMP[36] = {
    254, 254, 18, 254, 254, 47, 254, 254, 254, 254,                       // 0-9
    1, 2, 3, 5, 6, 254, 8, 9, 254, 244, 254, 10, 11, 12, 254, 13, 254, 14, 15,  // A-S
    241, 245, 242, 254, 243, 254, 49,                                     // T-Z
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool OneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// 0-35 for a digit or upper-case letter, -1 otherwise.
int TableIndex(char c) {
    if (IsDigit(c)) return c - '0';
    if (IsUpper(c)) return 10 + (c - 'A');
    return -1;
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

FirmwareClass ClassifyFirmwareText(std::string_view text) {
    FirmwareClass result;
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    // Trimming only decides whether anything but blanks is present; the positions read below count
    // from the untrimmed text.
    if (begin == end || text.size() < 3) return result;

    const char first = text[0], second = text[1], third = text[2];

    // Layout 3: a two-character family and A or B.
    const std::string_view head = text.substr(0, 2);
    if (head == "RD" || head == "01" || head == "C0") {
        result.Layout = 3;
        // Layout 3 is reported even when the third character is neither A nor B, with the code
        // left at 255; "01A" gives 1.
        if (third == 'A' || third == 'B') result.Code = head == "RD" ? 241 : head == "01" ? 1 : 39;
        return result;
    }

    // Digits 0-2 and 7-9, letters other than I, O, X and Y.
    if (!OneOf(first, "012789ABCDEFGHJKLMNPQRSTUVWZ")) return result;

    // Texts of three or four characters, or led by W or Z, skip layout 2 and must pass the
    // narrower first-character set below.
    if (first != 'W' && first != 'Z' && text.size() >= 5) {
        result.Layout = 2;
        const std::string_view key = text.substr(3, 2);
        if (key.find('-') == std::string_view::npos) {
            // The loop has no break, so the last matching key wins; an unmatched key leaves layout
            // 2 with code 255. For example, "ABC12" reads key "12" and gets 4.
            for (const KeyCode& entry : kLayout2Keys)
                if (key == entry.key) result.Code = entry.code;
            return result;
        }
        // A key with a dash is no layout-2 key: the text is read by layout 1.
    } else if (!OneOf(first, "0ABCLMPSVWZ")) {
        return result;
    }

    // A dashed layout-2 key reaches this point without the narrower set's check, so a first
    // character outside both families returns with layout 1 and code 255.
    result.Layout = 1;
    const int index = TableIndex(third);
    const bool familyMP = first == 'M' || first == 'P';
    if (index < 0) return result;
    if (familyMP) result.Code = kFamilyMP[index];
    else if (OneOf(first, "0ABCLSVWZ")) result.Code = kFamily1[index];
    else return result;

    // Family M/P codes in 241-245 or 254 are replaced by one chosen from the second character.
    // "MJT" reads T as index 29 and gets 241, then J turns it into 8.
    if (familyMP && ((result.Code >= 241 && result.Code <= 245) || result.Code == 254)) {
        if (OneOf(second, "JPW")) result.Code = 8;
        else if (OneOf(second, "LMN")) result.Code = 13;
        else if (TableIndex(second) >= 0) result.Code = 254;
        else result.Code = kNotMakerFirmware;
    }
    return result;
}

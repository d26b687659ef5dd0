/*
 * Turns drive answers into the numbers and texts the dashboard shows, without any window: capacity
 * and space labels, the used share the ring aims at, the link speed and its two digits, and the
 * remaining life as the needle's goal. A negative result is the common way to say there is no
 * value: it gives an empty text, the dash, or a used space that empties the ring.
 */
#include "app/dashboard/DashboardValues.h"

#include "discovery/DriveRules.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The single-precision constant nearest to 10^9 / 2^30 (which it equals exactly).
constexpr float kGigabyteToGiB = 0.9313226f;
constexpr double kKiBPerGiB = 1048576.0;
constexpr double kKiBPerMiB = 1024.0;
// Life strictly below 20 sets the warning; exactly 20 does not.
constexpr int kLowLifePercent = 20;
// Raw 0 is full life and every 30 counts take one percent, so raw 3000 leaves none.
constexpr int64_t kAttributeFullLife = 3000;
constexpr int64_t kAttributePerPercent = 30;

// snprintf cuts the text at 63 characters; "%6.1f" pads to at least six.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

bool IsDashboardMakerModel(std::string_view model) { return IsMakerModel(model); }

// For example, 256 gives about 238.4.
double CapacityGiB(uint32_t capacityGB) { return capacityGB * static_cast<double>(kGigabyteToGiB); }

std::string CapacityText(double gib) { return gib < 0 ? std::string() : Format("%6.1f", gib); }

std::string SpaceText(double kib) {
    if (kib < 0) return {};
    // The comparisons are strict: exactly 1048576 KiB gives "1024.0 MB", not "1.0 GB".
    if (kib / kKiBPerGiB > 1) return Format("%6.1f GB", kib / kKiBPerGiB);
    if (kib / kKiBPerMiB > 1) return Format("%6.1f MB", kib / kKiBPerMiB);
    return Format("%6.1f KB", kib);
}

SpaceFigures SpaceFiguresFor(double capacityGiB, std::optional<uint64_t> freeBytes) {
    SpaceFigures figures;
    if (!freeBytes) return figures;
    figures.freeKiB = static_cast<double>(*freeBytes) / 1024.0;
    // With an unknown capacity of 0, used space turns negative whenever anything is free, and the
    // page then empties the ring.
    figures.usedKiB = capacityGiB * kKiBPerGiB - figures.freeKiB;
    // For example, 100 GiB with 25 GiB free gives 75. A capacity of 0 keeps the goal at 0 and
    // avoids dividing by zero.
    if (capacityGiB > 0) figures.usedPercent = (capacityGiB - figures.freeKiB / kKiBPerGiB) * 100 / capacityGiB;
    return figures;
}

// Only the exact bus type "USB" is excluded.
bool ReadsLinkSpeed(bool pcieMode, std::string_view busType) { return !pcieMode && busType != "USB"; }

double LinkSpeedShown(std::optional<int> code, std::string_view model) {
    if (code) {
        switch (*code) {
            // Any code other than 1 to 3 gives 0, which shows the dash.
            case 1: return 1.5;
            case 2: return 3.0;
            case 3: return 6.0;
            default: return 0;
        }
    }
    // The read failed: 6.0 for models IsSixGigabitModel accepts, otherwise -1.
    return IsSixGigabitModel(model) ? 6.0 : -1;
}

LinkSpeedDigits LinkSpeedDigitsFor(double gbps) {
    LinkSpeedDigits digits;
    // The negated comparison makes NaN keep the dash as well.
    if (!(gbps > 0)) return digits;
    digits.dash = false;
    digits.whole = static_cast<int>(gbps);
    // 1.5 gives 1 and 5; 6.0 gives 6 and 0.
    digits.tenth = static_cast<int>((gbps - digits.whole) * 10);
    digits.digitsShown = digits.whole <= 9 && digits.tenth <= 9;
    return digits;
}

std::string DigitPictureName(int digit) { return "imgS" + std::to_string(digit); }

LifeReading LifeFromPercent(int64_t lifePercent) {
    // A share of the reserve outside 0..100 is no reading of the drive's life: neither full life
    // nor a worn-out drive.
    if (lifePercent < 0 || lifePercent > 100) return {};
    // For example, 15 gives a goal of 85 with the warning.
    return {true, 100.0 - static_cast<double>(lifePercent), lifePercent < kLowLifePercent};
}

bool HasLifeAttribute(std::string_view model) {
    return IsLifeAttributeModel(model);
}

LifeReading LifeFromAttributes(const std::vector<_SMART_ATTRIBUTE_DATA>& rows) {
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const _SMART_ATTRIBUTE_DATA& r) { return r.Id == "AD" || r.Id == "ad"; });
    if (row == rows.end()) return {};
    // Spaces are trimmed at both ends; text that is empty or all spaces leaves life unknown.
    const size_t first = row->RawText.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::string digits = row->RawText.substr(first, row->RawText.find_last_not_of(' ') - first + 1);
    char* end = nullptr;
    errno = 0;
    const long long raw = std::strtoll(digits.c_str(), &end, 10);
    // errno catches out-of-range counts, and the end check rejects trailing non-digits. For
    // example, raw 600 gives 80 and a goal of 20, while raw 3100 is clamped to 0 and gives a goal
    // of 100 with the warning.
    if (errno != 0 || end != digits.c_str() + digits.size()) return {};
    // A count past the end of the scale is a drive worn beyond it: no life left.
    return LifeFromPercent(std::clamp<int64_t>((kAttributeFullLife - raw) / kAttributePerPercent, 0, 100));
}

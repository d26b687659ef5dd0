// The dashboard's figures and texts, apart from any window: capacity and space texts, the ring's
// goal, the link speed and its digits, and the remaining life behind the needle.
#pragma once

#include "diskdevice/Smart.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text rows of the page: the titles' hints and the low-life warning.
inline constexpr int kCapacityTitleRow = 6;
inline constexpr int kLinkSpeedTitleRow = 7;     // also the heading's hint of a SATA link
inline constexpr int kUsedSpaceTitleRow = 8;
inline constexpr int kFreeSpaceTitleRow = 9;
inline constexpr int kHealthTitleRow = 10;
inline constexpr int kTemperatureTitleRow = 11;
inline constexpr int kLifeWarningRow = 12;
inline constexpr int kTrimTitleRow = 27;         // "TRIM Indicator/Switch"

// The maker's drives as the dashboard counts them: IsMakerModel (discovery/DriveRules.h), under
// the dashboard's name; only these are asked for capacity, space, link speed and life.
bool IsDashboardMakerModel(std::string_view model);

// Identify's decimal gigabytes in GiB (times 10^9 / 2^30).
double CapacityGiB(uint32_t capacityGB);

// The capacity label: "%6.1f" of the GiB; empty for a negative value (the label is then hidden).
std::string CapacityText(double gib);
// A space label from KiB: GB above 1 GiB, MB above 1 MiB, else KB, each "%6.1f"; empty for a
// negative value.
std::string SpaceText(double kib);

struct SpaceFigures {
    double freeKiB = -1;  // negative: no value
    double usedKiB = -1;
    double usedPercent = 0;  // the ring's goal
};
// Free and used space and the ring's goal from the capacity in GiB (0 when unknown) and the free
// bytes of the drive's volumes (none when the query failed).
SpaceFigures SpaceFiguresFor(double capacityGiB, std::optional<uint64_t> freeBytes);

// Whether the SATA link speed is asked for: not on a PCI Express controller, not over USB.
bool ReadsLinkSpeed(bool pcieMode, std::string_view busType);
// The speed shown (Gb/s; 0 or less shows the dash) for the answer of the link-speed read: `code`
// when it succeeded, else the fallback of the maker's SATA models.
double LinkSpeedShown(std::optional<int> code, std::string_view model);

struct LinkSpeedDigits {
    bool dash = true;  // the dash instead of digits
    int whole = 0;     // the picture "imgS" + whole, then the dot
    int tenth = 0;     // the picture "imgS" + tenth
    bool digitsShown = false;  // false when a digit has no picture (above 9)
};
LinkSpeedDigits LinkSpeedDigitsFor(double gbps);
// The name of the picture of digit d.
std::string DigitPictureName(int digit);

// Remaining life as the needle shows it.
struct LifeReading {
    bool known = false;   // false: the needle and its dial are hidden
    double goal = 100;    // needle position: 100 - life
    bool warn = false;    // life below 20: the low-life message
};
// Life in percent: the reserved space the drive reports; not known outside 0..100.
LifeReading LifeFromPercent(int64_t lifePercent);
// Whether the model's life is read from attribute AD when the reserved space can't be read.
bool HasLifeAttribute(std::string_view model);
// Life from the first row whose id is "AD" (either case): (3000 - raw) / 30, a raw count above
// 3000 giving 0. Not known when there is no such row or its raw text is not a decimal number.
LifeReading LifeFromAttributes(const std::vector<_SMART_ATTRIBUTE_DATA>& rows);

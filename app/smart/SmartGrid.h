// The S.M.A.R.T. tab's grid without its window: which drives it reads and how it names their
// attributes, the rescaled traffic counters of some models, the column widths, the colours, and
// the read itself.
#pragma once

#include "app/BusFlags.h"
#include "diskdevice/DiskDevice.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kSmartGridColumns = 5;
inline constexpr int kSmartTitleRow = 55;        // "SMART details": the banner and the tab's hint
inline constexpr int kSmartGridHeaderRow = 56;  // rows 56 to 60: "ID" ... "Threshold"
inline constexpr int kSmartGridModelType = 13;  // the attribute-name table the read asks for

enum class SmartNaming { Standard, Detailed };

// What the model text (case-sensitive) decides.
struct SmartGridModel {
    bool readable = false;  // the maker's prefixes, or one of the grid's model codes anywhere
    SmartNaming naming = SmartNaming::Standard;
    bool scaledTraffic = false;  // F1 and F2 rescaled (under the standard names only)
    friend bool operator==(const SmartGridModel&, const SmartGridModel&) = default;
};
SmartGridModel ClassifySmartGridModel(const std::string& model);

// The grid's own name for attribute `id` ("05", "F1") under `naming`; null when the table has none
// and the record's name is shown.
const char* SmartGridName(SmartNaming naming, const std::string& id);

// The raw text of F1 or F2 on a scaled-traffic model: the number before "GB", "TB" or "MB" times
// 32, as "0.00 GB" / "0.00 TB"; empty when there is no unit, the number doesn't read, or it is
// out of range.
std::string RescaleTrafficText(const std::string& rawText);

// The five cells of each attribute row, in the rows' order.
using SmartGridRow = std::array<std::string, kSmartGridColumns>;
std::vector<SmartGridRow> SmartGridRows(const std::vector<_SMART_ATTRIBUTE_DATA>& attributes,
                                        const SmartGridModel& model);

// The width of column 2, 3 or 4 for a header text `textWidth` pixels wide: the text plus 70
// always for Danish, Portuguese and Spanish, otherwise only when the column is narrower than
// the text.
int SmartGridColumnWidth(uint16_t langBase, int currentWidth, int textWidth);

// Colours of the painter (greys, so RGB and BGR read alike).
struct SmartGridCellColors {
    COLORREF background;
    COLORREF text;
    friend bool operator==(const SmartGridCellColors&, const SmartGridCellColors&) = default;
};
SmartGridCellColors SmartGridRowColors(int row);
inline constexpr COLORREF kSmartGridLineColor = 0xC0C0C0;

// The drive's attributes into `smartData`: S.M.A.R.T. enable, data and thresholds on `device`,
// with the drive's bus flags, a 60 s time-out and the name table of type 13. `capacityClass`
// and `productCode` choose the unit of F1 (-1: plain formatting). 1 on success.
uint8_t ReadSmartGrid(DiskDevice& device, const std::string& path, MessageLog* messages, _ATA_TARGET target,
                      const std::string& busType, int capacityClass, int productCode,
                      std::vector<_SMART_ATTRIBUTE_DATA>& smartData);

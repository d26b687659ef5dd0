// The text rows that several features share, and the frame's own (tab names, the information
// page, the message boxes' captions, the tray's close item). Each feature keeps its own rows in
// its header: SecureFormat.h, DiagnosticScan.h, SmartGrid.h, UpdateReply.h, WarpCache.h,
// DashboardValues.h, DriveSelection.h, Autostart.h, Trim.h.
#pragma once

inline constexpr int kTabNameRow = 1;            // rows 1 to 5: the first five tabs' names (hints)
inline constexpr int kInfoParagraphRow = 20;     // rows 20 to 26: the information page's paragraphs
inline constexpr int kNoMakerDriveRow = 32;      // no Korvane drive listed (activation, update check)
inline constexpr int kScanningRow = 34;          // "Scanning ...": the empty combo while a scan runs
inline constexpr int kInformationCaptionRow = 37;  // the caption of an information box
inline constexpr int kErrorCaptionRow = 39;        // the caption of an error box
inline constexpr int kCloseMenuRow = 48;         // the tray's "Close Quillbox"

// The secure-format tab's note, which the frame and the drive selection set: the frozen-lock
// note, or for a PCI Express drive that the tab does not serve it.
inline constexpr int kFormatNoteRow = 13;
inline constexpr int kFormatPcieNoteRow = 73;

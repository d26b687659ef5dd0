// Whether Windows sends TRIM (delete notifications) to the drives, and the system-wide switch.
// The state comes from the registry value, from what fsutil's query prints and from the drive's
// own TRIM property; the switch runs fsutil. Both reach fsutil and the registry through
// CurrentEndpoints(), so that tests run a stand-in and never touch a system's TRIM.
#pragma once

#include "system/Os.h"

#include <cstddef>
#include <functional>
#include <string>

inline constexpr char kDisableDeleteNotifyValue[] = "DisableDeleteNotification";
inline constexpr char kFsutilQueryArguments[] = "behavior query disabledeletenotify";
inline constexpr char kFsutilSetArguments[] = "behavior set disabledeletenotify ";
// fsutil prints this (in any case) when delete notifications are sent.
inline constexpr char kTrimOnText[] = "DISABLEDELETENOTIFY = 0";
// The notice shown before every switch.
inline constexpr int kTrimNoticeRow = 28;
// The bounds of the query: fsutil ends within this time and prints at most this much, or it is
// ended and the query fails.
inline constexpr unsigned kFsutilQueryMilliseconds = 5000;
inline constexpr size_t kFsutilLargestOutputBytes = 64 * 1024;
// How long the switch waits for fsutil to end, and then for the setting to settle.
inline constexpr unsigned kFsutilEndWaitMilliseconds = 5000;
inline constexpr double kTrimSettleMilliseconds = 300;

// Runs fsutil's query hidden and collects everything it prints on standard output and error; the
// window answers meanwhile (WaitForHandleAnswering). False when it can't be run (no fsutil path, "Bad
// command or filename"; "CreatePipe failed. Error: <n>"), or when it doesn't end within
// kFsutilQueryMilliseconds or prints more than kFsutilLargestOutputBytes: it is then ended, and
// `output` says which bound it passed, never what it printed.
bool RunFsutilQuery(std::string& output);

// The registry's "DisableDeleteNotification": 0 sends TRIM, 1 doesn't; -1 when the key doesn't
// open or the value is missing or not a number.
int ReadDisableDeleteNotify();

// The setting as it is now: both reset (-1, empty), then filled from Windows code 10 on; older
// systems have no such setting.
void QueryTrimSetting(OsCode osCode, int& disableDeleteNotify, std::string& fsutilOutput);

// What the dashboard's switch shows. Unavailable shows the OFF picture and doesn't switch.
enum class TrimView { On, Off, Unavailable };

// ON when the registry allows TRIM and either the drive reports it on (`trimEnabled` 1) or
// fsutil's output, upper-cased, contains kTrimOnText.
bool TrimShowsOn(int disableDeleteNotify, int trimEnabled, const std::string& fsutilOutput);

// A refresh for the selected drive. Only a maker drive whose last refresh left a readable setting
// (`disableDeleteNotify` not -1; the form starts with 0) queries the setting again and asks the
// drive (`trimEnabled`, called only then) for a live switch. So on a system without the setting
// the first refresh still gives a live switch showing OFF, and the ones after it none.
TrimView RefreshTrimState(bool makerDrive, OsCode osCode, int& disableDeleteNotify,
                          std::string& fsutilOutput, const std::function<int()>& trimEnabled);

// A click on the switch showing `shown`. Unavailable does nothing and answers false. Otherwise
// `notice` runs (the form shows text row 28); without an fsutil path nothing more happens and
// the answer is false. Then fsutil turns TRIM off when it shows On, else
// on; the click waits for fsutil to end (at most kFsutilEndWaitMilliseconds) and
// kTrimSettleMilliseconds more, pumping messages, and answers true. The caller refreshes then.
bool ClickTrimSwitch(TrimView shown, const std::function<void()>& notice);
